// The desktop app's command-line request server: the per-user socket that
// quillex-cli and quillex-bridge announce request folders on, and the
// handling of one request folder from its claim to response.json.
//
// The app starts one from its setup hook, after the data folder is resolved,
// with the executor that the app's subsystems fill in, and owns it:
//
//   auto table = std::make_shared<cli_server::CommandTable>();
//   table->set(cli_ipc::Command::monitors, ...);
//   auto server = cli_server::CliServer::start({.data_folder = folder, .executor = table,
//                                               .app_ready = [&] { return ready.load(); }});
#pragma once

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/cli_server/executor.hpp"
#include "quillex/platform/environment.hpp"
#include "quillex/platform/files.hpp"

namespace quillex::cli_server {

struct ServerOptions {
    std::filesystem::path data_folder;
    std::shared_ptr<RequestExecutor> executor;
    // The app-started flag; requests wait for it (default: started).
    std::function<bool()> app_ready;
    // Runs one request task (default: a thread of its own). The shell passes
    // its task pool here.
    std::function<void(std::function<void()>)> spawn;
    // Where the socket folder is looked up ($XDG_RUNTIME_DIR); default: this
    // process's environment.
    platform::EnvironmentLookup environment;
    // The user whose clients are served (default: this process's).
    std::optional<uid_t> uid;
    // The readiness wait: attempts × interval (200 × 50 ms).
    int readiness_attempts = 200;
    std::chrono::milliseconds readiness_interval{50};
    // How long a request folder and its files stay open in the app after
    // its request (see HeldFolders).
    std::chrono::milliseconds folder_linger{1000};
};

class Listener;
class HeldFolders;

class CliServer {
  public:
    // Builds the request handling and starts listening. When the socket
    // cannot be set up, the server still serves --cli-request launches: the
    // reason is in listener_error() and on standard error.
    static std::unique_ptr<CliServer> start(ServerOptions options);
    ~CliServer();  // stops listening and waits for running requests
    CliServer(const CliServer&) = delete;
    CliServer& operator=(const CliServer&) = delete;

    const std::optional<std::string>& listener_error() const { return listener_error_; }
    // The socket's path when listening.
    std::optional<std::filesystem::path> socket_path() const;

    // Serves one request folder end to end. `socket` is the client's
    // connection when the name came over it: it gets the response frame, or
    // is closed without one. `stream_output` is the descriptor that came
    // with the name, closed before the answer is sent. The error is what the
    // caller should report; no response.json exists then.
    std::expected<void, std::string> handle_request(std::string_view name,
                                                    std::optional<platform::UniqueFd> socket,
                                                    platform::UniqueFd stream_output = {});

    // The --cli-request start path: false when the arguments hold no
    // --cli-request; true otherwise, after starting the named request (a
    // missing or invalid name is consumed silently).
    bool handle_cli_request_arg(std::span<const std::string> arguments);

    // Stops accepting connections and waits for the requests that came over
    // the socket (those from --cli-request go on).
    void stop_listening();

  private:
    explicit CliServer(ServerOptions options);
    void spawn_tracked(std::function<void()> work);
    // Runs `work` on this thread, counted as in flight like spawned work.
    void run_tracked(const std::function<void()>& work);
    void send_response(platform::UniqueFd socket, std::string bytes);

    ServerOptions options_;
    std::shared_ptr<struct InFlight> in_flight_;
    std::unique_ptr<HeldFolders> held_folders_;
    std::unique_ptr<Listener> listener_;
    std::optional<std::string> listener_error_;
};

}  // namespace quillex::cli_server
