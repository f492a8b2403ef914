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
    int listen_fd = -1;
    std::atomic<bool> stop{false};  // set under the mutex
    std::atomic<unsigned> live{0};  // connections reading their name
    std::mutex mutex;
    std::condition_variable gone;
    unsigned threads = 0;  // serving threads alive
    unsigned waiting = 0;  // of them, in accept()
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

bool is_request_name(const std::string& name) {
    return text::is_valid_utf8(name) && cli_ipc::is_valid_cli_request_name(name);
}

// One connection's name phase: the whole frame within 5 s of its start, a
// length of 1 to 64, UTF-8, a request name. Anything else closes the socket
// without a word, and any descriptor that came with it.
std::optional<std::string> read_request_name(Listener::Shared& shared, int socket,
                                             UniqueFd& passed) {
    if (shared.live.fetch_add(1) >= max_name_phase_connections) {
        shared.live.fetch_sub(1);
        return std::nullopt;
    }
    const cli_ipc::Deadline deadline = std::chrono::steady_clock::now() + cli_ipc::name_phase_limit;
    auto name = cli_ipc::read_frame(socket, 1, cli_ipc::max_name_frame, deadline, &passed);
    shared.live.fetch_sub(1);
    if (!name || !is_request_name(*name)) {
        passed = UniqueFd();
        return std::nullopt;
    }
    return std::move(*name);
}

void serving_thread(std::shared_ptr<Listener::Shared> shared);

// One more thread in accept(); the caller holds the mutex.
void add_serving_thread(const std::shared_ptr<Listener::Shared>& shared) {
    if (shared->stop.load()) return;
    try {
        std::thread(serving_thread, shared).detach();
    } catch (const std::system_error&) {
        return;  // the threads there are go on serving
    }
    ++shared->threads;
    ++shared->waiting;
}

// Threads kept in accept() when their connection is done: with two, one
// request after another needs no new thread.
constexpr unsigned kept_waiting = 2;

// Waits for a connection and serves it on this thread, name and request,
// while another thread waits for the next one. Handing each connection to
// another thread would cost a wake-up of that thread per request, often
// more than the request itself.
void serving_thread(std::shared_ptr<Listener::Shared> shared) {
    (void)platform::set_current_thread_name("quillex-cli-ipc");
    bool waiting = true;
    while (!shared->stop.load()) {
        UniqueFd client(::accept4(shared->listen_fd, nullptr, nullptr, SOCK_CLOEXEC));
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
        {
            std::lock_guard lock(shared->mutex);
            waiting = false;
            if (--shared->waiting == 0) add_serving_thread(shared);
        }
        // Named for what it does now: one connection, then listening again.
        (void)platform::set_current_thread_name("quillex-cli-conn");
        UniqueFd passed;
        if (std::optional<std::string> name = read_request_name(*shared, client.get(), passed))
            shared->hook(std::move(*name), std::move(client), std::move(passed));
        (void)platform::set_current_thread_name("quillex-cli-ipc");
        // The stop flag is set under the mutex: seen clear here, the socket
        // is still open for the next accept().
        std::lock_guard lock(shared->mutex);
        if (shared->stop.load() || shared->waiting >= kept_waiting) break;
        waiting = true;
        ++shared->waiting;
    }
    std::lock_guard lock(shared->mutex);
    if (waiting) --shared->waiting;
    if (--shared->threads == 0) shared->gone.notify_all();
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
    shared->listen_fd = socket.get();
    {
        std::lock_guard lock(shared->mutex);
        add_serving_thread(shared);
        if (shared->threads == 0) {
            (void)::unlink(path.c_str());
            return std::unexpected(path.string() + ": no thread to serve the socket");
        }
    }
    std::unique_ptr<Listener> listener(new Listener(path, std::move(socket), shared));
    listener->device_ = st.st_dev;
    listener->inode_ = st.st_ino;
    return listener;
}

Listener::Listener(fs::path path, UniqueFd socket, std::shared_ptr<Shared> shared)
    : path_(std::move(path)), socket_(std::move(socket)), shared_(std::move(shared)) {}

Listener::~Listener() { stop(); }

void Listener::stop() {
    if (stopped_.exchange(true)) return;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stop.store(true);
    }
    // Wakes every accept() a serving thread is blocked in.
    (void)::shutdown(socket_.get(), SHUT_RDWR);
    {
        std::unique_lock lock(shared_->mutex);
        shared_->gone.wait(lock, [&] { return shared_->threads == 0; });
    }
    // Remove the socket file only while it is still the one bound here.
    struct stat st {};
    if (::lstat(path_.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_)
        (void)::unlink(path_.c_str());
    socket_ = UniqueFd();
}

}  // namespace quillex::cli_server
