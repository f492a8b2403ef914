// Our own windows that must never appear in a capture. X11 cannot keep a
// window out of a grab, so every grab hides the registered windows that
// show, waits until the server has unmapped them, and shows them again at
// their place afterwards. The main window is registered from the start;
// pins, cards, the HUD and outlines add theirs as they open.
#pragma once

#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quillex/platform/webview.hpp"

namespace quillex::capture {

class CaptureHost;

class CaptureExclusions {
  public:
    CaptureExclusions();
    void add(std::string_view label);
    void remove(std::string_view label);
    std::vector<std::string> labels() const;

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> labels_;
};

// A window that is not a web view (a quick access card) answers the grab's
// questions itself. Registered under its label, which is also added to the
// exclusions; the hooks are called from the grab's thread.
struct NativeWindow {
    std::function<bool()> visible;
    std::function<std::expected<platform::ScreenRect, std::string>()> rect;
    std::function<std::expected<void, std::string>()> hide_and_wait;
    std::function<std::expected<void, std::string>()> show;
};
void register_native_window(std::string_view label, NativeWindow window);
void unregister_native_window(std::string_view label);

// A window that was showing when it was hidden for a grab.
struct HiddenWindow {
    std::string label;
    platform::ScreenRect client;
    bool focused = false;
    friend bool operator==(const HiddenWindow&, const HiddenWindow&) = default;
};

// Hides every registered window that shows; returns once they are off the
// screen (the host's hide for a grab waits for the server). A failure shows again
// what was hidden so far and gives the window query's or hide's text.
std::expected<std::vector<HiddenWindow>, std::string> hide_own_windows(
    CaptureHost& host, const CaptureExclusions& exclusions);

// Shows them again where they were, and gives the focus back to the one
// that had it. Every window is tried; the first failure's text is kept.
std::expected<void, std::string> restore_own_windows(CaptureHost& host,
                                                     const std::vector<HiddenWindow>& hidden);

}  // namespace quillex::capture
