// Which window a capture shows, so the library can name its source app and
// window title: found from the windows on screen at the grab and the
// capture's selection.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "app/capture/capture_session.hpp"
#include "quillex/platform/windows.hpp"

namespace quillex::capture {

// What of the session the choice needs, copied under the session lock.
struct SourceSnapshot {
    CaptureAction action = CaptureAction::region;
    bool window_selected = false;
    std::vector<WindowSource> windows;  // front to back
};

SourceSnapshot source_snapshot(const CaptureSession& session);

// Only region-like captures without an explicit window choice have one: the
// window whose area equals the selection, else the first whose area holds
// the selection's centre and covers at least half of it. Windows without an
// application name are passed over.
std::optional<SourceWindowName> capture_source_window(const SourceSnapshot& snapshot,
                                                      const std::optional<Rect>& selection);

// The name a window gives the library: both parts trimmed; nothing without
// an application name.
std::optional<SourceWindowName> source_window_name(std::string_view app_name,
                                                   std::string_view title);

// A capture of the whole desktop, a monitor or a typed area shows what the
// user was working in: the window that has the focus (_NET_ACTIVE_WINDOW),
// named by its WM_CLASS and title. Our own windows, windows without an
// application name and unreadable ones name nothing.
std::optional<SourceWindowName> foreground_source_window(platform::WindowSystem& windows);

}  // namespace quillex::capture
