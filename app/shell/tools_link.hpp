// The command-line tools of the settings, capability, destination and AI
// reports, over the running app.
#pragma once

#include "app/cli_server/executor.hpp"
#include "app/shell/call.hpp"
#include "app/shell/window_commands.hpp"

namespace quillex::capture {
struct CaptureSystem;
}

namespace quillex::shell {

class App;

void register_tool_requests(cli_server::CommandTable& table, App& app);

// Gives the capture system the remembered and repeated area and the last
// region of command-line screenshots (from `last-region.json`), and the
// notification that agent captures show.
void connect_capture_services(App& app, capture::CaptureSystem& system);

// The capture overlay's `remember_capture_region`.
Reply<Unit> cmd_remember_capture_region(App& app, const Call& call,
                                        const RememberCaptureRegionArgs& args);

}  // namespace quillex::shell
