// The system's reason read from FFmpeg's log of a failed write.
#include "app/encoding/ffmpeg_job.hpp"

#include <gtest/gtest.h>

#include "app/encoding/ffmpeg_child.hpp"

namespace quillex::encoding {
namespace {

TEST(FfmpegLog, TheSystemsReasonOfAFailedWrite) {
    const std::pair<const char*, const char*> cases[] = {
        {"[gif @ 0x55] Error writing trailer of file:/o/a.gif: No space left on device\n"
         "Conversion failed!",
         "No space left on device (os error 28)"},
        {"av_interleaved_write_frame(): File too large\n"
         "[out#0/mp4 @ 0x1] Error muxing a packet",
         "File too large (os error 27)"},
        {"[out#0/mp4 @ 0x1] Error opening output /ro/c.mp4: Read-only file system",
         "Read-only file system (os error 30)"},
        // The reason named last is the one that ended the run.
        {"could not open x: Permission denied\nav_interleaved_write_frame(): No space left on "
         "device",
         "No space left on device (os error 28)"},
        {"Invalid data found when processing input", ""},
        {"", ""},
    };
    for (const auto& [log, reason] : cases) EXPECT_EQ(system_reason_in_log(log), reason) << log;
}

// The first frame's grab: the earliest instant the reports allow, with each
// frame as long as the file's frame (40 ms here, a rate the probe chose, not
// the 30 asked). The encoded time is where the last frame starts: 31 frames
// over 1.2 s are 40 ms each and the file runs 1.24 s. The first report comes
// late, after the encoder's start-up.
TEST(FirstFrameInstant, TheEarliestBoundOfTheReportsInTheFilesFrameLength) {
    using namespace std::chrono_literals;
    const platform::MonotonicTime t0{100s};
    FrameReports reports;
    EXPECT_FALSE(first_frame_instant(reports, 1'200'000));
    EXPECT_FALSE(frame_length(reports, 1'200'000));
    EXPECT_EQ(file_micros(reports, 1'200'000), 1'200'000u) << "sound alone: its encoded time";
    reports.first = {
        {t0 + 250ms, 1}, {t0 + 300ms, 6}, {t0 + 450ms, 11}, {t0 + 800ms, 20}, {t0 + 610ms, 15}};
    reports.frames = 31;
    EXPECT_EQ(first_frame_instant(reports, 1'200'000), t0 + 40ms);
    EXPECT_EQ(frame_length(reports, 1'200'000), 40ms);
    EXPECT_EQ(file_micros(reports, 1'200'000), 1'240'000u);
    EXPECT_FALSE(first_frame_instant(reports, 0));
    EXPECT_EQ(file_micros(reports, 0), 0u);
    // One frame: no length of a frame yet.
    reports.frames = 1;
    EXPECT_FALSE(frame_length(reports, 1'200'000));
    reports.frames = 0;
    EXPECT_FALSE(first_frame_instant(reports, 1'200'000));
}

}  // namespace
}  // namespace quillex::encoding
