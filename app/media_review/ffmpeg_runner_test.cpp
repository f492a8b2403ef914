#include "app/media_review/ffmpeg_runner.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <fstream>
#include <optional>

#include "app/encoding/ffmpeg_lookup.hpp"
#include "platform/testing/scoped_temp_dir.hpp"
#include "platform/testing/waiting.hpp"

namespace quillex::media_review {
namespace {

namespace fs = std::filesystem;

encoding::FfmpegCommand shell(std::string script) {
    encoding::FfmpegCommand command;
    command.program = "/bin/sh";
    command.arguments = {"-c", std::move(script)};
    command.stdin_mode = platform::StdioMode::null;
    command.stdout_mode = platform::StdioMode::pipe;
    command.stderr_mode = platform::StdioMode::pipe;
    return command;
}

TEST(FfmpegRunnerTest, CollectsOutputsAndPassesTheExitCodeOn) {
    auto run = run_review_ffmpeg(shell("printf out; printf err >&2; exit 3"));
    ASSERT_TRUE(run) << review_ffmpeg_error_text(run.error());
    EXPECT_EQ(run->status, 3u);
    EXPECT_EQ(run->stdout_bytes, "out");
    EXPECT_EQ(run->stderr_bytes, "err");

    encoding::FfmpegCommand discarded = shell("echo lost; echo lost >&2");
    discarded.stdout_mode = platform::StdioMode::null;
    discarded.stderr_mode = platform::StdioMode::null;
    auto quiet = run_review_ffmpeg(discarded);
    ASSERT_TRUE(quiet);
    EXPECT_EQ(quiet->status, 0u);
    EXPECT_TRUE(quiet->stdout_bytes.empty());
    EXPECT_TRUE(quiet->stderr_bytes.empty());

    // Much output on both pipes must not stall the child.
    auto loud =
        run_review_ffmpeg(shell("head -c 3000000 /dev/zero; head -c 3000000 /dev/zero >&2"));
    ASSERT_TRUE(loud);
    EXPECT_EQ(loud->stdout_bytes.size(), 3'000'000u);
    EXPECT_EQ(loud->stderr_bytes.size(), 3'000'000u);
}

TEST(FfmpegRunnerTest, AHangingChildIsKilledWithItsHelpersAtTheLimit) {
    platform::testing::ScopedTempDir temp;
    const fs::path pids = temp.path() / "pids";
    // The helper shares the child's group and must die with it.
    auto run = run_review_ffmpeg(shell("sleep 300 & echo $! > '" + pids.string() +
                                       "'; echo $$ >> '" + pids.string() + "'; wait"),
                                 std::chrono::milliseconds(800));
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error().kind, encoding::FfmpegFailure::timed_out);
    EXPECT_EQ(review_ffmpeg_error_text(run.error()), kFfmpegTimedOut);
    std::ifstream in(pids);
    int helper = 0, child = 0;
    in >> helper >> child;
    ASSERT_GT(helper, 0);
    EXPECT_TRUE(platform::testing::wait_until(
        [&] { return ::kill(helper, 0) != 0 && ::kill(child, 0) != 0; }, std::chrono::seconds(10)));
}

TEST(FfmpegRunnerTest, AChildEndedBySignalIsNoSuccess) {
    auto run = run_review_ffmpeg(shell("kill -9 $$"));
    ASSERT_TRUE(run);
    EXPECT_NE(run->status, 0u);
}

TEST(ProbeParseTest, DurationAndFrameSize) {
    const std::string stream =
        "  Duration: 00:01:23.45, start: 0.000000, bitrate: 1 kb/s\n"
        "  Stream #0:0[0x1](und): Video: h264 (High) (avc1 / 0x31637661), yuv420p(tv, "
        "progressive), 1280x720 [SAR 1:1 DAR 16:9], 30 fps\r\n";
    struct Case {
        std::string text;
        MediaKind kind;
        DisplaySize display;
        std::optional<MediaProbe> probe;
    };
    const Case cases[] = {
        {stream, MediaKind::video, {}, MediaProbe{83.45, 1280, 720}},
        {stream, MediaKind::video, {1080, 1920}, MediaProbe{83.45, 1080, 1920}},
        {stream, MediaKind::audio, {}, MediaProbe{83.45, 0, 0}},
        {"Duration: N/A, x\nDuration: N/A\n", MediaKind::video, {}, std::nullopt},
        {"Duration: 00:00:00.00,\nDuration: 1:2,\n Duration: 00:00:02.5\n",
         MediaKind::audio,
         {},
         MediaProbe{2.5, 0, 0}},
        {"Duration: 00:00:01.00\nVideo: rawvideo, 0x0, 640x0x1\nVideo: vp9, 0640x480, 320x240\n",
         MediaKind::video,
         {},
         MediaProbe{1, 320, 240}},
        {"Duration: 00:00:01.00\nVideo: h264, 99999999999x10\n",
         MediaKind::video,
         {},
         MediaProbe{1, 0, 0}},
        {"no lines at all", MediaKind::audio, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        auto probe = parse_probe_output(c.text, c.kind, c.display);
        if (c.probe) {
            ASSERT_TRUE(probe) << c.text;
            EXPECT_DOUBLE_EQ(probe->duration, c.probe->duration) << c.text;
            EXPECT_EQ(probe->width, c.probe->width) << c.text;
            EXPECT_EQ(probe->height, c.probe->height) << c.text;
        } else {
            ASSERT_FALSE(probe) << c.text;
            EXPECT_EQ(probe.error(), kNoDuration);
        }
    }
}

// A WAV header of 16-bit PCM with `frames` frames declared; `fmt_size`
// other than 16 makes a damaged header.
std::string wav_header(std::uint32_t rate, std::uint16_t channels, std::uint32_t frames,
                       std::uint32_t fmt_size = 16) {
    std::string out = "RIFF0000WAVEfmt ";
    const auto put = [&](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out += static_cast<char>(v >> (8 * i));
    };
    put(fmt_size, 4);
    put(1, 2);
    put(channels, 2);
    put(rate, 4);
    put(rate * channels * 2, 4);
    put(channels * 2, 2);
    put(16, 2);
    out += "data";
    put(frames * channels * 2, 4);
    out.append(std::size_t(frames) * channels * 2, '\0');
    return out;
}

// A WAV's length comes from its header without FFmpeg; anything the header
// cannot answer is left to FFmpeg.
TEST(ProbeMediaTest, AWavFileIsTimedByItsHeader) {
    platform::testing::ScopedTempDir temp;
    const auto write = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(temp.path() / name, std::ios::binary) << bytes;
        return temp.path() / name;
    };
    const fs::path fifo = temp.path() / "pipe.wav";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(temp.path() / "folder.wav");
    struct Case {
        std::string name;
        fs::path path;
        MediaKind kind;
        std::optional<double> duration;
    };
    const Case cases[] = {
        {"stereo, capital extension", write("VOICE.WAV", wav_header(48000, 2, 24000)),
         MediaKind::audio, 0.5},
        {"mono", write("mono.wav", wav_header(8000, 1, 12000)), MediaKind::audio, 1.5},
        {"no samples", write("empty.wav", wav_header(48000, 2, 0)), MediaKind::audio, std::nullopt},
        {"not a WAV header", write("text.wav", "hello"), MediaKind::audio, std::nullopt},
        {"damaged format size", write("huge-fmt.wav", wav_header(48000, 2, 10, 0xFFFF'FFF0u)),
         MediaKind::audio, std::nullopt},
        {"another extension", write("voice.m4a", wav_header(48000, 2, 24000)), MediaKind::audio,
         std::nullopt},
        {"a video kind", write("voice2.wav", wav_header(48000, 2, 24000)), MediaKind::video,
         std::nullopt},
        {"a FIFO", fifo, MediaKind::audio, std::nullopt},
        {"a folder", temp.path() / "folder.wav", MediaKind::audio, std::nullopt},
        {"missing", temp.path() / "gone.wav", MediaKind::audio, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto probe = probe_wav_header(c.path, c.kind);
        ASSERT_EQ(probe.has_value(), c.duration.has_value());
        if (!probe) continue;
        EXPECT_DOUBLE_EQ(probe->duration, *c.duration);
        EXPECT_EQ(probe->width, 0u);
        EXPECT_EQ(probe->height, 0u);
    }
}

TEST(ProbeMediaTest, ProbesARealVideo) {
    auto ffmpeg = encoding::find_ffmpeg();
    ASSERT_TRUE(ffmpeg) << "FFmpeg is part of the build's dependencies";
    platform::testing::ScopedTempDir temp;
    const fs::path video = temp.path() / "-odd name.mp4";
    auto made = run_review_ffmpeg(
        {.program = *ffmpeg,
         .arguments = {"-hide_banner", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                       "testsrc2=size=320x240:rate=10:duration=2", "-pix_fmt", "yuv420p", "-c:v",
                       "libx264", "-preset", "ultrafast", "file:" + video.string()},
         .stdin_mode = platform::StdioMode::null});
    ASSERT_TRUE(made && made->status == 0);
    auto probe = probe_media_with(*ffmpeg, video, MediaKind::video);
    ASSERT_TRUE(probe) << probe.error();
    EXPECT_NEAR(probe->duration, 2.0, 0.05);
    EXPECT_EQ(probe->width, 320u);
    EXPECT_EQ(probe->height, 240u);
    EXPECT_EQ(probe_media_with(*ffmpeg, temp.path() / "missing.mp4", MediaKind::video).error(),
              kNoDuration);
}

}  // namespace
}  // namespace quillex::media_review
