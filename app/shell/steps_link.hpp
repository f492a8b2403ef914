// Step guides in the app: the command line's step requests and the
// start-up tidying of the step-guides folder.
#pragma once

#include <filesystem>
#include <string>

#include "app/cli_server/executor.hpp"
#include "app/shell/app.hpp"

namespace quillex::shell {

// `step-guides` in the app data folder.
std::expected<std::filesystem::path, std::string> step_guides_dir(App& app);

// The handlers of step_list, step_get, step_update, step_delete and step_export.
void register_step_requests(cli_server::CommandTable& table, App& app);

// Once at start-up, on its own thread.
void start_step_guides_sweep(App& app);

}  // namespace quillex::shell
