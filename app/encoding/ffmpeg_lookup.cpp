/*
 * Resolves the FFmpeg path in stages: the override, read afresh on each call, then the remembered
 * answer, then a search of the app folder and PATH. find() holds mutex_ just around the remembered
 * fields and searches unlocked, so two callers may search at once and the later one to store wins.
 * The free functions at the end share one process-wide lookup.
 */
#include "app/encoding/ffmpeg_lookup.hpp"

#include <sys/stat.h>

#include <string_view>
#include <vector>

#include "quillex/platform/process.hpp"

namespace quillex::encoding {

bool names_regular_file(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

FfmpegLookup::FfmpegLookup(platform::EnvironmentLookup environment, const platform::Clock& clock,
                           std::filesystem::path app_folder)
    : environment_(std::move(environment)), clock_(clock), app_folder_(std::move(app_folder)) {}

std::optional<std::filesystem::path> FfmpegLookup::find() {
    if (auto override_path = environment_("QUILLEX_FFMPEG")) {
        // A relative override is taken against the working folder now, so
        // what runs is the file that was checked.
        std::error_code ec;
        const auto absolute = std::filesystem::absolute(*override_path, ec);
        // An override that fails these checks is passed over and the ordinary lookup goes on.
        if (!ec && !override_path->empty() && names_regular_file(absolute)) return absolute;
    }
    {
        std::lock_guard lock(mutex_);
        if (cached_) {
            const auto now = clock_.monotonic_now();
            const auto age =
                now > stored_at_ ? now - stored_at_ : platform::MonotonicTime::duration{};
            // The comparison is strict: a miss stored at 10 s still answers at 14 s, and at 15 s
            // the search runs again.
            if (!path_ && age < kMissKept) return std::nullopt;
            // The remembered file is checked again on each hit, so one that was deleted leads to a
            // new search at once, not after 30 s.
            if (path_ && age < kHitKept && names_regular_file(*path_)) return path_;
        }
    }
    auto found = search();
    // Read after the search, so time spent searching does not age the answer.
    const auto stored_at = clock_.monotonic_now();
    std::lock_guard lock(mutex_);
    cached_ = true;
    path_ = found;
    stored_at_ = stored_at;
    return found;
}

std::optional<std::filesystem::path> FfmpegLookup::search() const {
    std::vector<std::filesystem::path> candidates;
    // An unknown folder is empty and so not absolute; joined anyway, it would give a bare "ffmpeg"
    // in the working folder.
    if (app_folder_.is_absolute()) {
        candidates.push_back(app_folder_ / "ffmpeg");
        candidates.push_back(app_folder_ / "resources" / "ffmpeg");
    }
    if (auto path = environment_("PATH")) {
        std::string_view rest = *path;
        while (true) {
            const auto colon = rest.find(':');
            const std::string_view entry = rest.substr(0, colon);
            // Empty and relative entries would search the working folder.
            if (!entry.empty() && entry.front() == '/')
                candidates.push_back(std::filesystem::path(entry) / "ffmpeg");
            // The last entry has no colon after it and was handled above. Going on would add 1 to
            // npos, which wraps to 0, and the loop would never end.
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    for (const auto& candidate : candidates)
        if (names_regular_file(candidate)) return candidate;
    return std::nullopt;
}

FfmpegLookup& ffmpeg_lookup() {
    // Never destroyed: threads that outlive main may still look FFmpeg up.
    static FfmpegLookup& lookup = *[] {
        std::filesystem::path folder;
        if (auto exe = platform::current_executable()) folder = exe->parent_path();
        return new FfmpegLookup(platform::process_environment(), platform::system_clock(), folder);
    }();
    return lookup;
}

std::optional<std::filesystem::path> find_ffmpeg() { return ffmpeg_lookup().find(); }

bool ffmpeg_available() { return ffmpeg_lookup().available(); }

}  // namespace quillex::encoding
