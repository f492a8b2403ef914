/*
 * Tests the overlay's payload, frame and handshake commands against a fake host, then follows a
 * closed capture as it is kept, restored or expired. Most tests install a session directly, run a
 * command and look at the system's state and at the windows, events and notifications the host
 * recorded. The clock and the timers are moved by hand and blocking jobs can be dropped, so
 * time-outs and unfinished background work need no real waiting.
 */
#include "app/capture/capture_overlay.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <limits>
#include <mutex>

#include "app/capture/capture_recovery.hpp"
#include "app/capture/capture_session_test_host.hpp"

namespace quillex::capture {
namespace {

using testing::install;
using testing::test_session;
using testing::TestHost;

// Text rather than a json::Value, so that a comparison also covers the order of the members and
// the written form of the numbers.
std::string payload_text(const CaptureSession& s) { return json::to_text(capture_payload(s)); }

class CaptureOverlayTest : public ::testing::Test {
  protected:
    // Must stay ahead of system, which is built from it and goes on using it: members are
    // constructed in this order and destroyed in reverse.
    TestHost host;
    CaptureSystem system{host};

    json::Value payload() {
        auto got = get_capture(system);
        EXPECT_TRUE(got.has_value());
        // On failure the test is already marked as failed; a default value is returned so that the
        // empty result is not dereferenced.
        return got ? json::to_value(*got) : json::Value();
    }
};

TEST_F(CaptureOverlayTest, PayloadLeavesOutUnsetMembersAndKeepsNullOnes) {
    install(system, test_session("11", CaptureAction::region));
    const json::Value p = payload();
    for (const char* absent :
         {"rememberedSelection", "repeatSelection", "repeatNotice", "previewOnly", "resampled",
          "pointScales", "initialPointer", "draft"}) {
        // A null pointer from find means that the member is missing, which differs from a member
        // that is present and null, as in the next loop.
        EXPECT_EQ(p.find(absent), nullptr) << absent;
    }
    for (const char* null_member : {"windowSelection", "activeMonitor", "cursor"}) {
        // ASSERT rather than EXPECT, because the next line dereferences the pointer.
        ASSERT_NE(p.find(null_member), nullptr) << null_member;
        EXPECT_TRUE(p.find(null_member)->is_null()) << null_member;
    }
    EXPECT_EQ(*p.find("id"), json::Value("11"));
    // Without sizes, test_session makes an image 4 wide and 3 high, which later tests rely on.
    EXPECT_EQ(*p.find("width"), json::Value(4));
    EXPECT_EQ(*p.find("selectionOnly"), json::Value(false));
}

TEST_F(CaptureOverlayTest, PayloadMemberOrderAndOptionalForms) {
    CaptureSession s = test_session("12", CaptureAction::region, 2, 2);
    // The NaN must come out as null in second place, not shorten the list.
    s.point_scales = {1.5, std::numeric_limits<double>::quiet_NaN()};
    // The missing data URL must drop the dataUrl member, although the cursor itself is written.
    s.cursor = CaptureCursor{std::nullopt, 5, -6, 1.25, 2, 1, 1, true};
    s.draft = Draft{Rect{0, 0, 1, 1}, {json::Value("a")}, true};
    s.target = {-1920, 0, 2, 2};
    s.preview_only = false;
    // Covers two forms that a plain number could lose: the fraction of a whole value, 12.0, and
    // the sign of a negative zero, -0.0.
    s.initial_pointer = std::pair{12.0, -0.0};
    EXPECT_EQ(
        payload_text(s),
        R"({"id":"12","action":"region","selectionOnly":false,"skipBackground":false,"originX":-1920,"originY":0,)"
        R"("width":2,"height":2,"scaleFactor":1,"monitors":[],"pointScales":[1.5,null],"windows":[],)"
        R"("windowSelection":null,"activeMonitor":null,"initialPointer":[12.0,-0.0],)"
        R"("cursor":{"x":5,"y":-6,"hotX":1.25,"hotY":2,"scale":1,"density":1,"fixed":true},)"
        R"("draft":{"selection":{"x":0,"y":0,"width":1,"height":1},"annotations":["a"],"cursorOn":true}})");
}

// The counterpart of the tests above: no skip rule applies, so the expected text shows the place
// of every member, including the ones usually left out.
TEST_F(CaptureOverlayTest, PayloadWithEveryOptionalMemberSet) {
    CaptureSession s = test_session("13", CaptureAction::repeat_area, 3, 2);
    s.remembered_selection = Rect{1, 2, 3, 4};
    s.repeat_selection = Rect{0, 0, 2, 1};
    s.repeat_notice = "Moved";
    s.preview_only = true;
    s.skip_background = true;
    s.selection_only = true;
    s.scale_factor = 1.5;
    s.monitors = {Rect{0, 0, 3, 2}};
    // A scale is a plain double and is written as 2, while the 2.0 in the initial pointer keeps
    // its fraction.
    s.point_scales = {2.0};
    s.resampled = true;
    s.windows = {Rect{0, 0, 1, 1}, Rect{1, 1, 2, 1}};
    s.window_selection = Rect{1, 1, 2, 1};
    // Zero is a set value here and must be written as 0, not treated as unset and written as null.
    s.active_monitor = 0;
    s.initial_pointer = std::pair{1.5, 2.0};
    s.cursor = CaptureCursor{"data:image/png;base64,AA==", 1, 2, 0.5, 0, 2, 1.5, false};
    EXPECT_EQ(
        payload_text(s),
        R"({"id":"13","action":"repeatArea","selectionOnly":true,"rememberedSelection":{"x":1,"y":2,"width":3,"height":4},)"
        R"("repeatSelection":{"x":0,"y":0,"width":2,"height":1},"repeatNotice":"Moved","previewOnly":true,)"
        R"("skipBackground":true,"originX":0,"originY":0,"width":3,"height":2,"scaleFactor":1.5,)"
        R"("monitors":[{"x":0,"y":0,"width":3,"height":2}],"pointScales":[2],"resampled":true,)"
        R"("windows":[{"x":0,"y":0,"width":1,"height":1},{"x":1,"y":1,"width":2,"height":1}],)"
        R"("windowSelection":{"x":1,"y":1,"width":2,"height":1},"activeMonitor":0,"initialPointer":[1.5,2.0],)"
        R"("cursor":{"dataUrl":"data:image/png;base64,AA==","x":1,"y":2,"hotX":0.5,"hotY":0,"scale":2,)"
        R"("density":1.5,"fixed":false}})");
}

TEST_F(CaptureOverlayTest, FrameIsTheRawPixelsForTheCaptureWindowOnly) {
    install(system, test_session("21", CaptureAction::region, 3, 2));
    auto frame = get_capture_frame(system, "capture", "21");
    ASSERT_TRUE(frame.has_value());
    ASSERT_EQ(frame->size(), 24u);
    // The test image's bytes count up from 0, so each of the 3 * 2 * 4 = 24 bytes must equal its
    // own offset. A swapped channel, a wrong row or a gap between rows would break the match.
    for (std::size_t i = 0; i < 24; ++i) EXPECT_EQ(static_cast<std::uint8_t>((*frame)[i]), i);

    // The id is right in this call and the window is wrong, so the error can only come from the
    // window check.
    EXPECT_EQ(get_capture_frame(system, "main", "21").error(),
              i18n::interface_text(kCaptureWindowNotReady));
    EXPECT_EQ(get_capture_frame(system, "capture", "22").error(),
              i18n::interface_text(kNoCaptureYet));
    // A newer session makes the earlier id stale: 21 worked above and now gets the same answer as
    // an id that was never installed.
    install(system, test_session("30", CaptureAction::region));
    EXPECT_EQ(get_capture_frame(system, "capture", "21").error(),
              i18n::interface_text(kNoCaptureYet));
}

TEST_F(CaptureOverlayTest, NoSessionMeansNoCaptureYet) {
    EXPECT_EQ(get_capture(system).error(), i18n::interface_text(kNoCaptureYet));
    // Asked as the capture window, so that the missing session is what fails and not the caller.
    EXPECT_EQ(get_capture_frame(system, "capture", "1").error(),
              i18n::interface_text(kNoCaptureYet));
}

TEST_F(CaptureOverlayTest, PresentShowsOnlyAnAlignedWindowOfTheCurrentSession) {
    install(system, test_session("40", CaptureAction::region));
    host.windows["capture"].client = {1, 0, 4, 3};  // one pixel off
    EXPECT_EQ(present_capture(system, "40").error(), i18n::interface_text(kWindowMisaligned));
    EXPECT_FALSE(host.windows["capture"].visible);
    // The window is still misaligned, yet the error is about the session, because the id is
    // checked first.
    EXPECT_EQ(present_capture(system, "39").error(), i18n::interface_text(kCaptureChanged));

    // The session's target is {0, 0, 4, 3}, so this is the exact match that presenting asks for.
    host.windows["capture"].client = {0, 0, 4, 3};
    ASSERT_TRUE(present_capture(system, "40").has_value());
    EXPECT_TRUE(host.windows["capture"].visible);

    // The overlay showed in time: its time-out ends nothing and says nothing.
    capture_window_timeout_task(system, "40", true);
    EXPECT_TRUE(system.state.session.has_value());
    EXPECT_TRUE(host.events_named("capture-error").empty());
}

TEST_F(CaptureOverlayTest, PresentWithRepeatSelectionNeverShowsTheWindow) {
    CaptureSession s = test_session("41", CaptureAction::repeat_area);
    s.repeat_selection = Rect{0, 0, 2, 2};
    install(system, s);
    ASSERT_TRUE(present_capture(system, "41").has_value());
    // The command succeeds with the window hidden, and the pending presentation is cleared all the
    // same.
    EXPECT_FALSE(host.windows["capture"].visible);
    EXPECT_FALSE(system.state.pending_presentation.has_value());
}

TEST_F(CaptureOverlayTest, OverlayThatNeverPresentsIsEndedAndReported) {
    // Switched on so that the failure also has to appear as a notification, besides the event and
    // the main window.
    host.current.notifications = true;
    install(system, test_session("50", CaptureAction::region));
    // No present_capture comes before this, so the time-out finds the overlay still hidden and
    // ends the session.
    capture_window_timeout_task(system, "50", true);
    EXPECT_FALSE(system.state.session.has_value());
    auto errors = host.events_named("capture-error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].payload, json::Value(i18n::interface_text(kOverlayTimedOut)));
    EXPECT_EQ(host.notifications, std::vector<i18n::TextId>{kTextCaptureFailed});
    EXPECT_TRUE(host.windows["main"].visible);
    // Not kept for a restore: nobody drew anything.
    EXPECT_FALSE(capture_recovery_available(system));
}

TEST_F(CaptureOverlayTest, CloseKeepsARegionRestorableButNotAColourPick) {
    // The colour pick goes first, while no earlier region entry exists that could make the
    // recovery check report something.
    install(system, test_session("61", CaptureAction::pick_colour));
    ASSERT_TRUE(close_capture(system, std::string("61"), Draft{}).has_value());
    EXPECT_FALSE(system.state.session.has_value());
    EXPECT_FALSE(capture_recovery_available(system));

    install(system, test_session("60", CaptureAction::region));
    // Neither id nor draft is given: the open session is closed anyway, and the kept draft is an
    // empty Draft rather than an unset one.
    ASSERT_TRUE(close_capture(system, std::nullopt, std::nullopt).has_value());
    EXPECT_FALSE(system.state.session.has_value());
    EXPECT_TRUE(capture_recovery_available(system));
    ASSERT_TRUE(system.state.recovery.has_value());
    EXPECT_EQ(system.state.recovery->session.draft, Draft{});
    // The background encoding already swapped in the PNG.
    EXPECT_TRUE(std::holds_alternative<std::vector<std::uint8_t>>(system.state.recovery->image));
}

TEST_F(CaptureOverlayTest, KeptDraftLosesASelectionOutsideTheImage) {
    struct Case {
        Rect selection;
        bool kept;
    };
    // The image is 4 by 3. {1, 1, 3, 2} ends at 1 + 3 = 4 and 1 + 2 = 3, exactly on the edges, and
    // is kept. {1, 1, 0, 2} has no width, and {2, 0, 3, 1} ends at 2 + 3 = 5, one past the right
    // edge, so both lose their selection.
    for (const Case& c :
         {Case{{1, 1, 3, 2}, true}, Case{{1, 1, 0, 2}, false}, Case{{2, 0, 3, 1}, false}}) {
        install(system, test_session("70", CaptureAction::region));
        ASSERT_TRUE(
            close_capture(system, std::string("70"), Draft{c.selection, {json::Value(1)}, true})
                .has_value());
        ASSERT_TRUE(system.state.recovery.has_value());
        const Draft& kept = *system.state.recovery->session.draft;
        EXPECT_EQ(kept.selection.has_value(), c.kept);
        // Only the selection is dropped; the annotations and the cursor flag survive in all three
        // cases.
        EXPECT_EQ(kept.annotations, std::vector<json::Value>{json::Value(1)});
        EXPECT_TRUE(kept.cursor_on);
    }
}

TEST_F(CaptureOverlayTest, RecoveryEndsAfterItsLifetime) {
    install(system, test_session("80", CaptureAction::region));
    ASSERT_TRUE(close_capture(system, std::string("80"), Draft{}).has_value());
    // Moving the clock alone must already make the capture unavailable, before any timer has run.
    // Firing the timer then removes the entry itself.
    host.fake_clock.advance(kRecoveryLifetime);
    EXPECT_FALSE(capture_recovery_available(system));
    host.fire_timers(kRecoveryLifetime);
    EXPECT_FALSE(system.state.recovery.has_value());
}

TEST_F(CaptureOverlayTest, RestoreReopensTheClosedCaptureAsANewRegion) {
    // Starts from an action other than region, so that the check below proves the restore changes
    // it.
    CaptureSession s = test_session("90", CaptureAction::fullscreen_save);
    // Away from the origin, so that the capture window has to be moved to the old place to pass.
    s.target = {10, 20, 4, 3};
    s.repeat_notice = "again";
    install(system, s);
    const Draft draft{Rect{0, 0, 2, 2}, {json::Value("arrow")}, true};
    ASSERT_TRUE(close_capture(system, std::string("90"), draft).has_value());

    restore_last_capture_task(system);
    ASSERT_TRUE(system.state.session.has_value());
    const CaptureSession& restored = *system.state.session;
    EXPECT_EQ(restored.action, CaptureAction::region);
    // A new id of 36 characters, the length of a UUID in text form. Calls that still carry the old
    // id 90 no longer match.
    EXPECT_EQ(restored.id.size(), 36u);
    EXPECT_NE(restored.id, "90");
    EXPECT_EQ(restored.draft, draft);
    // The notice belonged to the closed session and must not show up again.
    EXPECT_FALSE(restored.repeat_notice.has_value());
    // 4 * 3 pixels at four bytes make 48. Byte 5 holding 5 shows that the counting pattern
    // survived being kept and restored.
    ASSERT_EQ(restored.image->pixels.size(), 48u);
    EXPECT_EQ(restored.image->pixels[5], 5);
    EXPECT_EQ(host.windows["capture"].client, (platform::ScreenRect{10, 20, 4, 3}));
    auto ready = host.events_named("capture-ready");
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_EQ(ready[0].target, "capture");
    EXPECT_EQ(json::write_compact(ready[0].payload), R"({"action":"region"})");
    // A restore uses the entry up, so the same capture cannot be restored twice.
    EXPECT_FALSE(capture_recovery_available(system));
}

// The kept screenshot is PNG bytes once the background job compressed it;
// only then does a restore need the blocking pool, for the decode.
TEST_F(CaptureOverlayTest, RestoreDecodesACompressedScreenshotOnTheBlockingPool) {
    struct Case {
        bool compressed;
        bool pool_runs;
        std::size_t jobs;
        bool restored;
    };
    // In order: a compressed entry whose decode runs as one job; an entry still uncompressed,
    // restored without any job; and a compressed entry whose decode is dropped, so that one job
    // starts but no session appears.
    for (const Case& c :
         {Case{true, true, 1, true}, Case{false, true, 0, true}, Case{true, false, 1, false}}) {
        // Clears the session restored by the previous case, which could otherwise pass for the
        // result of this one.
        system.state.session.reset();
        // Dropping the jobs during the close leaves the screenshot uncompressed, because the
        // encoding does not run.
        host.drop_blocking_jobs = !c.compressed;
        install(system, test_session("96", CaptureAction::region));
        ASSERT_TRUE(close_capture(system, std::string("96"), Draft{}).has_value());
        ASSERT_EQ(std::holds_alternative<std::vector<std::uint8_t>>(system.state.recovery->image),
                  c.compressed);
        host.drop_blocking_jobs = !c.pool_runs;
        // Counted from here, because closing starts jobs of its own and the counter runs on
        // through the loop.
        const std::size_t before = host.blocking_jobs_started;
        restore_last_capture_task(system);
        EXPECT_EQ(host.blocking_jobs_started - before, c.jobs) << c.compressed;
        ASSERT_EQ(system.state.session.has_value(), c.restored) << c.compressed;
        if (c.restored) EXPECT_EQ(system.state.session->image->pixels[5], 5);
        EXPECT_FALSE(system.state.recovery.has_value()) << "a failed decode drops the entry";
    }
    host.drop_blocking_jobs = false;
}

TEST_F(CaptureOverlayTest, RestoreWithoutCaptureWindowKeepsTheEntry) {
    install(system, test_session("91", CaptureAction::region));
    ASSERT_TRUE(close_capture(system, std::string("91"), Draft{}).has_value());
    // Erased after the close, so that the failure falls on the restore alone.
    host.windows.erase("capture");
    restore_last_capture_task(system);
    auto errors = host.events_named("capture-error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].payload, json::Value(std::string(kMissingCaptureWindow)));
    // Unlike a failed decode, a missing window leaves the entry in place, so the restore can be
    // tried again.
    EXPECT_TRUE(capture_recovery_available(system));
}

TEST_F(CaptureOverlayTest, RestoreItemIsToldOfEveryChangeOfTheKeptCapture) {
    std::vector<bool> seen;  // what the tray would show at each notice
    // Asks for the availability inside the notice, so a notice sent before the state changed would
    // record the old value and fail the test.
    system.recovery_changed = [&] { seen.push_back(capture_recovery_available(system)); };

    install(system, test_session("95", CaptureAction::region));
    ASSERT_TRUE(close_capture(system, std::string("95"), Draft{}).has_value());
    EXPECT_EQ(seen, std::vector<bool>{true});

    // A restore takes the entry and installs a new session.
    restore_last_capture_task(system);
    ASSERT_TRUE(system.state.session.has_value());
    // Exactly one more notice: taking the entry reports false, and installing the new session adds
    // nothing.
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));

    // The expiry of an entry that a restore already took still refreshes.
    seen.clear();
    // The timer set at the close still fires after the restore, and its notice must report that
    // nothing is kept.
    host.fire_timers(std::chrono::duration_cast<std::chrono::milliseconds>(kRecoveryLifetime));
    EXPECT_EQ(seen, std::vector<bool>{false});
}

TEST_F(CaptureOverlayTest, AbortEndsTheSessionAndTellsEveryWindow) {
    // Hidden first, so that finding it visible later proves the abort showed it.
    host.windows["main"].visible = false;
    install(system, test_session("100", CaptureAction::region));
    ASSERT_TRUE(abort_capture(system, "100", "overlay failed").has_value());
    EXPECT_FALSE(system.state.session.has_value());
    EXPECT_TRUE(host.windows["main"].visible);
    auto errors = host.events_named("capture-error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].payload, json::Value("overlay failed"));

    // A session that is already gone: nothing shown, nothing said.
    ASSERT_TRUE(abort_capture(system, "100", "again").has_value());
    // The count stays at the one event from before: the second abort succeeds without sending
    // another.
    EXPECT_EQ(host.events_named("capture-error").size(), 1u);
}

TEST_F(CaptureOverlayTest, FinishThatCannotHideKeepsTheSession) {
    install(system, test_session("110", CaptureAction::region));
    host.hide_error = "hide refused";
    // The host's own error comes back unchanged and the session stays open, so the close can be
    // repeated once hiding works.
    EXPECT_EQ(close_capture(system, std::string("110"), Draft{}).error(), "hide refused");
    EXPECT_TRUE(system.state.session.has_value());
    host.hide_error.reset();
    // Read after the failed attempt, so the check below shows that a successful close raises the
    // generation by exactly one.
    const auto before = system.state.generation.load();
    ASSERT_TRUE(close_capture(system, std::string("110"), Draft{}).has_value());
    EXPECT_EQ(system.state.generation.load(), before + 1);
}

TEST_F(CaptureOverlayTest, FinishGivesFocusBackOnlyAfterAShownOverlay) {
    install(system, test_session("120", CaptureAction::region));
    system.state.previous_foreground = 77;
    // A visible overlay is the condition for giving the focus back; the second half leaves this
    // line out.
    host.windows["capture"].visible = true;
    ASSERT_TRUE(close_capture(system, std::nullopt, std::nullopt).has_value());
    EXPECT_EQ(host.restored_foreground, std::vector<std::uint64_t>{77});

    install(system, test_session("121", CaptureAction::region));
    system.state.previous_foreground = 78;
    ASSERT_TRUE(close_capture(system, std::nullopt, std::nullopt).has_value());
    // 78 must not be added. The list still holds the 77 of the first close, since the second
    // session's overlay was not shown.
    EXPECT_EQ(host.restored_foreground, std::vector<std::uint64_t>{77});
}

// The focus goes back with neither the start time lock nor the previous
// window's lock held, so a slow window system holds up no capture start.
TEST_F(CaptureOverlayTest, FocusGoesBackWithNoCaptureLockHeld) {
    install(system, test_session("130", CaptureAction::region));
    system.state.previous_foreground = 79;
    host.windows["capture"].visible = true;
    std::vector<bool> free_locks;
    // The hook runs while the host is giving the focus back, which is the moment at which the
    // locks have to be free.
    host.restoring = [&] {
        // Asked from another thread: a lock this thread holds reads as taken.
        auto probe = std::async(std::launch::async, [&] {
            std::vector<bool> free;
            for (std::mutex* m : {&system.state.pending_mutex, &system.state.foreground_mutex}) {
                const bool got = m->try_lock();
                // Released at once, and only if it was taken, so the probe does not hold up the
                // close it is watching.
                if (got) m->unlock();
                free.push_back(got);
            }
            return free;
        });
        // Waits for the probe, so the locks are sampled while the hook is still running and not
        // after the close has moved on.
        free_locks = probe.get();
    };
    ASSERT_TRUE(close_capture(system, std::nullopt, std::nullopt).has_value());
    EXPECT_EQ(host.restored_foreground, std::vector<std::uint64_t>{79});
    // In the order of the probe's list, pending_mutex and then foreground_mutex; true means that
    // the other thread could take the lock.
    EXPECT_EQ(free_locks, (std::vector<bool>{true, true}));
}

TEST_F(CaptureOverlayTest, AppIsToldWhileASessionIsOpen) {
    std::vector<bool> told;
    system.session_open_changed = [&](bool open) { told.push_back(open); };
    // A start overtaken by a session end installs nothing and says nothing.
    EXPECT_FALSE(
        begin_capture_recovery(system, test_session("130", CaptureAction::region), 5, false));
    // The refused call passed 5 and the accepted one below passes 0, on a system where no session
    // has ended yet.
    EXPECT_TRUE(told.empty());
    ASSERT_TRUE(
        begin_capture_recovery(system, test_session("131", CaptureAction::region), 0, false));
    ASSERT_TRUE(close_capture(system, std::string("131"), Draft{}).has_value());
    // One true for the install and one false for the close; the refused start leaves no trace
    // between or before them.
    EXPECT_EQ(told, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace quillex::capture
