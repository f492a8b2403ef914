// Output files in user folders and the file counter shared by every program
// that names outputs in the same data folder (the desktop app and
// quillex-cli). Outputs never replace an existing file.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "quillex/platform/files.hpp"
#include "shared/file_names/name_template.hpp"

namespace quillex::file_names {

using platform::IoError;
using platform::IoResult;

inline constexpr const char* kFileCounterName = "file-counter";
inline constexpr const char* kFileCounterLockName = "file-counter.lock";

// Moves `from` over `to`, replacing it; the result has the permissions of
// the file it replaced (of an ordinary new file when there was none). The
// error is the system's text.
std::expected<void, std::string> replace_file_atomic(const std::filesystem::path& from,
                                                     const std::filesystem::path& to);

// Creates `data_folder` when missing and waits for the exclusive lock on its
// file-counter.lock; the lock lasts as long as the returned object.
IoResult<platform::FileLock> lock_file_counter(const std::filesystem::path& data_folder);

// The next counter value: one more than the value stored in file-counter,
// or 1 when the file does not exist. Changes nothing.
IoResult<std::uint64_t> read_file_counter(const std::filesystem::path& data_folder);

// Stores `value` as the last counter value handed out.
IoResult<void> write_file_counter(const std::filesystem::path& data_folder, std::uint64_t value);

// True when `path` ends in ".{extension}" (any case) and names a plain file
// there, not a folder nor a link: the one kind of chosen file a save replaces.
bool is_plain_file_with_extension(const std::filesystem::path& path, std::string_view extension);

// Replaces the chosen file `to` with `from` under the counter's lock, using
// up the counter value that the proposed name was rendered with; a failed
// move gives the value back. The error is the system's text.
std::expected<void, std::string> replace_chosen_file_counted(
    const std::filesystem::path& data_folder, const std::filesystem::path& from,
    const std::filesystem::path& to);

// A finished output waiting for its final name.
struct StagedFile {
    std::filesystem::path path;                   // temporary file in the target folder
    bool keep = false;                            // leave it in place when the reservation fails
    std::optional<std::filesystem::path> source;  // where its data came from; restored on failure
};

// The name a staged file starts with beside its target.
inline constexpr std::string_view kStagedFilePrefix = ".quillex-export-";

// What becomes of a staged file whose placement failed: it goes back to its
// source (and stays in place, as an ordinary file, when that fails), stays
// (keep) or is deleted.
void give_back(const StagedFile& staged);

// Takes the next counter value, builds the name (the user's name when it
// gives a usable stem, else the template) and moves the staged file into
// `target_folder` under the first free name: name, stem-1.ext ... stem-9999.ext.
// On failure the counter is given back and the staged file goes back to its
// source, stays (keep) or is deleted.
IoResult<std::filesystem::path> reserve_output_file(const std::filesystem::path& data_folder,
                                                    StagedFile staged,
                                                    const std::filesystem::path& target_folder,
                                                    const LocalDateTime& local_time,
                                                    const FileNameRequest& request,
                                                    const std::optional<std::string>& user_name);

// The path without the separators at its end, so that "a/b.png/" names
// b.png; a root alone stays as it is.
std::filesystem::path without_trailing_separators(const std::filesystem::path& path);

// True when the file a path names has the extension "pdf" in any letter
// case after a dot that is not the name's first character; "a/b.pdf/" names
// b.pdf, and a path naming no file is no PDF.
bool has_pdf_extension(const std::filesystem::path& path);
// No path: false; otherwise true unless the path names a PDF.
bool is_not_pdf(const std::optional<std::filesystem::path>& path);

// Stores `bytes` under a path the user chose, never replacing a file: the
// folder must exist (it is resolved to its canonical form), the bytes go to
// a hidden file beside the target that is then moved there only if nothing
// has that name. The final path, or the message; nothing stays behind.
std::expected<std::string, std::string> write_export_file_no_replace(
    const std::filesystem::path& target, std::span<const std::uint8_t> bytes);
inline constexpr std::string_view kChooseOutputFileName = "Choose an output file name.";
// The refusal of an output path that something already holds (a file, a
// folder or a link): "{path} already exists. Choose a new file.", the path
// as the caller shows it.
std::string output_exists_text(std::string_view path);
// A failed move of a finished file onto a target the user named, as the user
// reads it: a target that something already holds asks for a new file (the
// caller refuses it as a bad argument); anything else is the system's text.
struct PlacementError {
    std::string message;
    bool target_taken = false;
    friend bool operator==(const PlacementError&, const PlacementError&) = default;
};
PlacementError media_error_text(const IoError& error, const std::filesystem::path& target);

// The name the next reservation would build, without taking a number; the
// error is its display text.
std::expected<std::string, std::string> render_name_template(
    const std::filesystem::path& data_folder, const LocalDateTime& local_time,
    const FileNameRequest& request);
// The same in the app data folder resolved from the environment.
std::expected<std::string, std::string> render_name_template(const LocalDateTime& local_time,
                                                             const FileNameRequest& request);

}  // namespace quillex::file_names
