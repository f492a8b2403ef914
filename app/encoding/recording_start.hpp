// What the recording start calls to get one segment running: the capture
// plan for its options, and the attempts tried in order until FFmpeg
// delivers its first data.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/encoding/audio_pipes.hpp"
#include "app/encoding/capture_plan.hpp"
#include "app/encoding/ffmpeg_probe.hpp"
#include "shared/i18n/i18n.hpp"

namespace quillex::encoding {

// The refusal of an HEVC recording where FFmpeg has no HEVC encoder.
inline constexpr i18n::TextId kHevcUnavailableText = 111;

// The attempts for `options` over `geometry`: a single one for an audio
// recording; for HEVC without an encoder, kHevcUnavailableText. X11 has no
// per-output duplication, so the screen grab is the only video source.
Result<std::vector<CaptureAttempt>> plan_recording_attempts(const RecordingOptions& options,
                                                            const CaptureGeometry& geometry,
                                                            const FfmpegCapabilities& capabilities,
                                                            std::string_view language);

// Builds the command line of `attempt` for `base` (its options must be
// set) without starting anything: its error, when there is one.
Result<void> check_recording_args(const RecordingLaunchRequest& base,
                                  const CaptureAttempt& attempt);

struct StartedSegment {
    std::unique_ptr<FfmpegChild> child;
    CaptureAttempt attempt;
};

// Runs the attempts of `plan` in order with `base` (its options must be
// set): validates the command line, launches with audio, calls `attach`
// (the pointer recorder), waits for the first data. A retryable failure
// writes "Recording fallback (...)" to standard error, deletes what the
// attempt left and goes on with the next one. The last failure is its
// message alone; a media file it left stays where it is.
std::expected<StartedSegment, std::string> start_recording_segment(
    RecordingLaunchRequest base, const std::vector<CaptureAttempt>& plan,
    const std::filesystem::path& output_path, const std::filesystem::path& log_path,
    const std::function<void(FfmpegChild&)>& attach = {});

}  // namespace quillex::encoding
