// One prepared FFmpeg run with a fixed 30 s limit, and the probe that tells
// a media file's duration and frame size.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/encoding/ffmpeg_job.hpp"
#include "app/media_review/media_lookup.hpp"
#include "quillex/platform/process.hpp"

namespace quillex::media_review {

inline constexpr std::chrono::milliseconds kFfmpegRunLimit = std::chrono::seconds(30);
inline constexpr std::string_view kFfmpegTimedOut = "FFmpeg timed out.";
inline constexpr std::string_view kCannotInspect = "Could not inspect media duration.";
inline constexpr std::string_view kNoDuration = "Could not determine media duration.";

struct FfmpegOutput {
    std::uint32_t status = 0;  // the exit code, not interpreted
    std::string stdout_bytes;
    std::string stderr_bytes;
};

// Runs the command through the FFmpeg layer (its inputs checked first);
// standard input is never written, and an output that is not piped gives
// empty bytes. Piped outputs are drained while it runs. At `limit` the
// child's process group is killed and reaped and the failure is timed_out;
// a child killed by a signal is a failed run too (status 128 + signal).
std::expected<FfmpegOutput, encoding::FfmpegError> run_review_ffmpeg(
    const encoding::FfmpegCommand& command, std::chrono::milliseconds limit = kFfmpegRunLimit);
// A failed run's message: "FFmpeg timed out." or the system's text.
std::string review_ffmpeg_error_text(const encoding::FfmpegError& error);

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

// The probe with the FFmpeg found by the recording's lookup, or a given one.
std::expected<MediaProbe, std::string> probe_media(const std::filesystem::path& path,
                                                   MediaKind kind);
std::expected<MediaProbe, std::string> probe_media_with(const std::filesystem::path& ffmpeg,
                                                        const std::filesystem::path& path,
                                                        MediaKind kind);

}  // namespace quillex::media_review
