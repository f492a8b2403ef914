// The attempt loop of a recording start against a stand-in FFmpeg that
// refuses a hardware encoder the way a machine without it does.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/encoding/recording_start.hpp"
#include "platform/testing/diagnostic_capture.hpp"
#include "platform/testing/scoped_temp_dir.hpp"

namespace quillex::encoding {
namespace {

class RecordingStartTest : public ::testing::Test {
  protected:
    platform::testing::ScopedTempDir dir;
    RecordingLaunchRequest request;
    void SetUp() override {
        RecordingOptions options;
        options.mode = "video";
        request.options = options;
        request.geometry = {true, 0, 0, 640, 480};
        request.screen.display = ":0";
        request.pipe_folder = dir.path();
        const auto fake = dir.write(
            "ffmpeg",
            "#!/bin/sh\n"
            "for a; do out=$a; done\n"
            "case \"$*\" in\n"
            "  *h264_qsv*) echo '[h264_qsv @ 0x1] Error while opening encoder' >&2; exit 1;;\n"
            "  *h264_nvenc*) echo 'partial' > \"$out\"; echo 'Permission denied' >&2; exit 1;;\n"
            "esac\n"
            "echo out_time_us=40000\nread line\n");
        ::chmod(fake.c_str(), 0755);
        request.ffmpeg = fake;
    }
};

TEST_F(RecordingStartTest, FallsBackToTheSoftwareEncoder) {
    FfmpegCapabilities caps;
    caps.h264_encoder = {VideoEncoder::h264_qsv};
    auto plan = plan_recording_attempts(*request.options, request.geometry, caps, "en");
    ASSERT_TRUE(plan);
    ASSERT_EQ(plan->size(), 2u);
    platform::testing::DiagnosticCapture diagnostics;
    int attached = 0;
    auto started = start_recording_segment(request, *plan, dir / "rec.mp4", dir / "rec.log",
                                           [&](FfmpegChild&) { ++attached; });
    ASSERT_TRUE(started) << started.error();
    EXPECT_EQ(started->attempt.encoder, (EncoderChoice{VideoEncoder::libx264}));
    EXPECT_EQ(attached, 2);
    ASSERT_EQ(diagnostics.lines().size(), 1u);
    EXPECT_EQ(diagnostics.lines()[0],
              "Recording fallback (GdiGrab/H264Qsv, hw_frames=false): Kayıt başlatılamadı (exit "
              "code: 1). [h264_qsv @ 0x1] Error while opening encoder \n")
        << "the log tail's line break stays inside one line";
}

TEST_F(RecordingStartTest, StopsAtAFailureThatLeftAFile) {
    const std::vector<CaptureAttempt> plan = {{GdiGrab{}, {VideoEncoder::h264_nvenc}, false},
                                              {GdiGrab{}, {VideoEncoder::libx264}, false}};
    auto started = start_recording_segment(request, plan, dir / "rec.mp4", dir / "rec.log");
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(),
              "Kayıt başlatılamadı (exit code: 1). Permission denied\n Kurtarma: " +
                  (dir / "rec.mp4").string());

    FfmpegCapabilities caps;
    request.options->video_settings.codec = VideoCodec::hevc;
    EXPECT_EQ(plan_recording_attempts(*request.options, request.geometry, caps, "en"),
              std::unexpected(std::string("HEVC recording is unavailable on this device.")));
}

}  // namespace
}  // namespace quillex::encoding
