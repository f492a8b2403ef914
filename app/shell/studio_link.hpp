// The studio commands that read and change a recording's studio files.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/call.hpp"
#include "app/shell/window_commands.hpp"
#include "app/studio/export_slots.hpp"
#include "app/studio/render.hpp"
#include "app/studio/studio_export.hpp"
#include "app/studio/studio_files.hpp"

namespace quillex::cli_server {
class CommandTable;
}

namespace quillex::shell {

class App;

// Where the studio finds this app's recordings.
studio::StudioRecordings studio_recordings(App& app);

Reply<studio::StudioLoad> cmd_studio_load(App& app, const Call& call, const IdArgs& args);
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
Reply<std::vector<studio::ZoomSegmentForm>> cmd_studio_auto_zoom(App& app, const Call& call,
                                                                 const StudioAutoZoomArgs& args);

}  // namespace quillex::shell
