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

void CaptureExclusions::add_outline(std::uint64_t handle) {
    std::lock_guard lock(mutex_);
    if (std::find(outlines_.begin(), outlines_.end(), handle) == outlines_.end())
        outlines_.push_back(handle);
}

void CaptureExclusions::remove_outline(std::uint64_t handle) {
    std::lock_guard lock(mutex_);
    std::erase(outlines_, handle);
}

std::vector<std::uint64_t> CaptureExclusions::outlines() const {
    std::lock_guard lock(mutex_);
    return outlines_;
}

std::expected<std::vector<HiddenWindow>, std::string> hide_own_windows(
    CaptureHost& host, const CaptureExclusions& exclusions, OwnWindows which) {
    std::vector<HiddenWindow> hidden;
    auto fail = [&](std::string message) -> std::expected<std::vector<HiddenWindow>, std::string> {
        (void)restore_own_windows(host, hidden);
        return std::unexpected(std::move(message));
    };
    for (const std::string& label : exclusions.labels()) {
        if (which == OwnWindows::besides_main && label == kMainWindow) continue;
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
    for (std::uint64_t handle : exclusions.outlines()) {
        auto was_showing = host.hide_outline_for_grab(handle);
        if (!was_showing) return fail(was_showing.error());
        if (*was_showing) hidden.push_back({{}, {}, false, handle});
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
        if (w.outline != 0) {
            (void)keep(host.show_outline(w.outline));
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
