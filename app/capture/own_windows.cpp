#include "app/capture/own_windows.hpp"

#include <algorithm>

#include "app/capture/capture_session.hpp"

namespace quillex::capture {

CaptureExclusions::CaptureExclusions() : labels_{std::string(kMainWindow)} {}

void CaptureExclusions::add(std::string_view label) {
    std::lock_guard lock(mutex_);
    if (std::find(labels_.begin(), labels_.end(), label) == labels_.end())
        labels_.emplace_back(label);
}

void CaptureExclusions::remove(std::string_view label) {
    std::lock_guard lock(mutex_);
    std::erase(labels_, std::string(label));
}

std::vector<std::string> CaptureExclusions::labels() const {
    std::lock_guard lock(mutex_);
    return labels_;
}

namespace {

std::mutex native_mutex;
std::vector<std::pair<std::string, NativeWindow>>& native_windows() {
    static std::vector<std::pair<std::string, NativeWindow>> windows;
    return windows;
}

std::optional<NativeWindow> native_window(std::string_view label) {
    std::lock_guard lock(native_mutex);
    for (const auto& [name, window] : native_windows())
        if (name == label) return window;
    return std::nullopt;
}

}  // namespace

void register_native_window(std::string_view label, NativeWindow window) {
    unregister_native_window(label);
    std::lock_guard lock(native_mutex);
    native_windows().emplace_back(std::string(label), std::move(window));
}

void unregister_native_window(std::string_view label) {
    std::lock_guard lock(native_mutex);
    std::erase_if(native_windows(), [&](const auto& entry) { return entry.first == label; });
}

std::expected<std::vector<HiddenWindow>, std::string> hide_own_windows(
    CaptureHost& host, const CaptureExclusions& exclusions) {
    std::vector<HiddenWindow> hidden;
    auto fail = [&](std::string message) -> std::expected<std::vector<HiddenWindow>, std::string> {
        (void)restore_own_windows(host, hidden);
        return std::unexpected(std::move(message));
    };
    for (const std::string& label : exclusions.labels()) {
        if (auto native = native_window(label)) {
            if (!native->visible()) continue;
            auto client = native->rect();
            if (!client) return fail(client.error());
            if (auto gone = native->hide_and_wait(); !gone) return fail(gone.error());
            hidden.push_back({label, *client, false});
            continue;
        }
        if (!host.window_exists(label)) continue;
        auto visible = host.window_visible(label);
        if (!visible) return fail(visible.error());
        if (!*visible) continue;
        auto focused = host.window_focused(label);
        if (!focused) return fail(focused.error());
        auto client = host.client_rect(label);
        if (!client) return fail(client.error());
        if (auto gone = host.hide_for_grab(label); !gone) return fail(gone.error());
        hidden.push_back({label, *client, *focused});
    }
    return hidden;
}

std::expected<void, std::string> restore_own_windows(CaptureHost& host,
                                                     const std::vector<HiddenWindow>& hidden) {
    std::expected<void, std::string> outcome;
    auto keep = [&](const std::expected<void, std::string>& step) {
        if (!step && outcome) outcome = step;
        return step.has_value();
    };
    const HiddenWindow* focused = nullptr;
    for (const HiddenWindow& w : hidden) {
        if (auto native = native_window(w.label)) {
            (void)keep(native->show());
            continue;
        }
        if (!keep(host.show_window(w.label))) continue;
        // The window manager may place a window anew when it maps again.
        (void)keep(host.place_window_rect(w.label, w.client));
        if (w.focused) focused = &w;
    }
    if (focused != nullptr) host.focus_window(focused->label);
    return outcome;
}

}  // namespace quillex::capture
