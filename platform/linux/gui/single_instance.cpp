#include "quillex/platform/single_instance.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <system_error>
#include <thread>

#include "platform/linux/gui/single_instance_wire.hpp"
#include "quillex/platform/diagnostics.hpp"
#include "quillex/platform/main_loop.hpp"

namespace quillex::platform {
namespace {

constexpr std::string_view kPrefix = "Quillex single instance: ";
constexpr std::string_view kAck = "ok";
// A later start that stalls mid-message may hold the listener this long.
constexpr auto kConnectionTimeout = std::chrono::seconds(5);
constexpr auto kRetryPause = std::chrono::milliseconds(20);

IoError io_error(std::string_view context, int err) {
    return IoError{
        fmt::format("{}: {}", context, std::error_code(err, std::generic_category()).message()),
        err};
}

using Clock = std::chrono::steady_clock;

void set_timeouts(int fd, std::chrono::milliseconds timeout) {
    auto ms = std::max<std::int64_t>(1, timeout.count());
    timeval tv{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000)};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool peer_is_this_user(int fd) {
    ucred cred{};
    socklen_t size = sizeof cred;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) == 0 && cred.uid == getuid();
}

// Whether `pid` has begun to exit or is gone (only its socket and locks are
// left, until the kernel closes them): its state is a zombie's or a dead
// one's, or it carries the kernel's "exiting" flag (field 9 of its stat).
bool process_is_ending(pid_t pid) {
    auto stat = read_file(fmt::format("/proc/{}/stat", pid), 4096);
    if (!stat) return stat.error().code == ENOENT;
    const auto close = stat->rfind(')');
    if (close == std::string::npos) return false;
    std::istringstream fields(stat->substr(close + 1));
    std::string state, skipped;
    unsigned long flags = 0;
    fields >> state;
    for (int field = 4; field < 9; ++field) fields >> skipped;
    if (!(fields >> flags)) return false;
    constexpr unsigned long kExiting = 0x4;
    return state == "Z" || state == "X" || (flags & kExiting) != 0;
}

enum class Peer { own, ending, foreign };

// The listener a later start talks to: one of this user's processes that
// this system can name (a peer in another pid namespace reports pid 0). A
// crash leaves a moment where the dying app still holds its socket and locks
// but its program can no longer be read: that one is waited for.
Peer check_peer(int fd) {
    ucred cred{};
    socklen_t size = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 || cred.uid != getuid() ||
        cred.pid <= 0)
        return Peer::foreign;
    char target[4096];
    const std::string exe = fmt::format("/proc/{}/exe", cred.pid);
    if (::readlink(exe.c_str(), target, sizeof target) > 0) return Peer::own;
    return process_is_ending(cred.pid) ? Peer::ending : Peer::foreign;
}

bool read_exact(int fd, std::string& out, std::size_t count) {
    out.resize(count);
    std::size_t got = 0;
    while (got < count) {
        ssize_t n = ::read(fd, out.data() + got, count - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

// A length-prefixed frame, or nullopt when the peer stops, stalls or sends too much.
std::optional<std::string> read_frame(int fd, std::size_t max_length) {
    std::string head;
    if (!read_exact(fd, head, 4)) return std::nullopt;
    std::size_t length = detail::decode_length(head);
    if (length > max_length) return std::nullopt;
    std::string body;
    if (!read_exact(fd, body, length)) return std::nullopt;
    return body;
}

IoResult<void> send_frame(int fd, std::string_view body) {
    return write_all(fd, detail::encode_length(body.size()) + std::string(body));
}

IoResult<sockaddr_un> socket_address(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& text = path.native();
    if (text.empty() || text.size() >= sizeof address.sun_path) {
        return std::unexpected(
            IoError{fmt::format("The socket path {} is too long.", text), ENAMETOOLONG});
    }
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

// The socket's folder: made 0700 when missing (with `create`); otherwise it
// must be a real folder of this user that nobody else may enter.
IoResult<void> check_folder(const std::filesystem::path& folder, bool create = true) {
    if (create && ::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return std::unexpected(io_error(fmt::format("Cannot create {}", folder.native()), errno));
    }
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) {
        return std::unexpected(io_error(fmt::format("Cannot inspect {}", folder.native()), errno));
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != getuid() || (info.st_mode & 0077) != 0) {
        return std::unexpected(IoError{
            fmt::format("The folder {} is not a private folder of this user.", folder.native()),
            EPERM});
    }
    return {};
}

}  // namespace

struct InstanceListener::Impl {
    std::filesystem::path socket_path;
    FileLock data_lock;  // the data folder's, when the instance serves one
    std::filesystem::path record_path;
    FileLock lock;
    UniqueFd listen_fd;
    UniqueFd wake_fd;
    dev_t device = 0;
    ino_t inode = 0;
    std::function<void(ForwardedStart)> on_start;
    std::thread thread;

    void serve();
    void serve_one(int fd);
};

void InstanceListener::Impl::serve() {
    pthread_setname_np(pthread_self(), "quillex-single");
    for (;;) {
        pollfd fds[2] = {{listen_fd.get(), POLLIN, 0}, {wake_fd.get(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            diagnostic(kPrefix, io_error("poll failed", errno).message);
            return;
        }
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) continue;
        UniqueFd connection(::accept4(listen_fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!connection) continue;
        serve_one(connection.get());
    }
}

void InstanceListener::Impl::serve_one(int fd) {
    if (!peer_is_this_user(fd)) {
        diagnostic(kPrefix, "refused a connection from another user");
        return;
    }
    set_timeouts(fd, kConnectionTimeout);
    auto body = read_frame(fd, detail::kMaxStartBytes);
    auto start = body ? detail::decode_start(*body) : std::nullopt;
    if (!start) {
        diagnostic(kPrefix, "refused a malformed start message");
        return;
    }
    post_to_main([handler = on_start, start = std::move(*start)]() mutable {
        if (handler) handler(std::move(start));
    });
    if (auto sent = send_frame(fd, kAck); !sent) diagnostic(kPrefix, sent.error().message);
}

InstanceListener::InstanceListener(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

InstanceListener::~InstanceListener() {
    std::uint64_t one = 1;
    if (::write(impl_->wake_fd.get(), &one, sizeof one) < 0) {
        diagnostic(kPrefix, io_error("cannot stop the listener", errno).message);
    }
    if (impl_->thread.joinable()) impl_->thread.join();
    // Only our own socket: a later instance may have replaced it already.
    struct stat info {};
    if (::lstat(impl_->socket_path.c_str(), &info) == 0 && info.st_dev == impl_->device &&
        info.st_ino == impl_->inode) {
        ::unlink(impl_->socket_path.c_str());
    }
    // The record is ours while the data folder's lock is: gone before the lock is.
    if (!impl_->record_path.empty()) ::unlink(impl_->record_path.c_str());
}

namespace {

IoResult<std::unique_ptr<InstanceListener>> listen_as_first(SingleInstanceOptions& options,
                                                            FileLock lock, FileLock data_lock,
                                                            const sockaddr_un& address) {
    const auto& path = options.socket_path;
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) {
        if (!S_ISSOCK(info.st_mode)) {
            return std::unexpected(
                IoError{fmt::format("{} exists and is not a socket.", path.native()), EEXIST});
        }
        // We hold the lock, so no instance listens there: a crash left it.
        ::unlink(path.c_str());
    }
    auto impl = std::make_unique<InstanceListener::Impl>();
    impl->socket_path = path;
    impl->lock = std::move(lock);
    impl->data_lock = std::move(data_lock);
    impl->on_start = std::move(options.on_start);
    impl->listen_fd = UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!impl->listen_fd)
        return std::unexpected(io_error("Cannot create the instance socket", errno));
    // The folder is private, so the socket's mode before chmod exposes nothing.
    if (::bind(impl->listen_fd.get(), reinterpret_cast<const sockaddr*>(&address),
               sizeof address) != 0) {
        return std::unexpected(io_error(fmt::format("Cannot bind {}", path.native()), errno));
    }
    if (::chmod(path.c_str(), 0600) != 0 || ::lstat(path.c_str(), &info) != 0 ||
        ::listen(impl->listen_fd.get(), 16) != 0) {
        int err = errno;
        ::unlink(path.c_str());
        return std::unexpected(io_error(fmt::format("Cannot listen on {}", path.native()), err));
    }
    impl->device = info.st_dev;
    impl->inode = info.st_ino;
    impl->wake_fd = UniqueFd(::eventfd(0, EFD_CLOEXEC));
    if (!impl->wake_fd) {
        int err = errno;
        ::unlink(path.c_str());
        return std::unexpected(io_error("Cannot create the listener's wake-up", err));
    }
    if (impl->data_lock.held()) {
        // Starts whose environment puts the socket elsewhere find it here.
        const auto record = options.data_folder / kInstanceSocketRecordName;
        if (auto written = write_file_atomic(record, path.native()); written)
            impl->record_path = record;
        else
            diagnostic(kPrefix, fmt::format("cannot record the socket in {}: {}", record.native(),
                                            written.error().text()));
    }
    InstanceListener::Impl* raw = impl.get();
    impl->thread = std::thread([raw] { raw->serve(); });
    return std::make_unique<InstanceListener>(std::move(impl));
}

// Connects to a live listener: nullopt when none answers (yet).
std::optional<UniqueFd> connect_to_first(const sockaddr_un& address) {
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return std::nullopt;
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return std::nullopt;
    return fd;
}

IoResult<void> forward_start(int fd, const ForwardedStart& start, Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    set_timeouts(fd, std::max(left, std::chrono::milliseconds(1)));
    if (auto sent = send_frame(fd, detail::encode_start(start)); !sent) return sent;
    auto answer = read_frame(fd, kAck.size());
    if (!answer || *answer != kAck) {
        return std::unexpected(IoError{"The running instance did not take the start.", ETIMEDOUT});
    }
    return {};
}

// The start handed to the instance listening at `address`, or nullopt while
// none can take it: nobody listens (yet), or the one there is exiting and its
// locks are about to be free.
std::optional<IoResult<void>> hand_over(const sockaddr_un& address, const ForwardedStart& start,
                                        Clock::time_point deadline) {
    auto connection = connect_to_first(address);
    if (!connection) return std::nullopt;
    switch (check_peer(connection->get())) {
        case Peer::ending:
            return std::nullopt;
        case Peer::foreign:
            return std::unexpected(IoError{"The instance socket belongs to another user.", EPERM});
        case Peer::own:
            break;
    }
    return forward_start(connection->get(), start, deadline);
}

// The socket that the app holding the data folder's lock recorded, when it
// lies in a private folder of this user.
std::optional<sockaddr_un> recorded_socket(const std::filesystem::path& data_folder) {
    auto text = read_file(data_folder / kInstanceSocketRecordName, 4096);
    if (!text) return std::nullopt;
    const std::filesystem::path path(*text);
    if (!path.is_absolute() || !check_folder(path.parent_path(), false)) return std::nullopt;
    auto address = socket_address(path);
    if (!address) return std::nullopt;
    return *address;
}

// With `data_folder`: its lock, or the start handed to the app that holds it
// (nullopt in the lock's place).
IoResult<std::optional<FileLock>> claim_data_folder(const SingleInstanceOptions& options,
                                                    Clock::time_point deadline) {
    if (options.data_folder.empty()) return std::optional<FileLock>(FileLock());
    // A folder that cannot hold the lock leaves the socket alone to decide;
    // the app reports the folder itself when it uses it.
    auto unlocked = [&](const IoError& error) {
        diagnostic(kPrefix,
                   fmt::format("cannot lock {}: {}", options.data_folder.native(), error.text()));
        return std::optional<FileLock>(FileLock());
    };
    if (auto made = create_folders(options.data_folder, 0700); !made) return unlocked(made.error());
    const auto lock_path = options.data_folder / kInstanceLockName;
    for (;;) {
        auto lock = FileLock::try_acquire(lock_path);
        if (lock) {
            // A record left by a crash must not send anyone elsewhere.
            ::unlink((options.data_folder / kInstanceSocketRecordName).c_str());
            return std::optional<FileLock>(std::move(*lock));
        }
        if (lock.error().code != EWOULDBLOCK) return unlocked(lock.error());
        // The app holding it may not have recorded its socket yet.
        if (auto address = recorded_socket(options.data_folder)) {
            if (auto handed = hand_over(*address, options.start, deadline)) {
                if (!*handed) return std::unexpected(handed->error());
                return std::optional<FileLock>();
            }
        }
        if (Clock::now() >= deadline) {
            return std::unexpected(IoError{"The running instance did not answer.", ETIMEDOUT});
        }
        std::this_thread::sleep_for(kRetryPause);
    }
}

}  // namespace

IoResult<std::variant<std::unique_ptr<InstanceListener>, Forwarded>> claim_single_instance(
    SingleInstanceOptions options) {
    using Outcome = std::variant<std::unique_ptr<InstanceListener>, Forwarded>;
    auto address = socket_address(options.socket_path);
    if (!address) return std::unexpected(address.error());
    if (auto folder = check_folder(options.socket_path.parent_path()); !folder) {
        return std::unexpected(folder.error());
    }
    std::filesystem::path lock_path = options.socket_path;
    lock_path += ".lock";
    const auto deadline = Clock::now() + options.forward_timeout;
    auto data_lock = claim_data_folder(options, deadline);
    if (!data_lock) return std::unexpected(data_lock.error());
    if (!*data_lock) return Outcome(Forwarded{});
    for (;;) {
        auto lock = FileLock::try_acquire(lock_path);
        if (lock) {
            auto listener =
                listen_as_first(options, std::move(*lock), std::move(**data_lock), *address);
            if (!listener) return std::unexpected(listener.error());
            return Outcome(std::move(*listener));
        }
        if (lock.error().code != EWOULDBLOCK) return std::unexpected(lock.error());
        // Another instance holds the lock; it may still be setting up its socket.
        if (auto handed = hand_over(*address, options.start, deadline)) {
            if (!*handed) return std::unexpected(handed->error());
            return Outcome(Forwarded{});
        }
        if (Clock::now() >= deadline) {
            return std::unexpected(IoError{"The running instance did not answer.", ETIMEDOUT});
        }
        std::this_thread::sleep_for(kRetryPause);
    }
}

}  // namespace quillex::platform
