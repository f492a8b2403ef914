// Which window a capture shows, so the library can name its source app and
// window title: found from the windows on screen at the grab and the
// capture's selection.
#pragma once

#include <optional>
#include <vector>

#include "app/capture/capture_session.hpp"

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

}  // namespace quillex::capture
