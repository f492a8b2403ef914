// The attempt loop of a recording start against a stand-in FFmpeg that
// refuses a hardware encoder the way a machine without it does.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/encoding/media_file.hpp"
#include "app/encoding/recording_start.hpp"
#include "platform/testing/diagnostic_capture.hpp"
#include "platform/testing/scoped_temp_dir.hpp"

namespace quillex::encoding {
namespace {

// Gives each test a video request for a 640x480 area and a shell script in FFmpeg's place, all
// inside a temporary folder.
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
        // The script takes its last argument as the output file and picks a behaviour by searching
        // the whole command line. The first matching pattern wins, so a ddagrab command fails on
        // duplication even if it also names h264_nvenc. Without a match it prints one progress
        // line and blocks in read, which keeps the child alive like a running recording. The nvenc
        // branch writes a 16-byte ftyp box and a 12-byte mdat, enough to pass as media.
        const auto fake = dir.write(
            "ffmpeg",
            "#!/bin/sh\n"
            "for a; do out=$a; done\n"
            "case \"$*\" in\n"
            "  *d3d11va=dda*) echo '[Parsed_ddagrab_0 @ 0x1] Failed to duplicate output' >&2; "
            "exit 1;;\n"
            "  *h264_qsv*) echo '[h264_qsv @ 0x1] Error while opening encoder' >&2; exit 1;;\n"
            "  *h264_nvenc*) printf '\\0\\0\\0\\20ftypisom\\0\\0\\2\\0\\0\\0\\0\\14mdatDATA' > "
            "\"$out\";"
            " echo 'Permission denied' >&2; exit 1;;\n"
            "  *h264_amf*) echo 'partial' > \"$out\"; echo 'Permission denied' >&2; exit 1;;\n"
            "esac\n"
            "echo out_time_us=40000\nread line\n");
        ::chmod(fake.c_str(), 0755);
        request.ffmpeg = fake;
    }
};

TEST_F(RecordingStartTest, FallsBackToTheSoftwareEncoder) {
    FfmpegCapabilities caps;
    // With a hardware encoder known, the plan holds two entries: h264_qsv, which the script
    // refuses, then libx264.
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
    // One call for the refused child and one for the child that runs, because attach comes before
    // the wait for data.
    EXPECT_EQ(attached, 2);
    ASSERT_EQ(diagnostics.lines().size(), 1u);
    // The space before the final newline is the log tail's own line break, replaced so that the
    // message stays on one line.
    EXPECT_EQ(diagnostics.lines()[0],
              "Recording fallback (GdiGrab/H264Qsv, hw_frames=false): Could not start the "
              "recording (exit "
              "code: 1). [h264_qsv @ 0x1] Error while opening encoder \n")
        << "the log tail's line break stays inside one line";
}

// An output whose desktop duplication failed is not tried again: when only
// candidates over it are left, the start fails as a whole and leaves none
// of the attempt's files.
TEST_F(RecordingStartTest, OnlySkippedCandidatesLeftFailTheStart) {
    const DdaGrab output{0, 0, 0x10DE, 0, 0};
    // Both entries hold the same output value. The first fails on duplication, so the second is
    // skipped although its encoder would work.
    const std::vector<CaptureAttempt> plan = {{output, {VideoEncoder::h264_nvenc}, true},
                                              {output, {VideoEncoder::libx264}, false}};
    platform::testing::DiagnosticCapture diagnostics;
    auto started = start_recording_segment(request, plan, dir / "rec.mp4", dir / "rec.log");
    ASSERT_FALSE(started);
    // The general text, not the log's: no attempt ran last, so the loop ended without a message of
    // its own.
    EXPECT_EQ(started.error(), "Could not start the recording.");
    // A skipped entry writes nothing; the line belongs to the attempt that ran.
    ASSERT_EQ(diagnostics.lines().size(), 1u);
    EXPECT_TRUE(diagnostics.lines()[0].starts_with("Recording fallback (DdaGrab"))
        << diagnostics.lines()[0];
    EXPECT_FALSE(std::filesystem::exists(dir / "rec.mp4"));
    EXPECT_FALSE(std::filesystem::exists(dir / "rec.log"));
}

// A failure that is no encoder problem ends the start with its message
// alone, and a file that holds media stays for the recording's recovery.
TEST_F(RecordingStartTest, StopsAtAFailureWithItsMessageAndKeepsTheMediaItLeft) {
    // The nvenc case leaves a file with media, the amf case only plain text. The second shows that
    // "Permission denied" ends the start by itself, without media to protect.
    const struct {
        VideoEncoder first;
        bool media;
    } cases[] = {{VideoEncoder::h264_nvenc, true}, {VideoEncoder::h264_amf, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.first));
        const std::vector<CaptureAttempt> plan = {{GdiGrab{}, {c.first}, false},
                                                  {GdiGrab{}, {VideoEncoder::libx264}, false}};
        auto started = start_recording_segment(request, plan, dir / "rec.mp4", dir / "rec.log");
        ASSERT_FALSE(started);
        // The libx264 entry would have succeeded, so getting this error proves it was not tried.
        EXPECT_EQ(started.error(),
                  "Could not start the recording (exit code: 1). Permission denied\n");
        EXPECT_EQ(is_recording_media_file(dir / "rec.mp4"), c.media);
    }

    FfmpegCapabilities caps;
    // Changed only after the loop, since the cases above need the default codec. The empty
    // capabilities offer no HEVC encoder, so planning is refused before anything is launched.
    request.options->video_settings.codec = VideoCodec::hevc;
    EXPECT_EQ(plan_recording_attempts(*request.options, request.geometry, caps, "en"),
              std::unexpected(std::string("HEVC recording is unavailable on this device.")));
}

}  // namespace
}  // namespace quillex::encoding
