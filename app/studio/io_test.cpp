#include "app/studio/io.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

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
    EXPECT_EQ(decoder_arguments(s, 2500000)[7], "2500000us");
    EXPECT_EQ(decoder_arguments(s, 0)[13],
              "showinfo=checksum=0,scale=1280:720:flags=bicubic+accurate_rnd+full_chroma_int");
}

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
        settings.quality = c.quality;
        const std::vector<std::string> args = encoder_arguments(settings);
        auto crf = std::find(args.begin(), args.end(), "-crf");
        ASSERT_NE(crf, args.end());
        ASSERT_NE(crf + 1, args.end());
        EXPECT_EQ(*(crf + 1), c.crf) << int(c.quality);
        EXPECT_NE(std::find(args.begin(), args.end(), "libx264"), args.end());
    }
}

TEST(Showinfo, FrameTimesComeFromTheTimeBase) {
    ShowinfoParser p;
    EXPECT_FALSE(
        p.line("[Parsed_showinfo_0 @ 0x1] config in time_base: 1/15360, frame_rate: 30/1"));
    auto entry = p.line("[Parsed_showinfo_0 @ 0x1] n:   3 pts:   1536 pts_time:0.1 duration:512");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->n, 3u);
    ASSERT_TRUE(entry->time);
    EXPECT_DOUBLE_EQ(*entry->time, 0.1);
    auto untimed = p.line("[Parsed_showinfo_0 @ 0x1] n:   4 pts:NOPTS");
    ASSERT_TRUE(untimed);
    EXPECT_FALSE(untimed->time);
    EXPECT_FALSE(p.line("frame=  10 fps=0.0 q=-0.0 size=  n: 5"));
}

// A stand-in for FFmpeg: a shell script that writes the given frame bytes
// to standard output and showinfo lines to standard error.
class FakeDecoder : public ::testing::Test {
  protected:
    void SetUp() override {
        script_ = std::filesystem::temp_directory_path() /
                  ("studio-fake-ffmpeg-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    void TearDown() override { std::filesystem::remove(script_); }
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
    tail.add("   ");
    const std::string text = tail.text();
    EXPECT_TRUE(text.starts_with("line 6\n"));
    EXPECT_TRUE(text.ends_with("\nline 29"));
}

}  // namespace
}  // namespace quillex::studio
