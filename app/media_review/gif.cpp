/*
 * Turns an edited clip into an animated GIF with one FFmpeg run. plan_gif checks the options and
 * fixes size, frame count and length; gif_arguments turns that plan into a filter graph and
 * options; render_gif_with runs them. During the run one thread reads progress lines while the
 * calling thread waits and asks whether to stop. Both use the same progress callback, which must
 * therefore bear calls from two threads.
 */
#include "app/media_review/gif.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "app/encoding/ffmpeg_job.hpp"
#include "app/encoding/ffmpeg_lookup.hpp"
#include "app/media_review/clip_filters.hpp"

namespace quillex::media_review {
namespace {

// Converting a double outside the target's range is undefined, so the ends are cut first. The
// negated comparison also sends NaN to 0.
std::uint32_t clamp_u32(double value) {
    if (!(value > 0)) return 0;
    if (value >= 4'294'967'295.0) return 4'294'967'295u;
    return static_cast<std::uint32_t>(value);
}

std::unexpected<text::ReasonedError> failed(std::string_view code, std::string reason = {}) {
    return std::unexpected(text::ReasonedError{std::string(code), std::move(reason)});
}

}  // namespace

const json::Record<GifOptions>& json_record(json::For<GifOptions>) {
    static const auto record = json::Record<GifOptions>("GifOptions")
                                   .field("width", &GifOptions::width)
                                   .field("height", &GifOptions::height)
                                   .field("fps", &GifOptions::fps);
    return record;
}

// Options outside the accepted set give gif_failed; a clip or picture that is too large gives
// gif_limit. The edit is taken by value and moved into the plan.
std::expected<GifPlan, ReviewError> plan_gif(ReviewEdit edit, const GifOptions& options) {
    if (options.width < 1 || options.width > 1280 || options.height == 0 ||
        (options.fps != 10 && options.fps != 15 && options.fps != 24))
        return std::unexpected(ReviewError::gif_failed);
    // The length as played: 20 seconds of ranges at rate 2 last 10 seconds, and the limit of 15
    // applies to that.
    double length = 0;
    for (const Range& range : edit.ranges) length += range.end - range.start;
    length /= edit.rate;
    if (length > 15) return std::unexpected(ReviewError::gif_limit);
    // A started frame counts in full: 2.04 s at 15 fps is 30.6, so 31 frames. The tiny subtraction
    // keeps rounding noise just above a whole number from adding one.
    const std::uint32_t frames = clamp_u32(std::ceil(options.fps * length - 0.000000001));
    // The product limits total pixels: at 640 x 360, 138 frames make 31,795,200 and pass, while
    // 139 make 32,025,600 and do not.
    if (options.height > 4096 || frames > 300 ||
        std::uint64_t(options.width) * options.height * frames > 32'000'000)
        return std::unexpected(ReviewError::gif_limit);
    GifPlan plan;
    plan.edit = std::move(edit);
    plan.width = options.width;
    plan.height = options.height;
    plan.fps = options.fps;
    plan.frame_count = frames;
    plan.duration_centiseconds = clamp_u32(std::round(length * 100));
    return plan;
}

std::uint32_t gif_final_delay(const GifPlan& plan) {
    if (plan.fps == 0 || plan.frame_count == 0) return 2;
    // The last frame's start in centiseconds, rounded to nearest. For 31 frames at 15 fps that is
    // 3007 / 15 = 200; with a length of 204 the last frame shows for 4.
    const std::uint64_t last_start =
        (std::uint64_t(plan.frame_count - 1) * 100 + plan.fps / 2) / plan.fps;
    // Signed, so a start at or past the end does not wrap round. 2.001 s at 10 fps gives 200 - 200
    // = 0, which is raised to 2.
    const std::int64_t delay = std::int64_t(plan.duration_centiseconds) - std::int64_t(last_start);
    return static_cast<std::uint32_t>(std::max<std::int64_t>(delay, 2));
}

std::vector<std::string> gif_arguments(const GifPlan& plan, double seek,
                                       const std::filesystem::path& source,
                                       const std::filesystem::path& output) {
    // The 1 prevents enlarging, and the smaller ratio keeps the shape: 1920 x 1080 in a 640 x 640
    // box becomes 640 x 360.
    const std::string scale = fmt::format("min(1,min({}/iw,{}/ih))", plan.width, plan.height);
    // Repeating the last picture this long fills the frame count even if the source yields a
    // single frame; the trim below cuts what is too much.
    const double stop = plan.frame_count == 0 ? 0.0 : double(plan.frame_count - 1) / plan.fps;
    std::string graph = review_video_chain(plan.edit, seek);
    graph += fmt::format(",fps={}", plan.fps);
    graph += ":start_time=0:round=up:eof_action=pass,tpad=stop_mode=clone:stop_duration=" +
             plain_decimal(stop);
    graph += fmt::format(",trim=end_frame={}", plan.frame_count);
    // The inner max keeps a side of a very narrow picture from rounding to 0. The quotes keep the
    // commas from splitting the filter chain.
    graph += ",scale=w='max(1,round(iw*" + scale + "))':h='max(1,round(ih*" + scale;
    graph +=
        "))':flags=lanczos,setsar=1,split[frames][colors];[colors]palettegen=stats_mode=single:"
        "reserve_transparent=0[palette];[frames][palette]paletteuse=new=1:dither=bayer:bayer_"
        "scale=3[out]";
    std::vector<std::string> args = {"-hide_banner", "-nostdin", "-loglevel", "error", "-y"};
    // These must precede -i to act on the input. The filter chain was built with the same seek, so
    // the two have to change together.
    if (seek > 0) {
        args.insert(args.end(), {"-noaccurate_seek", "-ss", six_decimals(seek)});
    }
    // "file:" keeps a name that looks like an option or a protocol a plain path.
    args.insert(args.end(), {"-i",
                             "file:" + source.string(),
                             "-filter_complex",
                             graph,
                             "-map",
                             "[out]",
                             "-an",
                             "-sn",
                             "-dn",
                             "-frames:v",
                             std::to_string(plan.frame_count),
                             "-loop",
                             "0",
                             "-final_delay",
                             std::to_string(gif_final_delay(plan)),
                             "-progress",
                             "pipe:1",
                             "-nostats",
                             "-f",
                             "gif",
                             "file:" + output.string()});
    return args;
}

// A missing FFmpeg gets its own code, apart from a run that failed.
std::expected<void, text::ReasonedError> render_gif(const std::filesystem::path& source,
                                                    const std::filesystem::path& output,
                                                    const GifPlan& plan,
                                                    const GifProgress& progress) {
    auto ffmpeg = encoding::find_ffmpeg();
    if (!ffmpeg) return failed(kGifFfmpeg);
    return render_gif_with(*ffmpeg, source, output, plan, progress);
}

std::expected<void, text::ReasonedError> render_gif_with(const std::filesystem::path& ffmpeg,
                                                         const std::filesystem::path& source,
                                                         const std::filesystem::path& output,
                                                         const GifPlan& plan,
                                                         const GifProgress& progress) {
    const double seek = review_seek_offset(source, plan.edit.ranges, false);
    // Its log's tail tells why a write failed.
    auto child =
        encoding::FfmpegProcess::start({.program = ffmpeg,
                                        .arguments = gif_arguments(plan, seek, source, output),
                                        .inputs = {source},
                                        .stdout_mode = platform::StdioMode::pipe,
                                        .stderr_mode = platform::StdioMode::pipe,
                                        .read_stderr = true});
    if (!child) return failed(kGifFailed, child.error().text());
    // Owned here until the function returns, because the reader thread only borrows the number.
    platform::UniqueFd out = std::move(child->child().stdout_pipe());
    // Lines without a frame number are skipped. The callback's answer is ignored here; stopping is
    // decided in the wait below, which asks with -1 every 50 ms.
    std::thread reader([fd = out.get(), &progress] {
        encoding::read_progress_lines(fd, [&](std::string_view line) {
            if (auto frame = parse_progress_frame(line)) (void)progress(*frame);
        });
    });
    auto exit =
        child->wait({.stop = [&] { return !progress(-1); }, .poll = std::chrono::milliseconds(50)});
    // Stopped or ended: the group is killed and reaped by then, which closes
    // FFmpeg's end of the pipe so the reader ends.
    reader.join();
    // Must come before the tail is read, so that the log's last lines are in it.
    child->finish_stderr();
    // FFmpeg may end with success after a write failed (its trailer on a
    // full disk): a GIF cut short is no success.
    std::string reason = encoding::system_reason_in_log(child->tail()->text());
    if (!exit || !exit->success() || !reason.empty()) return failed(kGifFailed, std::move(reason));
    return {};
}

}  // namespace quillex::media_review
