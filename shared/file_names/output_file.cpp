/*
 * Gives finished outputs their final names and keeps the number that such names can carry. A
 * reservation takes the counter lock, reads the next value, stores it, builds a name and moves the
 * staged file to the first free variant of it, all before the lock is released. When the move
 * fails, the stored value is set back by one and the staged file is given back. The counter's read
 * and write functions take no lock themselves, so a caller that takes a number must hold the one
 * from lock_file_counter around both. Exports to a path the user named bypass the counter.
 */
#include "shared/file_names/output_file.hpp"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <functional>

#include "quillex/platform/data_folder.hpp"
#include "quillex/platform/unnamed_files.hpp"
#include "shared/file_names/unnamed_output.hpp"
#include "shared/text/text.hpp"

namespace quillex::file_names {
namespace fs = std::filesystem;
namespace {

// A stored value equal to this has no successor. A file holding 18446744073709551614 still yields
// one last number, 18446744073709551615.
constexpr std::uint64_t kCounterMax = UINT64_MAX;
// The plain name is tried as well, so one reservation makes at most 10000 attempts.
constexpr unsigned kMaxNumberedNames = 9999;

// The decimal reader's rules: one optional "+", digits only.
IoResult<std::uint64_t> parse_counter(std::string_view text) {
    // A file of white space alone also ends here, because the caller trims the text first.
    if (text.empty())
        return std::unexpected(IoError::custom("cannot parse integer from empty string"));
    std::string_view digits = text;
    if (digits.front() == '+') digits.remove_prefix(1);
    // A lone "+" leaves nothing after the sign and is refused like any other non-digit.
    if (digits.empty()) return std::unexpected(IoError::custom("invalid digit found in string"));
    // from_chars stops at the first character it can't use and still reports success, so without
    // this check "7a" would be read as 7.
    for (char c : digits)
        if (c < '0' || c > '9')
            return std::unexpected(IoError::custom("invalid digit found in string"));
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // With digits guaranteed, overflow is the one failure left: 18446744073709551616 is one more
    // than 64 bits hold.
    if (ec == std::errc::result_out_of_range)
        return std::unexpected(IoError::custom("number too large to fit in target type"));
    return value;
}

// Staged files are private temporary files (mode 0600); an output gets the
// mode of an ordinary new file, and the staged mode back if it stays staged.
// What is placed: a staged file by its path, or an unnamed one by its
// descriptor.
struct Placing {
    // Used only while unnamed_fd is negative.
    fs::path path;
    int unnamed_fd = -1;
};

// Gives a staged file its final mode before the move, so the output never shows up under its new
// name with the private one. Nothing is undone on destruction: the failing paths must call
// restore(), and after a success the new mode simply stays.
class StagedMode {
  public:
    explicit StagedMode(const Placing& staged) : staged_(staged) {
        struct stat st {};
        // lstat doesn't follow a link, so a staged path that is a link fails the regular-file test
        // and the chmod can't reach through to the link's target.
        const bool found = staged.unnamed_fd >= 0 ? ::fstat(staged.unnamed_fd, &st) == 0
                                                  : ::lstat(staged.path.c_str(), &st) == 0;
        if (found && S_ISREG(st.st_mode)) {
            // The mask drops the file type and keeps the permission, set-id and sticky bits.
            old_mode_ = st.st_mode & 07777;
            set(platform::user_file_mode());
        }
    }
    void restore() const {
        if (old_mode_) set(*old_mode_);
    }

  private:
    void set(mode_t mode) const {
        if (staged_.unnamed_fd >= 0)
            ::fchmod(staged_.unnamed_fd, mode);
        else
            ::chmod(staged_.path.c_str(), mode);
    }
    // Held by reference, so the Placing must outlive this object.
    const Placing& staged_;
    // Empty when no regular file was found; restore() then does nothing.
    std::optional<mode_t> old_mode_;
};

// Callers depend on a taken target being reported as EEXIST by either way of placing; that code is
// what sends them on to the next name.
IoResult<void> place_staged(const Placing& staged, const fs::path& target) {
    if (staged.unnamed_fd >= 0) return platform::link_unnamed_file({{}, staged.unnamed_fd}, target);
    return platform::rename_no_replace(staged.path, target);
}

// Finds a free name by attempting the move itself. Looking first and moving afterwards would leave
// a gap in which another program could take the name.
IoResult<fs::path> move_to_free_name(const Placing& staged, const fs::path& folder,
                                     const std::string& name) {
    // The extension follows the last dot; a name whose only dot leads is all stem.
    const std::size_t dot = name.rfind('.');
    // "archive.tar.gz" splits into "archive.tar" and "gz", so its first variant is
    // "archive.tar-1.gz". ".profile" counts as all stem and becomes ".profile-1".
    const bool has_extension = dot != std::string::npos && dot != 0;
    const std::string stem = has_extension ? name.substr(0, dot) : name;
    const std::string extension = has_extension ? name.substr(dot + 1) : std::string();

    StagedMode mode(staged);
    for (unsigned i = 0; i <= kMaxNumberedNames; ++i) {
        // Round 0 tries the name unchanged; the suffix starts with round 1.
        std::string candidate = name;
        if (i > 0)
            candidate = stem + "-" + std::to_string(i) + (has_extension ? "." + extension : "");
        const fs::path target = folder / candidate;
        auto moved = place_staged(staged, target);
        if (moved) return target;
        // Only a taken name is worth another round. An error such as a missing folder would repeat
        // for every candidate, so it ends the search at once.
        if (moved.error().code != EEXIST) {
            mode.restore();
            return std::unexpected(moved.error());
        }
    }
    mode.restore();
    return std::unexpected(IoError::custom("entity already exists"));
}

}  // namespace

// Reports no errors, since it runs when the caller already has one to return.
void give_back(const StagedFile& staged) {
    // A source outranks keep: the file is moved back to it even when keep is set.
    if (staged.source) {
        if (platform::replace_file(staged.path, *staged.source)) return;
        // The only copy of a finished file stays where it is, an ordinary
        // file now; the sweep of stale stages passes staged files over.
        ::chmod(staged.path.c_str(), platform::user_file_mode());
        return;
    }
    // The error_code overload keeps a failed delete from throwing.
    if (!staged.keep) {
        std::error_code ec;
        fs::remove(staged.path, ec);
    }
}

// The mode is set on `from` before the move, so `to` changes content and permissions in one step.
// A staged 0600 file replacing a 0640 one arrives as 0640.
std::expected<void, std::string> replace_file_atomic(const fs::path& from, const fs::path& to) {
    // The staged file is private (0600); the file it replaces keeps its own
    // permissions, so a save neither hides a shared file nor opens a
    // restricted one. A new file gets the ordinary mode.
    struct stat st {};
    // A link at `to` isn't a regular file, so its target's mode is not consulted and the ordinary
    // mode applies.
    const bool replaces = ::lstat(to.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    ::chmod(from.c_str(), replaces ? (st.st_mode & 07777) : platform::user_file_mode());
    auto moved = platform::replace_file(from, to);
    if (!moved) return std::unexpected(moved.error().text());
    return {};
}

bool is_plain_file_with_extension(const fs::path& path, std::string_view extension) {
    const std::string ext = path.extension().string();
    // path.extension() includes the dot and `extension` doesn't: ".PNG" has 4 characters against 3
    // + 1 for "png". The size test comes first, so ext[0] is never read from an empty string.
    if (ext.size() != extension.size() + 1 || ext[0] != '.' ||
        text::lower_ascii(ext.substr(1)) != text::lower_ascii(std::string(extension)))
        return false;
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::expected<void, std::string> replace_chosen_file_counted(const fs::path& data_folder,
                                                             const fs::path& from,
                                                             const fs::path& to) {
    // Held until the function returns, so no other holder of the lock can take a number between
    // the read and a possible giving back.
    auto lock = lock_file_counter(data_folder);
    if (!lock) return std::unexpected(lock.error().text());
    auto next = read_file_counter(data_folder);
    if (!next) return std::unexpected(next.error().text());
    if (auto stored = write_file_counter(data_folder, *next); !stored)
        return std::unexpected(stored.error().text());
    // The value read is at least 1, so the subtraction can't wrap. With no counter file before,
    // "0" is written, which reads as 1 again. The move's error is returned even if giving the
    // number back fails.
    if (auto moved = replace_file_atomic(from, to); !moved) {
        (void)write_file_counter(data_folder, *next - 1);
        return std::unexpected(moved.error());
    }
    return {};
}

IoResult<platform::FileLock> lock_file_counter(const fs::path& data_folder) {
    if (auto made = platform::create_folders(data_folder, 0700); !made)
        return std::unexpected(made.error());
    // The lock has a file of its own because write_file_counter replaces the counter file by a
    // rename; a lock on the counter would stay with the old, replaced file.
    return platform::FileLock::acquire(data_folder / kFileCounterLockName);
}

IoResult<std::uint64_t> read_file_counter(const fs::path& data_folder) {
    auto bytes = platform::read_file(data_folder / kFileCounterName);
    if (!bytes) {
        // Only a missing file means a fresh count. Any other read error is passed on, since
        // starting again at 1 would hand out used numbers.
        if (bytes.error().code == ENOENT) return 1;
        return std::unexpected(bytes.error());
    }
    if (!text::is_valid_utf8(*bytes))
        return std::unexpected(IoError::custom("stream did not contain valid UTF-8"));
    auto value = parse_counter(text::trim_white_space(*bytes));
    if (!value) return std::unexpected(value.error());
    // Checked before the addition, which would otherwise wrap to 0.
    if (*value == kCounterMax) return std::unexpected(IoError::custom("File counter is exhausted"));
    return *value + 1;
}

IoResult<void> write_file_counter(const fs::path& data_folder, std::uint64_t value) {
    // The new value is flushed in its temporary file, which then replaces the
    // old one by a plain rename that is not synced: after a crash the counter
    // may read one lower (the free-name search covers that), never half
    // written.
    const std::string text = std::to_string(value);
    // The temporary file is made in the data folder because rename can't cross file systems.
    auto temp = platform::write_temp_file(
        data_folder, ".tmp",
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    if (!temp) return std::unexpected(temp.error());
    if (::rename(temp->c_str(), (data_folder / kFileCounterName).c_str()) != 0) {
        // errno is saved before unlink, which may overwrite it.
        const IoError error = IoError::from_errno(errno);
        ::unlink(temp->c_str());
        return std::unexpected(error);
    }
    return {};
}

namespace {

// The counter is taken before any name is tried, and given back when no
// name could be given; `failed` then undoes what the caller staged.
IoResult<fs::path> reserve_placing(const fs::path& data_folder, const Placing& staged,
                                   const std::function<void()>& failed,
                                   const fs::path& target_folder, const LocalDateTime& local_time,
                                   const FileNameRequest& request,
                                   const std::optional<std::string>& user_name) {
    // Each failing return goes through here, so the caller's undo step runs exactly once, even
    // when the lock was never obtained.
    auto fail = [&](IoError error) -> IoResult<fs::path> {
        failed();
        return std::unexpected(std::move(error));
    };
    // Stays held through the move. Released any earlier, a second process could take the next
    // number, and this one's giving back would then lower the counter below a number in use.
    auto lock = lock_file_counter(data_folder);
    if (!lock) return fail(lock.error());
    auto next = read_file_counter(data_folder);
    if (!next) return fail(next.error());
    if (auto written = write_file_counter(data_folder, *next); !written)
        return fail(written.error());

    std::optional<std::string> name;
    // A user name without a usable stem falls back to the template. The number is used up either
    // way, even if the name doesn't show it.
    if (user_name) name = trim_file_stem(*user_name, request.extension);
    if (!name) name = expand_name_template(request, local_time, *next);

    auto placed = move_to_free_name(staged, target_folder, *name);
    if (placed) return placed;
    IoError error = placed.error();
    // If the number can't be given back, that error replaces the one from the move.
    if (auto back = write_file_counter(data_folder, *next - 1); !back) error = back.error();
    return fail(std::move(error));
}

}  // namespace

IoResult<fs::path> reserve_output_file(const fs::path& data_folder, StagedFile staged,
                                       const fs::path& target_folder,
                                       const LocalDateTime& local_time,
                                       const FileNameRequest& request,
                                       const std::optional<std::string>& user_name) {
    // The lambda refers to this function's own copy of `staged`, which is valid because it is
    // called only before reserve_placing returns.
    return reserve_placing(
        data_folder, Placing{staged.path}, [&] { give_back(staged); }, target_folder, local_time,
        request, user_name);
}

IoResult<fs::path> reserve_unnamed_output_file(const fs::path& data_folder, int fd,
                                               const fs::path& target_folder,
                                               const LocalDateTime& local_time,
                                               const FileNameRequest& request,
                                               const std::optional<std::string>& user_name) {
    // The undo step is empty because an unnamed file has no path to restore or delete. `fd` must
    // not be negative, or Placing would fall back to its empty path.
    return reserve_placing(
        data_folder, Placing{{}, fd}, [] {}, target_folder, local_time, request, user_name);
}

fs::path without_trailing_separators(const fs::path& path) {
    // Stopping at one character turns "//" into "/" rather than into an empty path.
    std::string text = path.native();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return fs::path(std::move(text));
}

bool has_pdf_extension(const fs::path& path) {
    const std::string name = without_trailing_separators(path).filename().native();
    const auto dot = name.rfind('.');
    // For "b.pdf" the size is 5 and the dot is at 1, so 5 - 1 - 1 = 3 characters follow. This test
    // also keeps the three index reads below in range.
    if (dot == std::string::npos || dot == 0 || name.size() - dot - 1 != 3) return false;
    const auto lower = [](char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); };
    return lower(name[dot + 1]) == 'p' && lower(name[dot + 2]) == 'd' &&
           lower(name[dot + 3]) == 'f';
}

bool is_not_pdf(const std::optional<fs::path>& path) { return path && !has_pdf_extension(*path); }

std::string output_exists_text(std::string_view path) {
    return fmt::format("{} already exists. Choose a new file.", path);
}

PlacementError media_error_text(const IoError& error, const fs::path& target) {
    // The message is built from the target's path, not from the error's own text.
    if (error.code == EEXIST) return {output_exists_text(target.string()), true};
    return {error.text(), false};
}

std::expected<std::string, std::string> write_export_file_no_replace(
    const fs::path& target, std::span<const std::uint8_t> bytes) {
    const fs::path trimmed = without_trailing_separators(target);
    const fs::path name = trimmed.filename();
    // These forms name a folder or nothing at all, so there is no file name to write to.
    if (name.empty() || name == "." || name == ".." || trimmed == trimmed.root_path())
        return std::unexpected(std::string(kChooseOutputFileName));
    const fs::path given_folder = trimmed.parent_path();
    std::error_code ec;
    // Only the folder is resolved, because canonical requires the path to exist and the target
    // should not. A bare name has no parent and goes into the current folder.
    const fs::path folder = fs::canonical(given_folder.empty() ? fs::path(".") : given_folder, ec);
    if (ec)
        return std::unexpected(fmt::format("{}: {}",
                                           given_folder.empty() ? "." : given_folder.string(),
                                           IoError::from_errno(ec.value()).text()));
    const fs::path final_path = folder / name;
    // The one atomic writer: a hidden file beside the target, moved there
    // only while the name is free; on any failure nothing stays behind.
    const std::string_view parts[] = {
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())};
    auto written = platform::write_file_atomic(
        final_path, parts, platform::AtomicWrite{.replace = false, .user_file = true});
    if (!written) {
        // A failed move concerns the target, typically because it is taken, so the message starts
        // with its path. Errors of earlier steps are returned without it.
        if (written.error().step == platform::AtomicStep::move)
            return std::unexpected(
                fmt::format("{}: {}", final_path.string(), written.error().error.text()));
        return std::unexpected(written.error().error.text());
    }
    return final_path.string();
}

std::expected<std::string, std::string> render_name_template(const fs::path& data_folder,
                                                             const LocalDateTime& local_time,
                                                             const FileNameRequest& request) {
    // Read without the lock, so the result is a preview: a reservation made in the meantime can
    // take this number.
    auto next = read_file_counter(data_folder);
    if (!next) return std::unexpected(next.error().text());
    return expand_name_template(request, local_time, *next);
}

std::expected<std::string, std::string> render_name_template(const LocalDateTime& local_time,
                                                             const FileNameRequest& request) {
    auto folder = platform::data_folder_path();
    if (!folder) return std::unexpected(folder.error().text());
    return render_name_template(*folder, local_time, request);
}

}  // namespace quillex::file_names
