// The sources document with and without FFmpeg and a sound server.
#include "app/recording/recording_sources.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/testing/diagnostic_capture.hpp"
#include "platform/testing/scoped_temp_dir.hpp"

namespace quillex::recording {
namespace {

namespace fs = std::filesystem;

// One set of inputs is changed step by step, so each step builds on the ones before it and the
// order matters.
TEST(RecordingSources, Documents) {
    platform::testing::ScopedTempDir dir;
    SourcesInputs in;
    in.monitors = [] {
        // The two zeros are the monitor's position, which does not appear in the document.
        return Result<std::vector<platform::Monitor>>(
            std::vector<platform::Monitor>{{354, "screen", true, 0, 0, 1920, 1080}});
    };
    // FFmpeg is missing at first although the probe and the microphones would answer. The first
    // document must still show no devices and no HEVC.
    in.find_ffmpeg = [] { return std::optional<fs::path>(); };
    in.probe = [](const fs::path&) {
        encoding::FfmpegCapabilities caps;
        caps.hevc_encoder = encoding::EncoderChoice{encoding::VideoEncoder::libx265};
        return caps;
    };
    in.inputs = [] {
        // The second microphone has no name, to bring out the fallback to its id.
        return Result<std::vector<platform::AudioInputDevice>>(
            std::vector<platform::AudioInputDevice>{{"mic.1", "Desk mic"}, {"mic.2", ""}});
    };
    // The file does not exist yet, which gives a null audioSelection in the first document and no
    // error.
    in.audio_choice_file = dir / "recording-audio.json";

    // The part both full documents share. With no ui_scale given the scale is 1, written without
    // decimals.
    const std::string monitor =
        R"({"monitors":[{"id":354,"name":"screen","width":1920,"height":1080,"primary":true,)"
        R"("scaleFactor":1}],)";
    EXPECT_EQ(recording_sources_json(in),
              monitor +
                  R"("audioDevices":[],"audioSources":{"systemAudio":false,"microphone":false,)"
                  R"("microphones":[],"inputDevices":[]},"audioSelection":null,)"
                  R"("audioMessage":null,"available":false,"message":"FFmpeg was not found.",)"
                  R"("canSelectRegion":true,"canRecordAudioOnly":true,"canRecordHevc":false,)"
                  R"("canRecordWindow":false,"canRecordShortcuts":false})");

    // The path is only handed to the probe above, which ignores it, so FFmpeg need not be
    // installed.
    in.find_ffmpeg = [] { return std::optional<fs::path>("/usr/bin/ffmpeg"); };
    // Only one key is stored; the others are filled in as false and null in the selection below.
    dir.write("recording-audio.json", R"({"systemAudio":true})");
    // system_sound is not set here, and that counts as having a playback device. The probe reports
    // an HEVC encoder but leaves window capture at its default, so canRecordHevc is true and
    // canRecordWindow false.
    EXPECT_EQ(recording_sources_json(in),
              monitor + R"("audioDevices":["mic.1","mic.2"],"audioSources":{"systemAudio":true,)"
                        R"("microphone":true,"microphones":[{"id":"mic.1","name":"Desk mic"},)"
                        R"({"id":"mic.2","name":"mic.2"}],"inputDevices":["mic.1","mic.2"]},)"
                        R"("audioSelection":{"systemAudio":true,"microphone":false,)"
                        R"("microphoneDeviceId":null,"inputDevice":null},"audioMessage":null,)"
                        R"("available":true,"message":null,"canSelectRegion":true,)"
                        R"("canRecordAudioOnly":true,"canRecordHevc":true,"canRecordWindow":false,)"
                        R"("canRecordShortcuts":true})");

    // Microphones but no playback device: no system sound to offer.
    in.system_sound = [] { return false; };
    auto no_sink = recording_sources_json(in);
    ASSERT_TRUE(no_sink);
    // The microphone stays on offer: losing the playback device must not hide the inputs.
    EXPECT_NE(no_sink->find(R"("audioSources":{"systemAudio":false,"microphone":true,)"),
              std::string::npos)
        << *no_sink;
    in.system_sound = [] { return true; };

    // The monitors carry the scale the windows draw at, which the picker's
    // CSS pixels are in.
    in.ui_scale = [] { return 2.0; };
    auto scaled = recording_sources_json(in);
    ASSERT_TRUE(scaled);
    // The scale comes from ui_scale and not from the monitor, whose own values are unchanged.
    EXPECT_NE(scaled->find(R"("primary":true,"scaleFactor":2})"), std::string::npos) << *scaled;
    // An empty function brings back the default scale of 1.
    in.ui_scale = nullptr;

    // No sound server: said in the user's language as the other audio
    // errors are, the server's own words only in the log.
    in.inputs = [] {
        return Result<std::vector<platform::AudioInputDevice>>(
            std::unexpected(std::string("Connection refused")));
    };
    const std::pair<const char*, const char*> languages[] = {
        {"en", "The sound server is not running or refused the connection."},
        {"tr", "Ses sunucusu çalışmıyor veya bağlantıyı reddetti."},
        {"zh-Hans", "声音服务器未运行或拒绝了连接。"},
    };
    for (const auto& [language, message] : languages) {
        SCOPED_TRACE(language);
        // A new capture in each round, so that the lines compared below come from this language
        // alone.
        platform::testing::DiagnosticCapture diagnostics;
        in.language = language;
        auto no_server = recording_sources_json(in);
        ASSERT_TRUE(no_server);
        // The message is searched for together with its key and quotes, so extra text around it
        // would fail the test.
        EXPECT_NE(no_server->find(fmt::format(R"("audioMessage":"{}")", message)),
                  std::string::npos)
            << *no_server;
        EXPECT_EQ(no_server->find("Connection refused"), std::string::npos);
        EXPECT_NE(no_server->find(R"("audioDevices":[])"), std::string::npos);
        // Exactly one line per call, and the same one in each language: the log is not translated.
        EXPECT_EQ(
            diagnostics.lines(),
            std::vector<std::string>{"Quillex recording: audio inputs: Connection refused\n"});
    }

    // Comes last because it ends the document: the monitors' error is returned word for word,
    // although FFmpeg is still found.
    in.monitors = [] {
        return Result<std::vector<platform::Monitor>>(std::unexpected(std::string("no screen")));
    };
    EXPECT_EQ(recording_sources_json(in), std::unexpected(std::string("no screen")));
}

}  // namespace
}  // namespace quillex::recording
