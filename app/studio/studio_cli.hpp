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
#include "app/studio/studio_files.hpp"
#include "shared/cli_ipc/protocol.hpp"
#include "shared/cli_ipc/request.hpp"

namespace quillex::studio {

class StudioHost {
  public:
    virtual ~StudioHost() = default;
    // The app's running exports.
    virtual StudioExports& exports() = 0;
    // Where the recordings are: the history and the app's data folder.
    virtual StudioRecordings recordings() = 0;
    // Tells every window how far the export of `id` is.
    virtual void export_progress(std::string_view id, std::uint64_t done, std::uint64_t total) = 0;
};

cli_ipc::CliOutcome cli_studio_export(StudioHost& host, const cli_ipc::StudioExport& request);

}  // namespace quillex::studio
