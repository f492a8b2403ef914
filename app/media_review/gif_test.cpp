/*
 * Checks the GIF road from its numbers to the finished file: the plan's limits and rounding, the
 * FFmpeg arguments built from a plan, the reading of options and progress lines, and real renders.
 * The first tests are tables or text comparisons that start no process. The render tests make a
 * source video with FFmpeg, run render_gif_with on it, and look at the result with ffprobe or at
 * the processes still running.
 */
#include "app/media_review/gif.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

#include "app/encoding/ffmpeg_lookup.hpp"
#include "app/media_review/clip_filters.hpp"
#include "app/media_review/ffmpeg_runner.hpp"
#include "platform/testing/processes.hpp"
#include "platform/testing/scoped_temp_dir.hpp"
#include "platform/testing/waiting.hpp"

namespace quillex::media_review {
namespace {

namespace fs = std::filesystem;

// One range from the start of the recording; at rate 2, 20 seconds of it become 10 seconds of GIF.
ReviewEdit edit_of(double seconds, double rate = 1) {
    ReviewEdit edit;
    edit.ranges = {{0, seconds}};
    edit.rate = rate;
    return edit;
}

TEST(GifPlanTest, LimitsFrameCountsAndCentiseconds) {
    struct Case {
        double seconds, rate;
        GifOptions options;
        std::string error;  // empty: planned
        // The last frame's delay is what remains of the length: 300 frames at 24 fps start their
        // last one at 299 / 24 s, about 1245.8 centiseconds, which leaves 4 of 1250.
        std::uint32_t frames = 0, centiseconds = 0, final_delay = 0;
    };
    // The pairs sit on both sides of a limit. At 24 fps, 12.5 s gives 300 frames and passes, while
    // 15 s gives 360 and does not; at 10 fps, 15 s passes and 15.01 s does not. At 1280x4096, 6
    // frames pass and 7 are too many. The tiny excess over 3 s must not add a 31st frame. In the
    // last row 0.05 s at rate 2 is 2.5 centiseconds, planned as 3, with one frame.
    const Case cases[] = {
        {3.0, 1, {640, 480, 10}, "", 30, 300, 10},
        {3.0000000000004, 1, {640, 480, 10}, "", 30, 300, 10},
        {12.5, 1, {100, 100, 24}, "", 300, 1250, 4},
        {15.0, 1, {100, 100, 24}, "gif_limit"},
        {15.0, 1, {100, 100, 10}, "", 150, 1500, 10},
        {15.01, 1, {100, 100, 10}, "gif_limit"},
        {20.0, 2, {100, 100, 10}, "", 100, 1000, 10},
        {0.6, 1, {1280, 4096, 10}, "", 6, 60, 10},
        {0.7, 1, {1280, 4096, 10}, "gif_limit"},
        {1, 1, {100, 4097, 10}, "gif_limit"},
        {1, 1, {1281, 100, 10}, "gif_failed"},
        {1, 1, {0, 100, 10}, "gif_failed"},
        {1, 1, {100, 0, 10}, "gif_failed"},
        {1, 1, {100, 100, 30}, "gif_failed"},
        {0.05, 1, {100, 100, 10}, "", 1, 5, 5},
        {0.05, 2, {100, 100, 15}, "", 1, 3, 3},
    };
    for (const Case& c : cases) {
        auto plan = plan_gif(edit_of(c.seconds, c.rate), c.options);
        if (!c.error.empty()) {
            ASSERT_FALSE(plan) << c.seconds;
            EXPECT_EQ(review_error_text(plan.error()), c.error) << c.seconds;
            continue;
        }
        ASSERT_TRUE(plan) << c.seconds << " " << plan.error();
        EXPECT_EQ(plan->frame_count, c.frames) << c.seconds;
        EXPECT_EQ(plan->duration_centiseconds, c.centiseconds) << c.seconds;
        EXPECT_EQ(gif_final_delay(*plan), c.final_delay) << c.seconds;
    }
}

TEST(GifPlanTest, CommandLine) {
    auto plan = plan_gif(edit_of(3), {640, 480, 10});
    ASSERT_TRUE(plan);
    auto args = gif_arguments(*plan, 0, "/in/a.mp4", "/out/b.gif");
    // A seek of 0 adds no seek option at all.
    EXPECT_EQ(std::find(args.begin(), args.end(), "-ss"), args.end());
    const std::string& graph = *(std::find(args.begin(), args.end(), "-filter_complex") + 1);
    // The last frame is repeated for (30 - 1) / 10 = 2.9 s, so even a single decoded frame is
    // stretched to 30, and the trim cuts whatever exceeds that. The inner min(1, ...) in the scale
    // keeps a small video from being enlarged, and max(1, ...) keeps a side from rounding to 0.
    EXPECT_NE(graph.find(",fps=10:start_time=0:round=up:eof_action=pass,tpad=stop_mode=clone:"
                         "stop_duration=2.9,trim=end_frame=30,scale=w='max(1,round(iw*min(1,"
                         "min(640/iw,480/ih))))'"),
              std::string::npos)
        << graph;
    EXPECT_TRUE(graph.ends_with("paletteuse=new=1:dither=bayer:bayer_scale=3[out]"));
    // Gives the argument after the named one, so the name has to be among the arguments.
    auto at = [&](const char* name) { return *(std::find(args.begin(), args.end(), name) + 1); };
    EXPECT_EQ(at("-frames:v"), "30");
    EXPECT_EQ(at("-final_delay"), "10");
    EXPECT_EQ(at("-loop"), "0");
    EXPECT_EQ(at("-progress"), "pipe:1");
    // The output comes last, and its "file:" prefix makes FFmpeg take the rest as a path even if
    // it contains a colon.
    EXPECT_EQ(args.back(), "file:/out/b.gif");

    auto seeking = gif_arguments(*plan, 1.25, "/in/a.mp4", "/out/b.gif");
    auto ss = std::find(seeking.begin(), seeking.end(), "-ss");
    ASSERT_NE(ss, seeking.end());
    // With this option FFmpeg keeps the frames between the seek point it lands on and the
    // requested time instead of dropping them. It has to stand before the input it applies to.
    EXPECT_EQ(*(ss - 1), "-noaccurate_seek");
    EXPECT_EQ(*(ss + 1), "1.250000");

    auto single = plan_gif(edit_of(0.05), {100, 100, 10});
    ASSERT_TRUE(single);
    const auto one = gif_arguments(*single, 0, "/a.mp4", "/b.gif");
    // One frame needs no padding: (1 - 1) / 10 = 0. The comma in the searched text rules out a
    // longer value such as 0.1.
    EXPECT_NE(
        (*(std::find(one.begin(), one.end(), "-filter_complex") + 1)).find("stop_duration=0,"),
        std::string::npos);
}

TEST(GifOptionsTest, ReadAsAnObjectOrAnArrayOfExactlyThree) {
    struct Case {
        const char* text;
        bool ok;
    };
    // Key order is free and unknown keys are passed over, but a missing, repeated or negative
    // value is refused. An array has no names to go by, so its length must be exactly three.
    const Case cases[] = {
        {R"({"width":480,"height":270,"fps":12})", true},
        {R"({"fps":12,"height":270,"width":480,"extra":true})", true},
        {"[480,270,12]", true},
        {"[480,270]", false},
        {"[480,270,12,1]", false},
        {R"({"width":480,"height":270})", false},
        {R"({"width":480,"height":270,"fps":12,"fps":10})", false},
        {R"({"width":-1,"height":270,"fps":12})", false},
    };
    for (const Case& c : cases) {
        auto read = json::from_text<GifOptions>(c.text);
        ASSERT_EQ(read.has_value(), c.ok) << c.text;
        if (!c.ok) continue;
        EXPECT_EQ(read->width, 480u) << c.text;
        EXPECT_EQ(read->height, 270u) << c.text;
        EXPECT_EQ(read->fps, 12u) << c.text;
    }
}

TEST(GifProgressTest, FrameLines) {
    struct Case {
        const char* line;
        std::optional<std::int32_t> frame;
    };
    // Spaces may follow the equals sign or end the line, but not precede the key or split the
    // number, and one sign at most is read. Both ends of the 32-bit range are accepted and larger
    // numbers give nothing. The lowest value is written as a subtraction because 2147483648 does
    // not fit an int before the minus applies.
    const Case cases[] = {
        {"frame=  12", 12},
        {"frame=+7", 7},
        {"frame=-3", -3},
        {"frame=0", 0},
        {"frame=", {}},
        {"frame=12a", {}},
        {"frame=abc", {}},
        {"fps=12", {}},
        {"frame=99999999999", {}},
        {"frame= 5 \r", 5},
        {"frame=  120  \n", 120},
        {"frame=2147483647", 2147483647},
        {"frame=-2147483648", -2147483647 - 1},
        {"frame=   ", {}},
        {"frame=+", {}},
        {"frame=-", {}},
        {"frame=++1", {}},
        {"frame=+-3", {}},
        {"frame=1 2", {}},
        {" frame=5", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_progress_frame(c.line), c.frame) << c.line;
}

class GifRenderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto found = encoding::find_ffmpeg();
        ASSERT_TRUE(found) << "FFmpeg is part of the build's dependencies";
        ffmpeg_ = *found;
        source_ = temp_.path() / "source.mp4";
        // Six seconds at 30 fps with a keyframe at least every 15 frames, so seek points lie no
        // more than half a second apart.
        auto made = run_review_ffmpeg(
            {.program = ffmpeg_,
             .arguments = {"-hide_banner", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                           "testsrc2=size=320x240:rate=30:duration=6", "-pix_fmt", "yuv420p",
                           "-c:v", "libx264", "-preset", "ultrafast", "-g", "15", source_.string()},
             .stdin_mode = platform::StdioMode::null},
            std::chrono::seconds(120));
        // `made` tells that the run itself worked, the status that FFmpeg was content with its
        // work; both are needed.
        ASSERT_TRUE(made && made->status == 0);
    }
    // The number of frames and the size of the GIF, as ffprobe reads them.
    std::string ffprobe(const fs::path& gif) {
        auto run = run_review_ffmpeg(
            {.program = ffmpeg_.parent_path() / "ffprobe",
             .arguments = {"-v", "error", "-count_frames", "-select_streams", "v:0",
                           "-show_entries", "stream=nb_read_frames,width,height", "-of", "csv=p=0",
                           gif.string()},
             .stdin_mode = platform::StdioMode::null,
             .stdout_mode = platform::StdioMode::pipe,
             .stderr_mode = platform::StdioMode::pipe},
            std::chrono::seconds(60));
        // The error text is returned in place of the numbers, so a failed run shows up in the
        // comparison's message.
        if (!run) return ffmpeg_error_text(run.error());
        std::string out = run->stdout_bytes;
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
        // ffprobe writes the fields in its own order, width, height, then frames, whatever order
        // was asked for: "160,120,20".
        return out;
    }
    platform::testing::ScopedTempDir temp_;
    fs::path ffmpeg_;
    fs::path source_;
};

TEST_F(GifRenderTest, RendersThePlannedFramesWithinTheBox) {
    ReviewEdit edit;
    // Two separate seconds joined make 2 s, at 10 fps the 20 frames expected below.
    edit.ranges = {{1.0, 2.0}, {3.0, 4.0}};
    auto plan = plan_gif(edit, {160, 200, 10});
    ASSERT_TRUE(plan);
    ASSERT_EQ(plan->frame_count, 20u);
    const fs::path gif = temp_.path() / "out.gif";
    // render_gif_with expects its caller to have made the output as an empty file.
    std::ofstream(gif).close();
    // Atomic because the callback is called from two threads. The -1 calls never exceed the
    // starting 0, so just real frame numbers are stored.
    std::atomic<std::int32_t> highest{0};
    auto rendered = render_gif_with(ffmpeg_, source_, gif, *plan, [&](std::int32_t frame) {
        if (frame > highest) highest = frame;
        return true;
    });
    ASSERT_TRUE(rendered) << rendered.error().message();
    // 320x240 fits a 160x200 box at half size.
    EXPECT_EQ(ffprobe(gif), "160,120,20");
    EXPECT_GT(highest.load(), 0);
}

TEST_F(GifRenderTest, AStopEndsFfmpegAndFails) {
    auto plan = plan_gif(edit_of(5), {640, 400, 24});
    ASSERT_TRUE(plan);
    const fs::path gif = temp_.path() / "stopped.gif";
    std::ofstream(gif).close();
    const auto started = std::chrono::steady_clock::now();
    // The first question comes while FFmpeg has just started.
    auto rendered = render_gif_with(ffmpeg_, source_, gif, *plan,
                                    [&](std::int32_t frame) { return frame != -1; });
    ASSERT_FALSE(rendered);
    // A stop looks like any other failed render here; telling it apart is left to the caller, as
    // run_gif_export does by the export's state.
    EXPECT_EQ(rendered.error().error, kGifFailed);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    // No FFmpeg that writes this file is left running.
    auto running = [&] {
        // The output path on the command line singles out this render among the test's children,
        // as the temporary folder is its own.
        for (pid_t pid : platform::testing::running_children(::getpid()))
            if (platform::testing::proc_file(pid, "cmdline").find(gif.string()) !=
                std::string::npos)
                return true;
        return false;
    };
    EXPECT_TRUE(
        platform::testing::wait_until([&] { return !running(); }, std::chrono::seconds(10)));
}

TEST(GifRenderNoFfmpegTest, AMissingProgramFails) {
    auto plan = plan_gif(edit_of(1), {100, 100, 10});
    ASSERT_TRUE(plan);
    // A path that leads nowhere is a plain failure at this level; the code for a missing FFmpeg
    // comes from render_committed_gif, and only for an empty path.
    EXPECT_EQ(render_gif_with("/nonexistent/ffmpeg", "/a.mp4", "/tmp/none.gif", *plan,
                              [](std::int32_t) { return true; })
                  .error()
                  .error,
              kGifFailed);
}

}  // namespace
}  // namespace quillex::media_review
