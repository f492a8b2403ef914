// How a command-line recording request becomes the options of a start.
#include "app/shell/recording_link.hpp"

#include <gtest/gtest.h>

#include <future>

#include "app/shell/shell_test_fixture.hpp"
#include "app/shell/timeline_link.hpp"
#include "app/shell/tray_menu_actions.hpp"
#include "quillex/platform/files.hpp"
#include "shared/i18n/i18n.hpp"

namespace quillex::shell {
namespace {

using cli_ipc::CliErrorCode;
using cli_ipc::RecordingStart;

encoding::RecordingOptions video() {
    encoding::RecordingOptions o;
    o.mode = "video";
    return o;
}

TEST(CliRecordingOptions, RefusedRequests) {
    auto audio_only = video();
    audio_only.mode = "audio";
    struct Case {
        const char* what;
        RecordingStart request;
        encoding::RecordingOptions base;
        i18n::TextId text;
    };
    RecordingStart monitor;
    monitor.monitor_id = 2;
    RecordingStart window_and_region;
    window_and_region.window_id = 5;
    window_and_region.region = cli_ipc::Rect{0, 0, 10, 10};
    RecordingStart silence_and_audio;
    silence_and_audio.no_audio = true;
    silence_and_audio.audio = "system";
    RecordingStart empty_device;
    empty_device.audio = "dshow:";
    RecordingStart device_and_mic;
    device_and_mic.audio = "USB";
    device_and_mic.microphone = "default";
    const Case cases[] = {
        {"video keys on audio", monitor, audio_only, 116},
        {"window with region", window_and_region, video(), 120},
        {"silence with audio", silence_and_audio, video(), 109},
        {"empty device", empty_device, video(), 110},
        {"device with microphone", device_and_mic, video(), 109},
    };
    for (const auto& c : cases) {
        auto read = cli_recording_options(c.request, c.base, "en");
        ASSERT_FALSE(read) << c.what;
        EXPECT_EQ(read.error().message, i18n::native_text("en", c.text)) << c.what;
        EXPECT_EQ(read.error().code, CliErrorCode::invalid_arguments) << c.what;
    }
}

TEST(CliRecordingOptions, AProfileIsFoundByItsExactNameWithinWhiteSpace) {
    encoding::Profiles profiles;
    profiles.items = {{"Talk", video()}, {"Studio", video()}, {"Studio", video()}};
    profiles.items[1].options.mode = "audio";
    struct Case {
        const char* asked;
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

TEST(CliRecordingOptions, AudioAreaAndVideo) {
    RecordingStart r;
    r.audio = "system";
    r.microphone = "mic-7";
    r.monitor_id = 3;
    r.region = cli_ipc::Rect{10, 20, 300, 200};
    r.video.codec = "hevc";
    auto base = video();
    base.monitor_id = 1;
    base.region = encoding::Region{1, 1, 50, 50};
    auto read = cli_recording_options(r, base, "en");
    ASSERT_TRUE(read) << read.error().message;
    ASSERT_TRUE(read->audio_sources);
    EXPECT_TRUE(read->audio_sources->system_audio);
    EXPECT_TRUE(read->audio_sources->microphone);
    EXPECT_EQ(read->audio_sources->microphone_device_id, "mic-7");
    EXPECT_EQ(read->monitor_id, 3u);
    EXPECT_EQ(read->region, (encoding::Region{10, 20, 300, 200}));
    EXPECT_EQ(read->video_settings.codec, encoding::VideoCodec::hevc);
    EXPECT_EQ(read->video_settings.frame_rate, 30) << "keys not given keep the base";

    RecordingStart other_monitor;
    other_monitor.monitor_id = 4;
    auto moved = cli_recording_options(other_monitor, base, "en");
    ASSERT_TRUE(moved);
    EXPECT_FALSE(moved->region) << "another display drops the base's area";

    RecordingStart window;
    window.window_id = 9;
    auto windowed = cli_recording_options(window, base, "en");
    ASSERT_TRUE(windowed);
    EXPECT_EQ(windowed->area_kind, encoding::AreaKind::window);
    EXPECT_FALSE(windowed->monitor_id);
    EXPECT_FALSE(windowed->region);

    RecordingStart silent;
    silent.no_audio = true;
    base.audio_sources = encoding::AudioSources{true, true, std::nullopt, std::nullopt};
    auto quiet = cli_recording_options(silent, base, "en");
    ASSERT_TRUE(quiet);
    EXPECT_EQ(quiet->audio_sources, encoding::AudioSources{});
}

class QuickRecordingControls : public testing::ShellTest {
  protected:
    recording::Recorder& recorder() { return app_recorder(*app_); }
    void set_transition(std::optional<recording::RecordingTransition> transition) {
        auto state = recorder().state().lock();
        ASSERT_TRUE(state);
        (*state)->transition = transition;
    }
    recording::RecordingStatus status() {
        auto s = recorder().status(false);
        EXPECT_TRUE(s) << s.error();
        return s ? *s : recording::RecordingStatus{};
    }
};

// A toggle, or the stop and pause shortcuts, during another operation do
// nothing and say nothing.
TEST_F(QuickRecordingControls, NothingHappensDuringATransition) {
    const EntryPointActions actions = EntryPointActions::this_build();
    const auto folder = *app_->data_folder();
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(
        platform::write_file_atomic(folder / "quick-recording.json", R"({"mode":"video"})"));
    for (const auto transition :
         {recording::RecordingTransition::starting, recording::RecordingTransition::stopping,
          recording::RecordingTransition::pausing}) {
        SCOPED_TRACE(std::string(recording::transition_json(transition)));
        set_transition(transition);
        EXPECT_EQ(toggle_quick_recording(*app_), (std::expected<void, std::string>{}));
        EXPECT_EQ(actions.stop_active_recording(*app_), (ActionOutcome{}));
        EXPECT_EQ(actions.pause_or_resume_recording(*app_), (ActionOutcome{}));
        EXPECT_EQ(status().transition, transition) << "nothing ended the transition";
        EXPECT_FALSE(status().error);
    }
    set_transition(std::nullopt);
}

// A capture taken while a recording operation holds the recording's state
// is not held up by it: it is just not linked to the recording.
TEST_F(QuickRecordingControls, ACaptureDoesNotWaitBehindTheRecordingState) {
    std::unique_lock held(recorder().state().mutex());
    auto still = std::async(std::launch::async, [&] { return recording_still(*app_); });
    const bool answered = still.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    held.unlock();
    EXPECT_TRUE(answered) << "the capture waited for the recording state";
    EXPECT_FALSE(still.get()) << "nothing records";
}

TEST_F(QuickRecordingControls, StopAndPauseShortcutsDoNothingWithoutARecording) {
    const EntryPointActions actions = EntryPointActions::this_build();
    EXPECT_EQ(actions.stop_active_recording(*app_), (ActionOutcome{}));
    EXPECT_EQ(actions.pause_or_resume_recording(*app_), (ActionOutcome{}));
    EXPECT_FALSE(status().recording);
    EXPECT_FALSE(status().error);
}

TEST_F(QuickRecordingControls, ToggleCancelsARecordingCountdownAndStartsNothing) {
    auto held = app_->state().countdowns.begin(countdown::CountdownDelay::recording(60));
    ASSERT_TRUE(held);
    EXPECT_EQ(toggle_quick_recording(*app_), (std::expected<void, std::string>{}));
    EXPECT_EQ(app_->state().countdowns.remaining_secs(std::chrono::steady_clock::now()).kind,
              countdown::CountdownProgress::Kind::cancelled);
    EXPECT_FALSE(status().recording);
}

TEST_F(QuickRecordingControls, QuickOptionsComeFromTheQuickProfileThenTheSavedFile) {
    const auto folder = *app_->data_folder();
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(platform::write_file_atomic(
        folder / "quick-recording.json",
        R"({"mode":"video","monitorId":3,"areaKind":"window","audioSources":null})"));
    ASSERT_TRUE(platform::write_file_atomic(
        folder / "recording-audio.json",
        R"({"systemAudio":true,"microphone":false,"microphoneDeviceId":null})"));
    encoding::RecordingOptions saved = quick_recording_options(*app_);
    EXPECT_EQ(saved.monitor_id, 3u);
    EXPECT_EQ(saved.area_kind, encoding::AreaKind::window);
    EXPECT_EQ(saved.audio_sources,
              (encoding::AudioSources{true, false, std::nullopt, std::nullopt}))
        << "the remembered audio choice applies";

    encoding::Profile profile{"Talk", video()};
    profile.options.mode = "audio";
    profile.options.window_id = 9;
    app_->state().settings.update([&](settings::Settings& s) {
        s.recording_profiles.items = {profile};
        s.recording_profiles.quick_profile = "  Talk ";
    });
    encoding::RecordingOptions quick = quick_recording_options(*app_);
    EXPECT_EQ(quick.mode, "audio") << "the quick profile comes first";
    EXPECT_FALSE(quick.window_id);
    EXPECT_FALSE(quick.audio_sources) << "a profile keeps its own audio";

    app_->state().settings.update(
        [](settings::Settings& s) { s.recording_profiles.quick_profile = "Gone"; });
    std::filesystem::remove(folder / "quick-recording.json");
    std::filesystem::remove(folder / "recording-audio.json");
    const encoding::RecordingOptions fallback = quick_recording_options(*app_);
    EXPECT_EQ(fallback.mode, "video");
    EXPECT_EQ(fallback.area_kind, encoding::AreaKind::display);
}

}  // namespace
}  // namespace quillex::shell
