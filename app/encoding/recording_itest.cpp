// Real recordings of the test desktop: Debian's FFmpeg grabbing the Xvfb
// screen, the app capturing the null sink's monitor through PulseAudio and
// feeding it in through a FIFO. Runs under scripts/with-desktop.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include "app/encoding/audio_pipes.hpp"
#include "app/encoding/ffmpeg_lookup.hpp"
#include "app/encoding/ffmpeg_probe.hpp"
#include "app/encoding/start_checks.hpp"
#include "app/encoding/wav_file.hpp"
#include "platform/testing/scoped_temp_dir.hpp"
#include "platform/testing/waiting.hpp"
#include "quillex/platform/audio.hpp"
#include "quillex/platform/process.hpp"

namespace quillex::encoding {
namespace {

using namespace std::chrono_literals;

std::string run_tool(const std::string& tool, std::vector<std::string> args) {
    platform::SpawnOptions spawn;
    spawn.program = "/usr/bin/" + tool;
    spawn.arguments = std::move(args);
    spawn.stdin_mode = platform::StdioMode::null;
    spawn.stdout_mode = platform::StdioMode::pipe;
    spawn.stderr_mode = platform::StdioMode::pipe;
    auto run = platform::run_captured(spawn, 60s);
    EXPECT_TRUE(run && run->exit.success()) << tool << ": " << (run ? run->err : "");
    return run ? run->out + run->err : "";
}

// The loudest "RMS level dB" astats reports for the file's audio.
double audio_rms_db(const std::filesystem::path& file) {
    const std::string out = run_tool(
        "ffmpeg", {"-hide_banner", "-nostdin", "-i", file.string(), "-vn", "-af",
                   "astats=measure_overall=RMS_level:measure_perchannel=none", "-f", "null", "-"});
    std::smatch m;
    if (!std::regex_search(out, m, std::regex(R"(RMS level dB: (-?[0-9.]+|-inf))"))) return NAN;
    return m[1] == "-inf" ? -INFINITY : std::stod(m[1]);
}

class Recording : public ::testing::Test {
  protected:
    platform::testing::ScopedTempDir dir;
    std::optional<std::filesystem::path> ffmpeg;
    std::string display;

    void SetUp() override {
        const char* d = std::getenv("DISPLAY");
        if (!d || !std::getenv("PULSE_RUNTIME_PATH"))
            GTEST_SKIP() << "needs the desktop of scripts/with-desktop";
        display = d;
        ffmpeg = find_ffmpeg();
        ASSERT_TRUE(ffmpeg) << "FFmpeg is installed by scripts/install-deps";
    }

    // Records about two seconds of a 640x480 area with the system sound.
    std::filesystem::path record(const std::string& name, bool system_audio) {
        RecordingOptions options;
        options.mode = "video";
        if (system_audio)
            options.audio_sources = AudioSources{true, false, std::nullopt, std::nullopt};
        RecordingLaunchRequest request;
        request.options = options;
        request.geometry = {true, 0, 0, 640, 480};
        request.attempt = {GdiGrab{}, {VideoEncoder::libx264}, false};
        request.ffmpeg = ffmpeg;
        request.screen.display = display;
        request.pipe_folder = dir.path();
        const auto output = dir / (name + ".mp4");
        auto child = recording_launch_with_audio(request, {}, output, dir / (name + ".log"));
        EXPECT_TRUE(child) << (child ? "" : child.error());
        if (!child) return output;
        auto first = recording_first_data_check(**child);
        EXPECT_TRUE(first) << (first ? "" : start_failure_message(first.error()));
        EXPECT_TRUE(platform::testing::wait_until([&] { return (*child)->progress() >= 2'000'000; },
                                                  30s, 20ms))
            << dir.read(name + ".log");
        EXPECT_EQ(ffmpeg_stop_gracefully(**child, 20s), 0) << dir.read(name + ".log");
        child->reset();
        return output;
    }
};

TEST_F(Recording, DebianFfmpegHasNoHardwareEncoders) {
    const FfmpegCapabilities caps = ffmpeg_probe_capabilities(*ffmpeg);
    EXPECT_EQ(caps.h264_encoder, (EncoderChoice{VideoEncoder::libx264}));
    EXPECT_EQ(caps.hevc_software_encoder, (EncoderChoice{VideoEncoder::libx265}));
    EXPECT_FALSE(caps.desktop_duplication);
}

TEST_F(Recording, SystemSoundOfThePlayingToneReachesTheFile) {
    const auto tone = dir / "tone.wav";
    {
        auto wav = WavWriter::create(tone, 48000);
        ASSERT_TRUE(wav);
        for (int i = 0; i < 48000 * 20; ++i) {
            const float v = 0.5f * std::sin(2 * 3.14159265f * 440 * i / 48000.0f);
            ASSERT_TRUE(wav->write_frame(v, v));
        }
        ASSERT_TRUE(wav->finish());
    }
    platform::SpawnOptions play;
    play.program = "/usr/bin/paplay";
    play.arguments = {tone.string()};
    play.stdin_mode = play.stdout_mode = play.stderr_mode = platform::StdioMode::null;
    auto player = platform::spawn(play);
    ASSERT_TRUE(player);
    // The tone is heard once the server shows paplay's stream on the sink.
    ASSERT_TRUE(platform::testing::wait_until(
        [&] {
            return run_tool("pactl", {"list", "short", "sink-inputs"}).find("protocol-native") !=
                   std::string::npos;
        },
        10s, 50ms));

    const auto file = record("tone", true);
    const std::string streams = run_tool(
        "ffprobe", {"-v", "error", "-show_entries", "stream=codec_type,codec_name:format=duration",
                    "-of", "compact", file.string()});
    EXPECT_NE(streams.find("codec_name=h264|codec_type=video"), std::string::npos) << streams;
    EXPECT_NE(streams.find("codec_name=aac|codec_type=audio"), std::string::npos) << streams;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(streams, m, std::regex(R"(duration=([0-9.]+))"))) << streams;
    EXPECT_GE(std::stod(m[1]), 1.8);
    EXPECT_GT(audio_rms_db(file), -30.0) << "the tone is in the audio track";
    (void)player->kill_group();
}

TEST_F(Recording, QuietSystemSoundAndNoAudio) {
    const auto quiet = record("quiet", true);
    EXPECT_LT(audio_rms_db(quiet), -80.0) << "nothing played, so the track is silent";

    const auto none = record("none", false);
    const std::string streams = run_tool(
        "ffprobe",
        {"-v", "error", "-show_entries", "stream=codec_type", "-of", "compact", none.string()});
    EXPECT_EQ(streams, "stream|codec_type=video\n");
}

}  // namespace
}  // namespace quillex::encoding
