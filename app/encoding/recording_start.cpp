/*
 * Turns the options of a recording into an ordered list of capture attempts and works through it
 * until one FFmpeg process delivers data. The planning step makes the list; the start loop has
 * each command line tested before it launches the child and waits for its first data. What one
 * attempt hands to the next is the list of screen sources that failed, and its files are deleted
 * before a retry. The caller gets the running child with the attempt that won, or a single
 * message.
 */
#include "app/encoding/recording_start.hpp"

#include <fmt/format.h>

#include "app/encoding/command_line.hpp"
#include "app/encoding/media_file.hpp"
#include "app/encoding/start_checks.hpp"
#include "quillex/platform/diagnostics.hpp"
#include "shared/i18n/i18n.hpp"

namespace quillex::encoding {
namespace {

constexpr i18n::TextId kStartFailedText = 222;

// A missing file is no error to remove(), and other failures stay unread in ec, so a file that
// cannot be deleted does not end the start. The sidecar paths derive from the output path.
void remove_attempt_files(const std::filesystem::path& output, const std::filesystem::path& log) {
    std::error_code ec;
    for (const auto& path :
         {output, log, audio_sidecar_path(output, "sources.json"),
          audio_sidecar_path(output, "mic.wav"), audio_sidecar_path(output, "system.wav")})
        std::filesystem::remove(path, ec);
}

}  // namespace

Result<std::vector<CaptureAttempt>> plan_recording_attempts(const RecordingOptions& o,
                                                            const CaptureGeometry& geometry,
                                                            const FfmpegCapabilities& caps,
                                                            std::string_view language) {
    // The encoder named here is a filler: check_recording_args() passes one on only for the
    // "video" mode.
    if (o.mode != "video")
        return std::vector<CaptureAttempt>{{GdiGrab{}, {VideoEncoder::libx264}, false}};
    const bool window = o.area_kind == AreaKind::window;
    const VideoCaptureSource source =
        window ? VideoCaptureSource{GdiGrab{}} : choose_video_source(caps, OutputInfo{}, geometry);
    const auto [w, h] = fit_resolution_preset(o.video_settings, geometry.width, geometry.height);
    const auto encoder = encoder_for_size(caps, o.video_settings.codec, w, h);
    if (!encoder)
        return std::unexpected(std::string(i18n::native_text(language, kHevcUnavailableText)));
    // For HEVC the fallback is empty when FFmpeg has no software encoder for it; otherwise it is
    // libx264.
    const std::optional<EncoderChoice> fallback =
        o.video_settings.codec == VideoCodec::hevc
            ? caps.hevc_software_encoder
            : std::optional<EncoderChoice>(EncoderChoice{VideoEncoder::libx264});
    // An area qualifies only when it is neither scaled nor odd-sized: 1920x1080 recorded at
    // 1920x1080 does, the same area scaled to 1280x720 does not, and 1366x767 fails on its odd
    // height. A window skips this test.
    const bool gpu_possible = window || (w == geometry.width && h == geometry.height &&
                                         geometry.width % 2 == 0 && geometry.height % 2 == 0);
    return plan_capture_attempts(window, source, *encoder, fallback, gpu_possible);
}

Result<void> check_recording_args(const RecordingLaunchRequest& base,
                                  const CaptureAttempt& attempt) {
    const RecordingOptions& options = *base.options;
    const AudioSources audio = effective_audio_sources(options);
    RecordingArgsRequest check;
    check.options = &options;
    check.geometry = base.geometry;
    check.source = attempt.source;
    if (options.mode == "video") check.encoder = attempt.encoder;
    check.gpu_frames = attempt.gpu_frames;
    check.pipes = plan_audio_pipes(base.pipe_folder, audio);
    check.screen = base.screen;
    if (auto args = build_recording_ffmpeg_args(check); !args) return std::unexpected(args.error());
    return {};
}

std::expected<StartedSegment, std::string> start_recording_segment(
    RecordingLaunchRequest base, const std::vector<CaptureAttempt>& plan,
    const std::filesystem::path& output_path, const std::filesystem::path& log_path,
    const std::function<void(FfmpegChild&)>& attach) {
    // Outputs whose capture backend failed, compared by value, so a later attempt on the same
    // output is skipped whatever its encoder.
    std::vector<DdaGrab> failed_sources;
    for (std::size_t i = 0; i < plan.size(); ++i) {
        const CaptureAttempt& attempt = plan[i];
        if (const auto* dda = std::get_if<DdaGrab>(&attempt.source);
            dda &&
            std::find(failed_sources.begin(), failed_sources.end(), *dda) != failed_sources.end())
            continue;
        if (auto checked = check_recording_args(base, attempt); !checked)
            return std::unexpected(checked.error());

        // base is this function's own copy, so the caller's request keeps its attempt.
        base.attempt = attempt;
        auto child = recording_launch_with_audio(base, {}, output_path, log_path);
        if (!child) return std::unexpected(child.error());
        // Runs before the first data is awaited, so attach also sees children that then fail, once
        // for each launch.
        if (attach) attach(**child);
        auto first = recording_first_data_check(**child);
        if (first) return StartedSegment{std::move(*child), attempt};
        child->reset();  // releases FFmpeg and the audio part

        const StartFailure& failure = first.error();
        // The same test that makes the segment the pending recording, so the
        // text never names a file that is then removed.
        const bool media_left = is_recording_media_file(output_path);
        if (const auto* dda = std::get_if<DdaGrab>(&attempt.source);
            dda && is_capture_backend_failure(failure))
            failed_sources.push_back(*dda);
        // Later candidates of a failed input are skipped in turn; when only
        // those are left the start fails as a whole, below.
        const bool later = i + 1 < plan.size();
        std::string last_error = start_failure_message(failure);
        // A retry needs a next entry in the plan, no media on disk and a failure that counts as a
        // capture error. Without the media test, the removal below would delete recorded material.
        if (!later || media_left || !ffmpeg_capture_error_kind(failure))
            return std::unexpected(last_error);
        platform::diagnostic(
            "", fmt::format("Recording fallback ({}/{}, hw_frames={}): {}",
                            source_debug_text(attempt.source), encoder_debug_text(attempt.encoder),
                            attempt.gpu_frames, last_error));
        remove_attempt_files(output_path, log_path);
    }
    // Reached when the plan is empty or its last entries were all skipped; an attempt that ran
    // last returns its own message above.
    return std::unexpected(i18n::interface_text(kStartFailedText));
}

}  // namespace quillex::encoding
