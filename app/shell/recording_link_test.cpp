// The quick recording controls of the app: the toggle, the stop and pause
// shortcuts.
#include "app/shell/recording_link.hpp"

#include <gtest/gtest.h>

#include <future>

#include "app/shell/library_link.hpp"
#include "app/shell/scripted_dialogs_fixture.hpp"
#include "app/shell/shell_test_fixture.hpp"
#include "app/shell/timeline_link.hpp"
#include "app/shell/tray_menu_actions.hpp"
#include "platform/testing/waiting.hpp"
#include "quillex/platform/files.hpp"
#include "shared/i18n/i18n.hpp"

namespace quillex::shell {
namespace {

// Sets the mode and nothing else, so a profile built from it has no audio sources unless a test
// adds them.
encoding::RecordingOptions video() {
    encoding::RecordingOptions o;
    o.mode = "video";
    return o;
}

// Drives the recorder of the app under test by writing its locked state directly, so a test can
// put it mid-operation without capturing anything. Results are read back through the recorder's
// own status call.
class QuickRecordingControls : public testing::ShellTest {
  protected:
    recording::Recorder& recorder() { return app_recorder(*app_); }
    // The lock lasts until this helper returns; a caller can then run an action that needs the
    // same state. A failed ASSERT_TRUE leaves only this helper, not the test that called it.
    void set_transition(std::optional<recording::RecordingTransition> transition) {
        auto state = recorder().state().lock();
        ASSERT_TRUE(state);
        (*state)->transition = transition;
    }
    recording::RecordingStatus status() {
        // A function that returns a value can't use ASSERT_TRUE, so a failed read is reported here
        // and an empty status handed back. The test is then already marked failed, even if its own
        // checks happen to accept the empty status.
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
        // A default-made expected<void> holds success, so this asks for a quiet no-op rather than
        // an error about the running operation.
        EXPECT_EQ(toggle_quick_recording(*app_), (std::expected<void, std::string>{}));
        EXPECT_EQ(actions.stop_active_recording(*app_), (ActionOutcome{}));
        EXPECT_EQ(actions.pause_or_resume_recording(*app_), (ActionOutcome{}));
        EXPECT_EQ(status().transition, transition) << "nothing ended the transition";
        EXPECT_FALSE(status().error);
    }
    // The recorder belongs to the app, so the made-up transition is taken away before the fixture
    // is torn down.
    set_transition(std::nullopt);
}

// A capture taken while a recording operation holds the recording's state
// is not held up by it: it is just not linked to the recording.
TEST_F(QuickRecordingControls, ACaptureDoesNotWaitBehindTheRecordingState) {
    std::unique_lock held(recorder().state().mutex());
    // std::launch::async forces a second thread. A deferred call would never report ready, and
    // would run inside get() on this thread instead.
    auto still = std::async(std::launch::async, [&] { return recording_still(*app_); });
    const bool answered = still.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // Unlock before looking at the result: if the call did wait for the state, get() and the
    // future's destructor would block forever on a mutex this thread still holds. This way the
    // test fails with a message instead of hanging.
    held.unlock();
    EXPECT_TRUE(answered) << "the capture waited for the recording state";
    EXPECT_FALSE(still.get()) << "nothing records";
}

// The text recognition of saved captures waits while a segment records,
// and only then: not for a paused or ending recording, and not for long
// behind a recording operation that holds the state.
TEST_F(QuickRecordingControls, CaptureTextRecognitionWaitsOnlyWhileASegmentRecords) {
    // One row of recorder state and the expected answer. `recording` and `segment` say which of
    // the two optionals are filled; a recording without a segment is a paused one.
    struct Case {
        const char* name;
        bool recording, segment;
        std::optional<recording::RecordingTransition> transition;
        bool waits;
    };
    // Only the row with a recording, a segment and no transition waits. The last row differs from
    // it by the transition alone, which shows that stopping is enough to let text recognition go
    // on.
    const Case cases[] = {
        {"nothing records", false, false, std::nullopt, false},
        {"a segment records", true, true, std::nullopt, true},
        {"paused between segments", true, false, std::nullopt, false},
        {"stopping", true, true, recording::RecordingTransition::stopping, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // The inner block gives the lock back before the question is asked. With it still
            // held, the state could not be read and the "a segment records" row would not get its
            // true.
            auto state = recorder().state().lock();
            ASSERT_TRUE(state);
            if (c.recording) {
                (*state)->recording.emplace();
                (*state)->recording->final_path = *app_->data_folder() / "recording-1.mp4";
            }
            if (c.segment) (*state)->segment.emplace();
            (*state)->transition = c.transition;
        }
        EXPECT_EQ(recording_holds_capture_ocr(*app_), c.waits);
        // Empties the state for the next row, since the set-up above fills the optionals but never
        // clears them. Without this, "paused between segments" would inherit the segment of the
        // row before it and look like a running recording.
        auto state = recorder().state().lock();
        ASSERT_TRUE(state);
        (*state)->recording.reset();
        (*state)->segment.reset();
        (*state)->transition.reset();
    }

    // The loop left the state empty, so false is the right answer whether or not the state gets
    // read; `answered` is what shows that the call did not wait.
    std::unique_lock held(recorder().state().mutex());
    auto asked = std::async(std::launch::async, [&] { return recording_holds_capture_ocr(*app_); });
    const bool answered = asked.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    held.unlock();
    EXPECT_TRUE(answered) << "the queue waited for the recording state";
    EXPECT_FALSE(asked.get());
}

TEST_F(QuickRecordingControls, StopAndPauseShortcutsDoNothingWithoutARecording) {
    const EntryPointActions actions = EntryPointActions::this_build();
    EXPECT_EQ(actions.stop_active_recording(*app_), (ActionOutcome{}));
    EXPECT_EQ(actions.pause_or_resume_recording(*app_), (ActionOutcome{}));
    EXPECT_FALSE(status().recording);
    EXPECT_FALSE(status().error);
}

// The audio choice is stored before the answer: the microphones listed as
// {"id","name"} objects, an empty list unless they are asked for.
TEST_F(QuickRecordingControls, SettingTheAudioStoresItAndAnswersTheMicrophoneList) {
    // The microphone is off yet names a device: the stored choice must keep "desk" so that the
    // device is remembered while unused. The null inputDevice comes back as an unset optional.
    const json::Value audio = json::Object{{"systemAudio", json::Value(true)},
                                           {"microphone", json::Value(false)},
                                           {"microphoneDeviceId", json::Value("desk")},
                                           {"inputDevice", json::Value()}};
    auto answer = call("set_recording_audio",
                       json::Object{{"audio", audio}, {"requestMicrophone", json::Value(false)}});
    ASSERT_TRUE(answer);
    ASSERT_TRUE(answer->ok()) << answer->data;
    EXPECT_EQ(answer->data, "[]");
    // Reads the file back from disk, so the check covers what was stored and not just what the
    // command answered.
    EXPECT_EQ(encoding::load_recording_audio_choice(folder_.path() / "recording-audio.json"),
              (encoding::AudioSources{true, false, "desk", std::nullopt}));
}

TEST_F(QuickRecordingControls, ToggleCancelsARecordingCountdownAndStartsNothing) {
    // Sixty seconds is far longer than the test runs, so the countdown can't end by itself and a
    // cancelled state must come from the toggle. `held` stays in scope until the checks are done.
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
    // The null audioSources leaves the audio open, which lets the remembered choice written next
    // fill it in.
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

    // The mode differs from the "video" in the saved file, so the result shows which source was
    // used. The window id is there to be dropped: a quick recording does not take over the window
    // a profile was saved with.
    encoding::Profile profile{"Talk", video()};
    profile.options.mode = "audio";
    profile.options.window_id = 9;
    app_->state().settings.update([&](settings::Settings& s) {
        s.recording_profiles.items = {profile};
        // The padding is deliberate: "  Talk " must still find the profile named "Talk".
        s.recording_profiles.quick_profile = "  Talk ";
    });
    encoding::RecordingOptions quick = quick_recording_options(*app_);
    EXPECT_EQ(quick.mode, "audio") << "the quick profile comes first";
    EXPECT_FALSE(quick.window_id);
    // recording-audio.json is still on disk here, so unset sources mean that the remembered choice
    // was not mixed into the profile.
    EXPECT_FALSE(quick.audio_sources) << "a profile keeps its own audio";

    // A quick profile name that matches no profile counts as none. With both files removed as
    // well, just the built-in default is left.
    app_->state().settings.update(
        [](settings::Settings& s) { s.recording_profiles.quick_profile = "Gone"; });
    std::filesystem::remove(folder / "quick-recording.json");
    std::filesystem::remove(folder / "recording-audio.json");
    const encoding::RecordingOptions fallback = quick_recording_options(*app_);
    EXPECT_EQ(fallback.mode, "video");
    EXPECT_EQ(fallback.area_kind, encoding::AreaKind::display);
}

// A command-line start without a profile records video with the remembered
// audio choice; without one, with the audio the quick-recording options
// saved; with neither, with no audio sources at all.
TEST_F(QuickRecordingControls, CommandLineStartTakesItsAudioFromTheChoiceThenTheQuickFile) {
    const auto folder = *app_->data_folder();
    std::filesystem::create_directories(folder);
    // Must match the JSON of the "quick file alone" row field by field: system audio off,
    // microphone on, device "mic-2", no input device.
    const encoding::AudioSources quick_audio{false, true, std::string("mic-2"), std::nullopt};
    const encoding::AudioSources chosen{true, false, std::nullopt, std::nullopt};
    struct Case {
        const char* name;
        const char* quick_file;  // nullptr: none
        const char* audio_file;  // nullptr: none
        std::optional<encoding::AudioSources> expected;
    };
    // The first quick file also carries mode "audio" and monitor 3, neither of which may reach the
    // result. The damaged file is cut off in the middle of its JSON and must give the same answer
    // as no file.
    const Case cases[] = {
        {"neither file", nullptr, nullptr, std::nullopt},
        {"the quick file alone",
         R"({"mode":"audio","monitorId":3,"audioSources":{"systemAudio":false,"microphone":true,)"
         R"("microphoneDeviceId":"mic-2","inputDevice":null}})",
         nullptr, quick_audio},
        {"the choice wins over the quick file",
         R"({"mode":"video","audioSources":{"systemAudio":false,"microphone":true}})",
         R"({"systemAudio":true,"microphone":false,"microphoneDeviceId":null})", chosen},
        {"a damaged quick file counts as none", R"({"mode":"video","region":)", nullptr,
         std::nullopt},
    };
    for (const Case& c : cases) {
        // Each row starts without either file; removing one that isn't there is no error.
        // Otherwise the choice written for the third row would still be found by the damaged-file
        // row, which expects no audio.
        std::filesystem::remove(folder / "quick-recording.json");
        std::filesystem::remove(folder / "recording-audio.json");
        if (c.quick_file) {
            ASSERT_TRUE(platform::write_file_atomic(folder / "quick-recording.json", c.quick_file));
        }
        if (c.audio_file) {
            ASSERT_TRUE(platform::write_file_atomic(folder / "recording-audio.json", c.audio_file));
        }
        const encoding::RecordingOptions base = default_cli_options(*app_);
        EXPECT_EQ(base.mode, "video") << c.name;
        EXPECT_FALSE(base.monitor_id) << c.name << ": only the audio is taken";
        EXPECT_EQ(base.audio_sources, c.expected) << c.name;
    }
}

// A take saved without a named target asks where it goes: the save dialog
// over the main window offers the take's name in the recordings folder.
TEST_F(QuickRecordingControls, SavingWhereTheUserChoosesAsksInTheSaveDialog) {
    namespace fs = std::filesystem;
    auto owned = std::make_unique<testing::ScriptedDialogs>();
    // The app takes ownership in the next statement, so this plain pointer is kept to script the
    // answers and read the requests. It is valid only while the app keeps these dialogs.
    testing::ScriptedDialogs* dialogs = owned.get();
    app_->set_dialogs(std::move(owned));
    const fs::path out = folder_.path() / "Videos";
    fs::create_directories(out);
    app_->state().settings.update(
        [&](settings::Settings& s) { s.recording_directory = out.string(); });
    const fs::path recordings = recorder().recordings_folder();
    fs::create_directories(recordings);
    const fs::path pending = recordings / "quillex-recording-2026-12-30-09-15-00.mp4";
    // As the start that made the take leaves it: the look for a recording a
    // crash interrupted is behind it, so no status read begins one that
    // replaces the take with what it finds.
    const auto set_pending = [&] {
        ASSERT_TRUE(platform::write_file_atomic(pending, "take"));
        auto state = recorder().state().lock();
        ASSERT_TRUE(state);
        (*state)->pending_path = pending;
        (*state)->recovery_checked = true;
    };
    const fs::path chosen = folder_.path() / "Talk.mp4";
    // The text "gone" must not reach the user: the row that uses this error expects "channel
    // closed". The no-window error is likewise answered with the app's own translated text.
    const DialogError lost{DialogError::Kind::lost, "gone"};
    const DialogError no_window{DialogError::Kind::no_window, "Main window is unavailable."};
    struct Case {
        const char* what;
        json::Value target;
        DialogResult<std::optional<fs::path>> answer;
        std::string answered;  // the JSON answer, or the error text
        bool saved;
    };
    // The row that saves has to stay last. It creates `chosen`, and the rows before it check that
    // this file does not exist.
    const Case cases[] = {
        {"cancelled", json::Value(), std::optional<fs::path>(), "null", false},
        {"no window", json::Value("ask"), std::unexpected(no_window),
         app_->native_text(recording::kMainWindowNotFoundText), false},
        {"lost", json::Value("ask"), std::unexpected(lost), "channel closed", false},
        {"chosen", json::Value("ask"), std::optional<fs::path>(chosen),
         json::write_compact(json::Value(chosen.string())), true},
    };
    for (const Case& c : cases) {
        set_pending();
        // Whatever a status read sets going has ended, and the take waits still.
        ASSERT_TRUE(platform::testing::wait_until([&] { return !status().transition; },
                                                  std::chrono::seconds(30)));
        ASSERT_EQ(status().pending_path, pending.string()) << c.what;
        dialogs->path_answer = c.answer;
        json::Object arguments;
        // The null row leaves the key out altogether, so a missing target and "ask" are both shown
        // to open the dialog.
        if (!c.target.is_null()) arguments.emplace("target", c.target);
        auto answer = call("save_recording", json::Value(std::move(arguments)));
        ASSERT_TRUE(answer) << c.what;
        EXPECT_EQ(answer->data, c.answered) << c.what;
        EXPECT_EQ(fs::exists(chosen), c.saved) << c.what;
        EXPECT_EQ(fs::exists(pending), !c.saved) << c.what << ": the take waits until it is placed";
        // File and state must agree: a cancelled or failed dialog keeps both the take and its
        // pending path, so the user can try again, while a save clears both.
        EXPECT_EQ(status().pending_path.has_value(), !c.saved) << c.what;
    }
    // One request per row, the failed ones included. The first comes from the row without a
    // target, so the details below also hold when the caller named none.
    ASSERT_EQ(dialogs->files.size(), 4u);
    const platform::FileChoice& asked = dialogs->files.front();
    EXPECT_EQ(asked.mode, platform::FileChoice::Mode::save);
    EXPECT_EQ(asked.title, app_->native_text(87));
    EXPECT_EQ(asked.filter_name, app_->native_text(88));
    EXPECT_EQ(asked.extensions, (std::vector<std::string>{"mp4"}));
    EXPECT_EQ(asked.proposed_name, pending.filename().string());
    EXPECT_EQ(asked.start_folder, out);
}

}  // namespace
}  // namespace quillex::shell
