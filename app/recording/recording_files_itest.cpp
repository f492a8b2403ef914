// Joining segments with the real FFmpeg: a head on a frame's start (as a
// take cut on a frame gives it, to the microsecond) is cut in whole frames,
// and every segment lands in the joined file right after the frames the
// ones before it kept.
#include <gtest/gtest.h>

#include <chrono>

#include "app/encoding/ffmpeg_lookup.hpp"
#include "app/recording/recording_files.hpp"
#include "platform/testing/light_frames.hpp"
#include "platform/testing/scoped_temp_dir.hpp"
#include "platform/testing/tool_output.hpp"

namespace quillex::recording {
namespace {

namespace fs = std::filesystem;
using platform::testing::run_tool;
using std::chrono::microseconds;

constexpr double kFrameMs = 1000.0 / 30;
constexpr int kFrames = 45;
constexpr int kWhiteFrame = 20;

// A fragmented MP4 of 45 dark frames at 30 per second, key frames only like
// a recording's first two seconds, its frame 20 white. With sound, the sound
// runs on 100 ms past the last frame, as a recording's does when it stops.
fs::path segment_with_a_white_frame(const fs::path& path, bool sound = false) {
    std::vector<std::string> args = {
        "-hide_banner",
        "-nostdin",
        "-v",
        "error",
        "-y",
        "-f",
        "lavfi",
        "-t",
        "1.5",
        "-i",
        "color=c=black:s=64x48:r=30,drawbox=c=white:t=fill:enable='eq(n," +
            std::to_string(kWhiteFrame) + ")'"};
    if (sound)
        args.insert(args.end(), {"-f", "lavfi", "-t", "1.6", "-i",
                                 "sine=frequency=440:sample_rate=48000", "-c:a", "aac"});
    args.insert(args.end(),
                {"-c:v", "libx264", "-preset", "ultrafast", "-force_key_frames", "expr:lt(n,60)",
                 "-movflags", "+frag_keyframe+empty_moov", "-f", "mp4", path.string()});
    run_tool("ffmpeg", args);
    return path;
}

double video_seconds(const fs::path& file) {
    const std::string text =
        run_tool("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                             "stream=duration", "-of", "csv=p=0", file.string()});
    return text.empty() ? 0 : std::stod(text);
}

TEST(JoinRecordingSegments, HeadsOnFramesCutWholeFramesAndEachSegmentFollowsTheFramesBefore) {
    const auto ffmpeg = encoding::find_ffmpeg();
    ASSERT_TRUE(ffmpeg) << "FFmpeg is installed by scripts/install-deps";
    struct Case {
        const char* what;
        std::vector<microseconds> heads;
        std::vector<int> frames_cut;
    };
    const Case cases[] = {
        {"heads past frames' starts", {microseconds(133'337), microseconds(233'340)}, {4, 7}},
        {"heads before frames' starts", {microseconds(133'330), microseconds(233'327)}, {4, 7}},
        {"no head, then a head", {microseconds(0), microseconds(100'000)}, {0, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::testing::ScopedTempDir dir;
        const std::vector<fs::path> segments = {
            segment_with_a_white_frame(dir / "take-segment-0.mp4"),
            segment_with_a_white_frame(dir / "take-segment-1.mp4")};
        const fs::path joined = dir / "take.mp4";
        auto done = join_recording_segments(*ffmpeg, segments, joined, c.heads);
        ASSERT_TRUE(done) << done.error();

        const int kept0 = kFrames - c.frames_cut[0];
        const int kept1 = kFrames - c.frames_cut[1];
        const std::vector<double> white = platform::testing::light_turns_in(joined);
        ASSERT_EQ(white.size(), 2u);
        EXPECT_NEAR(white[0], (kWhiteFrame - c.frames_cut[0]) * kFrameMs, 1);
        EXPECT_NEAR(white[1], (kept0 + kWhiteFrame - c.frames_cut[1]) * kFrameMs, 1);
        const std::string length = run_tool(
            "ffprobe", {"-v", "error", "-select_streams", "v:0", "-count_packets", "-show_entries",
                        "stream=nb_read_packets", "-of", "csv=p=0", joined.string()});
        EXPECT_EQ(std::stoi(length.empty() ? "0" : length), kept0 + kept1);
    }
}

// With sound the next segment still follows the picture before it, not
// that picture's sound, which the join ends where the picture ends.
TEST(JoinRecordingSegments, SegmentsWithSoundFollowThePictureBefore) {
    const auto ffmpeg = encoding::find_ffmpeg();
    ASSERT_TRUE(ffmpeg) << "FFmpeg is installed by scripts/install-deps";
    platform::testing::ScopedTempDir dir;
    const std::vector<fs::path> segments = {
        segment_with_a_white_frame(dir / "take-segment-0.mp4", true),
        segment_with_a_white_frame(dir / "take-segment-1.mp4", true)};
    const double picture0 = video_seconds(segments[0]);
    ASSERT_GT(picture0, 1.4);
    const fs::path joined = dir / "take.mp4";
    auto done = join_recording_segments(*ffmpeg, segments, joined, {});
    ASSERT_TRUE(done) << done.error();
    const std::vector<double> white = platform::testing::light_turns_in(joined);
    ASSERT_EQ(white.size(), 2u);
    EXPECT_NEAR(white[1] - white[0], picture0 * 1000, 1);
    const std::string sound =
        run_tool("ffprobe", {"-v", "error", "-select_streams", "a:0", "-show_entries",
                             "stream=duration", "-of", "csv=p=0", joined.string()});
    EXPECT_NEAR(sound.empty() ? 0 : std::stod(sound), picture0 + 1.6, 0.05)
        << "the second segment keeps all of its sound";
}

}  // namespace
}  // namespace quillex::recording
