// The studio commands that read and change a recording's studio files.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/encoding/source_probe.hpp"
#include "app/media_review/edit_request.hpp"
#include "app/shell/call.hpp"
#include "app/shell/window_commands.hpp"
#include "app/studio/export_slots.hpp"
#include "app/studio/render.hpp"
#include "app/studio/studio_export.hpp"

namespace quillex::cli_server {
class CommandTable;
}

namespace quillex::shell {

class App;

// The video file of a saved history entry, or "studio_not_a_recording".
std::expected<std::filesystem::path, std::string> studio_recording_for_history(App& app,
                                                                               std::string_view id);
// <data>/recording-data/<id>; "studio_not_a_recording" for a bad id.
std::expected<std::filesystem::path, std::string> recording_data_dir(App& app, std::string_view id);

// The edit of a studio call checked against the probed recording, in the
// studio's own terms.
std::expected<studio::StudioEdit, media_review::ReviewError> studio_normalize_edit(
    const media_review::EditRequest& request, const encoding::SourceFacts& facts);

// The plan of one export or preview: the recording resolved and probed,
// the edit checked, the pointer and key tracks and preset pictures read.
std::expected<studio::StudioExportPlan, studio::PrepareError> studio_prepare_render_input(
    App& app, std::string_view id, studio::StudioProject project,
    const media_review::EditRequest& edit, double* volume = nullptr);

// The studio state of a recording as JSON text (members in the window's order).
std::expected<std::string, std::string> studio_load_impl(App& app, std::string_view id);
// The bodies that the front-end commands and the command-line requests share.
std::expected<void, std::string> studio_save_impl(App& app, std::string_view id,
                                                  studio::StudioProject project);
std::expected<std::vector<studio::ZoomSegment>, std::string> studio_auto_zoom_segments(
    App& app, std::string_view id, double strength);
// The segments as the JSON array the window puts into its project.
std::expected<json::Value, std::string> studio_auto_zoom_impl(App& app, std::string_view id,
                                                              double strength);

Answer cmd_studio_load(App& app, const Call& call, const IdArgs& args);
Answer cmd_studio_preview_plan(App& app, const Call& call, const RenderArgs& args);
Reply<studio::StudioCapabilities> cmd_studio_capabilities(App& app, const Call& call);
Reply<std::optional<std::string>> cmd_export_studio(App& app, const Call& call,
                                                    const ExportStudioArgs& args);
// The studio export behind that command, for the commands that hand an
// export on to the studio.
Reply<std::optional<std::string>> export_studio(App& app, const ExportStudioArgs& args);
Reply<bool> cmd_cancel_studio_export(App& app, const Call& call, const IdArgs& args);
// The app's running studio exports, cancelled and waited for at exit.
studio::StudioExports& app_studio_exports(App& app);

// The command-line studio group: capabilities, load, auto-zoom, save, export.
void register_studio_requests(cli_server::CommandTable& table, App& app);
Reply<Unit> cmd_studio_save(App& app, const Call& call, const StudioSaveArgs& args);
Reply<Unit> cmd_studio_delete_keys(App& app, const Call& call, const IdArgs& args);
Answer cmd_studio_auto_zoom(App& app, const Call& call, const StudioAutoZoomArgs& args);

}  // namespace quillex::shell
