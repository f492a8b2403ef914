// Real recordings of the test desktop: Debian's FFmpeg grabbing the Xvfb
// screen, the app capturing the null sink's monitor through PulseAudio and
// feeding it in through a FIFO. Runs under scripts/with-desktop.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <regex>

#include "app/encoding/audio_choice.hpp"
#include "app/encoding/audio_pipes.hpp"
#include "app/encoding/ffmpeg_lookup.hpp"
#include "app/encoding/ffmpeg_probe.hpp"
#include "app/encoding/start_checks.hpp"
#include "app/encoding/wav_file.hpp"
#include "platform/testing/diagnostic_capture.hpp"
#include "platform/testing/scoped_temp_dir.hpp"
#include "platform/testing/waiting.hpp"
#include "quillex/platform/audio.hpp"
#include "quillex/platform/process.hpp"
#include "tests/flow_support/tone_player.hpp"

namespace quillex::encoding {
namespace {

using cli_testing::play_tone;
using namespace std::chrono_literals;

// Runs a tool from /usr/bin to its end, for at most 60 s, and returns its standard output followed
// by its error output. A tool that fails marks the test as failed but lets it go on with the text
// there is; one that could not be run gives an empty string.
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

// The loudest windowed RMS astats finds in the file's audio, so a late
// start of the sound does not water it down.
double audio_rms_db(const std::filesystem::path& file) {
    // The null muxer discards the decoded sound. The figure is in the filter's log on standard
    // error, which is why `run_tool` returns both streams joined.
    const std::string out = run_tool(
        "ffmpeg", {"-hide_banner", "-nostdin", "-i", file.string(), "-vn", "-af",
                   "astats=measure_overall=RMS_peak:measure_perchannel=none", "-f", "null", "-"});
    std::smatch m;
    // Every comparison with NAN is false, so a report without the figure fails the "louder than"
    // checks as well as the "quieter than" ones.
    if (!std::regex_search(out, m, std::regex(R"(RMS peak dB: (-?[0-9.]+|-inf))"))) return NAN;
    // Pure digital silence is reported as -inf and must stay comparable: it passes a check such as
    // below -80 dB.
    return m[1] == "-inf" ? -INFINITY : std::stod(m[1]);
}

// Shared ground for tests that make a real recording: a temporary folder for output, logs and
// pipes, the display to grab and the FFmpeg to run. `record` launches, waits and stops, and gives
// the finished file to the test, which inspects it with `run_tool`. Without the desktop's
// environment the tests are skipped rather than failed.
class Recording : public ::testing::Test {
  protected:
    platform::testing::ScopedTempDir dir;
    std::optional<std::filesystem::path> ffmpeg;
    std::string display;
    // Handed to each launch made by `record`, so a test mutes the microphone by storing true here.
    // It is shared and atomic because the recording holds it too.
    std::shared_ptr<std::atomic<bool>> muted = std::make_shared<std::atomic<bool>>(false);

    void SetUp() override {
        const char* d = std::getenv("DISPLAY");
        if (!d || !std::getenv("PULSE_RUNTIME_PATH"))
            GTEST_SKIP() << "needs the desktop of scripts/with-desktop";
        display = d;
        // A missing FFmpeg is a failure and not a skip: once the desktop is there, the tool is
        // expected as well.
        ffmpeg = find_ffmpeg();
        ASSERT_TRUE(ffmpeg) << "FFmpeg is installed by scripts/install-deps";
    }

    // Records about two seconds of a 640x480 area with the system sound.
    std::filesystem::path record(const std::string& name, bool system_audio) {
        // Only the system sound is asked for here. With `system_audio` false, `audio_sources`
        // stays unset, which gives a file without an audio stream.
        RecordingOptions options;
        options.mode = "video";
        if (system_audio)
            options.audio_sources = AudioSources{true, false, std::nullopt, std::nullopt};
        return record(name, options, ".mp4");
    }

    // Makes one recording from launch to graceful stop and returns its path. The path also comes
    // back when the launch failed; the test is then already marked as failed, and the file may not
    // exist. The log is added to the failure messages of the later steps, since that is where
    // FFmpeg's own errors end up.
    std::filesystem::path record(const std::string& name, const RecordingOptions& options,
                                 const std::string& extension,
                                 std::uint64_t length_us = 2'000'000) {
        RecordingLaunchRequest request;
        request.options = options;
        request.geometry = {true, 0, 0, 640, 480};
        // The encoder is fixed to software x264, so what the probe finds on a machine has no
        // influence on these recordings.
        request.attempt = {GdiGrab{}, {VideoEncoder::libx264}, false};
        request.microphone_muted = muted;
        request.ffmpeg = ffmpeg;
        request.screen.display = display;
        request.pipe_folder = dir.path();
        const auto output = dir / (name + extension);
        auto child = recording_launch_with_audio(request, {}, output, dir / (name + ".log"));
        EXPECT_TRUE(child) << (child ? "" : child.error());
        if (!child) return output;
        // Checked before the wait for progress, so a recording that never starts is reported with
        // its start failure text as well as the timeout.
        auto first = recording_first_data_check(**child);
        EXPECT_TRUE(first) << (first ? "" : start_failure_message(first.error()));
        // Waits for the recorded length in microseconds and not for wall time, so a slow machine
        // still yields 2'000'000 us, two seconds, of material. The wait gives up after 30 s.
        EXPECT_TRUE(platform::testing::wait_until([&] { return (*child)->progress() >= length_us; },
                                                  30s, 20ms))
            << dir.read(name + ".log");
        // The stop comes before the reset, so that FFmpeg can finish the file itself; exit code 0
        // within 20 s shows that it did. The callers read the file only after that.
        EXPECT_EQ(ffmpeg_stop_gracefully(**child, 20s), 0) << dir.read(name + ".log");
        child->reset();
        return output;
    }
};

// Pins what the probe reports for the distribution's build: the software encoders for H.264 and
// HEVC, and no desktop duplication.
TEST_F(Recording, DebianFfmpegHasNoHardwareEncoders) {
    const FfmpegCapabilities caps = ffmpeg_probe_capabilities(*ffmpeg);
    EXPECT_EQ(caps.h264_encoder, (EncoderChoice{VideoEncoder::libx264}));
    EXPECT_EQ(caps.hevc_software_encoder, (EncoderChoice{VideoEncoder::libx265}));
    EXPECT_FALSE(caps.desktop_duplication);
}

TEST_F(Recording, SystemSoundOfThePlayingToneReachesTheFile) {
    // The tone has to start before the recording and stay alive until it ends; `player` is held
    // for that reason and its process group is killed last.
    auto player = play_tone(dir.path());
    ASSERT_TRUE(player);

    const auto file = record("tone", true);
    const std::string streams = run_tool(
        "ffprobe", {"-v", "error", "-show_entries", "stream=codec_type,codec_name:format=duration",
                    "-of", "compact", file.string()});
    // The compact format joins the entries of a stream with `|`, so one search proves the codec
    // and the type of the same stream.
    EXPECT_NE(streams.find("codec_name=h264|codec_type=video"), std::string::npos) << streams;
    EXPECT_NE(streams.find("codec_name=aac|codec_type=audio"), std::string::npos) << streams;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(streams, m, std::regex(R"(duration=([0-9.]+))"))) << streams;
    // A little under the two seconds `record` waits for, to leave room for how the streams are cut
    // at the end.
    EXPECT_GE(std::stod(m[1]), 1.8);
    EXPECT_GT(audio_rms_db(file), -30.0) << "the tone is in the audio track";
    (void)player->kill_group();
}

TEST_F(Recording, MicrophoneOnlyAndSeparateSystemSound) {
    // `pactl load-module` prints the index of the new module. The text is kept because unloading
    // needs that number.
    const std::string module =
        run_tool("pactl", {"load-module", "module-null-source", "source_name=quillex_rec_mic"});
    RecordingOptions mic;
    mic.mode = "audio";
    mic.audio_sources = AudioSources{false, true, "quillex_rec_mic", std::nullopt};
    const auto wav = record("mic", mic, ".wav");
    const std::string streams =
        run_tool("ffprobe", {"-v", "error", "-show_entries", "stream=codec_type,codec_name", "-of",
                             "compact", wav.string()});
    // Comparing the whole output also proves that the file has no video stream and no second audio
    // stream.
    EXPECT_EQ(streams, "stream|codec_name=pcm_s16le|codec_type=audio\n");
    // The index is cut at the line end, as the tool would otherwise get the newline as part of its
    // argument.
    run_tool("pactl", {"unload-module", module.substr(0, module.find('\n'))});

    RecordingOptions separate;
    separate.mode = "video";
    separate.separate_audio = true;
    separate.audio_sources = AudioSources{true, false, std::nullopt, std::nullopt};
    const auto video = record("separate", separate, ".mp4");
    // The written list names the sources that belong to the video: only the system sound was
    // chosen, so `mic` is false.
    EXPECT_EQ(dir.read("studio-audio/separate.mp4.sources.json"), R"({"mic":false,"system":true})");
    const auto sidecar = audio_sidecar_path(video, "system.wav");
    ASSERT_TRUE(std::filesystem::exists(sidecar));
    // 44 bytes are the plain WAV header, and 48000 frames of 4 bytes make one second of 16-bit
    // stereo, so the file must be larger than 192044 bytes.
    EXPECT_GT(std::filesystem::file_size(sidecar), 44u + 48000u * 4) << "over a second of sound";
    EXPECT_FALSE(std::filesystem::exists(audio_sidecar_path(video, "mic.wav")));
}

// Of the file's audio, mixed to mono, the share of 10 ms windows without a
// sample above -50 dB, leaving out the silent stretch at its very end: a
// source that renders in blocks has not handed over its last one yet.
double silent_share(const platform::testing::ScopedTempDir& dir,
                    const std::filesystem::path& file) {
    // The samples are written into the temporary folder because `dir.read` takes a name inside it:
    // `sine.wav` becomes `sine.raw`.
    const auto raw = dir / (file.stem().string() + ".raw");
    run_tool("ffmpeg", {"-hide_banner", "-nostdin", "-y", "-i", file.string(), "-ac", "1", "-ar",
                        "48000", "-f", "s16le", raw.string()});
    const std::string bytes = dir.read(raw.filename().string());
    const std::size_t samples = bytes.size() / 2;
    std::vector<bool> silent;
    // 480 samples at 48000 Hz are 10 ms. A last window that is not full is left out, so no index
    // runs past the data.
    for (std::size_t w = 0; w + 480 <= samples; w += 480) {
        int peak = 0;
        for (std::size_t i = w; i < w + 480; ++i) {
            // Puts a little-endian sample together. The bytes go through `uint8_t` first, as a
            // negative `char` would spread its sign over the upper byte: 98 FF becomes 0xFF98,
            // which is -104.
            const auto v =
                static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[2 * i]) |
                                          (static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8));
            // Widening to int first lets -32768 have an absolute value, which does not fit 16
            // bits.
            peak = std::max(peak, std::abs(int{v}));
        }
        // 104 of 32768 is about 0.0032, or -50 dB; a window whose peak reaches 104 counts as
        // sound.
        silent.push_back(peak < 104);
    }
    while (!silent.empty() && silent.back()) silent.pop_back();
    // A file that is silent throughout, or holds no full window, counts as all silent, and the
    // division below never sees a zero.
    if (silent.empty()) return 1.0;
    // With 100 windows, 20 of them silent at the end and 4 silent before that, the share is 4 / 80
    // = 0.05.
    return double(std::count(silent.begin(), silent.end(), true)) / double(silent.size());
}

TEST_F(Recording, AMicrophoneThatDeliversLargeBlocksKeepsItsSound) {
    // The server's sine source renders two seconds at a time.
    const std::string module =
        run_tool("pactl", {"load-module", "module-sine-source", "source_name=quillex_sine_mic"});
    RecordingOptions mic;
    mic.mode = "audio";
    mic.audio_sources = AudioSources{false, true, "quillex_sine_mic", std::nullopt};
    // Eight seconds cover several two-second blocks, so gaps between blocks would show up. Losing
    // one block at the end still leaves about six seconds, above the five demanded below.
    const auto wav = record("sine", mic, ".wav", 8'000'000);
    run_tool("pactl", {"unload-module", module.substr(0, module.find('\n'))});
    const std::string duration = run_tool(
        "ffprobe",
        {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", wav.string()});
    // Up to the last block is still in the source when the recording stops.
    ASSERT_GE(std::stod(duration), 5.0);
    // One window in ten may be silent, which leaves room for a late start. Gaps that return with
    // each block would push the share over this.
    EXPECT_LT(silent_share(dir, wav), 0.1);
}

// Records the same sounding microphone twice, first open and then muted. The first file proves
// that the tone gets through, so the silence of the second can only come from the flag.
TEST_F(Recording, AMutedMicrophoneKeepsItsStreamSilent) {
    auto player = play_tone(dir.path());
    ASSERT_TRUE(player);
    // A microphone that hears what the sink plays.
    const std::string module =
        run_tool("pactl", {"load-module", "module-virtual-source", "source_name=quillex_loop_mic",
                           "master=quillex_null.monitor"});
    RecordingOptions mic;
    mic.mode = "audio";
    mic.audio_sources = AudioSources{false, true, "quillex_loop_mic", std::nullopt};
    const auto heard = record("heard", mic, ".wav");
    // Set before the launch, so the whole second recording is muted and not just a part of it.
    muted->store(true);
    const auto silent = record("muted", mic, ".wav");
    muted->store(false);
    run_tool("pactl", {"unload-module", module.substr(0, module.find('\n'))});
    EXPECT_GT(audio_rms_db(heard), -30.0);
    EXPECT_LT(audio_rms_db(silent), -80.0);
    const std::string duration = run_tool(
        "ffprobe",
        {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", silent.string()});
    // Muting must replace the sound by silence and not stop the data, or the file would come out
    // shorter.
    EXPECT_GE(std::stod(duration), 1.8) << "the muted stream goes on";
}

// Covers the teardown while a FIFO has no reader: destroying the child must neither wait for one
// nor leave the pipe behind.
TEST_F(Recording, StopNeverHangsOnAPipeNobodyOpens) {
    // Stands in for FFmpeg: it reports one microsecond of progress and then waits on its standard
    // input, without ever opening the audio pipe.
    const auto fake = dir.write("fake-ffmpeg", "#!/bin/sh\necho out_time_us=1\nread line\n");
    ::chmod(fake.c_str(), 0755);
    RecordingOptions options;
    options.mode = "video";
    options.audio_sources = AudioSources{true, false, std::nullopt, std::nullopt};
    RecordingLaunchRequest request;
    request.options = options;
    request.geometry = {true, 0, 0, 640, 480};
    request.ffmpeg = fake;
    request.screen.display = display;
    request.pipe_folder = dir.path();
    auto child = recording_launch_with_audio(request, {}, dir / "x.mp4", dir / "x.log");
    ASSERT_TRUE(child) << child.error();
    // Only the system sound was asked for, so there is exactly one pipe.
    ASSERT_EQ((*child)->audio->pipes().size(), 1u);
    const std::string pipe = (*child)->audio->pipes()[0].name;
    EXPECT_TRUE(std::filesystem::is_fifo(pipe));
    EXPECT_EQ(pipe.size(), (dir / "quillex-").string().size() + 32 + 7) << pipe;
    const auto before = std::chrono::steady_clock::now();
    // Destroying the child does the whole clean-up under test; the time is taken around this call
    // alone.
    child->reset();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
    EXPECT_FALSE(std::filesystem::exists(pipe));

    // Without options the arguments go to FFmpeg as they are.
    RecordingLaunchRequest plain;
    // Only the program is set, so no audio capture may be attached to this child.
    plain.ffmpeg = fake;
    auto bare =
        recording_launch_with_audio(plain, {"-i", "anything"}, dir / "y.mp4", dir / "y.log");
    ASSERT_TRUE(bare) << bare.error();
    EXPECT_FALSE((*bare)->audio);
}

TEST_F(Recording, QuietSystemSoundAndNoAudio) {
    const auto quiet = record("quiet", true);
    // This also requires that the track exists: without a figure from the filter `audio_rms_db`
    // gives NAN, and the check fails.
    EXPECT_LT(audio_rms_db(quiet), -80.0) << "nothing played, so the track is silent";

    const auto none = record("none", false);
    const std::string streams = run_tool(
        "ffprobe",
        {"-v", "error", "-show_entries", "stream=codec_type", "-of", "compact", none.string()});
    // The single line shows that a recording without audio sources gets no audio stream at all,
    // not even a silent one.
    EXPECT_EQ(streams, "stream|codec_type=video\n");
}

}  // namespace
}  // namespace quillex::encoding

namespace quillex::encoding {
namespace {

TEST(SetRecordingAudio, StoresTheChoiceAndListsTheDesktopsMicrophones) {
    if (!std::getenv("PULSE_RUNTIME_PATH")) GTEST_SKIP() << "needs scripts/with-desktop";
    platform::testing::ScopedTempDir dir;
    std::mutex state;
    const auto file = dir / "recording-audio.json";
    // With the last argument false the choice is only stored, and the returned list of microphones
    // is empty.
    auto none = set_recording_audio(file, state, AudioSources{}, false);
    ASSERT_TRUE(none) << none.error();
    EXPECT_TRUE(none->empty());
    // The file must hold exactly the text of `recording_audio_file_text`, and no temporary file
    // may remain beside it.
    EXPECT_EQ(dir.read("recording-audio.json"), recording_audio_file_text(AudioSources{}));
    EXPECT_FALSE(std::filesystem::exists(dir / "recording-audio.tmp"));

    // The sink's monitor is no microphone; a null source is one.
    AudioSources mic{false, true, std::nullopt, std::nullopt};
    auto monitors_only = set_recording_audio(file, state, mic, true);
    ASSERT_TRUE(monitors_only) << monitors_only.error();
    EXPECT_TRUE(monitors_only->empty());
    // The choice is stored although no microphone was found; the list does not decide whether it
    // is kept.
    EXPECT_EQ(load_recording_audio_choice(file), mic);
    const std::string module =
        run_tool("pactl", {"load-module", "module-null-source", "source_name=quillex_test_mic"});
    auto listed = set_recording_audio(file, state, mic, true);
    ASSERT_TRUE(listed);
    ASSERT_FALSE(listed->empty());
    EXPECT_EQ(listed->front().id, "quillex_test_mic");
    run_tool("pactl", {"unload-module", module.substr(0, module.find('\n'))});

    // The parent folder does not exist, so the write fails and the call returns an error.
    EXPECT_FALSE(set_recording_audio(dir / "missing/recording-audio.json", state, mic, true));
    EXPECT_EQ(load_recording_audio_choice(file), mic) << "a failed write keeps the old file";
}

}  // namespace
}  // namespace quillex::encoding

namespace quillex::encoding {
namespace {

TEST(AudioLaunchFailures, MissingDeviceOrServerGivesTheSourcesText) {
    if (!std::getenv("PULSE_RUNTIME_PATH")) GTEST_SKIP() << "needs scripts/with-desktop";
    platform::testing::ScopedTempDir dir;
    RecordingOptions options;
    options.mode = "audio";
    // The named microphone does not exist while the sound server runs, so in the first launch the
    // microphone is the source that fails.
    options.audio_sources = AudioSources{true, true, "no_such_source", std::nullopt};
    RecordingLaunchRequest request;
    request.options = options;
    request.pipe_folder = dir.path();
    request.ffmpeg = find_ffmpeg();
    request.language = "tr";
    platform::testing::DiagnosticCapture diagnostics;
    auto mic = recording_launch_with_audio(request, {}, dir / "a.wav", dir / "a.log");
    ASSERT_FALSE(mic);
    // The error is the text for the user in the language of the request; the technical reason goes
    // to the diagnostics checked next.
    EXPECT_EQ(mic.error(), "Mikrofon kullanılamıyor");
    const auto lines = diagnostics.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines[0].starts_with("quillex audio: mic could not start: ")) << lines[0];
    EXPECT_FALSE(std::filesystem::exists(dir / "a.log")) << "nothing was started";
    // A failed launch has to remove what it made, pipes included, so the folder must be empty.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        ADD_FAILURE() << "left behind: " << entry.path();

    // No sound server at all: the system sound is unavailable.
    const std::string saved = std::getenv("PULSE_SERVER") ? std::getenv("PULSE_SERVER") : "";
    ::setenv("PULSE_SERVER", ("unix:" + (dir / "none").string()).c_str(), 1);
    // The server address now names a socket that does not exist, so neither source can work; the
    // text expected below is the one for the system sound.
    request.language = "en";
    auto system = recording_launch_with_audio(request, {}, dir / "b.wav", dir / "b.log");
    // Restored before the assertions, because a failed ASSERT leaves the test at once and later
    // tests would inherit the dead address.
    if (saved.empty())
        ::unsetenv("PULSE_SERVER");
    else
        ::setenv("PULSE_SERVER", saved.c_str(), 1);
    ASSERT_FALSE(system);
    EXPECT_EQ(system.error(),
              "System audio is unavailable. Check the playback device and try again.");
}

}  // namespace
}  // namespace quillex::encoding
