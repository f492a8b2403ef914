#include "app/cli_server/cli_server.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/cli_server/held_folders.hpp"
#include "app/cli_server/listener.hpp"
#include "app/cli_server/request_folder.hpp"
#include "quillex/platform/diagnostics.hpp"
#include "shared/cli_ipc/endpoint.hpp"
#include "shared/cli_ipc/frame.hpp"
#include "shared/cli_ipc/protocol.hpp"
#include "shared/cli_ipc/transport.hpp"

namespace quillex::cli_server {

namespace fs = std::filesystem;
using platform::UniqueFd;

// Requests and reply writers still running.
struct InFlight {
    std::mutex mutex;
    std::condition_variable idle;
    unsigned count = 0;
};

namespace {

constexpr std::string_view secret_command = "ai_set_key";

// A request whose command is ai_set_key carries an API key in the clear.
// When the document is too broken to name its command, the bytes decide.
bool may_carry_secret(std::string_view bytes) {
    if (auto command = cli_ipc::raw_command_name(bytes)) return *command == secret_command;
    return bytes.find(secret_command) != std::string_view::npos;
}

}  // namespace

CliServer::CliServer(ServerOptions options)
    : options_(std::move(options)),
      in_flight_(std::make_shared<InFlight>()),
      held_folders_(std::make_unique<HeldFolders>(options_.folder_linger)) {
    if (!options_.executor) options_.executor = std::make_shared<CommandTable>();
    if (!options_.app_ready) options_.app_ready = [] { return true; };
    if (!options_.environment) options_.environment = platform::process_environment();
    if (!options_.uid) options_.uid = ::getuid();
}

std::unique_ptr<CliServer> CliServer::start(ServerOptions options) {
    const auto started = std::chrono::system_clock::now();
    std::unique_ptr<CliServer> server(new CliServer(std::move(options)));
    // What an app that died took and never answered would stay for good:
    // this app holds the instance, so no earlier one is left to answer it.
    std::error_code ec;
    cli_ipc::remove_unanswered_request_folders(
        fs::absolute(server->options_.data_folder, ec) / cli_ipc::cli_folder_name, started);
    auto path = cli_ipc::endpoint_path(server->options_.environment, *server->options_.uid,
                                       server->options_.data_folder, true);
    std::expected<std::unique_ptr<Listener>, std::string> listener =
        path ? Listener::start(
                   *path, *server->options_.uid,
                   [raw = server.get()](std::string name, UniqueFd socket, UniqueFd passed) {
                       // On the connection's own thread: a hand-over to
                       // another would cost more than most requests take.
                       raw->run_tracked([&] {
                           if (auto done =
                                   raw->handle_request(name, std::move(socket), std::move(passed));
                               !done)
                               platform::diagnostic("Quillex CLI IPC: ", done.error());
                       });
                   })
             : std::unexpected(path.error().text());
    if (listener) {
        server->listener_ = std::move(*listener);
    } else {
        server->listener_error_ = listener.error();
        platform::diagnostic("Quillex CLI IPC listener unavailable (falling back to mailbox): ",
                             listener.error());
    }
    return server;
}

CliServer::~CliServer() {
    stop_listening();
    std::unique_lock lock(in_flight_->mutex);
    in_flight_->idle.wait(lock, [&] { return in_flight_->count == 0; });
}

std::optional<fs::path> CliServer::socket_path() const {
    if (!listener_) return std::nullopt;
    return listener_->path();
}

void CliServer::stop_listening() {
    if (listener_) listener_->stop();
}

void CliServer::run_tracked(const std::function<void()>& work) {
    {
        std::lock_guard lock(in_flight_->mutex);
        ++in_flight_->count;
    }
    work();
    std::lock_guard lock(in_flight_->mutex);
    if (--in_flight_->count == 0) in_flight_->idle.notify_all();
}

void CliServer::spawn_tracked(std::function<void()> work) {
    {
        std::lock_guard lock(in_flight_->mutex);
        ++in_flight_->count;
    }
    auto run = [in_flight = in_flight_, work = std::move(work)] {
        work();
        std::lock_guard lock(in_flight->mutex);
        if (--in_flight->count == 0) in_flight->idle.notify_all();
    };
    if (options_.spawn)
        options_.spawn(std::move(run));
    else
        std::thread(std::move(run)).detach();
}

void CliServer::send_response(UniqueFd socket, std::string bytes) {
    if (bytes.size() > cli_ipc::max_response_frame) return;  // the client reads response.json
    std::string frame = cli_ipc::encode_frame(bytes);
    // A reply that fits the socket's buffer goes at once, on this thread: a
    // thread of its own costs more than the whole answer.
    std::size_t sent = 0;
    while (sent < frame.size()) {
        const ssize_t n = ::send(socket.get(), frame.data() + sent, frame.size() - sent,
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        return;  // the client has gone; it finds response.json if it looks
    }
    if (sent == frame.size()) return;
    frame.erase(0, sent);
    // The rest has a short-lived thread of its own, so a slow reader never
    // holds up the request task.
    {
        std::lock_guard lock(in_flight_->mutex);
        ++in_flight_->count;
    }
    std::thread([in_flight = in_flight_, socket = std::move(socket),
                 frame = std::move(frame)]() mutable {
        (void)cli_ipc::write_exact(socket.get(), frame);
        socket = UniqueFd();
        std::lock_guard lock(in_flight->mutex);
        if (--in_flight->count == 0) in_flight->idle.notify_all();
    }).detach();
}

std::expected<void, std::string> CliServer::handle_request(std::string_view name,
                                                           std::optional<UniqueFd> socket,
                                                           UniqueFd stream_output) {
    for (int attempt = 0; !options_.app_ready(); ++attempt) {
        if (attempt >= options_.readiness_attempts)
            return std::unexpected("The desktop app has not finished starting.");
        std::this_thread::sleep_for(options_.readiness_interval);
    }
    if (!cli_ipc::is_valid_cli_request_name(name))
        return std::unexpected("Invalid CLI request name.");
    std::error_code ec;
    const fs::path cli_folder = fs::absolute(options_.data_folder, ec) / cli_ipc::cli_folder_name;
    const fs::path folder = cli_folder / name;
    const uid_t owner = *options_.uid;
    if (auto ok = check_request_directory(cli_folder, owner); !ok)
        return std::unexpected(ok.error());
    if (auto ok = check_request_directory(folder, owner); !ok) return std::unexpected(ok.error());
    // The folder and the files the app makes or reads in it stay open from
    // here until a moment after the answer, whatever the outcome: the
    // client removes them meanwhile (see HeldFolders).
    struct Held {
        HeldFolders& keeper;
        UniqueFd folder;
        UniqueFd marker;
        UniqueFd request;
        UniqueFd response;
        ~Held() {
            for (UniqueFd* fd : {&folder, &marker, &request, &response})
                keeper.hold(std::move(*fd));
        }
    } held{*held_folders_,
           UniqueFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)),
           {},
           {},
           {}};

    auto claim = claim_request_folder(folder, &held.marker);
    if (!claim) return std::unexpected(claim.error());
    if (*claim == Claim::taken) return {};

    const fs::path request_file = folder / cli_ipc::request_file_name;
    auto bytes = read_cli_data_file(request_file, cli_ipc::max_request_bytes, owner, &held.request);
    if (!bytes) return std::unexpected(bytes.error());
    // Before anything else can fail: the key must not stay on disk.
    if (may_carry_secret(*bytes)) scrub_request_file(request_file);

    CliOutcome outcome = [&]() -> CliOutcome {
        auto request = cli_ipc::decode_cli_request(*bytes);
        if (!request)
            return std::unexpected(CliError{request.error(), CliErrorCode::invalid_arguments});
        RequestContext context{folder, options_.data_folder, owner, {}, stream_output.get()};
        if (socket && *socket)
            context.client_gone = [fd = socket->get()] { return peer_has_closed(fd); };
        return options_.executor->execute(*request, context);
    }();
    // The caller's output is only ever this request's.
    stream_output = UniqueFd();
    std::string response = cli_ipc::write_cli_response(outcome);
    auto written =
        write_new_request_file(folder, cli_ipc::response_file_name, response, &held.response);
    // A client on the socket still gets the answer when response.json cannot
    // be written (a full disk, a folder the client removed): closing without
    // one would tell it the app stopped, while the work may well be done.
    if (!written && response.size() > cli_ipc::max_response_frame)
        response = cli_ipc::write_cli_response(
            std::unexpected(CliError{written.error(), CliErrorCode::failure}));
    if (socket && *socket) send_response(std::move(*socket), std::move(response));
    if (!written) return std::unexpected(written.error());
    return {};
}

bool CliServer::handle_cli_request_arg(std::span<const std::string> arguments) {
    std::size_t i = 0;
    while (i < arguments.size() && arguments[i] != "--cli-request") ++i;
    if (i == arguments.size()) return false;
    if (i + 1 == arguments.size() || !cli_ipc::is_valid_cli_request_name(arguments[i + 1]))
        return true;
    spawn_tracked([this, name = arguments[i + 1]] {
        if (auto done = handle_request(name, std::nullopt); !done)
            platform::diagnostic("\rQuillex CLI: ", done.error());
    });
    return true;
}

}  // namespace quillex::cli_server
