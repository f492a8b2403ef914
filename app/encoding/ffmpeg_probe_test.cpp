/*
 * Checks two text parsers on literal FFmpeg output, with no process started: one picks the error
 * lines out of a log, the other looks for the x11grab input in a device list.
 */
#include "app/encoding/ffmpeg_probe.hpp"

#include <gtest/gtest.h>

namespace quillex::encoding {
namespace {

TEST(FfmpegErrorLines, KeepsErrorPhrasesDropsNoise) {
    // Mixes both line endings and leaves the last line unterminated. The info line and the
    // full-buffer line contain "error" and must still be dropped; "FAILED" must match in spite of
    // its case, and kept lines come back in lower case.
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

// Window capture needs FFmpeg's x11grab input, read from its device list.
TEST(FfmpegDeviceListing, WindowCaptureNeedsTheX11grabInput) {
    const std::string header = "Devices:\n D. = Demuxing supported\n .E = Muxing supported\n --\n";
    // The cases vary the flag column, the name column and the description separately, so a plain
    // search for "x11grab" would fail several of them.
    const struct {
        std::string listing;
        bool x11grab;
    } cases[] = {
        {header + " DE alsa            ALSA audio output\n D  x11grab         X11 screen capture\n",
         true},
        {header + " D  x11grab         X11 screen capture, using XCB\r\n", true},
        {header + " D  kmsgrab,x11grab  two names for one input\n", true},
        {header + " DE alsa            ALSA audio output\n D  kmsgrab  KMS screen capture\n",
         false},
        // Output only (no demuxer), a longer name, or the name in a description.
        {header + "  E x11grab         an output device\n", false},
        {header + " D  x11grabber      another input\n", false},
        {header + " D  lavfi           not x11grab\n", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(lists_x11grab(c.listing), c.x11grab) << c.listing;
}

}  // namespace
}  // namespace quillex::encoding
