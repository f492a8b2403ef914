/*
 * Linux file operations that return errors as values: temporary files, atomic writes, moves that
 * refuse to overwrite, bounded reads, copies, folder creation and lock files. An atomic write
 * fills a temporary in the target's own folder, syncs it if asked, and renames it into place.
 * Random temporary names come from a generator kept per thread. Where flock works, such a
 * temporary stays locked while its descriptor is open, so the sweep for stale ones passes over
 * files still being written.
 */
#include "quillex/platform/files.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <random>
#include <vector>

#include "platform/linux/files_internal.hpp"
#include "quillex/platform/sigpipe.hpp"
#include "quillex/platform/unnamed_files.hpp"

namespace quillex::platform {

namespace fs = std::filesystem;

namespace {

std::unexpected<IoError> last_error() { return std::unexpected(IoError::from_errno(errno)); }

// A signal can interrupt open before it has done anything, so the call is repeated. Other failures
// return -1 with errno set for the caller.
int retry_open(const char* path, int flags, int mode) {
    int fd;
    do {
        fd = ::open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// A bare name such as a.txt has an empty parent, which cannot be opened as a folder, so it becomes
// the current folder.
fs::path folder_of(const fs::path& path) {
    fs::path parent = path.parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

// The mover's fsync of the file itself; the file may be a folder or already
// synced, so a failure here is left for the move to report.
void sync_file(const fs::path& path) {
    // O_NONBLOCK keeps a FIFO from hanging the open; O_NOFOLLOW makes a symbolic link fail here,
    // so its target is not synced.
    int fd = retry_open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

std::uint64_t system_seed() {
    std::uint64_t seed = 0;
    // A failed or short call falls back to two 32-bit draws joined into one 64-bit seed.
    if (::getrandom(&seed, sizeof seed, 0) != sizeof seed) {
        seed = std::random_device{}();
        seed = (seed << 32) ^ std::random_device{}();
    }
    return seed;
}

constexpr std::string_view kNameAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// Draws from 62 letters and digits, so six characters give 62^6, about 57 billion, possible names.
// The engine is not locked, which is why each thread has its own.
struct NameGenerator {
    std::mt19937_64 engine{system_seed()};
    std::string draw(std::size_t length) {
        std::uniform_int_distribution<std::size_t> pick(0, kNameAlphabet.size() - 1);
        std::string out(length, 'A');
        for (char& c : out) c = kNameAlphabet[pick(engine)];
        return out;
    }
    void reseed() { engine.seed(system_seed()); }
};

NameGenerator& thread_name_generator() {
    thread_local NameGenerator generator;
    return generator;
}

}  // namespace

// A rename is recorded in the folder, not in the file, so making it durable takes an fsync of the
// folder. This is best effort: the move has already happened, and a failure is not reported.
void sync_folder(const fs::path& folder) {
    int fd = retry_open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Code 0 means that no errno applies, so the message stands alone; otherwise the number follows,
// as in "File exists (os error 17)".
std::string IoError::text() const {
    if (code == 0) return message;
    return fmt::format("{} (os error {})", message, code);
}

IoError IoError::from_errno(int err) {
    char buffer[256];
    // GNU strerror_r returns the text, which may or may not live in `buffer`.
    const char* text = ::strerror_r(err, buffer, sizeof buffer);
    return IoError{text, err};
}

IoError IoError::custom(std::string message, int code) { return IoError{std::move(message), code}; }

// Closes the descriptor held so far and leaves the source at -1, so that its destructor closes
// nothing. Without the self check, assigning an object to itself would close its own descriptor.
UniqueFd& UniqueFd::operator=(UniqueFd&& o) noexcept {
    if (this != &o) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = o.fd_;
        o.fd_ = -1;
    }
    return *this;
}

UniqueFd::~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
}

IoResult<void> write_all(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        // write may take fewer bytes than offered, so the remainder is offered again until none is
        // left.
        ssize_t n = ::write(fd, bytes.data(), std::min(bytes.size(), kWritePiece));
        if (n < 0) {
            if (errno == EINTR) continue;
            return last_error();
        }
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return {};
}

IoResult<void> write_all(int fd, std::string_view bytes) {
    return write_all(fd,
                     std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// Blocks SIGPIPE for the calling thread, so a write to a closed pipe fails with EPIPE instead of
// ending the process. The mask is per thread, so the object must be destroyed on the thread that
// made it.
SigpipeBlocked::SigpipeBlocked() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
}

SigpipeBlocked::~SigpipeBlocked() {
    // SIGPIPE was blocked before this object, so the mask needs no change and a pending signal is
    // left alone.
    if (sigismember(&old_, SIGPIPE)) return;
    timespec zero{0, 0};
    // Takes a pending SIGPIPE without waiting; unblocking while one is pending would deliver it
    // after all.
    while (::sigtimedwait(&pipe_, nullptr, &zero) == SIGPIPE) {
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}

namespace detail {

// Tries names until O_EXCL creates a file that was not there before. A name clash leads to another
// try, while other errors end the loop. The caller owns the returned descriptor and file. If
// given, tried holds the last name attempted, on failure too.
IoResult<TempFile> create_temp_file_with(const fs::path& folder, std::string_view prefix,
                                         const std::function<std::string()>& draw,
                                         const std::function<void()>& reseed, fs::path* tried) {
    const fs::path base = folder.empty() ? fs::path(".") : folder;
    for (std::uint32_t attempt = 0; attempt < detail::kTempNameAttempts; ++attempt) {
        // A clash three times running hints at a generator that repeats
        // itself (say, state copied by fork), so start it afresh.
        if (attempt == 3) reseed();
        fs::path path = base / (std::string(prefix) + draw());
        if (tried != nullptr) *tried = path;
        int fd = retry_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            // Nobody else can hold a new file's lock; a file system without
            // flock leaves the sweep only the file's age to go by.
            (void)::flock(fd, LOCK_EX | LOCK_NB);
            return TempFile{std::move(path), fd};
        }
        if (errno != EEXIST) return last_error();
    }
    return std::unexpected(IoError::custom(
        fmt::format("too many temporary files exist in {}", base.string()), EEXIST));
}

// link fails with EEXIST if the target exists, which plain rename does not. Between the two calls
// the file has both names.
IoResult<void> rename_by_link(const fs::path& from, const fs::path& to) {
    if (::link(from.c_str(), to.c_str()) != 0) return last_error();
    if (::unlink(from.c_str()) != 0) {
        // The unlink below may change errno, so the first error is saved.
        int err = errno;
        // Leave things as they were rather than with the file under two names.
        ::unlink(to.c_str());
        return std::unexpected(IoError::from_errno(err));
    }
    return {};
}

}  // namespace detail

// A name is the prefix, six random characters and the suffix: draft- and .tmp could give
// draft-aB3xY9.tmp. is_temp_file_name tests for this same shape, so the two must change together.
IoResult<TempFile> create_temp_file(const fs::path& folder, std::string_view prefix,
                                    std::string_view suffix, fs::path* tried) {
    NameGenerator& generator = thread_name_generator();
    return detail::create_temp_file_with(
        folder, prefix,
        [&] { return generator.draw(detail::kTempNameRandomChars) + std::string(suffix); },
        [&] { generator.reseed(); }, tried);
}

// A temporary starts with mode 0600; this gives it the mode of an ordinary new file of the user,
// ready to be moved into place. If that fails, the descriptor is closed and the file unlinked
// before the error returns.
IoResult<TempFile> create_output_temp_file(const fs::path& folder, std::string_view prefix,
                                           std::string_view suffix) {
    auto temp = create_temp_file(folder, prefix, suffix);
    if (!temp) return temp;
    if (::fchmod(temp->fd, user_file_mode()) != 0) {
        const int err = errno;
        ::close(temp->fd);
        ::unlink(temp->path.c_str());
        return std::unexpected(IoError::from_errno(err));
    }
    return temp;
}

// An unnamed file has no folder entry and vanishes when its descriptor closes, unless
// link_unnamed_file names it first. An empty path in the result marks this case. With the fallback
// the path is set, and the caller has a file to move or remove.
IoResult<TempFile> create_unnamed_file(const fs::path& folder, std::string_view prefix) {
    const fs::path base = folder.empty() ? fs::path(".") : folder;
    const int fd = retry_open(base.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return TempFile{{}, fd};
    // Said by file systems and kernels without unnamed files.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return last_error();
    return create_temp_file(folder, prefix);
}

IoResult<void> link_unnamed_file(const TempFile& file, const fs::path& target) {
    if (!file.path.empty()) return rename_no_replace(file.path, target);
    // The contents go to disk before the name appears, or a crash could leave the name on an
    // incomplete file.
    if (::fsync(file.fd) != 0) return last_error();
    // The descriptor's link in /proc names the file; AT_EMPTY_PATH would
    // need a capability that users lack.
    const std::string self = "/proc/self/fd/" + std::to_string(file.fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        // ENOENT can mean that /proc is not mounted, and the second form does without it. linkat
        // refuses an existing target with EEXIST, so nothing is overwritten.
        if (errno != ENOENT || ::linkat(file.fd, "", AT_FDCWD, target.c_str(), AT_EMPTY_PATH) != 0)
            return last_error();
    }
    sync_folder(folder_of(target));
    return {};
}

// The length test keeps prefix and suffix from overlapping and makes the substring below valid.
// With prefix ab and suffix .t, a name must have 2 + 6 + 2 = 10 characters.
bool is_temp_file_name(std::string_view name, std::string_view prefix, std::string_view suffix) {
    if (!name.starts_with(prefix) || !name.ends_with(suffix) ||
        name.size() != prefix.size() + detail::kTempNameRandomChars + suffix.size())
        return false;
    const std::string_view drawn = name.substr(prefix.size(), detail::kTempNameRandomChars);
    return std::all_of(drawn.begin(), drawn.end(), [](char c) {
        // Plain ASCII ranges match kNameAlphabet whatever the locale is.
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    });
}

bool is_state_temp_name(std::string_view name) {
    return is_temp_file_name(name, kStateTempPrefix, kStateTempSuffix);
}

// Collects matching names first, so that deleting does not disturb the listing. A file is then
// unlinked if it is regular, old enough, not locked and still the same inode; otherwise it is
// skipped. The result counts successful unlinks.
std::size_t remove_stale_state_temps(const fs::path& folder,
                                     std::chrono::system_clock::time_point now,
                                     std::chrono::seconds min_age) {
    const int opened = retry_open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (opened < 0) return 0;
    // Opens, checks and unlinks below go through this descriptor, so they stay in one folder even
    // if its path is renamed meanwhile.
    UniqueFd dir(opened);
    std::vector<std::string> names;
    // A listing error ends the loop, and the names found up to then are still handled.
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (std::string name = it->path().filename().string(); is_state_temp_name(name))
            names.push_back(std::move(name));
    // With now at 1000 s and a minimum age of 60 s, a file changed at 940 s qualifies and one
    // changed at 941 s is kept.
    const auto changed_before = now - min_age;
    std::size_t removed = 0;
    for (const std::string& name : names) {
        // Never waits on a FIFO, never follows a link.
        const int fd = ::openat(dir.get(), name.c_str(),
                                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) continue;
        UniqueFd file(fd);
        struct stat st {};
        if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        const auto changed = std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(st.st_mtim.tv_sec) +
                std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
        if (changed > changed_before) continue;
        // A writer holds this lock from the creation of its temporary until it closes the
        // descriptor, so a refused lock means that the file is in use.
        if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) continue;
        // Still the file that was looked at, not one put in its place.
        struct stat now_there {};
        if (::fstatat(dir.get(), name.c_str(), &now_there, AT_SYMLINK_NOFOLLOW) != 0 ||
            now_there.st_dev != st.st_dev || now_there.st_ino != st.st_ino)
            continue;
        if (::unlinkat(dir.get(), name.c_str(), 0) == 0) ++removed;
    }
    return removed;
}

namespace {

// A state-file write's temporary takes the suffix the sweep knows.
std::string_view state_temp_suffix(std::string_view prefix, std::string_view suffix) {
    return prefix == kStateTempPrefix && suffix.empty() ? kStateTempSuffix : suffix;
}

}  // namespace

// Leaves the bytes in a synced, closed file whose path the caller must then move or remove. On
// failure the file is unlinked.
IoResult<fs::path> write_temp_file(const fs::path& folder, std::string_view prefix,
                                   std::span<const std::uint8_t> bytes) {
    auto temp = create_temp_file(folder, prefix, state_temp_suffix(prefix, {}));
    if (!temp) return std::unexpected(temp.error());
    std::optional<IoError> failure;
    if (auto written = write_all(temp->fd, bytes); !written)
        failure = written.error();
    else if (::fsync(temp->fd) != 0)
        failure = IoError::from_errno(errno);
    // The descriptor is closed after a failure too, and the first error is the one reported. Linux
    // has released the descriptor even when close says EINTR, so that is neither retried nor
    // counted as a failure.
    if (::close(temp->fd) != 0 && !failure && errno != EINTR) failure = IoError::from_errno(errno);
    if (failure) {
        ::unlink(temp->path.c_str());
        return std::unexpected(std::move(*failure));
    }
    return std::move(temp->path);
}

// Shorthand for a single buffer: the other options keep the defaults of AtomicWrite, and the
// failed step is dropped from the error.
IoResult<void> write_file_atomic(const fs::path& target, std::string_view bytes,
                                 std::string_view temp_name) {
    const std::string_view parts[] = {bytes};
    auto written = write_file_atomic(target, parts, AtomicWrite{.temp_name = temp_name});
    if (!written) return std::unexpected(std::move(written.error().error));
    return {};
}

// Readers of target see the old contents or the complete new ones, since the finished file takes
// the name in one step. The temporary shares the target's folder because rename cannot cross file
// systems.
std::expected<void, AtomicWriteError> write_file_atomic(const fs::path& target,
                                                        std::span<const std::string_view> parts,
                                                        const AtomicWrite& how) {
    const fs::path folder = folder_of(target);
    fs::path temp_path;
    int fd = -1;
    if (how.temp_name.empty()) {
        // The call fills temp_path even when it fails, so the error can tell which name was tried.
        auto temp =
            create_temp_file(folder, how.temp_prefix,
                             state_temp_suffix(how.temp_prefix, how.temp_suffix), &temp_path);
        if (!temp)
            return std::unexpected(
                AtomicWriteError{temp.error(), AtomicStep::create, std::move(temp_path)});
        temp_path = std::move(temp->path);
        fd = temp->fd;
    } else {
        temp_path = folder / how.temp_name;
        // A fixed name may be left over from a crash; it is ours to reuse.
        // Opened without waiting and then checked, so that a FIFO in its
        // place cannot hang the write and the lock its caller holds.
        fd = retry_open(temp_path.c_str(),
                        O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
        if (fd < 0)
            return std::unexpected(
                AtomicWriteError{IoError::from_errno(errno), AtomicStep::create, temp_path});
        struct stat temp_stat {};
        // O_NONBLOCK was needed for the open alone and is cleared once the file is known to be
        // regular.
        if (::fstat(fd, &temp_stat) != 0 || !S_ISREG(temp_stat.st_mode) ||
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
            ::close(fd);
            return std::unexpected(AtomicWriteError{
                IoError::custom(fmt::format("{} is not a regular file", temp_path.string())),
                AtomicStep::create, temp_path});
        }
    }

    // Failures from here on pass through this, which removes the temporary and records the step.
    // fd must be -1 once closed, or a second close could hit a descriptor that another thread has
    // just opened.
    auto fail = [&](IoError error, AtomicStep step) -> std::expected<void, AtomicWriteError> {
        if (fd >= 0) ::close(fd);
        ::unlink(temp_path.c_str());
        return std::unexpected(AtomicWriteError{std::move(error), step, temp_path});
    };
    auto fail_errno = [&](int err) { return fail(IoError::from_errno(err), AtomicStep::write); };

    // Rewriting a file keeps the permissions it had.
    struct stat old_stat {};
    // The mask keeps the nine permission bits and drops setuid, setgid and sticky: 04755 becomes
    // 0755.
    if (how.replace && ::stat(target.c_str(), &old_stat) == 0 && S_ISREG(old_stat.st_mode)) {
        if (::fchmod(fd, old_stat.st_mode & 0777) != 0) return fail_errno(errno);
    } else if (how.user_file && ::fchmod(fd, user_file_mode()) != 0) {
        return fail_errno(errno);
    }
    for (std::string_view part : parts) {
        if (auto written = write_all(fd, part); !written)
            return fail(std::move(written.error()), AtomicStep::write);
    }
    if (how.durable && ::fsync(fd) != 0) return fail_errno(errno);
    // Closing before the move lets a late write error stop it while the target is still untouched.
    if (how.keep_open == nullptr) {
        int closed = ::close(fd);
        fd = -1;
        if (closed != 0 && errno != EINTR) return fail_errno(errno);
    }
    // rename_no_replace does its own folder syncs when durable, so the plain rename alone needs
    // one here.
    if (how.replace) {
        if (::rename(temp_path.c_str(), target.c_str()) != 0)
            return fail(IoError::from_errno(errno), AtomicStep::move);
        if (how.durable) sync_folder(folder);
    } else if (auto moved = rename_no_replace(temp_path, target, how.durable); !moved) {
        return fail(std::move(moved.error()), AtomicStep::move);
    }
    // Handed over last, so a failed write leaves the caller's object as it was.
    if (how.keep_open != nullptr) *how.keep_open = UniqueFd(fd);
    return {};
}

// Gives the mode that open with 0666 would yield: umask 022 gives 0644 and 077 gives 0600. The
// mask is read from /proc because umask() cannot report it without setting it, which would affect
// other threads for a moment. If it cannot be read, 022 is assumed.
unsigned user_file_mode() {
    unsigned mask = 022;
    if (auto status = read_file("/proc/self/status", 1 << 16)) {
        const std::size_t at = status->find("\nUmask:");
        if (at != std::string::npos) {
            // Skips the 7 characters searched for, line break included. The digits are octal: 0027
            // is read as 027 and gives 0640.
            std::string_view digits = std::string_view(*status).substr(at + 7);
            while (!digits.empty() && (digits.front() == ' ' || digits.front() == '\t'))
                digits.remove_prefix(1);
            unsigned value = 0;
            if (std::from_chars(digits.data(), digits.data() + digits.size(), value, 8).ec ==
                std::errc())
                mask = value & 0777;
        }
    }
    return 0666 & ~mask;
}

// Replaces an existing target. Syncing the file before the rename keeps a crash from leaving the
// new name on unwritten contents.
IoResult<void> replace_file(const fs::path& from, const fs::path& to) {
    sync_file(from);
    if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
    sync_folder(folder_of(to));
    // A move between folders changes both, so the old one is synced too.
    if (folder_of(from) != folder_of(to)) sync_folder(folder_of(from));
    return {};
}

// Fails with EEXIST if the target exists. The kernel checks and moves in one step, so no other
// process can put a file there in between, as it could after a separate existence test.
IoResult<void> rename_no_replace(const fs::path& from, const fs::path& to, bool durable) {
    if (durable) sync_file(from);
    long done =
        ::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    if (done != 0) {
        // File systems without RENAME_NOREPLACE say EINVAL; old kernels ENOSYS.
        if (errno != EINVAL && errno != ENOSYS) return last_error();
        if (auto linked = detail::rename_by_link(from, to); !linked) return linked;
    }
    if (!durable) return {};
    sync_folder(folder_of(to));
    if (folder_of(from) != folder_of(to)) sync_folder(folder_of(from));
    return {};
}

namespace {

// The expected size sets just the first allocation, and the input may be longer or shorter. Files
// in /proc, for instance, report size 0 and still have contents.
IoResult<std::string> read_all(int fd, std::uint64_t max_bytes, std::size_t expected) {
    std::string out;
    out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(expected, max_bytes)));
    std::array<char, 65536> chunk;
    for (;;) {
        // One byte past the limit is enough to know the input is too large.
        const std::uint64_t left = max_bytes - out.size();
        // With a limit of 10 and 10 bytes read, room is 1: one more byte gives EFBIG, the end of
        // input gives success. At UINT64_MAX adding 1 would wrap to 0, and a read of 0 bytes would
        // look like the end.
        const std::uint64_t room = left == UINT64_MAX ? left : left + 1;
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), room));
        ssize_t n = ::read(fd, chunk.data(), want);
        if (n < 0) {
            if (errno == EINTR) continue;
            return last_error();
        }
        if (n == 0) break;
        if (out.size() + static_cast<std::uint64_t>(n) > max_bytes)
            return std::unexpected(IoError::from_errno(EFBIG));
        out.append(chunk.data(), static_cast<std::size_t>(n));
    }
    return out;
}

}  // namespace

IoResult<std::string> read_all(int fd, std::uint64_t max_bytes) {
    return read_all(fd, max_bytes, 0);
}

namespace {

IoResult<std::string> read_regular_file(const fs::path& path, std::uint64_t max_bytes,
                                        int extra_flags) {
    auto file = open_regular_file(path, extra_flags);
    if (!file) return std::unexpected(file.error());
    if (file->size > max_bytes) return std::unexpected(IoError::from_errno(EFBIG));

    // The file may grow while it is read, so the limit holds for the reads too.
    return read_all(file->fd.get(), max_bytes, static_cast<std::size_t>(file->size));
}

}  // namespace

// Checks the open descriptor rather than the path, so the file examined is the one later read even
// if the path is replaced meanwhile. The size is the one found at opening.
IoResult<RegularFile> open_regular_file(const fs::path& path, int extra_flags) {
    // Non-blocking so that a FIFO in the way cannot hang the open; reads of a
    // regular file never wait either way.
    UniqueFd fd(retry_open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | extra_flags, 0));
    if (!fd) return last_error();
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return last_error();
    // A folder can be opened read-only without an error, so it has to be turned away here.
    if (S_ISDIR(st.st_mode)) return std::unexpected(IoError::from_errno(EISDIR));
    if (!S_ISREG(st.st_mode))
        return std::unexpected(
            IoError::custom(fmt::format("{} is not a regular file", path.string())));
    return RegularFile{std::move(fd), static_cast<std::uint64_t>(st.st_size)};
}

IoResult<std::string> read_file(const fs::path& path, std::uint64_t max_bytes) {
    return read_regular_file(path, max_bytes, 0);
}

IoResult<std::string> read_file_no_follow(const fs::path& path, std::uint64_t max_bytes) {
    return read_regular_file(path, max_bytes, O_NOFOLLOW);
}

IoResult<void> copy_to_new_file(const fs::path& from, const fs::path& to, unsigned mode,
                                bool durable) {
    auto source = open_regular_file(from, O_NOFOLLOW);
    if (!source) return std::unexpected(source.error());
    return copy_to_new_file(*source, to, mode, durable);
}

// An existing target fails with EEXIST before the cleanup at the end is reached, so it is not
// removed. Reading starts at the source descriptor's current offset and moves it. The umask still
// applies to mode.
IoResult<void> copy_to_new_file(const RegularFile& from, const fs::path& to, unsigned mode,
                                bool durable) {
    UniqueFd out(retry_open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            static_cast<int>(mode)));
    if (!out) return last_error();
    // Gathers read, write, sync and close errors in one result, so that a single cleanup below
    // covers them.
    auto copied = [&]() -> IoResult<void> {
        std::vector<char> piece(kWritePiece);
        for (;;) {
            const ssize_t n = ::read(from.fd.get(), piece.data(), piece.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                return last_error();
            }
            if (n == 0) break;
            if (auto w = write_all(out.get(), std::string_view(piece.data(), std::size_t(n))); !w)
                return w;
        }
        if (durable && ::fsync(out.get()) != 0) return last_error();
        // A delayed write error (NFS, a full disk behind the cache) shows at close.
        if (::close(out.release()) != 0) return last_error();
        return {};
    }();
    if (!copied) {
        // Closes the descriptor if the copy stopped early; after release() there is none left and
        // this does nothing.
        out = UniqueFd();
        ::unlink(to.c_str());
    }
    return copied;
}

// The caller must close the returned descriptor. O_NOFOLLOW concerns the last path component;
// links in the folders above it are still followed.
IoResult<int> open_no_follow(const fs::path& path, int flags, int mode) {
    int fd = retry_open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return last_error();
    return fd;
}

// lstat looks at the link itself, so a link to a regular file gives false, as does a missing path.
bool is_regular_file_no_link(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_directory_no_link(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Normalising first folds a/../b into b, so no folder a is made. The mode, less the umask, applies
// to levels created here.
IoResult<void> create_folders(const fs::path& path, unsigned mode) {
    if (path.empty()) return std::unexpected(IoError::from_errno(ENOENT));
    const fs::path normal = path.lexically_normal();
    // Mostly the folder is there already: one look instead of a mkdir and a
    // stat per level.
    if (struct stat st{}; ::stat(normal.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    // Grows by one part per round: for /data/x it tries /data, then /data/x.
    fs::path current;
    for (const fs::path& part : normal) {
        if (part.empty()) continue;  // the empty name after a trailing "/"
        current /= part;
        if (part == "/" || part == "." || part == "..") continue;
        if (::mkdir(current.c_str(), static_cast<mode_t>(mode)) == 0) continue;
        int err = errno;
        struct stat st {};
        // Another process may have made the folder since the look above, so EEXIST with a folder
        // there counts as success. stat follows links, so a link to a folder will do.
        if (err == EEXIST && ::stat(current.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) continue;
            return std::unexpected(IoError::from_errno(ENOTDIR));
        }
        return std::unexpected(IoError::from_errno(err));
    }
    return {};
}

namespace {

// The open descriptor of `path` holding flock `operation`.
IoResult<int> open_locked(const fs::path& path, int operation) {
    UniqueFd fd(retry_open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) return last_error();
    // The lock belongs to this open of the file, so a second open of the same path conflicts even
    // within one process. With LOCK_NB a lock held elsewhere fails at once; without it the call
    // waits, and a signal restarts the wait.
    while (::flock(fd.get(), operation) != 0) {
        if (errno != EINTR) return last_error();
    }
    return fd.release();
}

}  // namespace

FileLock::FileLock(FileLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        release();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

FileLock::~FileLock() { release(); }

// Can be repeated, since fd_ is -1 afterwards. The lock file stays on disk: if it were removed,
// one process could lock the old file and another a new one under the same name.
void FileLock::release() {
    // Closing the last descriptor of the open file drops the flock.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

IoResult<FileLock> FileLock::acquire(const fs::path& path) {
    auto fd = open_locked(path, LOCK_EX);
    if (!fd) return std::unexpected(fd.error());
    // The FileLock takes over the bare descriptor and closes it in release().
    return FileLock(*fd);
}

IoResult<FileLock> FileLock::try_acquire(const fs::path& path) {
    auto fd = open_locked(path, LOCK_EX | LOCK_NB);
    if (!fd) return std::unexpected(fd.error());
    return FileLock(*fd);
}

}  // namespace quillex::platform
