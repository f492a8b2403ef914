#include "app/cli_server/listener.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include "quillex/platform/system.hpp"
#include "shared/cli_ipc/endpoint.hpp"
#include "shared/cli_ipc/frame.hpp"
#include "shared/cli_ipc/protocol.hpp"
#include "shared/text/text.hpp"

namespace quillex::cli_server {

namespace fs = std::filesystem;
using platform::IoError;
using platform::UniqueFd;

struct Listener::Shared {
    uid_t uid = 0;
    RequestHook hook;
    std::atomic<bool> stop{false};
    std::atomic<unsigned> live{0};
    std::thread thread;
    // Connection threads still running, so that stop() can wait for them.
    std::mutex mutex;
    std::condition_variable idle;
    unsigned connections = 0;
};

namespace {

std::string errno_text(int err) { return IoError::from_errno(err).text(); }

std::expected<sockaddr_un, std::string> socket_address(const fs::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& text = path.native();
    if (text.size() >= sizeof address.sun_path)
        return std::unexpected(path.string() + ": socket path too long");
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

// True when something accepts connections at `address`.
bool answers(const sockaddr_un& address) {
    UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    return probe &&
           ::connect(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

// The name frame when it has fully arrived by the time the connection is
// accepted, as it has from a client that sends it at once: the connection
// then needs no thread of its own. nullopt when it is still to come; an
// empty name when what came can never be a valid frame.
std::optional<std::string> name_already_sent(int socket) {
    std::uint8_t bytes[4 + cli_ipc::max_name_frame];
    const ssize_t seen = ::recv(socket, bytes, sizeof bytes, MSG_PEEK | MSG_DONTWAIT);
    if (seen < 4) return std::nullopt;
    const std::uint32_t n = std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 |
                            std::uint32_t(bytes[2]) << 16 | std::uint32_t(bytes[3]) << 24;
    if (n < 1 || n > cli_ipc::max_name_frame) return std::string();
    if (static_cast<std::size_t>(seen) < 4 + n) return std::nullopt;
    // What was peeked is there to read.
    if (::recv(socket, bytes, 4 + n, MSG_DONTWAIT) != static_cast<ssize_t>(4 + n))
        return std::string();
    return std::string(reinterpret_cast<const char*>(bytes + 4), n);
}

bool is_request_name(const std::string& name) {
    return text::is_valid_utf8(name) && cli_ipc::is_valid_cli_request_name(name);
}

// One connection's name phase: the whole frame within 5 s of its start, a
// length of 1 to 64, UTF-8, a request name. Anything else closes the socket
// without a word.
void connection_thread(std::shared_ptr<Listener::Shared> shared, UniqueFd socket) {
    (void)platform::set_current_thread_name("quillex-cli-conn");
    const cli_ipc::Deadline deadline = std::chrono::steady_clock::now() + cli_ipc::name_phase_limit;
    auto name = cli_ipc::read_frame(socket.get(), 1, cli_ipc::max_name_frame, deadline);
    if (name && is_request_name(*name)) shared->hook(std::move(*name), std::move(socket));
    socket = UniqueFd();
    shared->live.fetch_sub(1);
    std::lock_guard lock(shared->mutex);
    if (--shared->connections == 0) shared->idle.notify_all();
}

void listener_thread(std::shared_ptr<Listener::Shared> shared, int listen_fd) {
    (void)platform::set_current_thread_name("quillex-cli-ipc");
    while (!shared->stop.load()) {
        UniqueFd client(::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC));
        if (shared->stop.load()) break;
        if (!client) {
            // Out of descriptors and the like: try again shortly.
            if (errno != EINTR && errno != ECONNABORTED)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        // Only the user's own processes may talk to the app.
        auto peer = cli_ipc::peer_credentials(client.get());
        if (!peer || !cli_ipc::is_trusted_peer(*peer, shared->uid)) continue;
        if (std::optional<std::string> name = name_already_sent(client.get())) {
            if (is_request_name(*name)) shared->hook(std::move(*name), std::move(client));
            continue;
        }
        if (shared->live.fetch_add(1) >= max_name_phase_connections) {
            shared->live.fetch_sub(1);
            continue;
        }
        {
            std::lock_guard lock(shared->mutex);
            ++shared->connections;
        }
        try {
            std::thread(connection_thread, shared, std::move(client)).detach();
        } catch (const std::system_error&) {
            shared->live.fetch_sub(1);
            std::lock_guard lock(shared->mutex);
            --shared->connections;
        }
    }
}

}  // namespace

bool peer_has_closed(int socket) {
    pollfd probe{socket, POLLIN | POLLRDHUP, 0};
    if (::poll(&probe, 1, 0) <= 0) return false;
    if ((probe.revents & (POLLHUP | POLLERR | POLLRDHUP | POLLNVAL)) != 0) return true;
    // Readable without a hang-up: stray bytes, or an end of file that the
    // flags did not show.
    char byte = 0;
    return ::recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

std::expected<std::unique_ptr<Listener>, std::string> Listener::start(const fs::path& path,
                                                                      uid_t uid, RequestHook hook) {
    auto address = socket_address(path);
    if (!address) return std::unexpected(address.error());
    UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket) return std::unexpected(errno_text(errno));
    auto bind_once = [&] {
        return ::bind(socket.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
    };
    if (bind_once() != 0) {
        if (errno != EADDRINUSE) return std::unexpected(path.string() + ": " + errno_text(errno));
        if (answers(*address))
            return std::unexpected(path.string() + ": " + errno_text(EADDRINUSE));
        // A socket file whose app has ended.
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) (void)::unlink(path.c_str());
        if (bind_once() != 0) return std::unexpected(path.string() + ": " + errno_text(errno));
    }
    struct stat st {};
    if (::chmod(path.c_str(), 0600) != 0 || ::lstat(path.c_str(), &st) != 0) {
        const int err = errno;
        (void)::unlink(path.c_str());
        return std::unexpected(path.string() + ": " + errno_text(err));
    }
    if (::listen(socket.get(), 64) != 0) {
        const int err = errno;
        (void)::unlink(path.c_str());
        return std::unexpected(path.string() + ": " + errno_text(err));
    }
    auto shared = std::make_shared<Shared>();
    shared->uid = uid;
    shared->hook = std::move(hook);
    std::unique_ptr<Listener> listener(new Listener(path, std::move(socket), shared));
    listener->device_ = st.st_dev;
    listener->inode_ = st.st_ino;
    shared->thread = std::thread(listener_thread, shared, listener->socket_.get());
    return listener;
}

Listener::Listener(fs::path path, UniqueFd socket, std::shared_ptr<Shared> shared)
    : path_(std::move(path)), socket_(std::move(socket)), shared_(std::move(shared)) {}

Listener::~Listener() { stop(); }

void Listener::stop() {
    if (stopped_.exchange(true)) return;
    shared_->stop.store(true);
    // Wakes the accept() the listener thread is blocked in.
    (void)::shutdown(socket_.get(), SHUT_RDWR);
    if (shared_->thread.joinable()) shared_->thread.join();
    {
        std::unique_lock lock(shared_->mutex);
        shared_->idle.wait(lock, [&] { return shared_->connections == 0; });
    }
    // Remove the socket file only while it is still the one bound here.
    struct stat st {};
    if (::lstat(path_.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_)
        (void)::unlink(path_.c_str());
    socket_ = UniqueFd();
}

}  // namespace quillex::cli_server
