// How a command-line recording request becomes the options of a start.
#include "app/recording/recording_cli.hpp"

#include <gtest/gtest.h>

#include "shared/i18n/i18n.hpp"

namespace quillex::recording {
namespace {

using cli_ipc::RecordingStart;

// Only the mode is set, so every other field keeps its default. A test can therefore trace a
// changed field back to the request or to its own edits of the base.
encoding::RecordingOptions video() {
    encoding::RecordingOptions o;
    o.mode = "video";
    return o;
}

// Each row pairs a request with a base and must fail with its own text, looked up in the language
// passed to the call. The kind is the same for all rows: invalid_arguments.
TEST(CliRecordingOptions, RefusedRequests) {
    auto audio_only = video();
    audio_only.mode = "audio";
    struct Case {
        const char* what;
        RecordingStart request;
        encoding::RecordingOptions base;
        i18n::TextId text;
    };
    // A monitor alone is no conflict. This row is refused because its base has mode "audio", where
    // a display has no meaning.
    RecordingStart monitor;
    monitor.monitor_id = 2;
    RecordingStart window_and_region;
    window_and_region.window_id = 5;
    window_and_region.region = cli_ipc::Rect{0, 0, 10, 10};
    RecordingStart silence_and_audio;
    silence_and_audio.no_audio = true;
    silence_and_audio.audio = "system";
    // The prefix is there but no device name follows it, so the request names no source.
    RecordingStart empty_device;
    empty_device.audio = "dshow:";
    // A device name cannot be joined with a microphone, though "system" can, as AudioAreaAndVideo
    // shows with "mic-7".
    RecordingStart device_and_mic;
    device_and_mic.audio = "USB";
    device_and_mic.microphone = "default";
    const Case cases[] = {
        {"video keys on audio", monitor, audio_only, kVideoOnlyOptionsText},
        {"window with region", window_and_region, video(), kWindowOrAreaText},
        {"silence with audio", silence_and_audio, video(), kSilenceOrAudioText},
        {"empty device", empty_device, video(), kSystemAudioOrMicrophoneText},
        {"device with microphone", device_and_mic, video(), kSilenceOrAudioText},
    };
    for (const auto& c : cases) {
        auto read = cli_recording_options(c.request, c.base, "en");
        // A fatal check, because error() may be read only when the call failed. An accepted
        // request ends the test here and the later rows do not run.
        ASSERT_FALSE(read) << c.what;
        EXPECT_EQ(read.error().message, i18n::native_text("en", c.text)) << c.what;
        EXPECT_EQ(read.error().kind, FailureKind::invalid_arguments) << c.what;
    }
}

TEST(CliRecordingOptions, AProfileIsFoundByItsExactNameWithinWhiteSpace) {
    encoding::Profiles profiles;
    // The name "Studio" appears twice on purpose: the first entry must win. The rows below hold
    // addresses into this list, so it must be complete before they are built.
    profiles.items = {{"Talk", video()}, {"Studio", video()}, {"Studio", video()}};
    profiles.items[1].options.mode = "audio";
    struct Case {
        const char* asked;
        // Compared by address, which tells the two "Studio" entries apart. Null means no profile
        // matches.
        const encoding::Profile* found;
    };
    const Case cases[] = {
        {"Studio", &profiles.items[1]},
        {" Studio ", &profiles.items[1]},
        {"\tStudio\n", &profiles.items[1]},
        // A no-break space and an ideographic space are white space too.
        {"\u00a0Studio\u3000", &profiles.items[1]},
        {"studio", nullptr},
        {"Stu dio", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(recording_profile_named(profiles, c.asked), c.found) << c.asked;
}

// One base serves four requests, so each result shows what the request replaces, clears or leaves
// alone.
TEST(CliRecordingOptions, AudioAreaAndVideo) {
    RecordingStart r;
    r.audio = "system";
    r.microphone = "mic-7";
    r.monitor_id = 3;
    r.region = cli_ipc::Rect{10, 20, 300, 200};
    r.video.codec = "hevc";
    auto base = video();
    // These values differ from the request's, so monitor 3 and the 300 by 200 area in the result
    // can only come from the request.
    base.monitor_id = 1;
    base.region = encoding::Region{1, 1, 50, 50};
    auto read = cli_recording_options(r, base, "en");
    // The streamed message is evaluated only when the check fails, which is the only time error()
    // may be read.
    ASSERT_TRUE(read) << read.error().message;
    ASSERT_TRUE(read->audio_sources);
    EXPECT_TRUE(read->audio_sources->system_audio);
    EXPECT_TRUE(read->audio_sources->microphone);
    EXPECT_EQ(read->audio_sources->microphone_device_id, "mic-7");
    EXPECT_EQ(read->monitor_id, 3u);
    EXPECT_EQ(read->region, (encoding::Region{10, 20, 300, 200}));
    EXPECT_EQ(read->video_settings.codec, encoding::VideoCodec::hevc);
    EXPECT_EQ(read->video_settings.frame_rate, 30) << "keys not given keep the base";

    // The base's area was measured on monitor 1. With monitor 4 asked for and no new region,
    // keeping it would record an unrelated part of another display.
    RecordingStart other_monitor;
    other_monitor.monitor_id = 4;
    auto moved = cli_recording_options(other_monitor, base, "en");
    ASSERT_TRUE(moved);
    EXPECT_FALSE(moved->region) << "another display drops the base's area";

    // A window replaces the whole area choice: both the base's monitor and its region must be
    // gone.
    RecordingStart window;
    window.window_id = 9;
    auto windowed = cli_recording_options(window, base, "en");
    ASSERT_TRUE(windowed);
    EXPECT_EQ(windowed->area_kind, encoding::AreaKind::window);
    EXPECT_FALSE(windowed->monitor_id);
    EXPECT_FALSE(windowed->region);

    RecordingStart silent;
    silent.no_audio = true;
    // Both sources are switched on in the base, so the silence below must come from no_audio.
    base.audio_sources = encoding::AudioSources{true, true, std::nullopt, std::nullopt};
    auto quiet = cli_recording_options(silent, base, "en");
    ASSERT_TRUE(quiet);
    // The result must hold a value with everything off. An empty optional would compare unequal
    // and fail.
    EXPECT_EQ(quiet->audio_sources, encoding::AudioSources{});
}

// The microphone's refusal reaches the command line as words in the UI
// language, never as the code the pages compare with.
TEST(CliRecordingStart, AMicrophoneRefusalIsShownInTheUiLanguage) {
    // Written out in full instead of looked up, so a change to the English wording fails here.
    const std::string english =
        "The sound server (PulseAudio or PipeWire) denied access to the microphone. Check that it "
        "lets desktop apps use the microphone, then try again.";
    EXPECT_EQ(cli_start_error_text("en", "QUILLEX_MICROPHONE_ACCESS"), english);
    // A tag with a region must still find the German text. Only a difference from English and one
    // product name are checked, which leaves the translation free to be reworded.
    const std::string german = cli_start_error_text("de-DE", "QUILLEX_MICROPHONE_ACCESS");
    EXPECT_NE(german, english);
    EXPECT_NE(german.find("PulseAudio"), std::string::npos) << german;
    // Other errors, a camera's code among them (the host words it), pass unchanged.
    for (const char* other : {"System audio is unavailable.", "QUILLEX_CAMERA_BUSY", ""})
        EXPECT_EQ(cli_start_error_text("en", other), other);
}

}  // namespace
}  // namespace quillex::recording
