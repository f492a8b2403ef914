#include "shared/cli_ipc/transport.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <map>
#include <thread>

#include "quillex/platform/data_folder.hpp"
#include "shared/cli_ipc/attachments.hpp"
#include "shared/cli_ipc/client.hpp"
#include "shared/cli_ipc/endpoint.hpp"
#include "shared/cli_ipc/wire.hpp"

namespace quillex::cli_ipc {

namespace {

using platform::IoError;
using platform::UniqueFd;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t max_response_bytes = 1'000'000;
constexpr std::string_view not_a_directory = "CLI request path is not a directory.";
constexpr std::string_view not_regular = "CLI data is not a regular file or is too large.";
constexpr std::string_view mailbox_prefix = "Could not access the Quillex mailbox: ";

std::string system_text(int err) { return IoError::from_errno(err).text(); }

// A folder that is a folder itself, not a link to one.
std::expected<void, std::string> check_plain_directory(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::unexpected(system_text(errno));
    if (!S_ISDIR(st.st_mode)) return std::unexpected(std::string(not_a_directory));
    return {};
}

CliError mailbox_error(std::string_view detail) {
    return cli_error(CliErrorCode::app_unavailable, fmt::format("{}{}", mailbox_prefix, detail));
}

// The app executable: beside the tool, or as --app names it.
CliResult<fs::path> find_app_executable(const TransportOptions& options) {
    fs::path executable;
    if (options.app) {
        executable = *options.app;
        std::error_code ec;
        if (fs::is_directory(executable, ec)) executable /= "quillex";
    } else {
        auto own = options.own_executable();
        if (!own)
            return std::unexpected(cli_error(CliErrorCode::app_unavailable, own.error().text()));
        executable = own->parent_path() / "quillex";
    }
    std::error_code ec;
    if (!fs::is_regular_file(executable, ec)) {
        return std::unexpected(cli_error(
            CliErrorCode::app_unavailable,
            fmt::format("Quillex desktop executable is missing at {}. Use --app PATH to locate it.",
                        executable.string())));
    }
    fs::path canonical = fs::canonical(executable, ec);
    if (ec) return std::unexpected(cli_error(CliErrorCode::app_unavailable, ec.message()));
    return canonical;
}

struct Mailbox {
    fs::path data_folder;
    fs::path folder;
};

CliResult<Mailbox> open_mailbox(const TransportOptions& options) {
    auto data = app_data_dir(options.environment);
    if (!data) return std::unexpected(cli_error(CliErrorCode::app_unavailable, data.error()));
    if (auto made = platform::create_folders(*data, 0700); !made)
        return std::unexpected(mailbox_error(made.error().text()));
    const fs::path mailbox = *data / cli_ipc::cli_folder_name;
    if (::mkdir(mailbox.c_str(), 0700) != 0 && errno != EEXIST)
        return std::unexpected(mailbox_error(system_text(errno)));
    if (auto plain = check_plain_directory(mailbox); !plain)
        return std::unexpected(mailbox_error(plain.error()));
    return Mailbox{*data, mailbox};
}

struct NewFolder {
    std::string name;
    OwnedRequestFolder folder;
};

CliResult<NewFolder> create_request_dir(const fs::path& mailbox) {
    auto made = cli_ipc::make_request_folder(mailbox);
    if (!made) {
        if (made.error().code == EEXIST)
            return std::unexpected(
                mailbox_error("Could not create a unique CLI request directory."));
        return std::unexpected(mailbox_error(made.error().text()));
    }
    OwnedRequestFolder owned(made->path);
    if (auto valid = validate_request_dir(mailbox, made->name); !valid)
        return std::unexpected(mailbox_error(valid.error()));
    return NewFolder{made->name, std::move(owned)};
}

// Creates a new owner-only file and writes `bytes` into it.
std::expected<void, std::string> write_new_file(const fs::path& path, std::string_view bytes) {
    auto opened = platform::open_no_follow(path, O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (!opened) return std::unexpected(opened.error().text());
    UniqueFd fd(*opened);
    if (auto written = platform::write_all(fd.get(), bytes); !written)
        return std::unexpected(written.error().text());
    return {};
}

CliResult<void> write_attachment(const TransportOptions& options, const fs::path& folder,
                                 const RequestAttachment& attachment) {
    const fs::path target = folder / attachment.name;
    if (const auto* bytes = std::get_if<std::string>(&attachment.source)) {
        if (auto written = write_new_file(target, *bytes); !written)
            return std::unexpected(cli_error(CliErrorCode::failure, written.error()));
        return {};
    }
    const std::string& source = std::get<AttachmentPath>(attachment.source).path;
    if (is_stdin_path(source)) {
        return read_stdin_image(options.stdin_fd, options.is_terminal, target);
    }
    return check_image_file(source, target);
}

std::chrono::milliseconds extra_wait(const cli_ipc::CliRequest& request) {
    if (const auto* shot = request.as<cli_ipc::Screenshot>();
        shot && shot->options && shot->options->delay_ms)
        return std::chrono::milliseconds(*shot->options->delay_ms);
    // Stopping a recording may take its own full time-out inside the app,
    // and the answer must still reach the tool after that.
    if (request.command == cli_ipc::Command::recording_stop) return std::chrono::seconds(30);
    return std::chrono::milliseconds(0);
}

constexpr i18n::TextId still_working_text = 192;

// A request the app took (its processing marker is there) goes on after the
// deadline and its result is saved when it ends: a long export is no failure
// of the desktop session. One the app never took may wait on the user.
CliError timed_out_error(const TransportOptions& options, const fs::path& folder,
                         const std::optional<RequestAttachment>& attachment) {
    if (platform::is_regular_file_no_link(folder / cli_ipc::processing_file_name))
        return cli_error(CliErrorCode::app_unavailable, options.label(still_working_text));
    if (attachment && attachment->name == "annotation-image") {
        return cli_error(CliErrorCode::app_unavailable,
                         "Quillex did not respond in time. Open Quillex in your desktop session "
                         "and check the image "
                         "editor for a prompt.");
    }
    return cli_error(
        CliErrorCode::app_unavailable,
        "Quillex did not respond in time. Check the desktop session for an open selection or "
        "permission prompt.");
}

CliResult<json::Value> answer_result(cli_ipc::CliOutcome answer) {
    if (!answer) return std::unexpected(std::move(answer.error()));
    return std::move(*answer);
}

struct Connection {
    UniqueFd fd;
    pid_t pid = 0;  // the serving process
};

sockaddr_un unix_address(const fs::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.native().size() + 1);
    return address;
}

// One connection attempt; errno tells why there is none. A socket served by
// anyone but one of this user's processes is no connection: nothing may be
// sent to it.
std::optional<Connection> connect_once(const fs::path& socket_path) {
    if (socket_path.native().size() >= sizeof(sockaddr_un::sun_path)) {
        errno = ENAMETOOLONG;
        return std::nullopt;
    }
    const sockaddr_un address = unix_address(socket_path);
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return std::nullopt;
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return std::nullopt;
    errno = EACCES;
    auto peer = cli_ipc::peer_credentials(fd.get());
    if (!peer || !cli_ipc::is_trusted_peer(*peer, ::getuid())) return std::nullopt;
    // The serving process must be one this user can see and name.
    char target[4096];
    const std::string exe = fmt::format("/proc/{}/exe", peer->pid);
    if (::readlink(exe.c_str(), target, sizeof target) <= 0) return std::nullopt;
    return Connection{std::move(fd), peer->pid};
}

// Connects to the app's socket when one of this user's processes serves it,
// waiting up to 500 ms while its backlog is full.
std::optional<Connection> connect_verified(const fs::path& socket_path) {
    const auto started = Clock::now();
    for (;;) {
        if (auto connection = connect_once(socket_path)) return connection;
        // A full backlog: the app is busy with other clients.
        if (errno != EAGAIN || Clock::now() - started >= std::chrono::milliseconds(500))
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// True when both paths name one folder (links and letter case resolved by
// the file system itself); paths that cannot be looked at compare as text.
bool same_folder(const fs::path& a, const fs::path& b) {
    struct stat sa {
    }, sb{};
    if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    return a.lexically_normal() == b.lexically_normal();
}

// The other data folder that the app `pid` serves; none when it serves ours
// or when its folder cannot be told.
std::optional<fs::path> other_data_folder(int pid, const fs::path& data_folder,
                                          const PeerDataFolder& app_data_folder) {
    if (!app_data_folder) return std::nullopt;
    std::optional<fs::path> theirs = app_data_folder(pid);
    if (!theirs || same_folder(*theirs, data_folder)) return std::nullopt;
    return theirs;
}

// With nothing serving our socket: the data folder of a running app of this
// user that listens, in the same socket folder, under the name of another
// data folder. Only one app runs per user and socket folder, and a start of
// the app would be handed over to that one.
std::optional<fs::path> app_of_another_folder(const fs::path& own_socket,
                                              const fs::path& data_folder,
                                              const PeerDataFolder& app_data_folder) {
    constexpr std::string_view prefix = "quillex-cli-";
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(own_socket.parent_path(), ec)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(prefix) || name.size() != prefix.size() + 16 ||
            entry.path() == own_socket)
            continue;
        struct stat st {};
        if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
        // Connecting and closing without a frame is dropped by the app unseen.
        auto connection = connect_once(entry.path());
        if (!connection) continue;
        if (auto theirs = other_data_folder(connection->pid, data_folder, app_data_folder))
            return theirs;
    }
    return std::nullopt;
}

// Writes the whole frame before `deadline`, `passed` (unless -1) with its
// first bytes; false when the app does not take it.
bool write_frame(int fd, std::string_view frame, cli_ipc::Deadline deadline, int passed) {
    std::size_t done = 0;
    while (done < frame.size()) {
        const ssize_t n = cli_ipc::send_with_descriptor(
            fd, frame.substr(done), done == 0 ? passed : -1, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n == 0) return false;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, static_cast<int>(std::clamp<long long>(left.count(), 1, 200)));
    }
    return true;
}

PipeOutcome from_response_file(const fs::path& folder, PipeOutcome::Kind without_answer) {
    auto response = read_response_file(folder);
    if (!response)
        return {PipeOutcome::Kind::failed, {}, response.error().text, response.error().in_data};
    if (*response) return {PipeOutcome::Kind::answered, std::move(**response), {}};
    return {without_answer, {}, {}};
}

// The live request folders of this process, for the signal handler: fixed
// slots and atomics only, since a handler may neither allocate nor lock. A
// folder that finds no free slot is not removed on a signal; the next run
// clears it once it is stale.
struct LiveSlot {
    enum : int { free = 0, busy = 1, live = 2 };
    std::atomic<int> state{free};
    char path[PATH_MAX] = {};
};
constexpr std::size_t live_slot_count = 64;
LiveSlot live_slots[live_slot_count];

void track_folder(const fs::path& path) {
    const std::string& text = path.native();
    if (text.size() >= PATH_MAX) return;
    for (LiveSlot& slot : live_slots) {
        int expected = LiveSlot::free;
        if (!slot.state.compare_exchange_strong(expected, LiveSlot::busy)) continue;
        std::memcpy(slot.path, text.c_str(), text.size() + 1);
        slot.state.store(LiveSlot::live);
        return;
    }
}

void untrack_folder(const fs::path& path) {
    for (LiveSlot& slot : live_slots) {
        int expected = LiveSlot::live;
        if (slot.state.load() != LiveSlot::live || path.native() != slot.path) continue;
        if (!slot.state.compare_exchange_strong(expected, LiveSlot::busy)) continue;
        slot.path[0] = '\0';
        slot.state.store(LiveSlot::free);
        return;
    }
}

// Removes the entry `name` in `parent` and, for a folder, what it holds,
// with system calls alone (they are safe in a signal handler).
void remove_entry_at(int parent, const char* name, int depth) {
    if (::unlinkat(parent, name, 0) == 0 || errno != EISDIR || depth > 8) return;
    const int folder = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder >= 0) {
        alignas(8) char entries[4096];
        for (;;) {
            const long n = ::syscall(SYS_getdents64, folder, entries, sizeof entries);
            if (n <= 0) break;
            for (long at = 0; at < n;) {
                struct Entry {
                    ino64_t inode;
                    off64_t offset;
                    unsigned short length;
                    unsigned char type;
                    char name[1];
                };
                const auto* entry = reinterpret_cast<const Entry*>(entries + at);
                at += entry->length;
                if (std::strcmp(entry->name, ".") == 0 || std::strcmp(entry->name, "..") == 0)
                    continue;
                remove_entry_at(folder, entry->name, depth + 1);
            }
        }
        ::close(folder);
    }
    (void)::unlinkat(parent, name, AT_REMOVEDIR);
}

// Removes the live request folders, then ends the process by the same
// signal, as if no handler had been there (the handler was reset on entry).
extern "C" void remove_folders_and_end(int signal) {
    const int saved = errno;
    for (LiveSlot& slot : live_slots) {
        if (slot.state.load() == LiveSlot::live) remove_entry_at(AT_FDCWD, slot.path, 0);
    }
    errno = saved;
    ::raise(signal);
    std::_Exit(128 + signal);
}

}  // namespace

OwnedRequestFolder::OwnedRequestFolder(fs::path path) : path_(std::move(path)) {
    if (!path_.empty()) track_folder(path_);
}

OwnedRequestFolder& OwnedRequestFolder::operator=(OwnedRequestFolder&& other) noexcept {
    if (this != &other) {
        remove();
        path_ = std::exchange(other.path_, {});
    }
    return *this;
}

void OwnedRequestFolder::remove() {
    if (path_.empty()) return;
    // A request leaves the files the protocol names: removed by name, the
    // folder goes without a listing of it. Anything more (a staged input,
    // an image handed back) keeps it from going, and then it is read through.
    const int folder = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder >= 0) {
        for (std::string_view name : {cli_ipc::request_file_name, cli_ipc::processing_file_name,
                                      cli_ipc::response_file_name})
            (void)::unlinkat(folder, std::string(name).c_str(), 0);
        ::close(folder);
    }
    if (::rmdir(path_.c_str()) != 0 && errno != ENOENT) remove_entry_at(AT_FDCWD, path_.c_str(), 0);
    untrack_folder(path_);
    path_.clear();
}

void remove_request_folders_on_signals() {
    // A handler rather than a thread waiting for the signals: a second
    // thread makes every run of the tool, --version included, end slower.
    struct sigaction action {};
    action.sa_handler = remove_folders_and_end;
    sigemptyset(&action.sa_mask);
    // Reset on entry and not blocked, so that raise() in it ends the process.
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        // A signal ignored when the tool started (nohup) stays ignored.
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
        (void)::sigaction(signal, &action, nullptr);
    }
}

namespace {

// Removes this user's request folders in `mailbox` (real folders of the
// request name, never links or another user's) that `remove` picks.
template <class Pick>
void remove_own_request_folders(const fs::path& mailbox, Pick remove) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(mailbox, ec)) {
        if (!cli_ipc::is_valid_cli_request_name(entry.path().filename().string())) continue;
        struct stat st {};
        if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
            st.st_uid != ::getuid() || !remove(entry.path(), st))
            continue;
        std::error_code ignored;
        fs::remove_all(entry.path(), ignored);
    }
}

}  // namespace

void remove_stale_request_folders(const fs::path& mailbox,
                                  std::chrono::system_clock::time_point now) {
    const auto oldest_kept = std::chrono::system_clock::to_time_t(now - longest_request_wait);
    remove_own_request_folders(
        mailbox, [&](const fs::path&, const struct stat& st) { return st.st_mtime < oldest_kept; });
}

void remove_unanswered_request_folders(const fs::path& mailbox,
                                       std::chrono::system_clock::time_point started) {
    const auto since = started.time_since_epoch();
    remove_own_request_folders(mailbox, [&](const fs::path& folder, const struct stat&) {
        struct stat marker {};
        if (::lstat((folder / cli_ipc::processing_file_name).c_str(), &marker) != 0 ||
            !S_ISREG(marker.st_mode))
            return false;
        struct stat answer {};
        if (::lstat((folder / cli_ipc::response_file_name).c_str(), &answer) == 0) return false;
        const auto taken = std::chrono::seconds(marker.st_mtim.tv_sec) +
                           std::chrono::nanoseconds(marker.st_mtim.tv_nsec);
        return taken < since;
    });
}

std::optional<fs::path> peer_data_folder(int pid) {
    auto environ_bytes = platform::read_file(fmt::format("/proc/{}/environ", pid), 1 << 20);
    if (!environ_bytes) return std::nullopt;
    std::map<std::string, std::string, std::less<>> variables;
    std::string_view rest = *environ_bytes;
    while (!rest.empty()) {
        const std::string_view entry = rest.substr(0, rest.find('\0'));
        rest.remove_prefix(std::min(rest.size(), entry.size() + 1));
        // Only the two that place the data folder are kept of what may hold
        // secrets.
        const auto equals = entry.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string_view variable = entry.substr(0, equals);
        if (variable == "XDG_DATA_HOME" || variable == "HOME")
            variables.emplace(variable, entry.substr(equals + 1));
    }
    auto folder = platform::data_folder_path(platform::fixed_environment(std::move(variables)));
    if (!folder) return std::nullopt;
    return *folder;
}

CliResult<fs::path> locate_app_executable(const TransportOptions& options) {
    return find_app_executable(options);
}

std::expected<fs::path, std::string> app_data_dir(const platform::EnvironmentLookup& environment) {
    auto folder = platform::data_folder_path(environment);
    if (!folder) return std::unexpected(std::string("APPDATA is unavailable."));
    return *folder;
}

std::expected<fs::path, std::string> validate_request_dir(const fs::path& mailbox,
                                                          std::string_view name) {
    if (!cli_ipc::is_valid_cli_request_name(name))
        return std::unexpected(std::string("Invalid CLI request name."));
    if (auto plain = check_plain_directory(mailbox); !plain) return std::unexpected(plain.error());
    const fs::path folder = mailbox / name;
    if (auto plain = check_plain_directory(folder); !plain) return std::unexpected(plain.error());
    return folder;
}

std::expected<std::string, std::string> read_mailbox_file(const fs::path& path,
                                                          std::uint64_t limit) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::unexpected(system_text(errno));
    if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > limit)
        return std::unexpected(std::string(not_regular));
    auto opened = platform::open_regular_file(path, O_NOFOLLOW);
    if (!opened)
        return std::unexpected(opened.error().code == 0 ? std::string(not_regular)
                                                        : opened.error().text());
    UniqueFd fd = std::move(opened->fd);
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(system_text(errno));
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
        if (bytes.size() > limit)
            return std::unexpected(std::string("CLI data exceeds its size limit."));
    }
    return bytes;
}

std::expected<std::optional<cli_ipc::CliOutcome>, ResponseFault> read_response_file(
    const fs::path& folder) {
    const fs::path file = folder / cli_ipc::response_file_name;
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0 && errno == ENOENT)
        return std::optional<cli_ipc::CliOutcome>();
    auto bytes = read_mailbox_file(file, max_response_bytes);
    if (!bytes) return std::unexpected(ResponseFault{bytes.error()});
    auto answer = cli_ipc::parse_cli_response(*bytes);
    if (!answer) return std::unexpected(answer.error());
    return std::optional<cli_ipc::CliOutcome>(std::move(*answer));
}

platform::SpawnOptions app_start_options(const fs::path& app, std::string_view name,
                                         const platform::EnvironmentLookup& environment) {
    platform::SpawnOptions spawn;
    spawn.program = app;
    spawn.arguments = {"--background", "--cli-request", std::string(name)};
    spawn.stdin_mode = platform::StdioMode::null;
    spawn.stdout_mode = platform::StdioMode::null;
    spawn.stderr_mode = platform::StdioMode::null;
    // The app must look in the same data and socket folders as its caller.
    spawn.environment_mode = platform::EnvironmentMode::add;
    for (const char* variable : {"XDG_DATA_HOME", "HOME", "XDG_RUNTIME_DIR"})
        if (auto value = environment(variable)) spawn.environment.emplace_back(variable, *value);
    return spawn;
}

platform::IoResult<int> start_app_process(const platform::SpawnOptions& options) {
    // This process's environment with the options' values set over it.
    std::map<std::string, std::string> values;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view line(*entry);
        const auto equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        values[std::string(line.substr(0, equals))] = std::string(line.substr(equals + 1));
    }
    for (const auto& [name, value] : options.environment) values[name] = value;
    std::vector<std::string> lines;
    for (const auto& [name, value] : values) lines.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& line : lines) envp.push_back(line.data());
    envp.push_back(nullptr);
    std::string program = options.program.string();
    std::vector<std::string> arguments = options.arguments;
    std::vector<char*> argv{program.data()};
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    for (int fd : {0, 1, 2})
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY,
                                         0);
    // Its own session: the tool's terminal and process group do not reach it.
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    pid_t pid = -1;
    const int failed =
        ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) return std::unexpected(IoError::from_errno(failed));
    return static_cast<int>(pid);
}

platform::IoResult<std::optional<std::uint32_t>> poll_app_process(int pid) {
    int status = 0;
    pid_t done;
    do {
        done = ::waitpid(pid, &status, WNOHANG);
    } while (done < 0 && errno == EINTR);
    if (done < 0) return std::unexpected(IoError::from_errno(errno));
    if (done == 0) return std::optional<std::uint32_t>();
    if (WIFSIGNALED(status))
        return std::optional<std::uint32_t>(128u + static_cast<std::uint32_t>(WTERMSIG(status)));
    return std::optional<std::uint32_t>(static_cast<std::uint32_t>(WEXITSTATUS(status)));
}

std::string app_exit_text(std::uint32_t status) {
    if ((status & 0x80000000u) != 0) return fmt::format("exit code: 0x{:x}", status);
    return fmt::format("exit code: {}", status);
}

WaitOutcome wait_mailbox_response(const fs::path& folder, const PollApp& poll_app, int app_pid,
                                  cli_ipc::Deadline deadline, const KeepWaiting& keep_waiting) {
    // The folder's names and write times: the answer comes as a rename, the
    // marker's stamps as new times.
    UniqueFd notify(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    constexpr std::uint32_t changes = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                      IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB;
    if (notify && ::inotify_add_watch(notify.get(), folder.c_str(), changes) < 0)
        notify = UniqueFd();
    const auto still_working = [&] { return keep_waiting && keep_waiting(); };
    // The exit status once the app has ended: it can be collected only once.
    std::optional<std::uint32_t> ended;
    for (;;) {
        auto response = read_response_file(folder);
        if (!response)
            return {WaitOutcome::Kind::failed, {}, response.error().text, response.error().in_data};
        if (*response) return {WaitOutcome::Kind::answered, std::move(**response), {}};
        if (!ended && poll_app) {
            auto polled = poll_app(app_pid);
            if (!polled) return {WaitOutcome::Kind::failed, {}, polled.error().text(), false};
            ended = *polled;
        }
        if (ended && *ended != 0 && !still_working())
            return {WaitOutcome::Kind::app_exited, {}, {}, false, *ended};
        const auto now = Clock::now();
        if (now >= deadline && !still_working()) return {WaitOutcome::Kind::timed_out, {}, {}};
        auto pause = std::chrono::milliseconds(40);
        if (now < deadline)
            pause =
                std::clamp(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now),
                           std::chrono::milliseconds(1), pause);
        if (notify) {
            pollfd p{notify.get(), POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(pause.count())) > 0) {
                char events[4096];
                while (::read(notify.get(), events, sizeof events) > 0) {
                }
            }
        } else {
            std::this_thread::sleep_for(pause);
        }
    }
}

bool is_stdin_path(std::string_view path) {
    if (path.starts_with('-')) {
        std::string_view rest = path.substr(1);
        while (rest.starts_with('/')) rest.remove_prefix(1);
        return rest.empty();
    }
    return false;
}

namespace {

// The app writes a passed output pipe before it answers, and a slow reader
// of that pipe keeps it waiting, as the tool's own copy would have waited:
// the wait goes on while the pipe is full (nothing more goes in until the
// reader reads) or while its unread bytes change (the reader or the app is
// at work). Unread bytes that stand still for `stall` show neither, and an
// app that stopped after writing must not hold the tool for ever.
KeepWaiting waiting_on_reader(int output, Clock::duration stall) {
    struct stat st {};
    if (output < 0 || ::fstat(output, &st) != 0 || !S_ISFIFO(st.st_mode)) return {};
    return [output, stall, seen = -1, since = Clock::now()]() mutable {
        int unread = 0;
        if (::ioctl(output, FIONREAD, &unread) != 0 || unread <= 0) return false;
        const int capacity = ::fcntl(output, F_GETPIPE_SZ);
        if (capacity > 0 && unread >= capacity) return true;
        const auto now = Clock::now();
        if (unread != seen) {
            seen = unread;
            since = now;
        }
        return now - since < stall;
    };
}

}  // namespace

PipeOutcome pipe_send_request(const platform::EnvironmentLookup& environment,
                              const fs::path& data_folder, const fs::path& request_folder,
                              std::string_view name, cli_ipc::Deadline deadline,
                              const KeepWaiting& keep_waiting,
                              const PeerDataFolder& app_data_folder, int stream_output,
                              const std::function<void()>& while_app_works) {
    auto socket_path = cli_ipc::endpoint_path(environment, ::getuid(), data_folder, false);
    if (!socket_path) return {PipeOutcome::Kind::not_served, {}, {}};
    auto connection = connect_verified(*socket_path);
    if (!connection) {
        if (auto theirs = app_of_another_folder(*socket_path, data_folder, app_data_folder))
            return {PipeOutcome::Kind::other_data_folder, {}, theirs->string()};
        return {PipeOutcome::Kind::not_served, {}, {}};
    }
    const int fd = connection->fd.get();
    const auto write_deadline = std::min(deadline, Clock::now() + std::chrono::seconds(5));
    if (!write_frame(fd, cli_ipc::encode_frame(name), write_deadline, stream_output))
        return {PipeOutcome::Kind::not_served, {}, {}};
    if (while_app_works) while_app_works();
    for (;;) {
        auto frame = cli_ipc::read_frame(fd, 1, cli_ipc::max_response_frame, deadline);
        if (frame) {
            auto answer = cli_ipc::parse_cli_response(*frame);
            if (!answer)
                return {PipeOutcome::Kind::failed, {}, answer.error().text, answer.error().in_data};
            return {PipeOutcome::Kind::answered, std::move(*answer), {}};
        }
        switch (frame.error().kind) {
            case cli_ipc::FrameErrorKind::timed_out:
                if (keep_waiting && keep_waiting()) {
                    deadline = Clock::now() + std::chrono::milliseconds(200);
                    continue;
                }
                return from_response_file(request_folder, PipeOutcome::Kind::timed_out);
            case cli_ipc::FrameErrorKind::closed:
            case cli_ipc::FrameErrorKind::invalid_length:
            case cli_ipc::FrameErrorKind::write_zero: {
                // Closed without a frame. An answer too long for a frame is
                // in response.json. Without one, the processing marker tells
                // whether the app took the folder: then it stopped before
                // answering, and another app would find the folder taken.
                PipeOutcome outcome =
                    from_response_file(request_folder, PipeOutcome::Kind::not_served);
                if (outcome.kind != PipeOutcome::Kind::not_served) return outcome;
                if (platform::is_regular_file_no_link(request_folder /
                                                      cli_ipc::processing_file_name))
                    return {PipeOutcome::Kind::unanswered, {}, {}};
                // Not taken: an app whose data folder differs only in letter
                // case listens under our name, yet never sees our folder.
                if (auto theirs = other_data_folder(connection->pid, data_folder, app_data_folder))
                    return {PipeOutcome::Kind::other_data_folder, {}, theirs->string()};
                return outcome;
            }
            case cli_ipc::FrameErrorKind::io:
                return {PipeOutcome::Kind::failed, {}, frame.error().message};
        }
    }
}

CliResult<AppReply> send_app_request(const TransportOptions& options,
                                     const cli_ipc::CliRequest& request,
                                     const std::optional<RequestAttachment>& attachment,
                                     int stream_output) {
    auto executable = find_app_executable(options);
    if (!executable) return std::unexpected(executable.error());
    auto mailbox = open_mailbox(options);
    if (!mailbox) return std::unexpected(mailbox.error());
    auto made = create_request_dir(mailbox->folder);
    if (!made) return std::unexpected(made.error());
    OwnedRequestFolder folder = std::move(made->folder);

    auto bytes = serialize_cli_request(request);
    if (!bytes) return std::unexpected(cli_error(CliErrorCode::failure, bytes.error()));
    // The app refuses a larger request.json unanswered, so it is never sent.
    if (bytes->size() > cli_ipc::max_request_bytes)
        return std::unexpected(cli_error(CliErrorCode::too_large, std::string(not_regular)));
    if (auto written = write_new_file(folder.path() / cli_ipc::request_file_name, *bytes); !written)
        return std::unexpected(cli_error(CliErrorCode::failure, written.error()));
    if (attachment) {
        if (auto copied = write_attachment(options, folder.path(), *attachment); !copied)
            return std::unexpected(copied.error());
    }

    const auto deadline =
        Clock::now() + std::chrono::seconds(options.timeout_seconds) + extra_wait(request);
    const KeepWaiting reader_behind = waiting_on_reader(
        stream_output, std::max<Clock::duration>(std::chrono::seconds(options.timeout_seconds),
                                                 std::chrono::seconds(1)));
    // The leftovers of killed tools go while the app works on this request,
    // or before an app is started for it.
    bool swept = false;
    const auto sweep = [&] {
        remove_stale_request_folders(mailbox->folder, std::chrono::system_clock::now());
        swept = true;
    };
    PipeOutcome delivered =
        pipe_send_request(options.environment, mailbox->data_folder, folder.path(), made->name,
                          deadline, reader_behind, options.app_data_folder, stream_output, sweep);
    if (!swept) sweep();
    cli_ipc::CliOutcome answer;
    switch (delivered.kind) {
        case PipeOutcome::Kind::answered:
            answer = std::move(delivered.answer);
            break;
        case PipeOutcome::Kind::timed_out:
            return std::unexpected(timed_out_error(options, folder.path(), attachment));
        case PipeOutcome::Kind::failed:
            return std::unexpected(cli_error(CliErrorCode::failure, delivered.message));
        case PipeOutcome::Kind::unanswered:
            return std::unexpected(
                cli_error(CliErrorCode::app_unavailable,
                          "Quillex stopped before answering. Open the desktop app and try again."));
        case PipeOutcome::Kind::other_data_folder:
            return std::unexpected(cli_error(
                CliErrorCode::app_unavailable,
                fmt::format("The running Quillex app serves another data folder ({}), not {}. "
                            "Run quillex-cli with the app's XDG_DATA_HOME, or quit Quillex and "
                            "try again.",
                            delivered.message, mailbox->data_folder.string())));
        case PipeOutcome::Kind::not_served: {
            auto started =
                options.start_app(app_start_options(*executable, made->name, options.environment));
            if (!started) {
                return std::unexpected(
                    cli_error(CliErrorCode::app_unavailable,
                              fmt::format("Could not contact {}: {}", executable->string(),
                                          started.error().text())));
            }
            WaitOutcome waited =
                wait_mailbox_response(folder.path(), options.poll_app, *started, deadline);
            if (waited.kind == WaitOutcome::Kind::failed)
                return std::unexpected(cli_error(CliErrorCode::failure, waited.message));
            if (waited.kind == WaitOutcome::Kind::app_exited) {
                return std::unexpected(cli_error(
                    CliErrorCode::app_unavailable,
                    fmt::format("Quillex could not start ({}). Open the desktop app and try again.",
                                app_exit_text(waited.status))));
            }
            if (waited.kind == WaitOutcome::Kind::timed_out)
                return std::unexpected(timed_out_error(options, folder.path(), attachment));
            answer = std::move(waited.answer);
            break;
        }
    }
    auto data = answer_result(std::move(answer));
    if (!data) return std::unexpected(data.error());
    return AppReply{std::move(*data), std::move(folder)};
}

}  // namespace quillex::cli_ipc
