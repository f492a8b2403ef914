#include "app/encoding/ffmpeg_probe.hpp"

#include <gtest/gtest.h>

namespace quillex::encoding {
namespace {

TEST(FfmpegErrorLines, KeepsErrorPhrasesDropsNoise) {
    const std::string log =
        "Stream mapping:\r\n"
        "[x11grab @ 0x1] Capture FAILED\r\n"
        "[info] error in the info line\n"
        "Past duration too large, real-time buffer too full error\n"
        "Output #0, mp4: cannot open\n"
        "[error] something\n"
        "frame=1 fps=0.0";
    EXPECT_EQ(ffmpeg_error_lines(log),
              (std::vector<std::string>{"[x11grab @ 0x1] capture failed",
                                        "output #0, mp4: cannot open", "[error] something"}));
    EXPECT_TRUE(ffmpeg_error_lines("").empty());
}

}  // namespace
}  // namespace quillex::encoding
