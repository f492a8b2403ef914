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
// a recording's first two seconds, its frame 20 white.
fs::path segment_with_a_white_frame(const fs::path& path) {
    run_tool("ffmpeg", {"-hide_banner",
                        "-nostdin",
                        "-v",
                        "error",
                        "-y",
                        "-f",
                        "lavfi",
                        "-i",
                        "color=c=black:s=64x48:r=30,drawbox=c=white:t=fill:enable='eq(n," +
                            std::to_string(kWhiteFrame) + ")'",
                        "-frames:v",
                        std::to_string(kFrames),
                        "-c:v",
                        "libx264",
                        "-preset",
                        "ultrafast",
                        "-force_key_frames",
                        "expr:lt(n,60)",
                        "-movflags",
                        "+frag_keyframe+empty_moov",
                        "-f",
                        "mp4",
                        path.string()});
    return path;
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

}  // namespace
}  // namespace quillex::recording
