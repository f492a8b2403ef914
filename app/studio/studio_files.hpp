// A recording as the studio reaches it: its video through the history entry
// that names it, its side files (project, tracks, sound) in its data folder,
// and the render input made from them.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/encoding/source_probe.hpp"
#include "app/media_review/edit_request.hpp"
#include "app/settings/history.hpp"
#include "app/studio/load.hpp"
#include "app/studio/render.hpp"
#include "app/studio/studio_export.hpp"
#include "app/studio/zoom.hpp"
#include "shared/json/json.hpp"

namespace quillex::studio {

// Where recordings are found: the history and the app's data folder (or
// why it could not be resolved).
struct StudioRecordings {
    settings::History& history;
    std::expected<std::filesystem::path, std::string> data_folder;
};

// The video file of a saved history entry that still exists, or
// "studio_not_a_recording".
std::expected<std::filesystem::path, std::string> studio_recording_for_history(
    settings::History& history, std::string_view id);
// <data>/recording-data/<id>; "studio_not_a_recording" for a bad id.
std::expected<std::filesystem::path, std::string> recording_data_dir(
    const StudioRecordings& recordings, std::string_view id);

// The edit of a studio call checked against the probed recording, in the
// studio's own terms.
std::expected<StudioEdit, media_review::ReviewError> studio_normalize_edit(
    const media_review::EditRequest& request, const encoding::SourceFacts& facts);

// The plan of one export or preview: the recording resolved and probed,
// the edit checked, the pointer and key tracks and preset pictures read.
// `volume`, when given, gets the edit's volume.
std::expected<StudioExportPlan, PrepareError> studio_prepare_render_input(
    const StudioRecordings& recordings, std::string_view id, StudioProject project,
    const media_review::EditRequest& edit, double* volume = nullptr);

// The studio state of a recording.
std::expected<StudioLoad, std::string> studio_load(const StudioRecordings& recordings,
                                                   std::string_view id);
// Writes the recording's project, making its data folder when needed.
std::expected<void, std::string> studio_save(const StudioRecordings& recordings,
                                             std::string_view id, StudioProject project);
// Forgets the recording's pressed keys.
std::expected<void, std::string> studio_delete_keys(const StudioRecordings& recordings,
                                                    std::string_view id);
// Zoom segments made from the recording's clicks at `strength` (1.5, 2 or 2.5).
std::expected<std::vector<ZoomSegment>, std::string> studio_auto_zoom_segments(
    const StudioRecordings& recordings, std::string_view id, double strength);
// The same segments in the form the window puts into its project.
std::expected<std::vector<ZoomSegmentForm>, std::string> studio_auto_zoom_forms(
    const StudioRecordings& recordings, std::string_view id, double strength);

}  // namespace quillex::studio
