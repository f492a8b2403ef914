/*
 * Checks which selections end a capture session and which leave it open, using a test host and a
 * CaptureSystem built for each test. A test installs a session with an id and an action, completes
 * a rectangle in the name of a window, then looks at the answer, the session and the host's
 * windows. Pin, text, scrolling and command-line handling are callbacks on the system, which the
 * tests leave empty or replace with lambdas that record their arguments. A refused selection must
 * leave the session in place, so that the user can choose again or close the overlay.
 */
#include "app/capture/selection_complete.hpp"

#include <gtest/gtest.h>

#include "app/capture/capture_overlay.hpp"
#include "app/capture/capture_recovery.hpp"
#include "app/capture/capture_session_test_host.hpp"
#include "app/capture/text_capture.hpp"

namespace quillex::capture {
namespace {

using testing::install;
using testing::test_session;
using testing::TestHost;

// The host's English text for kTextCaptureFailed. The scrolling tests also use it as the error
// that their fake start returns.
constexpr std::string_view kFailed = "Screen capture failed. Check the app for details.";

// The host comes first because the system is built from it and refers to it, so it must also be
// destroyed last. GoogleTest makes a new fixture for each test, so callbacks that refer to a
// test's locals do not reach the next test.
class SelectionCompleteTest : public ::testing::Test {
  protected:
    TestHost host;
    CaptureSystem system{host};
};

TEST_F(SelectionCompleteTest, OnlyTheCaptureWindowMayComplete) {
    install(system, test_session("1", CaptureAction::cli_select));
    // The id matches and the rectangle is valid, so only the caller's name can cause this refusal.
    EXPECT_EQ(complete_capture_selection(system, "main", "1", Rect{0, 0, 1, 1}).error(), kFailed);
    EXPECT_TRUE(system.state.session.has_value());
}

TEST_F(SelectionCompleteTest, StaleRequestIsDoneWithoutEffect) {
    install(system, test_session("2", CaptureAction::cli_select));
    // An overlay may answer for a session that has since been replaced. Session \"2\" is open and
    // \"1\" is asked for, so the call reports success and must not end the newer session.
    ASSERT_TRUE(complete_capture_selection(system, "capture", "1", Rect{0, 0, 1, 1}).has_value());
    EXPECT_TRUE(system.state.session.has_value());
    EXPECT_EQ(system.state.generation.load(), 0u);
}

TEST_F(SelectionCompleteTest, ScreenshotSessionsAndBadRectanglesAreRefused) {
    struct Case {
        const char* action;
        Rect rect;
    };
    // The first case has a valid rectangle but an action that is not completed here. The other two
    // are a zero width and a rectangle that ends at column 3 + 2 = 5, past the image.
    for (const Case& c : {Case{"region", {0, 0, 1, 1}}, Case{"cliSelect", {0, 0, 0, 1}},
                          Case{"cliSelect", {3, 0, 2, 1}}}) {
        install(system, test_session("3", capture_action_from_name(c.action).value()));
        EXPECT_EQ(complete_capture_selection(system, "capture", "3", c.rect).error(), kFailed)
            << c.action;
        EXPECT_TRUE(system.state.session.has_value());
    }
}

TEST_F(SelectionCompleteTest, CommandLineSelectionEndsWithItsRectangle) {
    std::optional<Draft> settled;
    system.settle_waiting_request = [&](CaptureAction action, const FinishOutcome& outcome) {
        EXPECT_EQ(action, CaptureAction::cli_select);
        // A cancelled outcome is not a Draft. It would leave the optional empty and fail the check
        // further down.
        if (auto* d = std::get_if<Draft>(&outcome)) settled = *d;
    };
    install(system, test_session("4", CaptureAction::cli_select));
    ASSERT_TRUE(complete_capture_selection(system, "capture", "4", Rect{1, 1, 2, 2}).has_value());
    EXPECT_FALSE(system.state.session.has_value());
    ASSERT_TRUE(settled.has_value());
    EXPECT_EQ(settled->selection, (Rect{1, 1, 2, 2}));
    // A command-line selection returns before the step that schedules recovery, so nothing is kept
    // for reopening.
    EXPECT_FALSE(capture_recovery_available(system));
}

TEST_F(SelectionCompleteTest, APinSelectionGoesToThePinModule) {
    install(system, test_session("7", CaptureAction::capture_pin));
    // With no pin callback set, the request is stopped before the main-thread step, which is why
    // the session is untouched.
    EXPECT_EQ(complete_capture_selection(system, "capture", "7", Rect{1, 1, 2, 2}).error(),
              kNotAvailable);
    EXPECT_TRUE(system.state.session.has_value());  // the overlay can still be closed

    std::optional<CapturePinRequest> asked;
    std::string refusal;
    // Reads refusal by reference, so the test can change the answer between calls without setting
    // the callback again.
    system.pin_capture = [&](CapturePinRequest request) -> std::expected<void, std::string> {
        asked = std::move(request);
        if (!refusal.empty()) return std::unexpected(refusal);
        return {};
    };
    ASSERT_TRUE(complete_capture_selection(system, "capture", "7", Rect{1, 1, 2, 2}).has_value());
    ASSERT_TRUE(asked.has_value());
    EXPECT_EQ(asked->capture_id, "7");
    EXPECT_EQ(asked->region, (Rect{1, 1, 2, 2}));
    // Cut from the screenshot: no rendered picture comes with the selection.
    EXPECT_FALSE(asked->rendered);

    refusal = "Too many pins.";
    // The pin route hands over the request and returns the callback's answer as it is. It does not
    // end the session itself, so id \"7\" still matches on this third call.
    EXPECT_EQ(complete_capture_selection(system, "capture", "7", Rect{1, 1, 2, 2}).error(),
              "Too many pins.");
}

TEST_F(SelectionCompleteTest, ClosingTheOverlayCancelsACommandLineSelection) {
    std::optional<FinishOutcome> settled;
    system.settle_waiting_request = [&](CaptureAction, const FinishOutcome& outcome) {
        settled = outcome;
    };
    install(system, test_session("6", CaptureAction::cli_select));
    // The overlay hands over its draft, selection included, when it is closed.
    ASSERT_TRUE(
        close_capture(system, std::string("6"), Draft{Rect{1, 1, 2, 2}, {}, false}).has_value());
    EXPECT_FALSE(system.state.session.has_value());
    ASSERT_TRUE(settled.has_value());
    // The draft holds a valid rectangle, yet closing is not confirming: the waiting request must
    // hear a cancel and not receive the selection.
    EXPECT_TRUE(std::holds_alternative<FinishCancel>(*settled));
}

TEST_F(SelectionCompleteTest, ActionsOfMissingSubsystemsSayNotAvailable) {
    // The fixture sets no callbacks. Pin and text are refused before the main-thread step, while
    // scrolling gets as far as that step and is refused there because its refusal and start
    // functions are empty.
    for (const char* action : {"capturePin", "captureText", "captureScrolling"}) {
        install(system, test_session("5", capture_action_from_name(action).value()));
        EXPECT_EQ(complete_capture_selection(system, "capture", "5", Rect{0, 0, 1, 1}).error(),
                  kNotAvailable);
        EXPECT_TRUE(system.state.session.has_value());
    }
}

TEST_F(SelectionCompleteTest, AScrollingSelectionStartsAScrollingCaptureOfItsDesktopArea) {
    std::vector<DesktopArea> asked, started;
    std::optional<std::string> refusal;
    // Starts out as success, since a default std::expected<void, ...> holds a value. Both this and
    // refusal are read at call time, so later assignments steer the next attempt.
    std::expected<void, std::string> start_answer;
    system.scrolling_selection.refusal = [&](const DesktopArea& a) {
        asked.push_back(a);
        return refusal;
    };
    system.scrolling_selection.start =
        [&](const DesktopArea& a, bool,
            const std::function<std::expected<void, std::string>()>& hand_over) {
            // Recorded before the answer is chosen, so a failing start counts as well. On failure
            // hand_over is not called, and that is what keeps the session and the overlay alive.
            started.push_back(a);
            // The windows show, then the capture is handed over.
            return start_answer ? hand_over() : start_answer;
        };
    auto scrolling_session = [](std::string id) {
        CaptureSession s = test_session(std::move(id), CaptureAction::capture_scrolling, 40, 30);
        s.map_origin_x = 1920;  // the second monitor, at scale 2
        s.map_origin_y = 100;
        s.map_scale_x = 0.5;
        s.map_scale_y = 0.5;
        return s;
    };
    // The 40 x 30 image at scale 0.5 covers 20 x 15 desktop units, the size given to the window
    // here.
    host.windows["capture"] = {true, {1920, 100, 20, 15}};
    // Origin plus scale times selection: 1920 + 0.5 * 4 = 1922 and 100 + 0.5 * 6 = 103. The size
    // 20 x 16 halves to 10 x 8.
    const DesktopArea want{1922, 103, 10, 8};

    // Refused while the overlay shows: nothing ends, nothing starts.
    refusal = "Select a larger area within one display.";
    install(system, scrolling_session("7"));
    EXPECT_EQ(complete_capture_selection(system, "capture", "7", Rect{4, 6, 20, 16}).error(),
              *refusal);
    EXPECT_TRUE(system.state.session.has_value());
    EXPECT_TRUE(host.windows["capture"].visible);
    EXPECT_TRUE(started.empty());

    refusal.reset();
    ASSERT_TRUE(complete_capture_selection(system, "capture", "7", Rect{4, 6, 20, 16}));
    EXPECT_FALSE(system.state.session.has_value());
    EXPECT_FALSE(host.windows["capture"].visible);
    // The refusal check ran for both attempts, but start ran only for the second one.
    EXPECT_EQ(asked, (std::vector<DesktopArea>{want, want}));
    EXPECT_EQ(started, std::vector<DesktopArea>{want});
    EXPECT_TRUE(host.events_named("capture-error").empty());
    EXPECT_FALSE(capture_recovery_available(system)) << "the capture session is discarded";

    // A start that fails before its windows show leaves the overlay and the
    // capture open, so the user can choose again.
    start_answer = std::unexpected(std::string(kFailed));
    // The successful attempt hid the overlay and ended its session, so both are set up again.
    host.windows["capture"].visible = true;
    install(system, scrolling_session("8"));
    EXPECT_EQ(complete_capture_selection(system, "capture", "8", Rect{4, 6, 20, 16}).error(),
              kFailed);
    ASSERT_TRUE(system.state.session.has_value());
    EXPECT_EQ(system.state.session->id, "8");
    EXPECT_TRUE(host.windows["capture"].visible);
    // The error went back to the caller because the overlay can still show it. The event is for a
    // start that fails after the hand-over.
    EXPECT_TRUE(host.events_named("capture-error").empty());
}

// A selection that ends the session hid the main window for it; without a
// tray icon the window comes back then, or with the scrolling session it
// started. A scrolling session that fails to start ends nothing.
TEST_F(SelectionCompleteTest, TheMainWindowHiddenForASelectionComesBackWithoutATray) {
    struct Case {
        const char* action;
        bool tray;
        bool scroll_starts;
        bool shown_now;  // the main window is back when the selection ends
    };
    // Without a tray a finished text or command-line selection shows the main window at once. A
    // scrolling row expects false even then, because the duty passes to the started session.
    // scroll_starts also serves as the expected success, so it is true in the rows that do not
    // scroll.
    const Case cases[] = {
        {"captureText", false, true, true},        {"captureText", true, true, false},
        {"cliSelect", false, true, true},          {"captureScrolling", false, true, false},
        {"captureScrolling", false, false, false}, {"captureScrolling", true, true, false},
    };
    // Text services are needed here, or the captureText rows would be refused as not available.
    system.text_capture.read_text =
        [](const image::Image&, bool) -> std::expected<std::string, std::string> { return "x"; };
    system.text_capture.copy_text = [](std::string_view) { return true; };
    system.text_capture.tell = [](std::string_view) {};
    system.scrolling_selection.refusal = [](const DesktopArea&) -> std::optional<std::string> {
        return std::nullopt;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.action) + (c.tray ? " with a tray" : " without a tray"));
        // Stays empty if start is not called, which a plain bool could not tell apart from false.
        std::optional<bool> passed;
        system.scrolling_selection.start =
            [&](const DesktopArea&, bool owed,
                const std::function<std::expected<void, std::string>()>& hand_over)
            -> std::expected<void, std::string> {
            passed = owed;
            if (!c.scroll_starts) return std::unexpected(std::string(kFailed));
            return hand_over();
        };
        host.tray_shown = c.tray;
        host.windows["main"].visible = false;
        host.windows["capture"].visible = true;
        CaptureSession session =
            test_session("11", capture_action_from_name(c.action).value(), 4, 3);
        // Together with the hidden window above, this marks the main window as one that the
        // capture itself hid.
        session.main_hidden = true;
        install(system, std::move(session));
        // A scrolling start that fails keeps the capture open, and the main
        // window hidden with it.
        EXPECT_EQ(complete_capture_selection(system, "capture", "11", Rect{1, 1, 2, 2}).has_value(),
                  c.scroll_starts);
        EXPECT_EQ(system.state.session.has_value(), !c.scroll_starts);
        EXPECT_EQ(host.windows["main"].visible, c.shown_now);
        // A scrolling session that starts is told to bring it back itself.
        if (std::string_view(c.action) == "captureScrolling") {
            EXPECT_EQ(passed, std::optional<bool>(!c.tray));
        }
    }
}

// A text selection leaves the session, reads the text of exactly the
// selected pixels and tells the outcome in the window's language.
TEST_F(SelectionCompleteTest, ATextSelectionCopiesTheRecognisedTextAndSaysHowItWent) {
    struct Case {
        const char* language;
        std::expected<std::string, std::string> read;
        bool copies;
        const char* told;
        const char* copied;
    };
    // \"Größe 12\" has 8 characters but 10 bytes in UTF-8, so a byte count would fail. The
    // engine's own error text must not reach the user, and an empty result is told as no text
    // rather than as zero characters.
    const Case cases[] = {
        {"en", "Größe 12", true, "Characters copied: 8", "Größe 12"},
        {"de-DE", "Größe 12", true, "Zeichen kopiert: 8", "Größe 12"},
        {"en", "", true, "No text found.", ""},
        {"en", std::unexpected(std::string("engine failed")), true,
         "Could not recognise text. Check that the system OCR language is available.", ""},
        {"en", "text", false, "Could not copy the recognised text.", ""},
    };
    for (const Case& c : cases) {
        host.current.language = c.language;
        host.current.ocr_join_paragraphs = true;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> read_sizes;
        std::vector<std::uint8_t> first_pixel;
        std::vector<bool> joined;
        std::string copied;
        std::vector<std::string> told;
        // Set anew in each round because the lambdas refer to that round's locals.
        system.text_capture.read_text = [&](const image::Image& area, bool join) {
            read_sizes.emplace_back(area.width, area.height);
            first_pixel.push_back(area.pixels.at(0));
            joined.push_back(join);
            return c.read;
        };
        system.text_capture.copy_text = [&](std::string_view text) {
            if (c.copies) copied = text;
            return c.copies;
        };
        system.text_capture.tell = [&](std::string_view body) { told.emplace_back(body); };
        install(system, test_session("9", CaptureAction::capture_text, 4, 3));
        host.windows["capture"].visible = true;
        ASSERT_TRUE(complete_capture_selection(system, "capture", "9", Rect{1, 1, 2, 2}))
            << c.language << " " << c.told;
        EXPECT_FALSE(system.state.session.has_value());
        EXPECT_FALSE(host.windows["capture"].visible);
        // Recovery is offered in the failing cases too, as it is scheduled before recognition
        // starts.
        EXPECT_TRUE(capture_recovery_available(system));
        // One entry shows that recognition ran once, on the 2 x 2 cut-out and not on the full 4 x
        // 3 screenshot.
        EXPECT_EQ(read_sizes, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{2, 2}}));
        // Pixel (1, 1) of a 4-pixel-wide image starts at byte 20.
        EXPECT_EQ(first_pixel, std::vector<std::uint8_t>{20});
        EXPECT_EQ(joined, std::vector<bool>{true});
        EXPECT_EQ(copied, c.copied);
        EXPECT_EQ(told, std::vector<std::string>{c.told}) << c.language;
    }
}

TEST_F(SelectionCompleteTest, ATextSelectionOutsideTheScreenshotReadsNothing) {
    int reads = 0;
    // Reading and copying are both set, so the refusals below come from the rectangle and not from
    // a missing service.
    system.text_capture.read_text = [&](const image::Image&,
                                        bool) -> std::expected<std::string, std::string> {
        ++reads;
        return "x";
    };
    system.text_capture.copy_text = [](std::string_view) { return true; };
    install(system, test_session("10", CaptureAction::capture_text, 4, 3));
    // A zero width, then 3 + 2 = 5 columns of 4, then 2 + 2 = 4 rows of 3.
    for (const Rect& rect : {Rect{0, 0, 0, 1}, Rect{3, 0, 2, 1}, Rect{0, 2, 1, 2}})
        EXPECT_EQ(complete_capture_selection(system, "capture", "10", rect).error(), kFailed);
    EXPECT_TRUE(system.state.session.has_value());
    EXPECT_EQ(reads, 0);
    // The job checks the area itself too.
    image::Image small{2, 2, 8, std::vector<std::uint8_t>(16)};
    // Columns 1 and 2 are asked for, but a 2-pixel-wide image ends at column 1.
    EXPECT_EQ(capture_text_job(small, Rect{1, 0, 2, 1}, false, system.text_capture),
              TextCaptureResult(TextFailed{kTextRecognitionFailed}));
    EXPECT_EQ(reads, 0);
}

}  // namespace
}  // namespace quillex::capture
