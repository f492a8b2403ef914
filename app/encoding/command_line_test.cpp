/*
 * Checks the FFmpeg argument lists and the capture plans as plain values: no FFmpeg is started,
 * and no screen, device or FIFO is opened. The command line tests change a Fixture that starts as
 * a valid screen recording, build it, and compare the joined text, either whole or by the part
 * that matters. The plan tests call the choosing functions directly with made-up capabilities and
 * outputs. Whole-line comparisons also pin the argument order, which FFmpeg depends on because
 * options apply to the input or output that follows them.
 */
#include "app/encoding/command_line.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

namespace quillex::encoding {
namespace {

using Args = std::vector<std::string>;

// Joining with spaces hides where one argument ends: a single argument "-r 30" would look the same
// as the two arguments "-r" and "30".
std::string joined(const Args& a) { return fmt::format("{}", fmt::join(a, " ")); }

// A silent 1920x1080 screen recording through x11grab with libx264, unless a test changes it. The
// request points at the options inside the same object, so a copied Fixture would still read the
// options of the one it was copied from.
struct Fixture {
    RecordingOptions options;
    RecordingArgsRequest request;
    Fixture(std::string mode = "video") {
        options.mode = std::move(mode);
        request.options = &options;
        request.geometry = {true, 0, 0, 1920, 1080};
        request.encoder = EncoderChoice{VideoEncoder::libx264};
        request.screen.display = ":7";
    }
    // Errors become text with a prefix, so a test can compare success and failure in the same way
    // and a refused request shows its reason.
    std::string build() {
        auto args = build_recording_ffmpeg_args(request);
        return args ? joined(*args) : "error: " + args.error();
    }
};

// The part of the line that x11grab recordings with libx264 share at the default 30 frames a
// second. The 60 is two seconds of forced key frames, 2 * 30; a different frame rate in the
// settings would need another text.
const std::string kX264 =
    "-c:v libx264 -preset ultrafast -crf 23 -g 30 -pix_fmt yuv420p "
    "-movflags +frag_keyframe+empty_moov -frag_duration 1000000 -tune zerolatency "
    "-force_key_frames expr:lt(n,60)";

TEST(RecordingCommandLine, ScreenGrabWithTwoPipes) {
    Fixture f;
    f.options.editable_cursor = true;
    // A raw frame takes 4 * 1280 * 720 = 3686400 bytes, and 72 of them fit in 256 MiB, so the
    // queue size is capped at 64. The grab is input 0, which makes the two pipes inputs 1 and 2 in
    // the mix graph.
    f.request.geometry = {true, 100, 50, 1280, 720};
    f.request.pipes =
        plan_audio_pipes("/run/q", AudioSources{true, true, std::nullopt, std::nullopt});
    EXPECT_EQ(f.build(),
              "-hide_banner -loglevel warning -y -thread_queue_size 64 -f x11grab -framerate 30 "
              "-fpsprobesize 2 -grab_x 100 -grab_y 50 -video_size 1280x720 -draw_mouse 0 -i :7 "
              "-thread_queue_size 1024 -probesize 32 -analyzeduration 0 -f f32le -ar 48000 -ac 2 "
              "-i /run/q/quillex-planned-system "
              "-thread_queue_size 1024 -probesize 32 -analyzeduration 0 -f f32le -ar 48000 -ac 2 "
              "-i /run/q/quillex-planned-mic "
              "-filter_complex [1:a]aresample=48000:async=1[quillex_a0];"
              "[2:a]aresample=48000:async=1[quillex_a1];"
              "[quillex_a0][quillex_a1]amix=inputs=2:duration=longest:normalize=0[quillex_audio] "
              "-map 0:v:0 -map [quillex_audio] " +
                  kX264 +
                  " -vf pad=ceil(iw/2)*2:ceil(ih/2)*2 -c:a aac -avoid_negative_ts disabled "
                  "-flush_packets 1");
}

TEST(RecordingCommandLine, DesktopDuplicationWithOnePipe) {
    Fixture f;
    // The duplication source is a filter and adds no input of its own, so the pipe is input 0
    // here, not 1. With even sides, no scaling and an encoder that takes GPU frames, the graph has
    // no hwdownload step. The pipe's own rate of 44100 describes the input, while the graph still
    // resamples to 48000.
    f.request.source = DdaGrab{1, 2, 0x10DE, 0, 0};
    f.request.encoder = EncoderChoice{VideoEncoder::h264_nvenc};
    f.request.gpu_frames = true;
    f.request.pipes = {{"/p/mic", 44100, AudioKind::mic}};
    EXPECT_EQ(
        f.build(),
        "-hide_banner -loglevel warning -y -init_hw_device d3d11va=dda:1 -filter_hw_device dda "
        "-filter_complex ddagrab=output_idx=2:draw_mouse=1:framerate=30:offset_x=0:offset_y=0:"
        "video_size=1920x1080,setsar=1[display_video] "
        "-thread_queue_size 1024 -probesize 32 -analyzeduration 0 -f f32le -ar 44100 -ac 2 "
        "-i /p/mic -filter_complex [0:a]aresample=48000:async=1[quillex_audio] "
        "-map [display_video] -map [quillex_audio] -shortest -r 30 -fps_mode cfr "
        "-c:v h264_nvenc -preset p4 -rc vbr -cq 24 -b:v 0 -g 30 "
        "-movflags +frag_keyframe+empty_moov -frag_duration 1000000 -force_key_frames "
        "expr:lt(n,60) "
        "-c:a aac -avoid_negative_ts disabled -flush_packets 1");

    // An odd size takes the download path and the encoder gets CPU frames.
    f.request.geometry = {true, 0, 0, 1001, 600};
    const std::string odd = f.build();
    EXPECT_NE(odd.find("video_size=1001x600,hwdownload,format=bgra,pad=ceil(iw/2)*2:ceil(ih/2)*2,"
                       "setsar=1[display_video]"),
              std::string::npos)
        << odd;
    // The graph's answer overrides the requested GPU frames. The pixel format, absent from the
    // line above, shows that the encoder arguments follow that answer too.
    EXPECT_NE(odd.find("-g 30 -pix_fmt yuv420p"), std::string::npos) << odd;
}

TEST(RecordingCommandLine, AudioRecordingsAndDevices) {
    // Without a picture the pipes count from input 0, and the sound is stored as PCM with none of
    // the video output options.
    Fixture audio("audio");
    audio.request.pipes =
        plan_audio_pipes("/r", AudioSources{true, true, std::nullopt, std::nullopt});
    EXPECT_EQ(audio.build(),
              "-hide_banner -loglevel warning -y "
              "-thread_queue_size 1024 -probesize 32 -analyzeduration 0 -f f32le -ar 48000 -ac 2 "
              "-i /r/quillex-planned-system "
              "-thread_queue_size 1024 -probesize 32 -analyzeduration 0 -f f32le -ar 48000 -ac 2 "
              "-i /r/quillex-planned-mic "
              "-filter_complex [0:a]aresample=48000:async=1[quillex_a0];"
              "[1:a]aresample=48000:async=1[quillex_a1];"
              "[quillex_a0][quillex_a1]amix=inputs=2:duration=longest:normalize=0[quillex_audio] "
              "-map [quillex_audio] -vn -c:a pcm_s16le");

    // A named input device replaces the other sources with a pipe of its
    // own: FFmpeg never opens the device, whose sound would run on a clock
    // of its own beside the picture.
    const AudioSources device{true, false, std::nullopt, "alsa_input.usb"};
    // System sound is asked for as well, yet the device leaves a single pipe of the microphone
    // kind. The builder takes its audio inputs from request.pipes, so the pipes have to be planned
    // again after the sources change.
    audio.options.audio_sources = device;
    audio.request.pipes = plan_audio_pipes("/r", device);
    EXPECT_EQ(audio.build(),
              "-hide_banner -loglevel warning -y "
              "-thread_queue_size 1024 -probesize 32 -analyzeduration 0 -f f32le -ar 48000 -ac 2 "
              "-i /r/quillex-planned-mic "
              "-filter_complex [0:a]aresample=48000:async=1[quillex_audio] "
              "-map [quillex_audio] -vn -c:a pcm_s16le");

    Fixture screen;
    screen.options.audio_sources = device;
    screen.request.pipes = plan_audio_pipes("/r", device);
    const std::string grabbed = screen.build();
    EXPECT_EQ(grabbed.find("-f pulse"), std::string::npos) << grabbed;
    EXPECT_NE(grabbed.find("-map 0:v:0 -map [quillex_audio]"), std::string::npos) << grabbed;

    // The single audio_device setting has to reach the command line as a pipe too. Since the
    // picture comes from a filter label here, it is mapped by that label, and the sound brings
    // -shortest with it.
    Fixture dda;
    dda.request.source = DdaGrab{};
    dda.options.audio_device = "mic";
    dda.request.pipes = plan_audio_pipes("/r", effective_audio_sources(dda.options));
    const std::string mapped = dda.build();
    EXPECT_NE(mapped.find("-map [display_video] -map [quillex_audio] -shortest -r 30"),
              std::string::npos)
        << mapped;

    // Without pipes there is no map and no time stamp option, and -an states that the file has no
    // sound.
    Fixture silent;
    EXPECT_TRUE(silent.build().ends_with("-vf pad=ceil(iw/2)*2:ceil(ih/2)*2 -an -flush_packets 1"));
}

TEST(RecordingCommandLine, ThreadQueueSizeAndOffsets) {
    struct Case {
        CaptureGeometry geometry;
        std::string expected;
    };
    // Bytes per frame are 4 * width * height, and the queue is 268435456 divided by that.
    // 7680x4320 gives 2, raised to 4; 1920x1080 gives 32, kept; 640x480 gives 218, cut to 64. The
    // space after each number stops 4 from matching 48. The last case keeps the minus sign of a
    // monitor left of the origin.
    const Case cases[] = {
        {{true, 0, 0, 7680, 4320}, "-thread_queue_size 4 "},
        {{true, 0, 0, 1920, 1080}, "-thread_queue_size 32 "},
        {{true, 0, 0, 640, 480}, "-thread_queue_size 64 "},
        {{true, -1920, 0, 640, 480}, "-grab_x -1920 -grab_y 0 "},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.request.geometry = c.geometry;
        EXPECT_NE(f.build().find(c.expected), std::string::npos) << c.expected;
    }
}

// A window is grabbed as its rectangle through x11grab, like a region:
// its offsets, its size padded to even sides, never a window capture graph,
// and the desktop duplication source is never used for it.
TEST(RecordingCommandLine, WindowIsGrabbedAsItsRectangle) {
    struct Case {
        CaptureGeometry geometry;
        VideoCaptureSource source;
        bool editable_cursor;
        std::string expected;
    };
    const Case cases[] = {
        {{true, 40, 30, 801, 601},
         GdiGrab{},
         false,
         "-hide_banner -loglevel warning -y -thread_queue_size 64 -f x11grab -framerate 30 "
         "-fpsprobesize 2 -grab_x 40 -grab_y 30 -video_size 801x601 -i :7 " +
             kX264 + " -vf pad=ceil(iw/2)*2:ceil(ih/2)*2 -an -flush_packets 1"},
        {{true, -1280, 0, 640, 480},
         DdaGrab{1, 2, 0x10DE, 0, 0},
         true,
         "-hide_banner -loglevel warning -y -thread_queue_size 64 -f x11grab -framerate 30 "
         "-fpsprobesize 2 -grab_x -1280 -grab_y 0 -video_size 640x480 -draw_mouse 0 -i :7 " +
             kX264 + " -vf pad=ceil(iw/2)*2:ceil(ih/2)*2 -an -flush_packets 1"},
    };
    for (const Case& c : cases) {
        Fixture w;
        w.options.area_kind = AreaKind::window;
        // The id only has to be present and not zero. It does not appear in the arguments, and
        // this one, with its top bit set, must be accepted like a small one.
        w.options.window_id = 0x80000001u;
        w.options.editable_cursor = c.editable_cursor;
        w.request.geometry = c.geometry;
        w.request.source = c.source;
        // Asked for in both cases, but the x11grab branch turns GPU frames off, so the expected
        // lines are those of a CPU encode.
        w.request.gpu_frames = true;
        EXPECT_EQ(w.build(), c.expected);
    }
    Fixture with_audio;
    with_audio.options.area_kind = AreaKind::window;
    with_audio.options.window_id = 9;
    with_audio.request.pipes =
        plan_audio_pipes("/run/q", AudioSources{true, false, std::nullopt, std::nullopt});
    const std::string audio = with_audio.build();
    EXPECT_NE(audio.find("-i :7 -thread_queue_size 1024"), std::string::npos) << audio;
    EXPECT_NE(audio.find("[1:a]aresample=48000:async=1[quillex_audio] -map 0:v:0 "
                         "-map [quillex_audio] "),
              std::string::npos)
        << audio;
}

// The two codecs treat a mismatched encoder differently. H.264 quietly takes libx264 in place of
// an HEVC encoder, while HEVC refuses the Fixture's libx264, because falling back would change the
// codec that was asked for.
TEST(RecordingCommandLine, EncoderChoice) {
    Fixture h264;
    h264.request.encoder = EncoderChoice{VideoEncoder::hevc_nvenc};
    EXPECT_NE(h264.build().find("-c:v libx264"), std::string::npos);

    Fixture hevc;
    hevc.options.video_settings.codec = VideoCodec::hevc;
    EXPECT_EQ(hevc.build(), "error: HEVC encoder unavailable");
}

TEST(RecordingCommandLine, ErrorsInOrder) {
    struct Case {
        std::function<void(Fixture&)> change;
        std::string error;
    };
    // The window case without bounds sets no window id either, so it also pins that the bounds are
    // checked first. Sides below 2 are refused whichever side it is: the window case has a width
    // of 1, the screen case a height of 1.
    const Case cases[] = {
        {[](Fixture& f) { f.options.mode = "gif"; }, "Invalid recording type."},
        {[](Fixture& f) { f.options.mode = "audio"; },
         "Choose an audio input for audio recording."},
        {[](Fixture& f) {
             f.options.area_kind = AreaKind::window;
             f.request.geometry.present = false;
         },
         "Missing window bounds"},
        {[](Fixture& f) {
             f.options.area_kind = AreaKind::window;
             f.options.window_id = 0;
         },
         "Missing window ID"},
        {[](Fixture& f) {
             f.options.area_kind = AreaKind::window;
             f.options.window_id = 5;
             f.request.geometry = {true, 0, 0, 1, 500};
         },
         "Invalid window dimensions"},
        {[](Fixture& f) { f.request.geometry.present = false; },
         "No display to record was found; refresh the display list."},
        {[](Fixture& f) {
             f.request.geometry = {true, 0, 0, 500, 1};
         },
         "The display size is not valid."},
    };
    for (const Case& c : cases) {
        Fixture f;
        c.change(f);
        EXPECT_EQ(f.build(), "error: " + c.error);
    }
    // Two by two pixels is the smallest size that passes, so the limit itself is allowed.
    Fixture ok;
    ok.options.area_kind = AreaKind::window;
    ok.options.window_id = 5;
    ok.request.geometry = {true, 0, 0, 2, 2};
    EXPECT_FALSE(ok.build().starts_with("error"));
}

TEST(CapturePlan, AttemptsInOrder) {
    const EncoderChoice nvenc{VideoEncoder::h264_nvenc}, x264{VideoEncoder::libx264},
        qsv{VideoEncoder::h264_qsv}, hevc_nvenc{VideoEncoder::hevc_nvenc};
    const DdaGrab nvidia{0, 0, 0x10DE, 0, 0};
    using Plan = std::vector<CaptureAttempt>;
    // The full ladder: GPU frames first, then the same source with CPU frames, then the fallback
    // encoder, and after that both encoders again through x11grab. The fallback is never tried
    // with GPU frames.
    EXPECT_EQ(plan_capture_attempts(false, nvidia, nvenc, x264, true),
              (Plan{{nvidia, nvenc, true},
                    {nvidia, nvenc, false},
                    {nvidia, x264, false},
                    {GdiGrab{}, nvenc, false},
                    {GdiGrab{}, x264, false}}));
    // The fallback equals the encoder and is dropped, and libx264 takes no GPU frames, which
    // leaves one attempt for each source.
    EXPECT_EQ(plan_capture_attempts(false, nvidia, x264, x264, true),
              (Plan{{nvidia, x264, false}, {GdiGrab{}, x264, false}}));
    EXPECT_EQ(plan_capture_attempts(false, GdiGrab{}, qsv, x264, true),
              (Plan{{GdiGrab{}, qsv, false}, {GdiGrab{}, x264, false}}));
    // A window gets its GPU attempt without a duplication source and without a vendor check. With
    // no fallback given, only the same encoder with CPU frames follows.
    EXPECT_EQ(plan_capture_attempts(true, GdiGrab{}, hevc_nvenc, std::nullopt, true),
              (Plan{{GdiGrab{}, hevc_nvenc, true}, {GdiGrab{}, hevc_nvenc, false}}));
    const DdaGrab amd{0, 0, 0x1002, 0, 0};
    EXPECT_EQ(plan_capture_attempts(false, amd, nvenc, x264, true).front(),
              (CaptureAttempt{amd, nvenc, false}))
        << "no NVENC GPU attempt on another vendor's adapter";
}

TEST(CapturePlan, SourceAndEncoderChoice) {
    FfmpegCapabilities caps;
    caps.desktop_duplication = true;
    // A monitor to the right of a 1920 pixel wide one: its left edge is at 1920, so x 1930 becomes
    // offset 10, and 10 + 100 stays inside its width. Starting at 1900 gives -20, which lies
    // outside.
    const OutputInfo output{0, 1, 0x10DE, 1920, 0, 1920, 1080, false, true};
    EXPECT_EQ(choose_video_source(caps, output, {true, 1930, 10, 100, 100}),
              (VideoCaptureSource{DdaGrab{0, 1, 0x10DE, 10, 10}}));
    EXPECT_EQ(choose_video_source(caps, output, {true, 1900, 10, 100, 100}),
              VideoCaptureSource{GdiGrab{}})
        << "crosses into the next monitor";
    OutputInfo rotated = output;
    rotated.rotated = true;
    EXPECT_EQ(choose_video_source(caps, rotated, {true, 1930, 10, 100, 100}),
              VideoCaptureSource{GdiGrab{}});
    EXPECT_EQ(choose_video_source(FfmpegCapabilities{}, output, {true, 1930, 10, 100, 100}),
              VideoCaptureSource{GdiGrab{}});

    caps.h264_encoder = {VideoEncoder::h264_nvenc};
    caps.hevc_encoder = EncoderChoice{VideoEncoder::hevc_qsv};
    caps.hevc_software_encoder = EncoderChoice{VideoEncoder::libx265};
    const EncoderChoice x264{VideoEncoder::libx264};
    // 3840x2160 is within the 4096 limit of hardware H.264. 5120 is over it although 1440 is not,
    // and 150 is under the minimum of 160, so both of those go to libx264.
    EXPECT_EQ(encoder_for_size(caps, VideoCodec::h264, 3840, 2160), caps.h264_encoder);
    EXPECT_EQ(encoder_for_size(caps, VideoCodec::h264, 5120, 1440), x264);
    EXPECT_EQ(encoder_for_size(caps, VideoCodec::h264, 150, 150), x264);
    EXPECT_EQ(encoder_for_size(caps, VideoCodec::hevc, 150, 150), caps.hevc_software_encoder);
    caps.hevc_software_encoder.reset();
    // With no software encoder left, the hardware one is returned for the same small size it was
    // passed over for above.
    EXPECT_EQ(encoder_for_size(caps, VideoCodec::hevc, 150, 150), caps.hevc_encoder);
    EXPECT_FALSE(encoder_for_size(FfmpegCapabilities{}, VideoCodec::hevc, 640, 480));
}

}  // namespace
}  // namespace quillex::encoding
