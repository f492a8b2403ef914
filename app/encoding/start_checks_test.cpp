/*
 * Pins down the pixel arithmetic, the log tail, the retry decision and the step-capture refusal
 * with fixed inputs. The region and failure tests run tables of cases, and the log test works on
 * real files in a temporary folder. No FFmpeg process is started; failures are built by hand.
 */
#include "app/encoding/start_checks.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/testing/scoped_temp_dir.hpp"

namespace quillex::encoding {
namespace {

TEST(RegionToPixels, RoundsOutwardsSnapsAndClips) {
    // The monitor starts at x 1920, so an expected x holds that offset: 10.5 at scale 2 is 21,
    // which gives 1941.
    const image::DesktopRect monitor{1920, 0, 1920, 1080};
    struct Case {
        Region region;
        double scale;
        Result<CaptureGeometry> expected;
    };
    const Case cases[] = {
        {{0, 0, 301, 201}, 1.0, CaptureGeometry{true, 1920, 0, 300, 200}},
        {{9.999999999, 0, 100, 10}, 1.0, CaptureGeometry{true, 1930, 0, 100, 10}},
        {{10, 0, 100.000000001, 10}, 1.0, CaptureGeometry{true, 1930, 0, 100, 10}},
        {{10.5, 0, 100, 10}, 2.0, CaptureGeometry{true, 1941, 0, 200, 20}},
        {{1900, 0, 100, 10}, 1.0, CaptureGeometry{true, 3820, 0, 20, 10}},
        {{0, 0, 0.4, 10}, 1.0, std::unexpected(std::string("The selected area is too small."))},
        {{0, 0, 0.4, 10}, 2.5, std::unexpected(std::string("The selected area is too small."))},
        {{2000, 0, 50, 50}, 1.0, std::unexpected(std::string("The selected area is too small."))},
        {{0, 0, 10, 10}, 0.0, std::unexpected(std::string("The selected area is not valid."))},
        {{0, 0, -10, 10}, 1.0, std::unexpected(std::string("The selected area is not valid."))},
        {{0, NAN, 10, 10}, 1.0, std::unexpected(std::string("The selected area is not valid."))},
    };
    for (const Case& c : cases)
        EXPECT_EQ(region_to_pixels(c.region, monitor, c.scale), c.expected)
            << c.region.x << "," << c.region.width << " @" << c.scale;
    // The region fits this monitor; it is the sum of monitor and region x that leaves the 32-bit
    // range.
    EXPECT_EQ(region_to_pixels({100, 0, 100, 10}, {2147483600, 0, 1920, 1080}, 1.0),
              std::unexpected(std::string("number too large to fit in target type")));
}

TEST(ReadFileTail, LastBytesWithoutACutCharacter) {
    platform::testing::ScopedTempDir dir;
    std::string log = "é";
    // 2 + 8189 + 2 bytes make 8193, one more than the window, so reading starts at the second byte
    // of "é".
    log += std::string(8189, 'a');  // the 8 KiB window starts inside "é"
    log += "ğ";
    dir.write("big.log", log);
    const std::string tail = read_file_tail(dir / "big.log");
    // 1200 characters: 1199 times "a" at one byte each and "ğ" at two.
    EXPECT_EQ(tail.size(), 1199u + 2);
    EXPECT_TRUE(tail.ends_with("aağ"));
    EXPECT_EQ(tail.find("\xEF\xBF\xBD"), std::string::npos);
    // A short file is read from its start, so its invalid byte is replaced, not skipped.
    dir.write("bad.log", "x\xFFy");
    EXPECT_EQ(read_file_tail(dir / "bad.log"), "x\xEF\xBF\xBDy");
    EXPECT_EQ(read_file_tail(dir / "missing.log"), "");
}

TEST(StartFailureClassification, RetryDecision) {
    struct Case {
        StartFailure failure;
        bool retry;
        bool backend;
    };
    // The message is a dummy, since the classifiers look at the log tail alone.
    const auto exited = [](std::string log) { return StartExited{"m", std::move(log)}; };
    // Cases that pair an audio line with ddagrab or x11grab show that audio wins. A log with only
    // progress output counts as having no error lines and is retried, unlike the denied output
    // path.
    const Case cases[] = {
        {exited("[Parsed_ddagrab_0 @ 0x1] Failed to create duplication\n"), true, true},
        {exited("Could not find audio only device with name\nddagrab failed\n"), false, false},
        {exited(""), true, false},
        {exited("frame=1 fps=1\n"), true, false},
        {exited("[libx265] Error while opening encoder\n"), true, false},
        {exited("/rec/out.mp4: Permission denied\n"), false, false},
        // An audio pipe that fails is the audio input, whatever else the log says.
        {exited("Error opening input file /run/user/7/quillex-0a1b2c3d4e5f60718293a4b5c6d7e8f9-mic."
                "\n[x11grab @ 0x1] Cannot capture\n"),
         false, false},
        {exited("/run/user/7/quillex-planned-system: No such file or directory\nddagrab\n"), false,
         false},
        {exited("/run/user/7/quillex-7-socket: refused\n[libx265] Error while opening encoder\n"),
         true, false},
        {StartNoData{"m"}, false, false},
        {StartWaitFailed{"m"}, false, false},
    };
    // Both classifiers run on the same failure, so a phrase moved between the backend and encoder
    // lists shows up here.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(ffmpeg_capture_error_kind(cases[i].failure), cases[i].retry) << "case " << i;
        EXPECT_EQ(is_capture_backend_failure(cases[i].failure), cases[i].backend) << "case " << i;
    }
}

TEST(StepCaptureGuard, RefusesInTheInterfaceLanguage) {
    EXPECT_FALSE(step_capture_guard(false, "en"));
    // The Turkish text shows that the language argument selects the message.
    EXPECT_EQ(step_capture_guard(true, "tr"),
              std::string("Kayda başlamadan önce adım yakalamayı durdurun."));
}

}  // namespace
}  // namespace quillex::encoding
