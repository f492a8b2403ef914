// Our own windows that must never appear in a capture. X11 cannot keep a
// window out of a grab, so every grab hides the registered windows that
// show, waits until the server has unmapped them, and shows them again at
// their place afterwards. The main window is registered from the start;
// pins, cards, the HUD and outlines add theirs as they open.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "quillex/platform/webview.hpp"

namespace quillex::capture {

class CaptureWindows;

// Windows that are not web views (pins) step aside through a hider of
// their own: it returns once they are off the screen and gives what lets
// them back.
using ShowAgain = std::function<void()>;
using WindowHider = std::function<std::expected<ShowAgain, std::string>()>;

class CaptureExclusions {
  public:
    CaptureExclusions();
    void add(std::string_view label);
    void remove(std::string_view label);
    std::vector<std::string> labels() const;
    void add_hider(WindowHider hider);
    std::vector<WindowHider> hiders() const;

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> labels_;
    std::vector<WindowHider> hiders_;
};

// A window that was showing when it was hidden for a grab; windows of a
// hider have no label and carry their way back instead.
struct HiddenWindow {
    std::string label;
    platform::ScreenRect client;
    bool focused = false;
    ShowAgain show_again;
    friend bool operator==(const HiddenWindow& a, const HiddenWindow& b) {
        return a.label == b.label && a.client == b.client && a.focused == b.focused &&
               bool(a.show_again) == bool(b.show_again);
    }
};

// Which windows a grab takes off the screen: all of them, or all but the
// main window, which only window captures hide (an area or monitor capture
// shows the main window where it is).
enum class OwnWindows { all, besides_main };

// Hides every registered window that shows; returns once they are off the
// screen (the host's hide for a grab waits for the server). A failure shows again
// what was hidden so far and gives the window query's or hide's text.
std::expected<std::vector<HiddenWindow>, std::string> hide_own_windows(
    CaptureWindows& host, const CaptureExclusions& exclusions, OwnWindows which = OwnWindows::all);

// Only the windows of the hiders (pins): what a desktop grab keeps out.
std::expected<std::vector<HiddenWindow>, std::string> hide_floating_windows(
    const CaptureExclusions& exclusions);
// The same for a capture that grabs many times: the windows stay hidden
// until the returned hold is let go, then come back where they were.
std::expected<std::shared_ptr<void>, std::string> hold_floating_windows_hidden(
    const CaptureExclusions& exclusions);

// Shows them again where they were, and gives the focus back to the one
// that had it. Every window is tried; the first failure's text is kept.
std::expected<void, std::string> restore_own_windows(CaptureWindows& host,
                                                     const std::vector<HiddenWindow>& hidden);

}  // namespace quillex::capture
