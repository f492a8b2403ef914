/*
 * Keeps a locked registry of the app's own windows and takes them off the screen around a grab.
 * Labelled windows are hidden through the host, the others through their hiders, and each one
 * hidden leaves a record of how to bring it back. The caller hands those records to
 * `restore_own_windows` after the grab, or holds a token whose release does the same for the hider
 * windows. A failure halfway undoes the hiding done so far.
 */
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

// Returns a copy, so callers walk the list without the lock while they make slow window calls, and
// a window may register or leave in the meantime.
std::vector<std::string> CaptureExclusions::labels() const {
    std::lock_guard lock(mutex_);
    return labels_;
}

void CaptureExclusions::add_hider(WindowHider hider) {
    std::lock_guard lock(mutex_);
    hiders_.push_back(std::move(hider));
}

std::vector<WindowHider> CaptureExclusions::hiders() const {
    std::lock_guard lock(mutex_);
    return hiders_;
}

std::expected<std::vector<HiddenWindow>, std::string> hide_own_windows(
    CaptureWindows& host, const CaptureExclusions& exclusions, OwnWindows which) {
    std::vector<HiddenWindow> hidden;
    // The result of the restore is dropped so that the caller gets the error that stopped the
    // hiding.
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
        // A minimised window is off the screen already, and showing it
        // again after the grab would bring it back from the task bar.
        auto minimized = host.window_minimized(label);
        if (!minimized) return fail(minimized.error());
        if (*minimized) continue;
        auto focused = host.window_focused(label);
        if (!focused) return fail(focused.error());
        auto client = host.client_rect(label);
        if (!client) return fail(client.error());
        if (auto gone = host.hide_for_grab(label); !gone) return fail(gone.error());
        // Recorded only after the hide succeeded, so a rollback never shows a window that was not
        // hidden here. Position and focus were read before the hide, while they still held.
        hidden.push_back({label, *client, *focused, {}});
    }
    auto floating = hide_floating_windows(exclusions);
    if (!floating) return fail(floating.error());
    for (HiddenWindow& w : *floating) hidden.push_back(std::move(w));
    return hidden;
}

std::expected<std::vector<HiddenWindow>, std::string> hide_floating_windows(
    const CaptureExclusions& exclusions) {
    std::vector<HiddenWindow> hidden;
    for (const WindowHider& hider : exclusions.hiders()) {
        auto back = hider();
        if (!back) {
            // Undoes only the hiders that ran before the failing one.
            for (HiddenWindow& w : hidden) w.show_again();
            return std::unexpected(back.error());
        }
        hidden.push_back({{}, {}, false, std::move(*back)});
    }
    return hidden;
}

std::expected<void, std::string> restore_own_windows(CaptureWindows& host,
                                                     const std::vector<HiddenWindow>& hidden) {
    std::expected<void, std::string> outcome;
    auto keep = [&](const std::expected<void, std::string>& step) {
        // Keeps the first failure and lets the loop go on with the remaining windows.
        if (!step && outcome) outcome = step;
        return step.has_value();
    };
    const HiddenWindow* focused = nullptr;
    for (const HiddenWindow& w : hidden) {
        if (w.show_again) {
            w.show_again();
            continue;
        }
        // A window that could not be shown is neither placed nor considered for the focus.
        if (!keep(host.show_window(w.label))) continue;
        // The window manager may place a window anew when it maps again.
        (void)keep(host.place_window_rect(w.label, w.client));
        if (w.focused) focused = &w;
    }
    // Focus comes last, when the other windows are back on the screen.
    if (focused != nullptr) host.focus_window(focused->label);
    return outcome;
}

std::expected<std::shared_ptr<void>, std::string> hold_floating_windows_hidden(
    const CaptureExclusions& exclusions) {
    auto hidden = hide_floating_windows(exclusions);
    if (!hidden) return std::unexpected(hidden.error());
    auto held = std::make_shared<std::vector<HiddenWindow>>(std::move(*hidden));
    // The pointer only serves as a token. The deleter owns `held`, which keeps the records alive
    // until the last copy of the token is gone, and then runs each way back.
    return std::shared_ptr<void>(held.get(), [held](void*) {
        for (const HiddenWindow& w : *held)
            if (w.show_again) w.show_again();
    });
}

}  // namespace quillex::capture
