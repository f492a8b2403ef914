/*
 * Takes one frame out of a video by having FFmpeg write it as a PNG into a temporary stage folder
 * and reading that file back. The check function is separate and needs no file, so callers can
 * refuse a bad time or quality before they look for the video.
 */
#include "app/media_review/media_review_cli_frame.hpp"

#include <cmath>

#include "app/media_review/clip_filters.hpp"
#include "app/media_review/export_staging.hpp"
#include "app/media_review/ffmpeg_runner.hpp"
#include "shared/image/limits.hpp"

namespace quillex::media_review {

std::optional<CliFailure> cli_frame_check(double at, std::optional<std::uint8_t> quality) {
    if (!std::isfinite(at) || at < 0)
        return CliFailure{"Timestamp --at must be a finite non-negative number of seconds.",
                          CliCode::invalid_arguments};
    // The type already rules out negative values, so this refuses 0 and 101 to 255. No quality at
    // all is accepted.
    if (quality && (*quality < 1 || *quality > 100))
        return CliFailure{"JPEG quality must be between 1 and 100.", CliCode::invalid_arguments};
    return std::nullopt;
}

std::expected<image::Image, std::string> cli_frame_extract(const std::filesystem::path& ffmpeg,
                                                           const std::filesystem::path& video,
                                                           double at) {
    // The folder and the frame in it go when this returns.
    auto folder = create_stage_directory(std::nullopt, platform::SystemTime{});
    if (!folder) return std::unexpected(folder.error().text());
    if (ffmpeg.empty())
        return std::unexpected(std::string("FFmpeg is required to extract video frames."));
    const std::filesystem::path frame = folder->path() / "frame.png";
    // Placing -ss before -i seeks in the input instead of decoding up to the time. The file:
    // prefix keeps FFmpeg from taking a name with a colon in it for a protocol.
    auto ran =
        run_review_ffmpeg({.program = ffmpeg,
                           .arguments = {"-hide_banner", "-nostdin", "-loglevel", "error", "-y",
                                         "-ss", six_decimals(at), "-i", "file:" + video.string(),
                                         "-frames:v", "1", "file:" + frame.string()},
                           .stdin_mode = platform::StdioMode::null,
                           .stdout_mode = platform::StdioMode::null,
                           .stderr_mode = platform::StdioMode::null,
                           .limits = encoding::kMediaLookLimits});
    if (!ran) return std::unexpected(ffmpeg_error_text(ran.error()));
    std::error_code ec;
    // FFmpeg can exit with 0 and write nothing when the time lies past the end, so the file has to
    // be looked for as well.
    if (ran->status != 0 || !std::filesystem::exists(frame, ec))
        return std::unexpected(std::string("Could not extract a video frame at that timestamp."));
    // The pixels are loaded before the folder is removed, so the result does not depend on the
    // file.
    return image::read_image_input_file(frame);
}

}  // namespace quillex::media_review
