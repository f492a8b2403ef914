/*
 * Checks shortcut handling against fakes, from the pure helpers up to whole presses. The flag,
 * notice and foreground tests are tables of inputs and expected results. The ShortcutEvents tests
 * send presses through handle_shortcut_event, or call run_shortcut_action directly, and compare
 * what the fake actions and notifier logged. A press hands its work to a task of the app, so those
 * tests wait for a log entry or settle the app before reading; direct calls are checked as soon as
 * they return.
 */
#include "app/shell/global_shortcuts.hpp"

#include <gtest/gtest.h>

#include "app/shell/shell_test_fixture.hpp"
#include "app/shell/tray_menu_test_support.hpp"
#include "platform/testing/fake_screen.hpp"

namespace quillex::shell {
namespace {

using testing::FakeActions;
using testing::FakeNotifier;

// A chord that contains Shift already needs one Shift key down, so one key says nothing about the
// flag. Shift+PrintScreen with the left key gives false and with both keys true, while PrintScreen
// alone with the right key gives true.
TEST(ShortcutShiftFlag, ChordsWithShiftNeedBothKeys) {
    struct Case {
        bool chord_has_shift;
        platform::ShiftKeys keys;
        bool flag;
    };
    const Case cases[] = {
        {false, {false, false}, false}, {false, {true, false}, true}, {false, {false, true}, true},
        {true, {true, false}, false},   {true, {false, true}, false}, {true, {true, true}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shortcut_shift_flag(c.chord_has_shift, c.keys), c.flag)
            << c.chord_has_shift << c.keys.left << c.keys.right;
}

// The notice a failed start-up shows names keys as the windows do.
TEST(StartupShortcutNotice, NamesHeldKeysAsTheWindowsShowThem) {
    using Refused = std::vector<settings::RefusedShortcut>;
    // The last field marks a key that another program holds. The third is the system's wording,
    // which none of the expected notices repeats.
    const settings::RefusedShortcut print{"region", "PrintScreen", "held", true};
    const settings::RefusedShortcut f12{"pickColour", "Alt+F12", "held", true};
    struct Case {
        std::string language;
        Refused refused;
        std::string notice;
    };
    // One held key gives the singular sentence and two give the list. Key names are the displayed
    // ones in both languages: CommandOrControl+Shift+S reads "Ctrl + Shift + S" in the German
    // notice too.
    const Case cases[] = {
        {"en",
         {{"fullscreenSave", "Shift+PrintScreen", "held", true}},
         "The shortcut \"Shift + PrtSc\" is already in use by another program."},
        {"de-DE",
         {{"region", "CommandOrControl+Shift+S", "held", true}},
         "Das Tastenkürzel „Ctrl + Shift + S“ wird bereits von einem anderen Programm "
         "verwendet."},
        {"en",
         {print, f12},
         "These shortcuts are already in use by another program: \"PrtSc\", \"Alt + F12\"."},
        // One refused for another reason: the general advice, no names.
        {"en",
         {print, {"pickColour", "Alt+F12", "BadAccess", false}},
         "Could not register shortcuts. Change them in Settings."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(startup_shortcut_notice(c.language, c.refused), c.notice)
            << c.language << " " << c.refused.size();
}

// Ownership is decided by process id: window 7 has the fake's own id and is ours, 8 has 991 and is
// not. Window 9 reports 0, which differs from our own id and so counts as another process.
TEST(ForegroundWindowRead, TheFocusedWindowAndWhoseItIs) {
    platform::testing::FakeWindowSystem windows;
    windows.windows[7] = {.id = 7, .pid = windows.own_pid};
    windows.windows[8] = {.id = 8, .pid = 991};
    windows.windows[9] = {.id = 9, .pid = 0};  // names no process of this machine
    struct Case {
        std::expected<std::optional<std::uint32_t>, platform::ScreenError> active;
        std::optional<std::uint64_t> window;
        bool other_process;
    };
    const Case cases[] = {
        {std::optional<std::uint32_t>(), std::nullopt, false},
        {std::optional<std::uint32_t>(7), 7, false},
        {std::optional<std::uint32_t>(8), 8, true},
        {std::optional<std::uint32_t>(9), 9, true},
        // Gone before it could be read, or no display: no foreground window.
        {std::optional<std::uint32_t>(12), std::nullopt, false},
        {std::unexpected(platform::ScreenError{"XOpenDisplay", "no display"}), std::nullopt, false},
    };
    for (const auto& c : cases) {
        windows.active = c.active;
        const ForegroundWindow read = read_foreground_window(windows);
        EXPECT_EQ(read.window, c.window);
        EXPECT_EQ(read.other_process, c.other_process) << read.window.value_or(0);
    }
}

// Runs presses on a real App whose services point at fakes. The fakes are declared before
// `services`, because members are initialised in declaration order and its initialiser uses them.
class ShortcutEvents : public testing::ShellTest {
  protected:
    // Tasks still running use the fakes below: end them first.
    void TearDown() override {
        // The guard came from the app's countdowns, so it is released while the app still exists.
        held.reset();
        app_.reset();
    }
    FakeActions fake;
    FakeNotifier notes;
    platform::ShiftKeys shift;
    // The Shift callback reads the `shift` member at the time of the call, so a test sets that
    // member before it presses.
    ShortcutServices services{&fake.actions, notes.notifier(), [this] { return shift; },
                              [] {
                                  // A fixed window of another process, which is why a document
                                  // capture is logged with "foreground-other".
                                  return ForegroundWindow{42, true};
                              }};

    // Sends the pressed state and no release. A text that does not parse fails the test, but the
    // ASSERT leaves just this helper and the caller goes on.
    void press(const std::string& action, const std::string& text) {
        auto shortcut = settings::parse_shortcut(text);
        ASSERT_TRUE(shortcut) << shortcut.error();
        handle_shortcut_event(*app_, action, *shortcut, platform::HotKeyState::pressed, services);
    }
    // The 60 s delay is long enough not to run out during a test. The guard moves into the fixture
    // so that it outlives this helper.
    void pending_countdown() {
        auto begun = app_->state().countdowns.begin(
            countdown::CountdownDelay::exact_delay(std::chrono::seconds(60)));
        ASSERT_TRUE(begun);
        held.emplace(std::move(*begun));
    }
    bool countdown_cancelled() {
        return app_->state().countdowns.remaining_secs(std::chrono::steady_clock::now()).kind ==
               countdown::CountdownProgress::Kind::cancelled;
    }
    std::optional<countdown::CountdownGuard> held;
};

// Follows each action name to the call it ends in, and shows which of them pass the Shift flag on.
TEST_F(ShortcutEvents, PressesStartTheirActionsWithTheShiftFlag) {
    struct Case {
        std::string action, text;
        platform::ShiftKeys shift;
        std::string started;
    };
    const Case cases[] = {
        {"fullscreenSave", "Shift+PrintScreen", {true, false}, "start fullscreenSave"},
        {"fullscreenSave", "Shift+PrintScreen", {true, true}, "start fullscreenSave shift"},
        {"region", "PrintScreen", {false, true}, "start region shift"},
        {"region", "CommandOrControl+Shift+S", {true, false}, "start region"},
        // Document captures go to the dispatcher with the foreground window, never with Shift.
        {"captureDocument", "F6", {true, true}, "dispatch captureDocument foreground-other"},
        {"recordingToggle", "F7", {}, "toggle"},
        {"recordingStop", "F8", {}, "stop"},
        {"recordingPause", "F9", {}, "pause"},
        {"annotateClipboard", "F10", {}, "annotate"},
        {"restoreLastCapture", "F11", {}, "restore"},
    };
    // The log is not cleared between cases, so the third case waits for three entries in all.
    // Waiting before the next press keeps the tasks in order, which the comparison of the whole
    // list relies on.
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        shift = c.shift;
        press(c.action, c.text);
        expected.push_back(c.started);
        ASSERT_TRUE(fake.calls.wait_for(expected.size())) << c.action;
    }
    EXPECT_EQ(fake.calls.entries(), expected);
}

TEST_F(ShortcutEvents, ReleasesDoNothing) {
    auto shortcut = settings::parse_shortcut("PrintScreen");
    handle_shortcut_event(*app_, "region", *shortcut, platform::HotKeyState::released, services);
    // No entry is expected, so there is nothing to wait for by count; settling first gives a
    // wrongly started task the chance to show up.
    testing::settle(*app_);
    EXPECT_TRUE(fake.calls.entries().empty());
}

// The press is used up by the cancel: the countdown ends and no region capture starts.
TEST_F(ShortcutEvents, ACaptureShortcutCancelsAPendingCountdownInstead) {
    pending_countdown();
    press("region", "CommandOrControl+Shift+S");
    testing::settle(*app_);
    EXPECT_TRUE(fake.calls.entries().empty());
    EXPECT_TRUE(countdown_cancelled());
}

// Starting or stopping a recording is not a capture, so the toggle runs and the countdown stays
// pending.
TEST_F(ShortcutEvents, RecordingToggleLeavesAPendingCountdownAlone) {
    pending_countdown();
    press("recordingToggle", "F7");
    ASSERT_TRUE(fake.calls.wait_for(1));
    EXPECT_EQ(fake.calls.entries(), (std::vector<std::string>{"toggle"}));
    EXPECT_FALSE(countdown_cancelled());
}

TEST_F(ShortcutEvents, MarkerOutcomesAndCaptureFailuresNotify) {
    using capture::MarkerError;
    using capture::MarkerFailure;
    struct Case {
        std::optional<MarkerError> marker_failure;
        std::vector<std::string> shown;
    };
    // This text is paired with both kinds of failure below, which proves that the kind and not the
    // wording decides whether a notice appears.
    const std::string no_recording(i18n::native_text("en", 132));
    const std::string failed = "quillex: " + std::string(i18n::native_text("en", 133));
    const Case cases[] = {
        {std::nullopt, {"quillex: Marker added."}},
        // "no recording is running" is dropped silently, whatever its text.
        {MarkerError{MarkerFailure::no_recording, no_recording}, {}},
        {MarkerError{MarkerFailure::no_recording, "disk error"}, {}},
        // A failure is reported even when its text reads like the refusal.
        {MarkerError{MarkerFailure::failed, "disk error"}, {failed}},
        {MarkerError{MarkerFailure::failed, no_recording}, {failed}},
    };
    for (const auto& c : cases) {
        // A new notifier for each case, so that an expected empty list is not spoilt by an earlier
        // notice.
        FakeNotifier fresh;
        ShortcutServices s = services;
        s.notifier = fresh.notifier();
        fake.marker_failure = c.marker_failure;
        run_shortcut_action(*app_, "recordingMark", std::nullopt, false, s);
        EXPECT_EQ(fresh.shown.entries(), c.shown);
    }
    // The notice carries the general advice and not the action's own "no screen". `notes` is still
    // empty here because the loop above used notifiers of its own.
    fake.failure = "no screen";
    run_shortcut_action(*app_, "pickColour", std::nullopt, false, services);
    EXPECT_EQ(
        notes.shown.entries(),
        (std::vector<std::string>{"quillex: Screen capture failed. Check the app for details."}));
}

// Covers both sources of notices, a failed capture and a marker, with the setting switched off.
TEST_F(ShortcutEvents, NotificationsOffShowNothing) {
    app_->state().settings.update([](settings::Settings& s) { s.notifications = false; });
    fake.failure = "no screen";
    run_shortcut_action(*app_, "region", std::nullopt, false, services);
    run_shortcut_action(*app_, "recordingMark", std::nullopt, false, services);
    EXPECT_TRUE(notes.shown.entries().empty());
}

// Each map breaks a rule of the validation: one chord for two actions, an action that takes no
// shortcuts, and 13 bindings where 12 is the limit. The 13 are also repeats of one another, so the
// expected error shows that the count is judged before repetition.
TEST_F(ShortcutEvents, InvalidBindingsNeverReachTheSystem) {
    struct Case {
        settings::ShortcutMap shortcuts;
        std::string error;
    };
    const Case cases[] = {
        {{{"region", {"PrintScreen"}}, {"fullscreenSave", {"PrintScreen"}}},
         "Repeated shortcut: PrintScreen"},
        {{{"delayedAreaCapture", {"F1", "F2"}}}, "Invalid shortcut action"},
        {{{"region", std::vector<std::string>(13, "F1")}},
         "An action can use at most 12 shortcuts"},
    };
    for (const auto& c : cases) {
        settings::Settings s = settings::default_settings();
        // The expected errors are English, so the language is fixed rather than left to the
        // default.
        s.language = "en";
        s.shortcuts = c.shortcuts;
        auto registered = register_shortcuts(*app_, s, services);
        ASSERT_FALSE(registered);
        EXPECT_EQ(registered.error(), c.error);
    }
}

}  // namespace
}  // namespace quillex::shell
