// How every media export reaches its folder: complete or not at all, through
// a hidden staging folder and a hidden staged file beside the target, and
// never over another file unless the user chose that file and the caller
// allows it.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "quillex/platform/clock.hpp"
#include "quillex/platform/files.hpp"
#include "shared/file_names/output_file.hpp"

namespace quillex::media_review {

inline constexpr std::string_view kStagePrefix = ".quillex-stage-";
using file_names::kStagedFilePrefix;
inline constexpr std::string_view kNeedsParent = "The output needs a parent directory.";
inline constexpr std::string_view kChooseValidName = "Choose a valid file name.";

// The save dialog's answer: the chosen file, or none for automatic placement.
struct ExportTarget {
    std::optional<std::filesystem::path> path;
    std::string default_name;
};
// The template, fallback stem, extension, type word and picture size.
using ExportNaming = file_names::FileNameRequest;

// Where an export stages: the chosen file's folder, else the recording
// folder of the settings, else nothing (the system's temporary folder).
std::optional<std::filesystem::path> export_directory(
    const std::optional<ExportTarget>& target,
    const std::expected<std::filesystem::path, std::string>& output_directory);

// A staging folder that is removed with its contents when this ends.
class StageDirectory {
  public:
    explicit StageDirectory(std::filesystem::path path) : path_(std::move(path)) {}
    StageDirectory(StageDirectory&& other) noexcept : path_(std::move(other.path_)) {
        other.path_.clear();
    }
    StageDirectory& operator=(StageDirectory&&) = delete;
    ~StageDirectory();
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// Removes from `directory` the staging folders (not links) that exports left
// there after a crash: those idle for 7 days with every entry that old.
void sweep_stale_stages(const std::filesystem::path& directory, platform::SystemTime now);

// Sweeps `directory` (sweep_stale_stages) and makes a new staging folder
// there; without a directory, or when that fails, a ".tmpXXXXXX" folder in
// the system's temporary folder.
platform::IoResult<StageDirectory> create_stage_directory(
    const std::optional<std::filesystem::path>& directory, platform::SystemTime now);

struct StagedCopy {
    std::filesystem::path path;
    bool moved = false;
};
// A new hidden ".quillex-export-XXXXXX" file in `directory` holding the
// finished file's content, moved there when allowed (and possible), else
// copied; flushed to disk.
platform::IoResult<StagedCopy> stage_temp_path(const std::filesystem::path& directory,
                                               const std::filesystem::path& finished,
                                               bool may_move);

using file_names::media_error_text;
using file_names::PlacementError;

// A finished output written to a temporary file beside its target.
struct TempOutput {
    std::filesystem::path path;
    int fd = -1;        // closed before the move; -1 when already closed
    bool keep = false;  // leave the file in place when the move fails
};
// Moves the temporary file onto `target` without replacing an existing file.
// Success gives the target; a failure gives the system's text and deletes the
// temporary file unless it is kept. A failed move is never reported as done.
std::expected<std::filesystem::path, std::string> persist_temp_output_no_replace(
    TempOutput temp, const std::filesystem::path& target);

// Places the finished file at exactly `destination`, never replacing a file.
// On failure a moved file goes back where it came from.
platform::IoResult<void> stage_export_file(const std::filesystem::path& finished,
                                           const std::filesystem::path& destination, bool may_move);

// An existing non-folder (links followed) with this extension in any case;
// "jpg" also takes "jpeg".
bool is_existing_file_with_extension(const std::filesystem::path& path, std::string_view extension);

// The final placement. `output_directory` is the recording folder of the
// settings (its error text is passed on); `data_folder` holds the counter.
std::expected<std::filesystem::path, std::string> review_export_target(
    const std::expected<std::filesystem::path, std::string>& data_folder,
    const std::expected<std::filesystem::path, std::string>& output_directory,
    const ExportTarget& target, const platform::LocalTime& start, const ExportNaming& naming,
    bool allow_replace, const std::filesystem::path& finished, bool may_move);

}  // namespace quillex::media_review
