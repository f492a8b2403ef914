/*
 * Tests the frame checks and the extraction. Extraction is compared pixel by pixel with a frame
 * that FFmpeg writes when called directly, and then tried with a time past the end and with no
 * FFmpeg. The last test swaps FFmpeg for a shell script, which makes the resource limits of the
 * run visible.
 */
#include "app/media_review/media_review_cli_frame.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "app/encoding/ffmpeg_lookup.hpp"
#include "app/media_review/ffmpeg_runner.hpp"
#include "app/media_review/test_video.hpp"
#include "platform/testing/scoped_temp_dir.hpp"
#include "shared/image/image.hpp"
#include "shared/image/limits.hpp"

namespace quillex::media_review {
namespace {

namespace fs = std::filesystem;

TEST(FrameCliChecks, TimeAndQualityComeFirst) {
    struct Case {
        double at;
        std::optional<std::uint8_t> quality;
        std::optional<std::string> message;
    };
    const std::string time = "Timestamp --at must be a finite non-negative number of seconds.";
    const std::string quality = "JPEG quality must be between 1 and 100.";
    // The infinite time is paired with a quality of 0, which is also wrong. Expecting the time
    // message there fixes the order of the two checks.
    const Case cases[] = {
        {0, std::nullopt, std::nullopt},
        {-0.0, 100, std::nullopt},
        {-1, std::nullopt, time},
        {std::numeric_limits<double>::quiet_NaN(), std::nullopt, time},
        {std::numeric_limits<double>::infinity(), 0, time},
        {1, 0, quality},
        {1, 101, quality},
    };
    for (const Case& c : cases) {
        auto refused = cli_frame_check(c.at, c.quality);
        ASSERT_EQ(refused.has_value(), c.message.has_value()) << c.at;
        // Both sides are known to agree by now, so no refusal means that none was expected.
        if (!refused) continue;
        EXPECT_EQ(refused->message, *c.message);
        EXPECT_EQ(refused->code, CliCode::invalid_arguments);
    }
}

TEST(FrameCliExtract, GivesFfmpegsOwnFrameAndFailsPastTheEnd) {
    auto ffmpeg = encoding::find_ffmpeg();
    ASSERT_TRUE(ffmpeg) << "FFmpeg is part of the build's dependencies";
    platform::testing::ScopedTempDir temp;
    const fs::path video = temp.path() / "take.mp4";
    // Runs FFmpeg outside the code under test, to make the reference frame. Both a failed start
    // and a non-zero exit count as false.
    const auto run = [&](std::vector<std::string> arguments) {
        auto ran = run_review_ffmpeg({.program = *ffmpeg,
                                      .arguments = std::move(arguments),
                                      .stdin_mode = platform::StdioMode::null},
                                     std::chrono::seconds(120));
        return ran && ran->status == 0;
    };
    ASSERT_TRUE(testing::make_test_video(*ffmpeg, video, "size=160x120:rate=25:duration=2"));
    const fs::path own = temp.path() / "own.png";
    // The seek time is written with six decimals and stands before -i, like the arguments that
    // cli_frame_extract builds. At 25 frames a second, 1.24 seconds is exactly 31 frame lengths.
    ASSERT_TRUE(run({"-hide_banner", "-nostdin", "-loglevel", "error", "-ss", "1.240000", "-i",
                     video.string(), "-frames:v", "1", own.string()}));
    auto expected = image::read_image_input_file(own);
    ASSERT_TRUE(expected) << expected.error();

    auto frame = cli_frame_extract(*ffmpeg, video, 1.24);
    ASSERT_TRUE(frame) << frame.error();
    EXPECT_EQ(frame->width, 160u);
    EXPECT_EQ(frame->height, 120u);
    // Equal pixels show that the right frame was chosen, which the size alone could not.
    EXPECT_EQ(frame->pixels, expected->pixels);

    // The video lasts 2 seconds, so nothing can be decoded at 30.
    auto late = cli_frame_extract(*ffmpeg, video, 30);
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error(), "Could not extract a video frame at that timestamp.");
    // The empty path is refused before any process is started.
    auto missing = cli_frame_extract({}, video, 1);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "FFmpeg is required to extract video frames.");
}

// The frame of a file the user names is decoded under the bounds of a look
// into a file: the stand-in writes its frame only under them.
TEST(FrameCliExtract, TheFrameIsDecodedUnderItsBounds) {
    platform::testing::ScopedTempDir temp;
    // Two opaque red pixels of four bytes each. Their 2 by 1 size is what the test recognises at
    // the end.
    image::Image red{2, 1, 8, {255, 0, 0, 255, 255, 0, 0, 255}};
    auto png = image::encode_png(image::view_of(red));
    ASSERT_TRUE(png);
    const fs::path made = temp.write("made.png", std::string(png->begin(), png->end()));
    // The content is no video at all, which does not matter because the script never opens it.
    const fs::path video = temp.write("take.mp4", "x");
    // The loop leaves the last argument, the output path, in the variable, and its file: prefix is
    // stripped for cp. The shell counts ulimit -v in KiB, so 4194304 is 4 GiB, and -t is in
    // seconds of processor time. If either limit differs, the chain ends with a non-zero status
    // and the extraction fails.
    const fs::path ffmpeg =
        temp.write("ffmpeg",
                   "#!/bin/sh\nfor last; do :; done\n[ \"$(ulimit -v)\" = 4194304 ] && "
                   "[ \"$(ulimit -t)\" = 60 ] && cp '" +
                       made.string() + "' \"${last#file:}\"\n");
    // The script is started as a program, so it needs the execute permission.
    fs::permissions(ffmpeg, fs::perms::owner_all);
    auto frame = cli_frame_extract(ffmpeg, video, 1);
    ASSERT_TRUE(frame) << frame.error();
    EXPECT_EQ(frame->width, 2u);
    EXPECT_EQ(frame->height, 1u);
}

}  // namespace
}  // namespace quillex::media_review
