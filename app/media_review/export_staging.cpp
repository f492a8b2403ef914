/*
 * Brings a finished export to its final place by way of a temporary name in the destination
 * folder, so that the last step is a rename there and not a slow write under the final name.
 * stage_temp_path moves or copies the file to that name; stage_export_file and
 * review_export_target then place it, and where they handle a failed placement themselves they
 * pass a record of the staged file to give_back. Work folders come from create_stage_directory,
 * which first clears out old ones, and StageDirectory removes its folder when destroyed.
 */
#include "app/media_review/export_staging.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "shared/file_names/name_template.hpp"
#include "shared/file_names/output_file.hpp"
#include "shared/text/text.hpp"

namespace quillex::media_review {
namespace {

namespace fs = std::filesystem;
using platform::IoError;
using platform::IoResult;

// Seven days.
constexpr auto kStaleAge = std::chrono::seconds(604'800);

platform::SystemTime modified_at(const struct stat& st) {
    return platform::SystemTime(std::chrono::seconds(st.st_mtim.tv_sec) +
                                std::chrono::nanoseconds(st.st_mtim.tv_nsec));
}

// A time in the future, as after the clock was set back, counts as recent. The limit is inclusive:
// exactly seven days old is idle.
bool idle(const struct stat& st, platform::SystemTime now) {
    const auto written = modified_at(st);
    return written <= now && now - written >= kStaleAge;
}

// True when the folder and everything below it is old enough and holds no
// link and nothing unreadable.
bool all_idle(const fs::path& folder, platform::SystemTime now) {
    std::error_code error;
    fs::directory_iterator it(folder, error), end;
    // A folder that cannot be listed counts as in use, so it is kept.
    if (error) return false;
    for (; it != end; it.increment(error)) {
        if (error) return false;
        struct stat st {};
        // lstat describes a link itself and not its target, so one link anywhere below keeps the
        // whole tree. Each entry's age is tested because writing to an existing file does not
        // change the time of the folder around it.
        if (::lstat(it->path().c_str(), &st) != 0 || S_ISLNK(st.st_mode) || !idle(st, now))
            return false;
        if (S_ISDIR(st.st_mode) && !all_idle(it->path(), now)) return false;
    }
    // A failed increment turns the iterator into the end iterator, which would look like a
    // completed walk without this test.
    return !error;
}

}  // namespace

// Works as far as it can and reports nothing: an error while listing ends the sweep, and one
// failed removal does not stop the rest.
void sweep_stale_stages(const fs::path& directory, platform::SystemTime now) {
    std::error_code error;
    fs::directory_iterator it(directory, error), end;
    if (error) return;
    for (; it != end; it.increment(error)) {
        if (error) return;
        // Only staging folders: a staged file beside its target may be the
        // one copy of an export that could be neither placed nor moved back,
        // and nothing tells it from one a crash left.
        if (!it->path().filename().string().starts_with(kStagePrefix)) continue;
        // Links are neither followed nor removed.
        struct stat st {};
        // The folder's own age is tested first, which spares a walk through folders still in
        // recent use.
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !idle(st, now))
            continue;
        std::error_code ignored;
        if (all_idle(it->path(), now)) fs::remove_all(it->path(), ignored);
    }
}

namespace {

IoResult<fs::path> make_directory(const fs::path& folder, std::string_view prefix) {
    // mkdtemp replaces the X characters in place, so it needs a writable string, and afterwards
    // that string holds the name of the new folder.
    std::string pattern = (folder / (std::string(prefix) + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) return std::unexpected(IoError::from_errno(errno));
    return fs::path(pattern);
}

IoResult<void> flush_file(const fs::path& path) {
    // fsync works on a descriptor opened for reading, and O_NOFOLLOW makes the open fail if the
    // last part of the path is a link.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::unexpected(IoError::from_errno(errno));
    const bool synced = ::fsync(fd) == 0;
    // Saved because close may overwrite errno.
    const int saved = errno;
    ::close(fd);
    if (!synced) return std::unexpected(IoError::from_errno(saved));
    return {};
}

std::string text_of(const IoError& error) { return error.text(); }

file_names::StagedFile staged_record(const StagedCopy& copy, const fs::path& finished) {
    file_names::StagedFile staged;
    staged.path = copy.path;
    staged.keep = false;
    // After a move nothing is left at the finished path, so the record keeps it as the file's
    // origin. After a copy the original is still there and source stays unset.
    if (copy.moved) staged.source = finished;
    return staged;
}

}  // namespace

// A chosen path takes precedence over the output folder. If it is a bare name without a folder the
// result is empty, even when the output folder is usable; an error in `output` is dropped here.
std::optional<fs::path> export_directory(const std::optional<ExportTarget>& target,
                                         const std::expected<fs::path, std::string>& output) {
    if (target && target->path) {
        if (target->path->parent_path().empty()) return std::nullopt;
        return target->path->parent_path();
    }
    if (output) return *output;
    return std::nullopt;
}

StageDirectory::~StageDirectory() {
    if (path_.empty()) return;
    std::error_code ignored;
    // The error_code overload reports a failed removal without throwing; an exception leaving a
    // destructor would end the program.
    fs::remove_all(path_, ignored);
}

IoResult<StageDirectory> create_stage_directory(const std::optional<fs::path>& directory,
                                                platform::SystemTime now) {
    if (directory) {
        // The destination folder is preferred since a rename works only within one file system. If
        // the folder cannot be made there, its error is dropped and the system's temporary folder
        // is tried; only a failure there is returned.
        sweep_stale_stages(*directory, now);
        // The leading dot keeps the folder hidden in file managers.
        if (auto made = make_directory(*directory, kStagePrefix)) return StageDirectory(*made);
    }
    std::error_code error;
    fs::path temp = fs::temp_directory_path(error);
    if (error) temp = "/tmp";
    auto made = make_directory(temp, ".tmp");
    if (!made) return std::unexpected(made.error());
    return StageDirectory(*made);
}

// On success the export is in `directory` under a temporary name, and `moved` tells whether
// `finished` is gone or still in place. With may_move false it is always copied.
IoResult<StagedCopy> stage_temp_path(const fs::path& directory, const fs::path& finished,
                                     bool may_move) {
    auto created = platform::create_temp_file(directory, kStagedFilePrefix);
    // The file was created only to claim an unused name, so its descriptor is not needed.
    if (!created) return std::unexpected(created.error());
    ::close(created->fd);
    const fs::path staged = created->path;
    // The finished file was private to its stage (and a copy takes its
    // mode); placed, it is the user's like any file they save.
    const auto users = [&] { ::chmod(staged.c_str(), platform::user_file_mode()); };
    // The rename replaces the empty placeholder in one step. It fails when the two paths are on
    // different file systems, and then the copy below takes over.
    if (may_move && ::rename(finished.c_str(), staged.c_str()) == 0) {
        // A failed flush does not fail the staging, since the file has already left its old place.
        users();
        (void)flush_file(staged);
        return StagedCopy{staged, true};
    }
    // The copy takes the name the temporary file held; it reports the
    // system's own error (a full disk is ENOSPC, not EIO) and leaves no part.
    ::unlink(staged.c_str());
    if (auto copied =
            platform::copy_to_new_file(finished, staged, platform::user_file_mode(), true);
        !copied)
        return std::unexpected(copied.error());
    return StagedCopy{staged, false};
}

IoResult<void> stage_export_file(const fs::path& finished, const fs::path& destination,
                                 bool may_move) {
    fs::path directory = destination.parent_path();
    // A bare file name has an empty parent, which stands for the current folder.
    if (directory.empty()) directory = ".";
    auto staged = stage_temp_path(directory, finished, may_move);
    if (!staged) return std::unexpected(staged.error());
    // An existing destination is not overwritten; the staged file then goes to give_back and the
    // caller gets the rename's error.
    auto placed = platform::rename_no_replace(staged->path, destination);
    if (!placed) file_names::give_back(staged_record(*staged, finished));
    return placed;
}

// `extension` is given without its dot. For "mp4", "clip.MP4" matches but ".mp4" does not, as a
// leading dot marks a hidden name and not an extension. "jpg" also accepts "jpeg", but not the
// reverse.
bool is_existing_file_with_extension(const fs::path& path, std::string_view extension) {
    const std::string name = path.filename().string();
    if (name.empty() || name == "..") return false;
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    // Only ASCII letters are changed, so the result does not depend on the locale.
    auto lower = [](std::string text) {
        for (char& c : text)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return text;
    };
    const std::string found = lower(name.substr(dot + 1));
    const std::string wanted = lower(std::string(extension));
    if (found != wanted && !(wanted == "jpg" && found == "jpeg")) return false;
    std::error_code error;
    // status follows links, so a link to an existing file counts as that file.
    const fs::file_status status = fs::status(path, error);
    return !error && fs::exists(status) && !fs::is_directory(status);
}

// Names are checked before anything is staged, so these refusals leave the finished file
// untouched. After that there are two ways: replace the chosen file when allowed, or have
// reserve_output_file settle the name.
std::expected<fs::path, std::string> review_export_target(
    const std::expected<fs::path, std::string>& data_folder,
    const std::expected<fs::path, std::string>& output_directory, const ExportTarget& target,
    const platform::LocalTime& start, const ExportNaming& naming, bool allow_replace,
    const fs::path& finished, bool may_move) {
    fs::path directory;
    std::optional<std::string> hint;
    if (!target.path) {
        if (!output_directory) return std::unexpected(output_directory.error());
        directory = *output_directory;
    } else {
        const fs::path& chosen = *target.path;
        if (chosen.parent_path().empty()) return std::unexpected(std::string(kNeedsParent));
        const fs::path name = chosen.filename();
        // The file name is empty when the path ends in a slash.
        if (name.empty() || name == "." || name == ".." || !text::is_valid_utf8(name.string()))
            return std::unexpected(std::string(kChooseValidName));
        directory = chosen.parent_path();
        const std::string text = name.string();
        // The proposed name counts as kept even if its extension was dropped: "a" matches the
        // default "a.mp4" when the extension is "mp4". No hint is then passed on, only the naming
        // and start time.
        const bool kept_proposal =
            text == target.default_name || target.default_name == text + "." + naming.extension;
        if (!kept_proposal) hint = text;
    }
    if (!data_folder) return std::unexpected(data_folder.error());

    // Even with allow_replace, a missing target or one with another extension takes the reserving
    // way below.
    if (allow_replace && target.path &&
        is_existing_file_with_extension(*target.path, naming.extension)) {
        auto staged = stage_temp_path(directory, finished, may_move);
        if (!staged) return std::unexpected(text_of(staged.error()));
        const file_names::StagedFile record = staged_record(*staged, finished);
        // From here until the file is placed, each failure has to go through this so that the
        // staged file is handed back.
        auto fail = [&](const IoError& error) -> std::expected<fs::path, std::string> {
            file_names::give_back(record);
            return std::unexpected(text_of(error));
        };
        // `lock` stays in scope until the function returns, so reading, storing and restoring the
        // counter and replacing the file all happen while it is held.
        auto lock = file_names::lock_file_counter(*data_folder);
        if (!lock) return fail(lock.error());
        auto next = file_names::read_file_counter(*data_folder);
        if (!next) return fail(next.error());
        // The counter is stored before the file is replaced, so a counter that cannot be written
        // leaves the old file as it was. If the replacement then fails, one less is stored: having
        // read 8, it stores 8 and then 7.
        if (auto stored = file_names::write_file_counter(*data_folder, *next); !stored)
            return fail(stored.error());
        if (auto replaced = platform::replace_file(staged->path, *target.path); !replaced) {
            // When restoring the counter fails as well, that error is reported instead of the one
            // from the replacement.
            if (auto back = file_names::write_file_counter(*data_folder, *next - 1); !back)
                return fail(back.error());
            return fail(replaced.error());
        }
        return *target.path;
    }

    auto staged = stage_temp_path(directory, finished, may_move);
    if (!staged) return std::unexpected(text_of(staged.error()));
    // The record goes along with the call, and this function does not call give_back itself if the
    // reservation fails.
    auto placed = file_names::reserve_output_file(*data_folder, staged_record(*staged, finished),
                                                  directory, start, naming, hint);
    if (!placed) return std::unexpected(text_of(placed.error()));
    return *placed;
}

std::expected<fs::path, std::string> persist_temp_output_no_replace(TempOutput temp,
                                                                    const fs::path& target) {
    // A negative descriptor means there is none to close.
    if (temp.fd >= 0) ::close(temp.fd);
    if (auto moved = platform::rename_no_replace(temp.path, target); !moved) {
        // With `keep` set, the temporary file outlives a failed placement, so its content can
        // still be found at its old path.
        if (!temp.keep) {
            std::error_code ignored;
            fs::remove(temp.path, ignored);
        }
        return std::unexpected(moved.error().text());
    }
    return target;
}

}  // namespace quillex::media_review
