// Our own windows that must never appear in a capture. X11 cannot keep a
// window out of a grab, so every grab hides the registered windows that
// show, waits until the server has unmapped them, and shows them again at
// their place afterwards. The main window is registered from the start;
// pins, cards, the HUD and control windows add their labels as they open,
// outline frames their handles.
#pragma once

#include <cstdint>
#include <expected>
#include <mutex>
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
    void add_outline(std::uint64_t handle);
    void remove_outline(std::uint64_t handle);
    std::vector<std::uint64_t> outlines() const;

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> labels_;
    std::vector<std::uint64_t> outlines_;
};

// A window that was showing when it was hidden for a grab: a labelled
// window, or an outline frame (`outline` not 0, which needs no placing).
struct HiddenWindow {
    std::string label;
    platform::ScreenRect client;
    bool focused = false;
    std::uint64_t outline = 0;
    friend bool operator==(const HiddenWindow&, const HiddenWindow&) = default;
};

// Which windows a grab takes off the screen: all of them, or all but the
// main window, which only window captures hide (an area or monitor capture
// shows the main window where it is).
enum class OwnWindows { all, besides_main };

// Hides every registered window that shows; returns once they are off the
// screen (the host's hide for a grab waits for the server). A failure shows again
// what was hidden so far and gives the window query's or hide's text.
std::expected<std::vector<HiddenWindow>, std::string> hide_own_windows(
    CaptureHost& host, const CaptureExclusions& exclusions, OwnWindows which = OwnWindows::all);

// Shows them again where they were, and gives the focus back to the one
// that had it. Every window is tried; the first failure's text is kept.
std::expected<void, std::string> restore_own_windows(CaptureHost& host,
                                                     const std::vector<HiddenWindow>& hidden);

}  // namespace quillex::capture
