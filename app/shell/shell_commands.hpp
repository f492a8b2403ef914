// The bodies of the commands this build carries: the dispatcher's own, the
// shell's, and the settings and history commands over app/settings.
#pragma once

#include <expected>
#include <string>

#include "app/settings/settings_apply.hpp"
#include "app/shell/app.hpp"
#include "app/shell/call.hpp"
#include "app/shell/window_commands.hpp"

namespace quillex::shell {

namespace commands {
Reply<json::FloatForm> cmd_editor_double_click_interval(App& app, const Call& call);
Reply<Never> cmd_open_screen_recording_settings(App& app, const Call& call);
Reply<Unit> cmd_open_settings_tab(App& app, const Call& call, const OpenSettingsTabArgs& args);
Reply<bool> cmd_take_launcher_settings(App& app, const Call& call);
Reply<settings::SetupStatus> cmd_setup_status(App& app, const Call& call);
Reply<Unit> cmd_quit_app(App& app, const Call& call);
Reply<settings::Settings> cmd_get_settings(App& app, const Call& call);
Reply<settings::Settings> cmd_save_settings(App& app, const Call& call,
                                            const SaveSettingsArgs& args);
Reply<encoding::Profiles> cmd_edit_recording_profiles(App& app, const Call& call,
                                                      const EditRecordingProfilesArgs& args);
Reply<Unit> cmd_request_setup_screen_access(App& app, const Call& call);
Reply<settings::Settings> cmd_save_setup_destination(App& app, const Call& call,
                                                     const SaveSetupDestinationArgs& args);
Reply<settings::Settings> cmd_finish_setup(App& app, const Call& call);
Reply<std::string> cmd_preview_file_name(App& app, const Call& call,
                                         const PreviewFileNameArgs& args);
Reply<std::optional<settings::OutputFolderChoice>> cmd_pick_output_directory(
    App& app, const Call& call, const PickOutputDirectoryArgs& args);
Reply<bool> cmd_recording_request_shortcuts(App& app, const Call& call);
Reply<Unit> cmd_hold_global_shortcuts(App& app, const Call& call,
                                      const HoldGlobalShortcutsArgs& args);
Reply<std::vector<settings::HistoryEntry>> cmd_get_history(App& app, const Call& call);
Reply<Unit> cmd_clear_history(App& app, const Call& call);
Reply<Unit> cmd_delete_history_entry(App& app, const Call& call, const IdArgs& args);
Reply<Unit> cmd_open_location(App& app, const Call& call, const LocationArgs& args);
}  // namespace commands

// Quitting: cancels the countdown, runs the slow shutdown work on the
// blocking pool and waits for it, then ends the event loop with status 0.
void quit_app_sequence(App& app);

// Empties the history: history.json first (under the history lock), then
// the files of the removed entries, then "history-changed".
std::expected<void, std::string> clear_history_async(App& app);

}  // namespace quillex::shell
