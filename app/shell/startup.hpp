// Start-up: the settings pass, the discovery file, the clean-up job, the
// setup hook that opens the app, and the handling of start arguments (the
// first start's own and those that later starts forward).
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "app/settings/settings.hpp"
#include "app/shell/app.hpp"

namespace quillex::shell {

struct StartupSettings {
    settings::Settings settings;
    std::optional<std::string> warning;
};

// settings.json made into one complete, valid record; never fails.
StartupSettings settings_start_up_pass(App& app);

// Writes cli-info.json into the app data folder; the error is a display text.
std::expected<void, std::string> write_cli_info(App& app);
// The text of cli-info.json for an app executable at `app_path`.
std::string cli_info_text(const std::filesystem::path& app_path);

// The start-up clean-up job; see startup_cleanup.hpp.
void startup_cleanup(App& app);

// After the history load: the clean-up job and the library's background
// task, only when the history list loaded.
void start_history_dependents(App& app);

// Removes the "result-*" folders quick access left in the data folder.
void remove_quick_access_leftovers(App& app);

// Opens the app on the built shell. An error ends the start-up.
std::expected<void, std::string> app_setup(App& app);

// The argument handlers, first match wins. They take the list when the
// second entry is "--automation-url" / any entry is "--cli-request".
bool handle_cli_request_arg(App& app, const std::vector<std::string>& arguments);
bool has_background_flag(const std::vector<std::string>& arguments);

// What the running app does with a later start's arguments.
void handle_second_instance(App& app, const std::vector<std::string>& arguments,
                            const std::string& working_directory);

}  // namespace quillex::shell
