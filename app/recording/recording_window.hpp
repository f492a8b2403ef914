// A window as a recording sees it. X11 has no window-only capture in
// FFmpeg, so a window is recorded as the rectangle it covers on the display
// when the recording starts: the start checks it against a fresh window
// list, and the window watch ends the recording once it is gone or off
// screen (what the rectangle would show then is not the window).
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "app/capture/desktop_snapshot.hpp"
#include "app/capture/window_list.hpp"
#include "app/recording/recorder.hpp"
#include "quillex/platform/windows.hpp"

namespace quillex::recording {

// The window `id` of another process, not minimized (with `restore` it is
// brought back first), on the window list now, with its frame clipped to
// the monitors. Refusals are invalid arguments, failures of the window
// system plain failures.
std::expected<PreparedWindow, StartError> prepare_window_target(
    platform::WindowSystem& windows, const capture::DesktopLayout& layout, std::uint32_t id,
    bool restore, std::string_view language, const capture::Sleep& sleep = {});

// Gone (no such window, or another process owns the id now), minimized, or
// no longer mapped. A window system that cannot be asked gives no verdict.
bool recorded_window_lost(platform::WindowSystem& windows, const WindowTarget& target);

}  // namespace quillex::recording
