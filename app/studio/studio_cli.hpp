// The command line's studio export: its checks in order, the preparation,
// then the render into the output's folder and the move to exactly the
// requested file. What it needs of the app comes through StudioHost.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/media_review/edit_request.hpp"
#include "app/studio/export_slots.hpp"
#include "app/studio/project.hpp"
#include "app/studio/render.hpp"
#include "app/studio/studio_export.hpp"
#include "shared/cli_ipc/protocol.hpp"
#include "shared/cli_ipc/request.hpp"

namespace quillex::studio {

class StudioHost {
  public:
    virtual ~StudioHost() = default;
    // The app's running exports.
    virtual StudioExports& exports() = 0;
    // The video file of a saved history entry.
    virtual std::expected<std::filesystem::path, std::string> recording(std::string_view id) = 0;
    // The recording's side files: <data>/recording-data/<id>.
    virtual std::expected<std::filesystem::path, std::string> recording_data(
        std::string_view id) = 0;
    virtual std::expected<std::vector<ZoomSegment>, std::string> auto_zoom_segments(
        std::string_view id, double strength) = 0;
    // The plan of one export: the recording probed, the edit checked, the
    // tracks and pictures read.
    virtual std::expected<StudioExportPlan, PrepareError> prepare(
        std::string_view id, StudioProject project, const media_review::EditRequest& edit) = 0;
    // Tells every window how far the export of `id` is.
    virtual void export_progress(std::string_view id, std::uint64_t done, std::uint64_t total) = 0;
};

cli_ipc::CliOutcome cli_studio_export(StudioHost& host, const cli_ipc::StudioExport& request);

}  // namespace quillex::studio
