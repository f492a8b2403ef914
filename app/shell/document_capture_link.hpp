// The shell's side of document capture: the browser bridge's registration
// and its status command.
#pragma once

#include "app/shell/app.hpp"
#include "app/shell/call.hpp"

namespace quillex::shell {

namespace commands {
Answer cmd_browser_integration_status(App& app, const Call& call);
}  // namespace commands

// The status object of the app's data folder and executable, as the front
// end and the command-line status report read it.
json::Value browser_integration_status(App& app);

// Registers or unregisters the bridge on a thread of its own.
void spawn_browser_registration(App& app, bool enabled);

}  // namespace quillex::shell
