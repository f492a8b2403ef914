// One prepared FFmpeg run with a fixed 30 s limit. The probe that tells a
// media file's duration and frame size is the encoding layer's.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/encoding/ffmpeg_job.hpp"
#include "app/encoding/source_probe.hpp"
#include "quillex/platform/process.hpp"

namespace quillex::media_review {

inline constexpr std::chrono::milliseconds kFfmpegRunLimit = std::chrono::seconds(30);
using encoding::ffmpeg_error_text;
using encoding::kFfmpegTimedOut;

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

using encoding::MediaProbe;

}  // namespace quillex::media_review
