// Finding the FFmpeg executable: the QUILLEX_FFMPEG override, then the
// app's own folder and the absolute entries of PATH, with a short cache so
// that frequent callers rarely touch the file system. Only absolute paths
// are ever returned, so a program planted in the working folder never runs.
#pragma once

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>

#include "quillex/platform/clock.hpp"
#include "quillex/platform/environment.hpp"

namespace quillex::encoding {

class FfmpegLookup {
  public:
    // `app_folder`: the folder of the running executable (empty: unknown).
    FfmpegLookup(platform::EnvironmentLookup environment, const platform::Clock& clock,
                 std::filesystem::path app_folder);

    std::optional<std::filesystem::path> find();
    bool available() { return find().has_value(); }

    static constexpr std::chrono::seconds kMissKept{5};
    static constexpr std::chrono::seconds kHitKept{30};

  private:
    std::optional<std::filesystem::path> search() const;

    platform::EnvironmentLookup environment_;
    const platform::Clock& clock_;
    std::filesystem::path app_folder_;
    std::mutex mutex_;
    bool cached_ = false;
    std::optional<std::filesystem::path> path_;
    platform::MonotonicTime stored_at_{};
};

// True when `path` names a regular file (links followed).
bool names_regular_file(const std::filesystem::path& path);

// The process-wide lookup over this process's environment and clock.
FfmpegLookup& ffmpeg_lookup();
std::optional<std::filesystem::path> find_ffmpeg();
bool ffmpeg_available();

}  // namespace quillex::encoding
