// The command-line tools of the settings, capability, destination and AI
// reports, over the running app.
#pragma once

#include "app/cli_server/executor.hpp"

namespace quillex::shell {

class App;

void register_tool_requests(cli_server::CommandTable& table, App& app);

}  // namespace quillex::shell
