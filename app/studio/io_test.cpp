/*
 * Checks the FFmpeg command lines as plain lists of strings, and the process code against small
 * shell scripts that take FFmpeg's place. The fake decoder's scripts write frame bytes to standard
 * output and showinfo lines to standard error, and run() turns what FrameDecoder delivers into
 * short strings to compare. The log parser, the log reader and the channel's hand-over are also
 * tested alone. Scripts carry the process id in their path, which keeps test processes that run at
 * once apart.
 */
#include "app/studio/io.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "quillex/platform/files.hpp"

namespace quillex::studio {
namespace {

TEST(DecoderArguments, SeekOnlyAfterTheStartAndScaleToTheExportSize) {
    FrameDecoderSettings s;
    s.ffmpeg = "/usr/bin/ffmpeg";
    s.source = "/r/a.mp4";
    s.width = 1280;
    s.height = 720;
    const std::vector<std::string> tail = {
        "-i",
        "/r/a.mp4",
        "-map",
        "0:v:0",
        "-an",
        "-sn",
        "-dn",
        "-vf",
        "showinfo,scale=1280:720:flags=bicubic+accurate_rnd+full_chroma_int",
        "-fps_mode",
        "passthrough",
        "-f",
        "rawvideo",
        "-pix_fmt",
        "rgba",
        "pipe:1"};
    std::vector<std::string> want = {"-hide_banner", "-nostdin", "-nostats", "-loglevel", "info"};
    want.insert(want.end(), tail.begin(), tail.end());
    EXPECT_EQ(decoder_arguments(s, 0), want);
    const auto seeking = decoder_arguments(s, 1);
    EXPECT_EQ(std::vector<std::string>(seeking.begin() + 5, seeking.begin() + 8),
              (std::vector<std::string>{"-noaccurate_seek", "-ss", "1us"}));
    s.exact_log = true;
    // Entry 7 is the value of -ss, after the five fixed options, -noaccurate_seek and -ss itself.
    // Without a seek entry 13 is the filter: five fixed options, then eight entries from -i to
    // -vf.
    EXPECT_EQ(decoder_arguments(s, 2500000)[7], "2500000us");
    EXPECT_EQ(decoder_arguments(s, 0)[13],
              "showinfo=checksum=0,scale=1280:720:flags=bicubic+accurate_rnd+full_chroma_int");
}

// The answer comes from the program's own help text, and a program is
// asked once: a later change of its answer is not seen.
TEST(ShowinfoChecksum, AskedOncePerProgramFromItsHelp) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("studio-showinfo-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // Writes a program of the given name and replaces one that is already there, so a later call
    // changes what the same path would answer. The inner block closes the file, and so flushes its
    // text, before the path is handed on to be run.
    const auto script = [&](const char* name, const std::string& body) {
        const std::filesystem::path path = folder / name;
        {
            std::ofstream out(path);
            out << "#!/bin/sh\n" << body << "\n";
        }
        ::chmod(path.c_str(), 0755);
        return path;
    };
    // The first script answers only to the exact arguments, so the case also checks how the help
    // is asked for. The second shows that the word on standard error does not count.
    const struct {
        const char* name;
        std::string body;
        bool takes;
    } cases[] = {
        {"takes",
         R"([ "$*" = "-hide_banner -nostdin -h filter=showinfo" ] && echo "checksum <boolean>")",
         true},
        {"on-stderr", "echo checksum >&2", false},
        {"without", "echo 'showinfo AVOptions:'", false},
        {"failing", "exit 1", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(showinfo_takes_checksum(script(c.name, c.body)), c.takes) << c.name;
    EXPECT_FALSE(showinfo_takes_checksum(folder / "missing"));
    // Asked again, each keeps its first answer.
    script("takes", "exit 1");
    // Its output would now mean yes, but the no from the first run is kept for this path.
    script("without", "echo checksum");
    EXPECT_TRUE(showinfo_takes_checksum(folder / "takes"));
    EXPECT_FALSE(showinfo_takes_checksum(folder / "without"));
    std::filesystem::remove_all(folder);
}

// Qualities 0, 1 and 2 give the rate factors 17, 23 and 31. The 9 lies past the last quality, is
// cut down to it in video_section, and so gives 31 as well.
TEST(EncoderArguments, TheQualityPicksLibx264sRateFactor) {
    const struct {
        std::uint8_t quality;
        const char* crf;
    } cases[] = {{0, "17"}, {1, "23"}, {2, "31"}, {9, "31"}};
    for (const auto& c : cases) {
        EncoderSettings settings;
        settings.ffmpeg = "/usr/bin/ffmpeg";
        settings.output = "/tmp/out.mp4";
        settings.width = 640;
        settings.height = 360;
        settings.quality = static_cast<encoding::VideoQuality>(c.quality);
        const std::vector<std::string> args = encoder_arguments(settings);
        auto crf = std::find(args.begin(), args.end(), "-crf");
        ASSERT_NE(crf, args.end());
        ASSERT_NE(crf + 1, args.end());
        EXPECT_EQ(*(crf + 1), c.crf) << int(c.quality);
        EXPECT_NE(std::find(args.begin(), args.end(), "libx264"), args.end());
    }
}

// With a sound file it is the first input, the pipe the second, and the
// graph's [audio] is encoded; without one the output has no sound.
TEST(EncoderArguments, ASoundFileComesFirstAndItsGraphIsEncoded) {
    EncoderSettings settings;
    settings.ffmpeg = "/usr/bin/ffmpeg";
    settings.output = "/tmp/out.mp4";
    settings.width = 640;
    settings.height = 360;
    // Each argument is followed by a space, so a search text with spaces at both ends matches
    // whole arguments, and one text checks the order of several neighbours.
    const auto text = [](const std::vector<std::string>& args) {
        std::string out;
        for (const std::string& a : args) out += a + " ";
        return out;
    };
    const std::string silent = text(encoder_arguments(settings));
    EXPECT_NE(silent.find("-i pipe:0 -map 0:v:0 -vf "), std::string::npos) << silent;
    EXPECT_NE(silent.find(" -an -movflags +faststart -f mp4 /tmp/out.mp4 "), std::string::npos)
        << silent;
    EXPECT_EQ(silent.find("[audio]"), std::string::npos) << silent;

    // The same settings, now with sound: the file takes index 0 and moves the pipe to 1, so the
    // video map must become 1:v:0 while the graph reads [0:a:0].
    settings.audio_input = "/rec/source.mp4";
    settings.audio_graph = "[0:a:0]anull[audio]";
    const std::string sound = text(encoder_arguments(settings));
    EXPECT_TRUE(
        sound.starts_with("-hide_banner -nostdin -nostats -loglevel error -y -vn -sn -dn "
                          "-i /rec/source.mp4 -f rawvideo -pix_fmt rgba "))
        << sound;
    EXPECT_NE(sound.find("-i pipe:0 -filter_complex [0:a:0]anull[audio] -map 1:v:0 -vf "),
              std::string::npos)
        << sound;
    EXPECT_NE(sound.find(" -color_range tv -map [audio] -c:a aac -movflags +faststart -f mp4 "),
              std::string::npos)
        << sound;
    EXPECT_EQ(sound.find("-an"), std::string::npos) << sound;
}

// The encoder's part of the command line between the scale filter and the
// key-frame interval, for each kind and codec asked for.
TEST(EncoderArguments, TheVideoSectionFollowsTheKindAndTheCodec) {
    using encoding::EncoderChoice;
    using encoding::VideoEncoder;
    using Section = std::vector<std::string>;
    // `section` is the whole expected list, so an option that video_section drops, such as -tune,
    // would fail the comparison if it slipped through.
    const struct Case {
        bool hevc;
        std::optional<EncoderChoice> encoder;
        std::uint8_t quality;
        Section section;
    } cases[] = {
        {false,
         EncoderChoice{VideoEncoder::libx264, false},
         1,
         {"-c:v", "libx264", "-preset", "ultrafast", "-crf", "23", "-pix_fmt", "yuv420p"}},
        {true,
         EncoderChoice{VideoEncoder::libx265, false},
         0,
         {"-c:v", "libx265", "-preset", "ultrafast", "-crf", "19", "-pix_fmt", "yuv420p", "-tag:v",
          "hvc1"}},
        {true,
         EncoderChoice{VideoEncoder::hevc_nvenc, false},
         2,
         {"-c:v", "hevc_nvenc", "-preset", "p4", "-rc", "vbr", "-cq", "34", "-b:v", "0", "-pix_fmt",
          "yuv420p", "-tag:v", "hvc1"}},
        {true,
         EncoderChoice{VideoEncoder::hevc_qsv, false},
         1,
         {"-c:v", "hevc_qsv", "-preset", "fast", "-global_quality", "26", "-pix_fmt", "nv12",
          "-tag:v", "hvc1"}},
        {false,
         EncoderChoice{VideoEncoder::h264_mf, true},
         0,
         {"-c:v", "h264_mf", "-hw_encoding", "1", "-rate_control", "quality", "-quality", "90",
          "-pix_fmt", "nv12"}},
        {false,
         EncoderChoice{VideoEncoder::h264_amf, false},
         2,
         {"-c:v", "h264_amf", "-quality", "balanced", "-rc", "cqp", "-qp_i", "32", "-qp_p", "32",
          "-pix_fmt", "nv12"}},
        // An encoder of the other codec, or none, encodes with libx264.
        {true,
         EncoderChoice{VideoEncoder::h264_nvenc, false},
         1,
         {"-c:v", "libx264", "-preset", "ultrafast", "-crf", "23", "-pix_fmt", "yuv420p"}},
        {true,
         std::nullopt,
         1,
         {"-c:v", "libx264", "-preset", "ultrafast", "-crf", "23", "-pix_fmt", "yuv420p"}},
        {false,
         EncoderChoice{VideoEncoder::libx265, false},
         1,
         {"-c:v", "libx264", "-preset", "ultrafast", "-crf", "23", "-pix_fmt", "yuv420p"}},
    };
    for (const Case& c : cases) {
        EncoderSettings settings;
        settings.output = "/tmp/out.mp4";
        settings.width = 640;
        settings.height = 360;
        settings.frame_rate = 60;
        settings.quality = static_cast<encoding::VideoQuality>(c.quality);
        settings.codec = c.hevc ? encoding::VideoCodec::hevc : encoding::VideoCodec::h264;
        settings.encoder = c.encoder;
        const std::vector<std::string> args = encoder_arguments(settings);
        const auto vf = std::find(args.begin(), args.end(), "-vf");
        ASSERT_NE(vf, args.end());
        // The section begins two entries after -vf, past the filter itself, and ends at the first
        // -g. A -g kept from the recording's arguments would cut it short and show up in the
        // second comparison.
        const auto key_frames = std::find(vf, args.end(), "-g");
        ASSERT_NE(key_frames, args.end());
        EXPECT_EQ(Section(vf + 2, key_frames), c.section) << c.section[1];
        // The interval equals the rate of 60, which is one second of video. The list runs to the
        // end, so it also checks that the output path comes last.
        EXPECT_EQ(Section(key_frames, args.end()),
                  (Section{"-g", "60", "-colorspace", "bt709", "-color_primaries", "bt709",
                           "-color_trc", "bt709", "-color_range", "tv", "-an", "-movflags",
                           "+faststart", "-f", "mp4", "/tmp/out.mp4"}));
    }
}

TEST(EncoderChoice, FollowsTheCodecTheSizeAndWhetherHardwareIsAllowed) {
    using encoding::EncoderChoice;
    using encoding::VideoEncoder;
    encoding::FfmpegCapabilities gpu;
    gpu.h264_encoder = {VideoEncoder::h264_nvenc, false};
    gpu.hevc_encoder = EncoderChoice{VideoEncoder::hevc_nvenc, false};
    gpu.hevc_software_encoder = EncoderChoice{VideoEncoder::libx265, false};
    // Hardware is the only way to HEVC here. The capabilities after it keep their defaults, which
    // offer no HEVC encoder of either kind.
    encoding::FfmpegCapabilities hevc_gpu_only = gpu;
    hevc_gpu_only.hevc_software_encoder.reset();
    encoding::FfmpegCapabilities no_hevc;
    const EncoderChoice x264{VideoEncoder::libx264, false};
    const EncoderChoice x265{VideoEncoder::libx265, false};
    const EncoderChoice nvenc264{VideoEncoder::h264_nvenc, false};
    const EncoderChoice nvenc265{VideoEncoder::hevc_nvenc, false};
    // A width of 158 turns both hardware encoders down, and 4098 turns down h264_nvenc, while
    // hevc_nvenc still takes 8192. Without a software choice the hardware HEVC encoder stays even
    // at 158, and with hardware not allowed there is then no encoder at all.
    const struct Case {
        const encoding::FfmpegCapabilities* caps;
        bool hevc, hardware;
        std::uint32_t width, height;
        std::optional<EncoderChoice> want;
    } cases[] = {
        {&gpu, false, true, 1920, 1080, nvenc264},
        {&gpu, false, true, 158, 1080, x264},
        {&gpu, false, true, 4098, 1080, x264},
        {&gpu, true, true, 8192, 1080, nvenc265},
        {&gpu, true, true, 158, 1080, x265},
        {&hevc_gpu_only, true, true, 158, 1080, nvenc265},
        {&no_hevc, true, true, 1920, 1080, std::nullopt},
        {&gpu, false, false, 1920, 1080, x264},
        {&gpu, true, false, 1920, 1080, x265},
        {&hevc_gpu_only, true, false, 1920, 1080, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(choose_studio_encoder(
                      *c.caps, c.hevc ? encoding::VideoCodec::hevc : encoding::VideoCodec::h264,
                      c.hardware, c.width, c.height),
                  c.want)
            << c.hevc << c.hardware << " " << c.width << "x" << c.height;
}

// Every case fails, and the text tells the two kinds apart: refused settings give the bare code,
// while a program that cannot be started gives the text of the process error. The rates 1 and 120
// are the accepted ends of the range, 0 and 121 the first values outside it.
TEST(StudioEncoder, OddOrZeroSizesAreRefusedBeforeAnyProcessStarts) {
    const struct {
        std::uint32_t width, height, fps;
        bool refused;  // false: the start goes on to run the program
    } cases[] = {{1919, 1080, 30, true}, {1920, 1081, 30, true},  {0, 1080, 30, true},
                 {1920, 0, 30, true},    {1920, 1080, 0, true},   {1920, 1080, 121, true},
                 {1920, 1080, 1, false}, {1920, 1080, 120, false}};
    for (const auto& c : cases) {
        EncoderSettings settings;
        // A program that would fail differently if it were started.
        settings.ffmpeg = "/nonexistent/ffmpeg";
        settings.output = std::filesystem::temp_directory_path() / "studio-odd.mp4";
        settings.width = c.width;
        settings.height = c.height;
        settings.frame_rate = c.fps;
        auto started = StudioEncoder::start(settings);
        ASSERT_FALSE(started) << c.width << "x" << c.height << "@" << c.fps;
        EXPECT_EQ(started.error() == "studio_export_failed", c.refused)
            << c.width << "x" << c.height << "@" << c.fps << ": " << started.error();
    }
}

// An FFmpeg that ends without reading its input: the writer's error is
// named once in the failure that the export logs.
TEST(StudioEncoder, AWriterThatFailedIsNamedOnceAtTheFinish) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path();
    const std::filesystem::path script = dir / ("studio-gone-ffmpeg-" + std::to_string(::getpid()));
    {
        std::ofstream out(script);
        // The script reports success, so the failure named below has to come from the writer and
        // not from the exit code.
        out << "#!/bin/sh\nexit 0\n";
    }
    ::chmod(script.c_str(), 0755);
    EncoderSettings settings;
    settings.ffmpeg = script;
    settings.output = dir / ("studio-gone-" + std::to_string(::getpid()) + ".mp4");
    // A frame larger than any pipe holds: its write can only end in EPIPE.
    settings.width = 2048;
    // 2048 * 2048 * 4 bytes are 16 MiB, while widen_pipe asks for 8 MiB at most.
    settings.height = 2048;
    settings.frame_rate = 30;
    auto encoder = StudioEncoder::start(settings);
    ASSERT_TRUE(encoder) << encoder.error();
    image::Image frame{settings.width, settings.height, std::size_t{settings.width} * 4, {}};
    frame.pixels.assign(frame.stride * frame.height, 0);
    // This only queues the frame and so succeeds. The write fails later in the writer's thread,
    // and finish() finds the error after the join.
    ASSERT_TRUE((*encoder)->send_frame(frame, 0.0));
    ::testing::internal::CaptureStderr();
    auto finished = (*encoder)->finish();
    const std::string said = ::testing::internal::GetCapturedStderr();
    std::filesystem::remove(script);
    ASSERT_FALSE(finished);
    EXPECT_EQ(finished.error(), "studio_export_failed");
    // The newline right after the error text proves the single mention: a second one would stand
    // between the two.
    const std::string line =
        "Studio export: writing frames failed: " + platform::IoError::from_errno(EPIPE).text() +
        "\n";
    EXPECT_NE(said.find(line), std::string::npos) << said;
    EXPECT_FALSE(std::filesystem::exists(settings.output));
}

TEST(Showinfo, FrameTimesComeFromTheTimeBase) {
    ShowinfoParser p;
    EXPECT_FALSE(
        p.line("[Parsed_showinfo_0 @ 0x1] config in time_base: 1/15360, frame_rate: 30/1"));
    // 1536 ticks of 1/15360 second are 0.1 seconds. The spaces that pad the numbers are skipped.
    auto entry = p.line("[Parsed_showinfo_0 @ 0x1] n:   3 pts:   1536 pts_time:0.1 duration:512");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->n, 3u);
    ASSERT_TRUE(entry->time);
    EXPECT_DOUBLE_EQ(*entry->time, 0.1);
    auto untimed = p.line("[Parsed_showinfo_0 @ 0x1] n:   4 pts:NOPTS");
    ASSERT_TRUE(untimed);
    EXPECT_FALSE(untimed->time);
    // The line has a frame number but not the filter's tag, so it is ignored.
    EXPECT_FALSE(p.line("frame=  10 fps=0.0 q=-0.0 size=  n: 5"));
}

TEST(Showinfo, NumbersAreWholeDecimalsAndTheTimeBaseIsPositive) {
    const std::string tag = "[Parsed_showinfo_0 @ 0x1] ";
    const auto base = [&](std::string text) { return tag + "config in time_base: " + text; };
    // An empty `n` means that no entry is expected, an empty `time` an entry without a time. In
    // the first case -10 ticks of 1/100 second give -0.1. In the case with two bases the bad 1/0
    // leaves 1/100 in force, so 5 ticks give 0.05.
    const struct Case {
        std::vector<std::string> lines;  // the last one is the frame line
        std::optional<std::uint64_t> n;
        std::optional<double> time;
    } cases[] = {
        {{base("+1/100, frame_rate: 10/1"), tag + "n:+2 pts:-10"}, 2, -0.1},
        {{base(" 1/1000 "), tag + "n:  7 pts:  33 pts_time:0.033"}, 7, 0.033},
        // A zero or negative part leaves the time base unknown.
        {{base("0/1"), tag + "n:1 pts:5"}, 1, std::nullopt},
        {{base("-1/100"), tag + "n:1 pts:5"}, 1, std::nullopt},
        {{base("1/-100"), tag + "n:1 pts:5"}, 1, std::nullopt},
        {{base("1/100"), base("1/0"), tag + "n:1 pts:5"}, 1, 0.05},
        // Only whole numbers count.
        {{base("1/100"), tag + "n:1 pts:1e3"}, 1, std::nullopt},
        {{base("1/100"), tag + "n:1.5 pts:5"}, std::nullopt, std::nullopt},
        {{base("1/100"), tag + "n:-1 pts:5"}, std::nullopt, std::nullopt},
        {{base("1/100"), tag + "n: pts:5"}, std::nullopt, std::nullopt},
        // A frame line without pts is no frame line.
        {{base("1/100"), tag + "n:3"}, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        // Each case gets a new parser, since the time base of one would carry over to the next.
        ShowinfoParser parser;
        for (std::size_t i = 0; i + 1 < c.lines.size(); ++i) EXPECT_FALSE(parser.line(c.lines[i]));
        const auto entry = parser.line(c.lines.back());
        ASSERT_EQ(entry.has_value(), c.n.has_value()) << c.lines.back();
        if (!entry) continue;
        EXPECT_EQ(entry->n, *c.n) << c.lines.back();
        ASSERT_EQ(entry->time.has_value(), c.time.has_value()) << c.lines.back();
        if (c.time) {
            EXPECT_DOUBLE_EQ(*entry->time, *c.time) << c.lines.back();
        }
    }
}

TEST(ReadLogLines, LinesEndAtNewlinesAndAreRepairedUtf8) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // Covers a carriage return before the newline (dropped), one inside a line (kept), a line of
    // spaces, an empty line, a byte that is not UTF-8 (becomes U+FFFD) and a last line without a
    // newline.
    const std::string log = "a\r\nb\rc\n   \n\r\n\xff x\nlast";
    // The short text fits into the pipe, so the write returns without a reader. Closing the write
    // end next gives the reader its end of input, without which it would go on waiting.
    ASSERT_EQ(::write(fds[1], log.data(), log.size()), ssize_t(log.size()));
    ::close(fds[1]);
    std::vector<std::string> lines;
    StderrTail tail;
    read_log_lines(fds[0], [&](std::string_view line) {
        lines.emplace_back(line);
        tail.add(line);
    });
    ::close(fds[0]);
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "b\rc", "   ", "", "\xEF\xBF\xBD x", "last"}));
    // Only the empty line is left out of the tail.
    EXPECT_EQ(tail.text(), "a\nb\rc\n   \n\xEF\xBF\xBD x\nlast");
}

TEST(TimingChannel, AHandOverEndsOnlyWhenTheItemIsTakenOrTheChannelCloses) {
    pdf::Channel<int> taken_channel;
    bool handed = false;
    // hand_over() blocks until receive() takes the item, so it needs a thread of its own. `handed`
    // is read only after the join, which makes the thread's write visible here.
    std::thread sender([&] { handed = taken_channel.hand_over(7); });
    EXPECT_EQ(taken_channel.receive(), 7);
    sender.join();
    EXPECT_TRUE(handed);

    pdf::Channel<int> closed_channel;
    bool refused = true;
    std::thread waiting([&] { refused = !closed_channel.hand_over(8); });
    // The close may come before or after the other thread has begun to wait; the hand-over must be
    // refused in both orders.
    closed_channel.close();
    waiting.join();
    EXPECT_TRUE(refused);
}

// A stand-in for FFmpeg: a shell script that writes the given frame bytes
// to standard output and showinfo lines to standard error.
class FakeDecoder : public ::testing::Test {
  protected:
    void SetUp() override {
        // The test's name is part of the path too, so different tests of this class do not
        // overwrite each other's script.
        script_ = std::filesystem::temp_directory_path() /
                  ("studio-fake-ffmpeg-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    void TearDown() override { std::filesystem::remove(script_); }
    // Plays one script through a FrameDecoder with 1x1 frames of four bytes and gives one
    // "time:first byte" string per frame. `start` is in seconds. `*error` is set only when next()
    // fails; a clean end leaves it as it was, and the frames before a failure are still returned.
    std::vector<std::string> run(const std::string& body, double start, std::string* error) {
        {
            std::ofstream out(script_);
            out << "#!/bin/sh\n" << body << "\n";
        }
        ::chmod(script_.c_str(), 0755);
        FrameDecoderSettings s;
        s.ffmpeg = script_;
        s.source = "/dev/null";
        s.frame_rate = 10;
        s.width = 1;
        s.height = 1;
        auto decoder = FrameDecoder::start(s, static_cast<std::uint64_t>(start * 1e6));
        EXPECT_TRUE(decoder) << decoder.error();
        std::vector<std::string> times;
        for (;;) {
            auto frame = (*decoder)->next();
            if (!frame) {
                *error = frame.error();
                break;
            }
            if (!*frame) break;
            // Five characters keep two decimals of a time from 10 up to 100: 10.250000 becomes
            // "10.25". The byte is printed as a number, so 'A' gives 65.
            times.push_back(std::to_string((*frame)->time).substr(0, 5) + ":" +
                            std::to_string((*frame)->pixels[0]));
            (*decoder)->give_back(std::move((*frame)->pixels));
        }
        return times;
    }
    std::filesystem::path script_;
};

constexpr const char* kHead =
    "echo '[Parsed_showinfo_0 @ 0x1] config in time_base: 1/100, frame_rate: 10/1' >&2\n";

// Twelve bytes make three frames. With the start at 10 seconds and a time base of 1/100, pts 0 and
// 25 give 10.00 and 10.25. The third frame has no pts and gets one step of 0.1 more, hence 10.35.
TEST_F(FakeDecoder, DeliversFramesWithLoggedOrSteppedTimes) {
    std::string error;
    const auto times = run(std::string(kHead) +
                               "echo '[Parsed_showinfo_0 @ 0x1] n:0 pts:0' >&2\n"
                               "echo '[Parsed_showinfo_0 @ 0x1] n:1 pts:25' >&2\n"
                               "echo '[Parsed_showinfo_0 @ 0x1] n:2 pts:NOPTS' >&2\n"
                               "printf 'AAAABBBBCCCC'",
                           10, &error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(times, (std::vector<std::string>{"10.00:65", "10.25:66", "10.35:67"}));
}

// Six bytes are one whole frame and half of the next. Four bytes without a log line find the log
// ended, and entry 1 does not match frame 0. Exit code 3 without any bytes is found by next() when
// the frames end. The caller sees the same code each time; the cause goes to standard error.
TEST_F(FakeDecoder, FaultsOfTheStreamFailTheExport) {
    const std::pair<const char*, std::string> cases[] = {
        {"half a frame",
         std::string(kHead) + "echo '[Parsed_showinfo_0] n:0 pts:0' >&2\nprintf 'AAAABB'"},
        {"no log entry", std::string(kHead) + "printf 'AAAA'"},
        {"wrong number",
         std::string(kHead) + "echo '[Parsed_showinfo_0] n:1 pts:0' >&2\nprintf 'AAAA'"},
        {"failed exit", std::string(kHead) + "exit 3"},
    };
    for (const auto& [name, body] : cases) {
        std::string error;
        run(body, 0, &error);
        EXPECT_EQ(error, "studio_export_failed") << name;
    }
}

TEST(StderrTail, KeepsTheLastLinesThatSaySomething) {
    StderrTail tail;
    for (int i = 0; i < 30; ++i) tail.add("line " + std::to_string(i));
    tail.add("");
    const std::string text = tail.text();
    EXPECT_TRUE(text.starts_with("line 6\n"));
    EXPECT_TRUE(text.ends_with("\nline 29"));
}

}  // namespace
}  // namespace quillex::studio
