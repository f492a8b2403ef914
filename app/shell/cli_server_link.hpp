// The command-line request server inside the app: its start from the setup
// hook with the handlers of this build, and the --cli-request start path.
#pragma once

namespace quillex::cli_server {
class CommandTable;
}

namespace quillex::shell {

class App;

// Every command-line operation this build answers, bound to `app`.
void register_app_requests(cli_server::CommandTable& table, App& app);

// Starts the app's server once; later calls do nothing.
void start_cli_server(App& app);

// Stops accepting requests, so that none starts work while the app's
// services stop; true when a server was listening.
bool stop_cli_server(App& app);

// Waits for the requests still running (those from --cli-request and slow
// replies) and ends the server; no other is started after it. Their threads
// so end before the process's exit handlers take down the libraries they
// use (OpenSSL's per-thread state is freed only while it still runs). True
// when a server was running.
bool end_cli_server(App& app);

}  // namespace quillex::shell
