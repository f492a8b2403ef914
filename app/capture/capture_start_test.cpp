/*
 * Runs capture starts against TestHost, which stands in for the screen, windows, clock and timers,
 * so no real display is needed. Most tests start a capture by name and then read the session, the
 * emitted events and the window log. Timers and clock move only when a test moves them, which lets
 * it choose between the overlay's time-out and a request that finds a stale session. The closing
 * test ends captures through close_capture and follows the main window.
 */
#include "app/capture/capture_start.hpp"

#include <gtest/gtest.h>

#include "app/capture/capture_overlay.hpp"
#include "app/capture/capture_recovery.hpp"
#include "app/capture/capture_session_test_host.hpp"

namespace quillex::capture {
namespace {

using namespace std::chrono_literals;
using testing::TestHost;

// The system is built on the host, so host must stay declared first. The pointer at 10, 10 lies
// inside the single 40 by 30 monitor.
class CaptureStartTest : public ::testing::Test {
  protected:
    TestHost host;
    CaptureSystem system{host};
    void SetUp() override {
        host.add_monitor(0, 0, 40, 30);
        host.pointer = platform::ScreenPoint{10, 10};
    }
    // Copies the id under the session lock; an empty string means no session, so two results can
    // be compared directly.
    std::string session_id() {
        std::lock_guard lock(system.state.session_mutex);
        return system.state.session ? system.state.session->id : std::string();
    }
};

// Case, a trailing space and the empty string each miss the lookup. The command-line name fails
// with a different text because start_capture turns it away before the lookup.
TEST_F(CaptureStartTest, ActionsAreMatchedExactly) {
    for (const char* action : {"fullscreen", "Region", "region ", ""}) {
        auto started = start_capture(system, action);
        ASSERT_FALSE(started.has_value()) << action;
        EXPECT_EQ(started.error(), i18n::interface_text(kInvalidCaptureAction)) << action;
    }
    EXPECT_EQ(start_capture(system, "cliSelect").error(),
              "Screen capture failed. Check the app for details.");
    EXPECT_FALSE(system.state.session.has_value());
}

// No hooks are set, so the refusal comes before a window is hidden or an event is sent.
TEST_F(CaptureStartTest, ActionsWhoseResultIsNotBuiltAreRefusedUpFront) {
    for (const char* action :
         {"capturePin", "captureText", "captureScrolling", "captureDocument"}) {
        EXPECT_EQ(start_capture(system, action).error(), kNotAvailable) << action;
    }
    EXPECT_TRUE(host.events.empty());
    EXPECT_TRUE(host.windows["main"].visible);
}

TEST_F(CaptureStartTest, APinCaptureOpensOnceThePinModuleIsThere) {
    // The stub does nothing; being set is what lets the action through.
    system.pin_capture = [](CapturePinRequest) -> std::expected<void, std::string> { return {}; };
    ASSERT_TRUE(start_capture(system, "capturePin").has_value());
    ASSERT_TRUE(system.state.session.has_value());
    EXPECT_EQ(system.state.session->action, CaptureAction::capture_pin);
    EXPECT_EQ(json::write_compact(host.events_named("capture-ready").at(0).payload),
              R"({"action":"capturePin"})");
}

// The overlay asks which destination to share to before anything is sent.
TEST_F(CaptureStartTest, AFullScreenUploadOpensTheOverlay) {
    ASSERT_TRUE(start_capture(system, "fullscreenUpload").has_value());
    ASSERT_TRUE(system.state.session.has_value());
    EXPECT_EQ(system.state.session->action, CaptureAction::fullscreen_upload);
    EXPECT_EQ(json::write_compact(host.events_named("capture-ready").at(0).payload),
              R"({"action":"fullscreenUpload"})");
}

TEST_F(CaptureStartTest, AScrollingSelectionOpensWhereScrollingCaptureIsBuilt) {
    // Just the start hook is set. The active hook stays empty, which also covers the test for an
    // empty hook before it is called.
    system.scrolling_selection.start =
        [](const DesktopArea&, bool,
           const std::function<std::expected<void, std::string>()>& hand_over) {
            return hand_over();
        };
    ASSERT_TRUE(start_capture(system, "captureScrolling").has_value());
    ASSERT_TRUE(system.state.session.has_value());
    EXPECT_EQ(system.state.session->action, CaptureAction::capture_scrolling);
}

// Follows one region start from the grab to its end by time-out, where a showing overlay never
// comes.
TEST_F(CaptureStartTest, RegionStartGrabsTheDesktopAndTellsTheOverlay) {
    ASSERT_TRUE(start_capture(system, "region").has_value());
    ASSERT_TRUE(system.state.session.has_value());
    const CaptureSession& s = *system.state.session;
    EXPECT_EQ(s.action, CaptureAction::region);
    EXPECT_EQ(s.width, 40u);
    // The pointer at 10, 10 falls in the one monitor, which has index 0.
    EXPECT_EQ(s.active_monitor, std::optional<std::uint64_t>(0));
    EXPECT_TRUE(system.state.pending_presentation.has_value());
    // Our own main window is out of the picture while the screen is grabbed.
    EXPECT_FALSE(host.windows["main"].visible);
    // The first window action has to be the hiding, or the main window would be in the picture.
    EXPECT_EQ(host.window_log.front(), "hide main");
    // The hide waits for the server itself; no fixed pause follows it.
    EXPECT_TRUE(host.sleeps.empty());
    EXPECT_EQ(host.windows["capture"].client, (platform::ScreenRect{0, 0, 40, 30}));
    auto ready = host.events_named("capture-ready");
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_EQ(ready[0].target, "capture");
    EXPECT_EQ(json::write_compact(ready[0].payload), R"({"action":"region"})");
    EXPECT_FALSE(host.windows["capture"].visible);  // until the overlay presents itself

    // The overlay never showed: the time-out ends the session and brings main back.
    host.fire_timers(4000ms);
    EXPECT_FALSE(system.state.session.has_value());
    EXPECT_TRUE(host.windows["main"].visible);
    EXPECT_EQ(host.events_named("capture-error").size(), 1u);
}

TEST_F(CaptureStartTest, AGrabThePoolDropsEndsTheStartInsteadOfWaitingForever) {
    // The grab job is thrown away without running, so the start must get an error back and not
    // wait for a result that cannot come.
    host.drop_blocking_jobs = true;
    auto started = start_capture(system, "region");
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error(), kBlockingJobDropped);
    EXPECT_FALSE(system.state.session.has_value());
}

TEST_F(CaptureStartTest, ShiftHeldAtTheRequestSkipsTheAutomaticBackground) {
    for (bool shift : {false, true}) {
        SCOPED_TRACE(shift);
        host.shift_down = shift;
        ASSERT_TRUE(start_capture(system, "region").has_value());
        ASSERT_TRUE(system.state.session.has_value());
        EXPECT_EQ(system.state.session->skip_background, shift);
        // Without this the second round would find the first session open and be ignored as busy,
        // and its shift value would not be seen.
        host.fire_timers(4000ms);  // the overlay never shows; the session ends
        ASSERT_FALSE(system.state.session.has_value());
    }
}

TEST_F(CaptureStartTest, FullScreenStartGrabsTheMonitorUnderThePointer) {
    // The second monitor begins at x 40, exactly where the first ends. The pointer at 45, 5 is
    // therefore on the second, and both the grab target and the capture window must take its 20 by
    // 10 area.
    host.add_monitor(40, 0, 20, 10, false);
    host.pointer = platform::ScreenPoint{45, 5};
    ASSERT_TRUE(start_capture(system, "fullscreenSave").has_value());
    ASSERT_TRUE(system.state.session.has_value());
    EXPECT_EQ(system.state.session->target, (platform::ScreenRect{40, 0, 20, 10}));
    EXPECT_EQ(host.windows["capture"].client, (platform::ScreenRect{40, 0, 20, 10}));
    EXPECT_EQ(host.events_named("capture-ready").size(), 1u);
}

TEST_F(CaptureStartTest, ARunningRecordingsStillIsPlacedBeforeTheGrab) {
    // The still's timeline point is the moment of the request, not the end
    // of a grab that may take a while.
    for (const char* action : {"fullscreenSave", "region"}) {
        SCOPED_TRACE(action);
        TestHost fresh;
        fresh.add_monitor(0, 0, 40, 30);
        fresh.pointer = platform::ScreenPoint{10, 10};
        CaptureSystem own{fresh};
        ASSERT_TRUE(start_capture(own, action).has_value());
        ASSERT_GT(fresh.fake_screen.grab_calls, 0);
        // One entry means the still was asked for once, and its value 0 means that no grab had run
        // by then.
        EXPECT_EQ(fresh.grabs_before_still, std::vector<int>{0});
    }
}

TEST_F(CaptureStartTest, SecondRequestWhileTheOverlayOpensChangesNothing) {
    ASSERT_TRUE(start_capture(system, "region").has_value());
    const std::string first = session_id();
    // Moves the clock without firing timers, so the session stays open and is one second old at
    // the second request.
    host.fake_clock.advance(1s);
    ASSERT_TRUE(start_capture(system, "region").has_value());
    EXPECT_EQ(session_id(), first);
    EXPECT_EQ(host.events_named("capture-ready").size(), 1u);

    // Past the overlay's time: the stale session is ended and a new one starts.
    host.fake_clock.advance(3s);
    ASSERT_TRUE(start_capture(system, "region").has_value());
    EXPECT_NE(session_id(), first);
    EXPECT_EQ(host.events_named("capture-ready").size(), 2u);
}

TEST_F(CaptureStartTest, ShowingOverlayIsBroughtForwardInsteadOfStartingAgain) {
    ASSERT_TRUE(start_capture(system, "region").has_value());
    // Presenting makes the capture window visible, which sends the next request down the focus
    // path and not the pending one.
    ASSERT_TRUE(present_capture(system, session_id()).has_value());
    const std::string first = session_id();
    host.window_log.clear();
    // A different action on purpose: the open capture stays as it is, whatever the new request
    // asks for.
    ASSERT_TRUE(start_capture(system, "fullscreenSave").has_value());
    EXPECT_EQ(session_id(), first);
    EXPECT_EQ(host.window_log, std::vector<std::string>{"focus capture"});
}

// The same situation that is silent for a shortcut must give the command line an error, because
// its caller waits for an answer.
TEST_F(CaptureStartTest, CommandLineSelectionWhileBusyIsRefused) {
    ASSERT_TRUE(start_capture(system, "region").has_value());
    auto cli = begin_capture_selection(
        system, CaptureStartRequest{false, false, false, CaptureAction::cli_select});
    ASSERT_FALSE(cli.has_value());
    EXPECT_EQ(cli.error().message, kFinishOpenCaptureForCli);
    EXPECT_EQ(cli.error().kind, ErrorKind::failure);
}

// A running countdown (a recording's, say) or scrolling capture keeps the
// screen: the shortcut changes nothing, a command-line selection is refused.
TEST_F(CaptureStartTest, NoCaptureStartsOverACountdownOrAScrollingCapture) {
    struct Case {
        const char* name;
        bool countdown;
        bool scrolling;
    };
    for (const Case c : {Case{"countdown", true, false}, Case{"scrolling", false, true}}) {
        TestHost busy_host;
        busy_host.add_monitor(0, 0, 40, 30);
        busy_host.pointer = platform::ScreenPoint{10, 10};
        busy_host.countdown_runs = c.countdown;
        CaptureSystem busy{busy_host};
        // Always set, so in the countdown case the hook is there but answers false, and the
        // countdown alone blocks the start.
        busy.scrolling_selection.active = [&] { return c.scrolling; };
        for (const char* action : {"region", "fullscreenSave"}) {
            ASSERT_TRUE(start_capture(busy, action).has_value()) << c.name << " " << action;
        }
        auto cli = begin_capture_selection(
            busy, CaptureStartRequest{false, false, false, CaptureAction::cli_select});
        ASSERT_FALSE(cli.has_value()) << c.name;
        EXPECT_EQ(cli.error().message, kFinishOpenCaptureForCli) << c.name;
        EXPECT_FALSE(busy.state.session.has_value()) << c.name;
        EXPECT_TRUE(busy_host.events_named("capture-ready").empty()) << c.name;
        // Still visible, so the refusal came before the step that hides our windows.
        EXPECT_TRUE(busy_host.windows["main"].visible) << c.name;
    }
}

TEST_F(CaptureStartTest, FailedGrabRestoresTheMainWindow) {
    // The grab fails after the main window has been hidden, so this exercises the restoring path.
    host.fake_screen.grab_error = platform::ScreenError{"XGetImage", "BadMatch (os error 8)"};
    auto started = start_capture(system, "region");
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error(), "Could not capture the screen (XGetImage): BadMatch (os error 8)");
    EXPECT_TRUE(host.windows["main"].visible);
    EXPECT_FALSE(system.state.session.has_value());
    // The flag must be down after a failure too, or later requests would be taken for double
    // presses or refused.
    EXPECT_FALSE(system.state.start_in_progress.load());
}

TEST_F(CaptureStartTest, OnlyThePermissionTextFailsAsPermissionDenied) {
    struct Case {
        std::string text;
        ErrorKind kind;
    };
    // The text is compared as a whole: one added space already makes it an ordinary failure.
    const Case cases[] = {
        {std::string(kPermissionText), ErrorKind::permission_denied},
        {std::string(kPermissionText) + " ", ErrorKind::failure},
        {"the window manager said no", ErrorKind::failure},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TestHost fresh;
        fresh.add_monitor(0, 0, 40, 30);
        fresh.pointer = platform::ScreenPoint{10, 10};
        // Hiding the main window fails with the given text. Both routes go through that step, so
        // both must pass the text on unchanged.
        fresh.hide_error_label = "main";
        fresh.hide_error = c.text;
        CaptureSystem own{fresh};
        for (const char* action : {"region", "fullscreenSave"}) {
            auto started = start_capture_action(own, action, false);
            ASSERT_FALSE(started.has_value()) << action;
            EXPECT_EQ(started.error().message, c.text) << action;
            EXPECT_EQ(started.error().kind, c.kind) << action;
        }
    }
}

// The active window is the front-most capturable window, not the one the
// pointer happens to rest on; without one nothing opens.
TEST_F(CaptureStartTest, ActiveWindowSelectsTheFrontMostWindow) {
    platform::testing::FakeWindowSystem& windows = host.fake_windows;
    // Each new window is appended to the stacking list, whose first entry is the front-most, so
    // window 5 lies in front of window 6.
    const auto add = [&](std::uint32_t id, double x, double y, double w, double h) {
        platform::DesktopWindow d;
        d.id = id;
        d.role = platform::WindowRole::normal;
        d.frame = platform::WindowFrame{x, y, w, h};
        windows.windows[id] = d;
        windows.stacking.push_back(id);
        windows.app_names[id] = "app";
    };
    add(5, 20, 15, 10, 10);
    add(6, 0, 0, 8, 8);
    // The point 2, 2 lies inside window 6, which spans 0 to 8. The expected selection is still the
    // frame of window 5.
    host.pointer = platform::ScreenPoint{2, 2};  // over the window behind
    ASSERT_TRUE(start_capture(system, "activeWindow").has_value());
    ASSERT_TRUE(system.state.session.has_value());
    EXPECT_EQ(system.state.session->window_selection, (Rect{20, 15, 10, 10}));
    // Ends the first capture, so that the next requests reach the grab and are not ignored as
    // busy.
    host.fire_timers(4000ms);
    ASSERT_FALSE(system.state.session.has_value());

    windows.windows.clear();
    windows.stacking.clear();
    const std::size_t ready = host.events_named("capture-ready").size();
    // An empty but readable list has its own text, different from the one for a list that could
    // not be read.
    EXPECT_EQ(start_capture(system, "activeWindow").error(), host.native_text(26));
    EXPECT_FALSE(system.state.session.has_value());
    EXPECT_TRUE(host.windows["main"].visible);
    EXPECT_EQ(host.events_named("capture-ready").size(), ready);

    // A list that cannot be read is told; a region capture goes on without it.
    windows.list_error = platform::ScreenError{"XQueryTree", "BadWindow (os error 3)"};
    EXPECT_EQ(start_capture(system, "activeWindow").error(), host.native_text(20));
    ASSERT_EQ(host.diagnostics.size(), 1u);
    EXPECT_TRUE(host.diagnostics[0].starts_with("Window selection unavailable: "))
        << host.diagnostics[0];
    ASSERT_TRUE(start_capture(system, "region").has_value());
    ASSERT_TRUE(system.state.session.has_value());
    EXPECT_TRUE(system.state.session->windows.empty());
    EXPECT_EQ(host.diagnostics.size(), 2u);
}

TEST_F(CaptureStartTest, MissingCaptureWindowFailsAfterTheDelay) {
    // The early busy tests take a missing capture window as not visible and let the request pass.
    // It is the check inside the steps that reports it.
    host.windows.erase("capture");
    EXPECT_EQ(start_capture(system, "region").error(),
              i18n::interface_text(kCaptureWindowNotReady));
}

TEST_F(CaptureStartTest, DelayComesFromTheSettings) {
    struct Case {
        std::uint8_t setting;
        const char* action;
        std::optional<std::chrono::milliseconds> delay;
    };
    // The delayed action falls back to 3 s when the setting is 0 and otherwise uses the setting. A
    // plain region follows the setting as well and does not wait at 0.
    const Case cases[] = {
        {0, "delayedAreaCapture", 3s},
        {5, "delayedAreaCapture", 5s},
        {5, "region", 5s},
        {0, "region", std::nullopt},
    };
    for (const auto& c : cases) {
        TestHost fresh;
        fresh.add_monitor(0, 0, 40, 30);
        fresh.windows["main"].visible = false;
        fresh.current.capture_delay = c.setting;
        CaptureSystem sys{fresh};
        ASSERT_TRUE(start_capture_action(sys, c.action, false).has_value()) << c.action;
        ASSERT_TRUE(sys.state.session.has_value());
        EXPECT_EQ(sys.state.session->action, CaptureAction::region);
        const std::vector<std::chrono::milliseconds> expected =
            c.delay ? std::vector<std::chrono::milliseconds>{*c.delay}
                    : std::vector<std::chrono::milliseconds>{};
        // A new host for each case starts with no sleeps on record, so the list holds exactly the
        // countdown or nothing.
        EXPECT_EQ(fresh.sleeps, expected) << c.action;
    }
}

TEST_F(CaptureStartTest, NewStartEndsTheRestorableCapture) {
    ASSERT_TRUE(start_capture(system, "region").has_value());
    // Closing with a draft, not as a cancel, is what leaves a capture that can be restored.
    ASSERT_TRUE(close_capture(system, std::nullopt, Draft{}).has_value());
    EXPECT_TRUE(capture_recovery_available(system));
    ASSERT_TRUE(start_capture(system, "region").has_value());
    EXPECT_FALSE(capture_recovery_available(system));
}

TEST_F(CaptureStartTest, ActionTaskReportsFailures) {
    host.current.notifications = true;
    // The name is unknown, so the failure comes from the lookup and reaches the user in two forms:
    // the event has the precise text, the notification the general one.
    capture_action_task(system, "fullscreen", false);
    auto errors = host.events_named("capture-error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].payload, json::Value(i18n::interface_text(kInvalidCaptureAction)));
    EXPECT_EQ(host.notifications, std::vector<i18n::TextId>{kTextCaptureFailed});
}

}  // namespace
}  // namespace quillex::capture

namespace quillex::capture {
namespace {

// A main window hidden for a capture comes back at the capture's end,
// whatever its outcome, when no tray icon could bring it back; with a tray
// icon it stays hidden, and one that was hidden before stays so.
TEST(CaptureEnd, TheHiddenMainWindowComesBackWithoutATrayIcon) {
    struct Case {
        bool tray_shown;
        bool main_visible_before;
        std::optional<Draft> draft;  // none: cancelled
        bool main_visible_after;
    };
    // With no tray icon, a main window that was visible returns after a cancel and after a save.
    // With one it stays hidden in both cases. The last row shows that a window hidden beforehand
    // is not brought up.
    for (const Case& c : {
             Case{false, true, std::nullopt, true},
             Case{false, true, Draft{}, true},
             Case{true, true, std::nullopt, false},
             Case{true, true, Draft{}, false},
             Case{false, false, Draft{}, false},
         }) {
        TestHost host;
        CaptureSystem system{host};
        host.add_monitor(0, 0, 40, 30);
        host.tray_shown = c.tray_shown;
        host.windows["main"].visible = c.main_visible_before;
        ASSERT_TRUE(start_capture(system, "region").has_value());
        // Hidden during the capture in each row, so the later check sees what the end of the
        // capture did and not a window that was left alone.
        EXPECT_FALSE(host.windows["main"].visible);
        // Copied out under the lock, which is released before close_capture works on the same
        // session.
        std::string id;
        {
            std::lock_guard lock(system.state.session_mutex);
            ASSERT_TRUE(system.state.session.has_value());
            id = system.state.session->id;
        }
        ASSERT_TRUE(close_capture(system, id, c.draft).has_value());
        EXPECT_EQ(host.windows["main"].visible, c.main_visible_after)
            << "tray " << c.tray_shown << ", visible before " << c.main_visible_before << ", saved "
            << c.draft.has_value();
    }
}

}  // namespace
}  // namespace quillex::capture
