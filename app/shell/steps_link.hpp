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

// The handlers of step_list, step_get, step_update, step_delete, step_export
// and of the session's step_start, step_status, step_pause, step_resume and
// step_stop.
void register_step_requests(cli_server::CommandTable& table, App& app);

// The quillex-guide scheme: step pictures for the guide window, read on
// the blocking pool.
platform::SchemeHandler make_guide_scheme_handler(App& app);

// Once at start-up, on its own thread.
void start_step_guides_sweep(App& app);

}  // namespace quillex::shell
