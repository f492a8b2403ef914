#include "app/media_review/clip_filters.hpp"

#include <gtest/gtest.h>

#include "app/encoding/ffmpeg_lookup.hpp"
#include "app/media_review/ffmpeg_runner.hpp"
#include "platform/testing/scoped_temp_dir.hpp"

namespace quillex::media_review {
namespace {

TEST(ClipFiltersTest, NumberForms) {
    EXPECT_EQ(six_decimals(2), "2.000000");
    EXPECT_EQ(six_decimals(0.0045), "0.004500");
    EXPECT_EQ(plain_decimal(1), "1");
    EXPECT_EQ(plain_decimal(1.5), "1.5");
    EXPECT_EQ(plain_decimal(0.25), "0.25");
    EXPECT_EQ(plain_decimal(2.9), "2.9");
    EXPECT_EQ(plain_decimal(0.0000001), "0.0000001");
}

TEST(ClipFiltersTest, VideoChainOfTheWorkedExample) {
    ReviewEdit edit;
    edit.ranges = {{2, 5}, {8, 10}};
    edit.rate = 1.5;
    edit.volume = 0.8;
    EXPECT_EQ(review_video_chain(edit, 0),
              "[0:v:0]fps=fps='min(120,max(20,source_fps))':start_time=0:round=up,settb=AVTB,"
              "trim=end=10.000000,select='gte(t,2.000000)*lt(t,5.000000)+gte(t,8.000000)*lt(t,"
              "10.000000)',setpts='if(eq(N,0),0,(PTS-(2.000000+gte(T,8.000000)*3.000000)/TB)/"
              "1.5)'");
    edit.crop = Crop{2, 4, 100, 50};
    EXPECT_TRUE(review_video_chain(edit, 1.5).ends_with(
        ",crop=w='if(lte(102,iw)*lte(54,ih),100,0)':h=50:x=2:y=4:exact=1"));
    EXPECT_NE(review_video_chain(edit, 1.5).find("gte(t,0.500000)*lt(t,3.500000)"),
              std::string::npos);
}

TEST(ClipFiltersTest, KeyFrameLookup) {
    // 30 frames a second at timescale 15360 (512 ticks a frame).
    const std::vector<TimeToSample> stts = {{600, 512}};
    struct Case {
        std::optional<std::vector<std::uint32_t>> sync;
        double target;
        std::optional<double> key;
    };
    const Case cases[] = {
        {std::vector<std::uint32_t>{1, 31, 61}, 1.5, 1.0},
        {std::vector<std::uint32_t>{1, 31, 61}, 0.99, 0.0},
        {std::vector<std::uint32_t>{0, 31}, 0.5, std::nullopt},
        {std::vector<std::uint32_t>{}, 3, std::nullopt},
        {std::vector<std::uint32_t>{1, 9999}, 100, 0.0},
        {std::nullopt, 0.5, 15.0 * 512 / 15360},
        {std::nullopt, 1000, 599.0 * 512 / 15360},
    };
    for (const Case& c : cases) {
        auto key = keyframe_at_or_before(15360, stts, c.sync, c.target);
        ASSERT_EQ(key.has_value(), c.key.has_value()) << c.target;
        if (key) {
            EXPECT_NEAR(*key, *c.key, 1e-9) << c.target;
        }
    }
    EXPECT_FALSE(keyframe_at_or_before(0, stts, std::nullopt, 1));
    EXPECT_FALSE(keyframe_at_or_before(15360, {}, std::nullopt, 1));
}

TEST(ClipFiltersTest, SeekOffsetReadsTheRecordingsKeyFrames) {
    auto ffmpeg = encoding::find_ffmpeg();
    ASSERT_TRUE(ffmpeg);
    platform::testing::ScopedTempDir temp;
    const auto video = temp.path() / "keys.mp4";
    // A key frame every second exactly.
    auto made = run_review_ffmpeg({.program = *ffmpeg,
                                   .arguments = {"-hide_banner",
                                                 "-nostdin",
                                                 "-loglevel",
                                                 "error",
                                                 "-f",
                                                 "lavfi",
                                                 "-i",
                                                 "testsrc2=size=160x120:rate=10:duration=5",
                                                 "-pix_fmt",
                                                 "yuv420p",
                                                 "-c:v",
                                                 "libx264",
                                                 "-preset",
                                                 "ultrafast",
                                                 "-bf",
                                                 "0",
                                                 "-g",
                                                 "10",
                                                 "-keyint_min",
                                                 "10",
                                                 "-sc_threshold",
                                                 "0",
                                                 video.string()},
                                   .stdin_mode = platform::StdioMode::null},
                                  std::chrono::seconds(60));
    ASSERT_TRUE(made && made->status == 0);
    EXPECT_EQ(review_seek_offset(video, {{0.4, 1}}, false), 0);
    EXPECT_NEAR(review_seek_offset(video, {{2.7, 3}}, false), 2.0, 1e-6);
    EXPECT_NEAR(review_seek_offset(video, {{2.7, 3}}, true), 2.2, 1e-9);
    EXPECT_EQ(review_seek_offset(temp.path() / "missing.mp4", {{2.7, 3}}, false), 0);
}

}  // namespace
}  // namespace quillex::media_review
