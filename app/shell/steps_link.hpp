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
// The answer to one request of the scheme. Step pictures are private
// captures: only the app's own pages may read them cross-origin.
platform::SchemeResponse guide_scheme_response(
    const std::expected<std::filesystem::path, std::string>& root,
    const platform::SchemeRequest& request);

// Once at start-up, on its own thread.
void start_step_guides_sweep(App& app);

}  // namespace quillex::shell
