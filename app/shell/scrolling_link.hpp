// The scrolling capture as the app reaches it: the control window's two
// commands, the close request of that window, and the command-line scroll
// operations, over the app's windows, screen and settings.
#pragma once

#include "app/cli_server/executor.hpp"
#include "app/shell/app.hpp"
#include "app/shell/call.hpp"

namespace quillex::shell {

Answer cmd_scrolling_capture_progress(App& app, const Call& call);
Answer cmd_scrolling_capture_action(App& app, const Call& call);

// A close request on the control window becomes a cancel.
void cancel_scrolling_capture_for_window(App& app, std::string_view label);

void register_scrolling_requests(cli_server::CommandTable& table, App& app);

}  // namespace quillex::shell
