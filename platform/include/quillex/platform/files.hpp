// File facilities: atomic state-file writes, non-replacing moves, opening
// without following links, regular-file checks, exclusive locks, folders.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace quillex::platform {

// A system error: `message` is the system's text, `code` the errno value.
// `text()` gives "message (os error N)", the form users and logs see.
struct IoError {
    std::string message;
    int code = 0;
    std::string text() const;
    static IoError from_errno(int err);
    static IoError custom(std::string message, int code = 0);
};

template <class T>
using IoResult = std::expected<T, IoError>;

// Writes `bytes` to a new temporary file in the folder of `target`, flushes
// it with fsync, and renames it over `target`; on failure the temporary file
// is removed and `target` keeps its old content. `temp_name` names the
// temporary file (a fixed sibling such as "settings.tmp"); empty draws a
// random ".tmpXXXXXX" name. A new target gets mode 0600 (a state file); a
// rewritten one keeps its permission bits.
IoResult<void> write_file_atomic(const std::filesystem::path& target, std::string_view bytes,
                                 std::string_view temp_name = {});

class UniqueFd;

// The random temporary of a state-file write: ".tmp", 6 letters and
// digits, and this suffix, so that the start-up sweep of the data folder
// tells it from every other file there. write_file_atomic gives it with the
// default prefix and no suffix of its own, write_temp_file with ".tmp".
inline constexpr std::string_view kStateTempPrefix = ".tmp";
inline constexpr std::string_view kStateTempSuffix = ".quillex";
bool is_state_temp_name(std::string_view name);
// True for `prefix`, the 6 random letters and digits of create_temp_file,
// and `suffix`.
bool is_temp_file_name(std::string_view name, std::string_view prefix, std::string_view suffix);

// Removes from `folder` (not below it) the regular files named as state
// temporaries that no live writer holds: each is unlocked (the temporary
// facility locks its files while they are open) and unchanged for
// `min_age` before `now`, since a writer takes the lock only just after
// creating its file. Returns how many went.
std::size_t remove_stale_state_temps(const std::filesystem::path& folder,
                                     std::chrono::system_clock::time_point now,
                                     std::chrono::seconds min_age = std::chrono::minutes(1));

// The choices of the general form below.
struct AtomicWrite {
    // A fixed temporary name in the target's folder; empty draws
    // `temp_prefix` + 6 random letters and digits (create_temp_file).
    std::string_view temp_name;
    std::string_view temp_prefix = kStateTempPrefix;
    // Put after the random characters (".manifest-XXXXXX.tmp"); with the
    // default prefix, none gives kStateTempSuffix.
    std::string_view temp_suffix;
    // false: the finished file only takes a free name; an existing target
    // fails the move with EEXIST and is left as it was.
    bool replace = true;
    // false: neither the file nor its folder is fsynced, for files that live
    // only as long as one exchange between two processes and are worthless
    // after a crash; the move is still atomic for a reader.
    bool durable = true;
    // true: a file in a user folder, which a new target gets with
    // user_file_mode() rather than the private 0600 of state files.
    bool user_file = false;
    // Given: receives the finished file, still open, once it is in place;
    // closing it is then the caller's.
    UniqueFd* keep_open = nullptr;
};

// The step of an atomic write that failed, for callers that word a failed
// move differently from a failed write.
enum class AtomicStep { create, write, move };
struct AtomicWriteError {
    IoError error;
    AtomicStep step = AtomicStep::write;
    // The temporary file the failed step worked on (a failed creation: the
    // last name tried), for callers whose messages name it.
    std::filesystem::path temp;
};

// write_file_atomic of `parts` written one after another (so a large body
// need not be copied behind its header). On every failure the temporary file
// is removed and the target is as it was.
std::expected<void, AtomicWriteError> write_file_atomic(const std::filesystem::path& target,
                                                        std::span<const std::string_view> parts,
                                                        const AtomicWrite& how);

// The mode of a new file in a user folder: 0666 less this process's umask
// (read without changing it, which umask(2) would do for every thread).
unsigned user_file_mode();

// rename(2): moves `from` over `to`, replacing it; the folder is fsynced.
IoResult<void> replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Moves `from` to `to` only when `to` does not exist (renameat2 with
// RENAME_NOREPLACE, falling back to link+unlink). An existing target fails
// with EEXIST; a move across file systems with EXDEV. `durable` fsyncs the
// file before the move and the folders after it.
IoResult<void> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to,
                                 bool durable = true);

// Makes a finished rename into `folder` durable. Failing here cannot undo the
// rename, and some file systems refuse fsync on folders: best effort.
void sync_folder(const std::filesystem::path& folder);

// Creates a new file ".tmp" + 6 random letters/digits (+ `suffix`) in
// `folder` with O_CREAT|O_EXCL (mode 0600), retrying on clashes. Returns its path and an
// open descriptor that the caller owns, holding an exclusive flock of the
// file, so that a sweep never takes a file that is being written.
struct TempFile {
    std::filesystem::path path;
    int fd = -1;
};
// `tried`, when given, receives the last name tried, also on failure.
IoResult<TempFile> create_temp_file(const std::filesystem::path& folder,
                                    std::string_view prefix = ".tmp", std::string_view suffix = {},
                                    std::filesystem::path* tried = nullptr);
// The same for a file that is to be moved into place in a user folder: it
// has user_file_mode() from the start, as any other file the user saves.
IoResult<TempFile> create_output_temp_file(const std::filesystem::path& folder,
                                           std::string_view prefix, std::string_view suffix = {});

// A new temporary file (as create_temp_file) holding `bytes`, flushed with
// fsync and closed, for a caller that moves it into place itself. Nothing
// stays behind on failure.
IoResult<std::filesystem::path> write_temp_file(const std::filesystem::path& folder,
                                                std::string_view prefix,
                                                std::span<const std::uint8_t> bytes);

// The most one write call hands the kernel. The page cache sizes a file's
// folios by the write, and a large folio comes from a large free block: on a
// virtual machine that hands free memory back to its host, such a block is
// faulted back in page by page. A 2.3 MB screenshot took 6-9 ms to write in
// one call and in 1 MiB pieces often 3-4 ms a piece, against well under
// 1 ms in pieces of this size; with warm memory the two take the same time.
inline constexpr std::size_t kWritePiece = std::size_t{1} << 18;

// Writes all bytes to `fd` in pieces of at most kWritePiece, retrying short
// writes and EINTR.
IoResult<void> write_all(int fd, std::span<const std::uint8_t> bytes);
IoResult<void> write_all(int fd, std::string_view bytes);

// Reads `fd` to its end, retrying EINTR; more than `max_bytes` fails with
// EFBIG (after reading at most one byte past the limit).
IoResult<std::string> read_all(int fd, std::uint64_t max_bytes);

// Reads a whole regular file, refusing more than `max_bytes`.
IoResult<std::string> read_file(const std::filesystem::path& path,
                                std::uint64_t max_bytes = std::uint64_t(1) << 32);
// The same, where a symbolic link as the last component fails with ELOOP.
IoResult<std::string> read_file_no_follow(const std::filesystem::path& path,
                                          std::uint64_t max_bytes);

// Copies the regular file `from` (not a link, never waiting on a FIFO) to
// the new file `to` (O_EXCL, not through a link, created with `mode`), in
// pieces through write_all, so a full disk or a size limit reports the
// system's own error (ENOSPC, EFBIG) where std::filesystem::copy_file calls
// a short copy EIO. A failed copy removes `to`. `durable` flushes the copy
// to the disk before it counts as done.
IoResult<void> copy_to_new_file(const std::filesystem::path& from, const std::filesystem::path& to,
                                unsigned mode = 0600, bool durable = false);
struct RegularFile;
// The same from a source the caller opened (open_regular_file), read from
// where it stands. A taken `to` fails with EEXIST before anything is read,
// so the caller may try another name with the same source.
IoResult<void> copy_to_new_file(const RegularFile& from, const std::filesystem::path& to,
                                unsigned mode = 0600, bool durable = false);

// open(2) with O_NOFOLLOW|O_CLOEXEC: a symbolic link as the last component
// fails with ELOOP. The descriptor is the caller's.
IoResult<int> open_no_follow(const std::filesystem::path& path, int flags, int mode = 0600);

// True when `path` is a regular file and not a symbolic link (lstat).
bool is_regular_file_no_link(const std::filesystem::path& path);
// True when `path` is a folder and not a symbolic link (lstat).
bool is_directory_no_link(const std::filesystem::path& path);

// Creates `path` and its missing parents; an existing folder is no error.
// New folders get `mode`.
IoResult<void> create_folders(const std::filesystem::path& path, unsigned mode = 0755);

// An exclusive flock(2) over a whole file, released when the object dies.
class FileLock {
  public:
    FileLock() = default;
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();
    bool held() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    void release();

    // Opens (creating when missing) `path` and waits for the lock.
    static IoResult<FileLock> acquire(const std::filesystem::path& path);
    // As acquire, but fails with EWOULDBLOCK at once when another holder has it.
    static IoResult<FileLock> try_acquire(const std::filesystem::path& path);

  private:
    explicit FileLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// RAII owner of a file descriptor.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    UniqueFd& operator=(UniqueFd&& o) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd();
    int get() const { return fd_; }
    int release() {
        int f = fd_;
        fd_ = -1;
        return f;
    }
    explicit operator bool() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

// A regular file open for reading, and its size when opened.
struct RegularFile {
    UniqueFd fd;
    std::uint64_t size = 0;
};
// Opens `path` for reading (O_CLOEXEC and `extra_flags`) without waiting on
// a FIFO or device in its place: anything but a regular file fails, a folder
// with EISDIR, others with "<path> is not a regular file" (code 0).
IoResult<RegularFile> open_regular_file(const std::filesystem::path& path, int extra_flags = 0);

}  // namespace quillex::platform
