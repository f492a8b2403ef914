// Animated GIFs of a reviewed recording: the plan within the size, length and
// frame limits, and the one FFmpeg run that trims, retimes, crops, scales and
// palettises the video into the GIF, with progress and stop.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/encoding/ffmpeg_job.hpp"
#include "app/media_review/edit_request.hpp"
#include "shared/text/reasoned_error.hpp"

namespace quillex::media_review {

inline constexpr std::string_view kGifFfmpeg = "gif_ffmpeg";

struct GifOptions {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t fps = 0;
};

// Read as {width, height, fps} or as the array of these three in this order.
const json::Record<GifOptions>& json_record(json::For<GifOptions>);

struct GifPlan {
    ReviewEdit edit;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t fps = 0;
    std::uint32_t frame_count = 0;
    std::uint32_t duration_centiseconds = 0;
};

std::expected<GifPlan, ReviewError> plan_gif(ReviewEdit edit, const GifOptions& options);

// The last frame's delay in centiseconds: what is left of the planned length
// after the last frame starts, at least 2.
std::uint32_t gif_final_delay(const GifPlan& plan);

// The arguments after the FFmpeg path, for a seek of `seek` seconds.
std::vector<std::string> gif_arguments(const GifPlan& plan, double seek,
                                       const std::filesystem::path& source,
                                       const std::filesystem::path& output);

// The frame number of one "-progress" line ("frame=  12"), if it is one.
using encoding::parse_progress_frame;

// Called with frame numbers from the progress reader and with -1 every 50 ms
// from the calling thread (so from two threads); false asks to stop.
using GifProgress = std::function<bool(std::int32_t)>;

// Writes the GIF at `output` (which the caller made as an empty file and
// deletes on failure). Returns when FFmpeg has ended or been killed and
// reaped. A stop is "gif_failed" too; callers tell it by their own flag. A
// failed write is "gif_failed" with the system's reason from FFmpeg's log.
std::expected<void, text::ReasonedError> render_gif(const std::filesystem::path& source,
                                                    const std::filesystem::path& output,
                                                    const GifPlan& plan,
                                                    const GifProgress& progress);
std::expected<void, text::ReasonedError> render_gif_with(const std::filesystem::path& ffmpeg,
                                                         const std::filesystem::path& source,
                                                         const std::filesystem::path& output,
                                                         const GifPlan& plan,
                                                         const GifProgress& progress);

}  // namespace quillex::media_review
