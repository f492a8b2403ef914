// The files a recording keeps in the recordings folder while it runs and
// until it is saved or discarded: session.json (segments, final name,
// timeline), pending.json, dismissed.json, the segment files with their
// logs and audio sidecars, and the check that a file holds recorded media.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/encoding/media_file.hpp"
#include "app/settings/history_timeline.hpp"
#include "shared/i18n/i18n.hpp"

namespace quillex::recording {

template <class T>
using Result = std::expected<T, std::string>;

inline constexpr std::string_view kNotAvailable = "not available in this build";
inline constexpr std::string_view kPoisonedLock = "poisoned lock: another task failed inside";
inline constexpr i18n::TextId kInvalidRecordingName = 253;
inline constexpr i18n::TextId kNotInRecordingsFolder = 254;
inline constexpr i18n::TextId kFfmpegNotFoundText = 252;
// A join or recovery given no segments.
inline constexpr i18n::TextId kNoSegments = 248;

// Serialises every change to session.json and every link of a still to a
// timeline.
std::mutex& session_manifest_lock();

struct SessionManifest {
    std::uint8_t version = 1;
    std::vector<std::string> segments;
    std::string final_name;
    std::optional<recording_timeline::Timeline> timeline;
    friend bool operator==(const SessionManifest&, const SessionManifest&) = default;
};
// The whole file's text: a missing `version` is 1, a missing or null
// `timeline` none, unknown keys are skipped; a key given twice fails.
Result<SessionManifest> deserialize_session_manifest(std::string_view text);
// Compact: version, segments, final_name, then timeline when there is one.
Result<std::string> serialize_session_manifest(const SessionManifest& manifest);
// A file of the recordings folder by its bare name: links and anything but
// a regular file are refused, so nothing outside the folder is read.
Result<std::string> read_recordings_file(const std::filesystem::path& folder, std::string_view name,
                                         std::uint64_t max_bytes);
// session.json of `folder`; nothing when it is missing or unreadable.
std::optional<SessionManifest> read_session_manifest(const std::filesystem::path& folder);
Result<void> write_session_manifest(const std::filesystem::path& folder,
                                    const SessionManifest& manifest);

// "<data folder>/recordings".
std::filesystem::path recordings_folder_in(const std::filesystem::path& data_folder);

Result<std::string> validate_recording_file_name(const std::filesystem::path& path);
// The name of a recording's segment `index` ("x.mp4", 1 -> "x-segment-1.mp4").
std::string segment_file_name(const std::filesystem::path& final_path, std::size_t index);
// The final file's name of a first segment ("x-segment-0.mp4" -> "x.mp4");
// other names unchanged.
Result<std::string> default_recording_name(const std::filesystem::path& path);
using encoding::file_extension;
using encoding::is_recording_media_file;

std::vector<std::filesystem::path> collect_segments(const std::filesystem::path& folder,
                                                    const std::vector<std::string>& names);
// The segments session.json lists for `pending_path`, when it is the
// manifest's final file or its only segment.
std::optional<std::vector<std::filesystem::path>> session_segments_for(
    const std::filesystem::path& folder, const std::filesystem::path& pending_path);

// Writes session.json for a recording that is planned with these files,
// keeping the timeline of the same final name. Takes the manifest lock.
Result<void> record_session_manifest(const std::filesystem::path& folder,
                                     const std::filesystem::path& final_path,
                                     const std::vector<std::filesystem::path>& segment_files);

void remove_audio_sidecars(const std::filesystem::path& path);
// Removes a discarded recording (callers hold the manifest lock).
Result<void> discard_recording_files(const std::filesystem::path& folder,
                                     const std::optional<std::filesystem::path>& path);
// The same; on success also the timeline of the session it removed (none
// when session.json was not that recording's), whose stills then go too.
Result<std::optional<recording_timeline::Timeline>> discard_recording_session(
    const std::filesystem::path& folder, const std::optional<std::filesystem::path>& path);
// Where the private stills of recordings lie, in the data folder.
std::filesystem::path recording_stills_folder_in(const std::filesystem::path& data_folder);
// Deletes a point's private still from `stills`; a saved still is the
// user's own file and stays. Errors are ignored.
void delete_private_still(const std::filesystem::path& stills,
                          const recording_timeline::Point& point);
// After a save: sidecars, input tracks, dismissed names, both manifests.
void retire_recording_files(const std::filesystem::path& folder,
                            const std::filesystem::path& pending_path);
std::vector<std::string> read_dismissed_recoveries(const std::filesystem::path& folder);
void dismiss_recovery_file(const std::filesystem::path& folder, const std::filesystem::path& path);

// pending.json: the name as one JSON string.
Result<void> write_pending_file(const std::filesystem::path& folder, std::string_view name);

// FFmpeg's concat list of `segments`, one "file '...'" line each; where
// `ends[i]` is given, segment i ends there (seconds) in every stream and the
// next one starts there.
Result<std::string> concat_list_text(const std::vector<std::filesystem::path>& segments,
                                     const std::vector<std::optional<double>>& ends = {});
// Joins `segments` into `final_path` without re-encoding; the concat list
// sits beside it until the save removes it. Fails with "Kurtarılabilir
// kayıt bölümü yok." when there is nothing to join. `head_trims[i]` is cut
// from the start of segment i (an MP4 edit list, or whole WAV frames). A
// head on a frame's start, to the microsecond, cuts whole frames with none;
// the concat reader loses an edit list, so a head inside a frame shifts
// every later segment by the part of the frame it kept.
Result<void> join_recording_segments(const std::optional<std::filesystem::path>& ffmpeg,
                                     const std::vector<std::filesystem::path>& segments,
                                     const std::filesystem::path& final_path,
                                     const std::vector<std::chrono::microseconds>& head_trims = {});

// `path` with its extension replaced ("x.mp4" -> "x.log").
std::filesystem::path with_extension(const std::filesystem::path& path, std::string_view extension);

}  // namespace quillex::recording
