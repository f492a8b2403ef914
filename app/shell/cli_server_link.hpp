// The command-line request server inside the app: its start from the setup
// hook with the handlers of this build, and the --cli-request start path.
#pragma once

namespace quillex::shell {

class App;

// Starts the server once per process; later calls do nothing.
void start_cli_server(App& app);

}  // namespace quillex::shell
