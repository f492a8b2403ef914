// Rebuilding a recording that a crash or a kill cut short: the segments that
// session.json names are joined into its final file, or the newest recording
// file that nothing claims is offered back. Only bare file names inside the
// recordings folder are ever read, joined or deleted; links are refused.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/recording/recording_files.hpp"
#include "quillex/platform/clock.hpp"
#include "shared/i18n/i18n.hpp"

namespace quillex::timeline {

template <class T>
using Result = std::expected<T, std::string>;

using recording::kNoSegments;
inline constexpr i18n::TextId kTargetExists = 259;

struct SegmentFile {
    std::filesystem::path path;
    bool fragmented = false;
};

// What the once-per-run check hands to the recording state.
struct Recovered {
    std::optional<std::filesystem::path> pending;
    bool fragmented = false;
    bool leftover = false;  // the source files stay when it is saved
    // `pending` is the recording's own file, not made yet: its parts wait
    // for an FFmpeg to join them, and none is offered alone.
    bool awaiting_join = false;
    std::optional<std::string> message;
    friend bool operator==(const Recovered&, const Recovered&) = default;
};

struct RecoveryServices {
    std::optional<std::filesystem::path> ffmpeg;
    const platform::Clock* clock = &platform::system_clock();
    // True when a history entry's timeline carries this session text.
    std::function<bool(const std::string& session)> saved_in_history;
    // "Remux skipped, ..." lines; standard error when absent.
    std::function<void(const std::string&)> diagnostic;
};

// A name that is its own last path component, valid UTF-8, not "." or "..".
bool is_bare_file_name(std::string_view name);

// A usable recording (an MP4 or WAV with content) that is no link.
bool is_usable_recording(const std::filesystem::path& path);

// Makes one usable file of `segments` for `target`: the target (joined, or
// the one segment remuxed), or a segment unchanged.
Result<SegmentFile> recover_recording_segments(const std::vector<SegmentFile>& segments,
                                               const std::filesystem::path& target,
                                               const RecoveryServices& services);

// True when `path` names the target or one of the segments.
bool is_planned_recording_path(const std::filesystem::path& path,
                               const std::filesystem::path& target,
                               const std::vector<SegmentFile>& segments);

// The newest recording file of the folder that no manifest, join or
// dismissal claims.
struct LeftoverKey {
    std::int64_t created = 0;  // nanoseconds since the epoch
    std::filesystem::path path;
};
std::optional<LeftoverKey> leftover_recording_candidate(
    const std::filesystem::path& folder, const std::string& name,
    const std::optional<recording::SessionManifest>& manifest,
    const std::vector<std::string>& dismissed);
std::optional<std::filesystem::path> newest_leftover_recording(const std::filesystem::path& folder);

// The once-per-run check of the recordings folder: session.json's segments
// rebuilt, else pending.json's file, else the newest leftover. Clears the
// records of a session that the history already holds.
Recovered check_interrupted_recording(const std::filesystem::path& folder,
                                      const RecoveryServices& services);

// "{stem}.{stamp}.joining.{ext}" beside `target`.
std::filesystem::path joining_path(const std::filesystem::path& target, std::string_view extension,
                                   const platform::LocalTime& now);

}  // namespace quillex::timeline
