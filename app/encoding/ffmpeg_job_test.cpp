// The system's reason read from FFmpeg's log of a failed write.
#include "app/encoding/ffmpeg_job.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace quillex::encoding
