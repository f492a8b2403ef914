// What the studio and the review need to know of a media file: a
// recording's video facts and display size read from its MP4 boxes without
// starting FFmpeg, and FFmpeg's probe of any media's duration and frame size.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/encoding/ffmpeg_job.hpp"
#include "app/encoding/mp4_box_reader.hpp"

namespace quillex::encoding {

inline constexpr std::string_view kUnsupportedSource = "studio_unsupported_source";

struct SourceFacts {
    double frame_rate = 30;
    double duration = 0;  // of the picture
    std::uint32_t width = 0, height = 0;
    bool has_audio = false;
    // How long the file plays: its longest track, or the movie header's
    // length when that is longer; never below `duration`. A recording's
    // sound can run past its last picture.
    double played = 0;
};

// The key a file's cached facts are kept under: the path, size and
// last-write time; none for folders, links and paths whose metadata cannot
// be read (what a link points at can change under the same key).
std::optional<std::string> source_cache_key(const std::filesystem::path& path);

// Probes through a 16-entry process-wide cache keyed by the path, size and
// last-write time; failures are never cached.
std::expected<SourceFacts, std::string> probe_source(const std::filesystem::path& path);

// How many probes parsed a file (cache misses), for tests of the cache.
std::uint64_t source_probe_parse_count();

struct DisplaySize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const DisplaySize&, const DisplaySize&) = default;
};
// The display size of an MP4's first track header with a positive size,
// its matrix applied; 0 x 0 when unknown (no such track, a file that cannot
// be opened or read, or damaged boxes).
DisplaySize mp4_display_size(const std::filesystem::path& path);
DisplaySize mp4_display_size(const mp4::BoxFile& file);

// A GIF is its own kind, never an image.
enum class MediaKind { image, gif, video, audio };

inline constexpr std::chrono::milliseconds kProbeLimit = std::chrono::seconds(30);
inline constexpr std::string_view kFfmpegTimedOut = "FFmpeg timed out.";
inline constexpr std::string_view kCannotInspect = "Could not inspect media duration.";
inline constexpr std::string_view kNoDuration = "Could not determine media duration.";

// A failed FFmpeg run's message: "FFmpeg timed out." or the system's text.
std::string ffmpeg_error_text(const FfmpegError& error);

struct MediaProbe {
    double duration = 0;  // seconds, finite and > 0
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const MediaProbe&, const MediaProbe&) = default;
};

// The seconds of FFmpeg's "Duration: HH:MM:SS.ss," line; nothing when it
// does not parse or is not positive.
std::optional<double> parse_ffmpeg_duration(std::string_view line);

// Reads what `ffmpeg -i` printed on standard error. `display` is the size
// the file's own track header gave (0 x 0: unknown), which wins for video.
std::expected<MediaProbe, std::string> parse_probe_output(std::string_view stderr_text,
                                                          MediaKind kind, DisplaySize display);

// A WAV file's length from its own header (no FFmpeg run), or nothing when
// the kind, the extension or the header does not allow it.
std::optional<MediaProbe> probe_wav_header(const std::filesystem::path& path, MediaKind kind);

// The probe: a WAV header or, for video, the studio's own box probe
// answers first; otherwise FFmpeg found by the recording's lookup (or the
// given one, which always runs) gets `kProbeLimit`, and what is no regular
// file has no duration, answered before FFmpeg starts.
std::expected<MediaProbe, std::string> probe_media(const std::filesystem::path& path,
                                                   MediaKind kind);
std::expected<MediaProbe, std::string> probe_media_with(const std::filesystem::path& ffmpeg,
                                                        const std::filesystem::path& path,
                                                        MediaKind kind);

}  // namespace quillex::encoding
