/*
 * Tests the chooser flow without a desktop. FakeShell builds a ChooserPort whose callbacks answer
 * from its fields and note actions in one log, so a test compares the order of hiding, grabbing,
 * restoring and opening as a list of strings. The first tests call open_document_chooser and the
 * chooser window's commands directly, with a ChooserState between them. The later ones send a
 * command-line request through document_capture_handler, on the calling thread or with real
 * threads as the pool.
 */
#include "app/document_capture/chooser_flow.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/testing/scoped_temp_dir.hpp"

namespace quillex::document_capture {
namespace {

namespace fs = std::filesystem;

// Leaves the file, affinity and DRM fields at their defaults, so a test sets only what should
// steer the decision.
DocTarget app_target(AppClass app_class, std::uint32_t window) {
    DocTarget t;
    t.display_name = "App";
    t.title = "Doc - App";
    t.exe_name = "app";
    t.app_class = app_class;
    t.window = window;
    return t;
}

// The command-line tool's `document_capture` request, through the handler.
cli_ipc::CliOutcome ask_capture(ChooserState& state, const ChooserPort& port) {
    const auto request = cli_ipc::decode_cli_request(R"({"command":"document_capture"})");
    if (!request) return std::unexpected(cli_ipc::CliError{"no request"});
    // The handler is a temporary and is gone once the answer is back. A job still running then
    // lives on its own copy of the port, while state must still be there.
    return document_capture_handler(state, port)(*request, {});
}

// The callbacks capture this, so the fake must outlive its port, and a field changed after port()
// was called takes effect at the next callback. The tests rely on this when they set a new target
// or failure for a port already built. The log has no lock, so two threads must not use it at the
// same time.
struct FakeShell {
    platform::testing::ScopedTempDir dir;
    std::vector<std::string> log;
    std::optional<DetectedTarget> target;
    // Used while target is empty. The default kind makes the flow answer with its nothing_visible
    // text, and the message here is then unread.
    DetectError detect_error{DetectFailure::no_target, {}};
    TargetVisibility visibility = TargetVisibility::visible;
    bool main_visible = true;  // the main window was on the screen to hide
    std::optional<std::string> scroll_failure;

    ChooserPort port() {
        // screen_taken and run_blocking stay empty, so by default the screen is free and the
        // handler runs the flow on the calling thread.
        ChooserPort p;
        // Filled by position with short words that the tests look for, such as failed for
        // capture_failed and nothing for nothing_visible.
        p.routes.texts = {"failed", "nothing", "Image", "protected", "drm", "companion", "black"};
        p.routes.emit_refused = [this](std::string_view r) {
            log.push_back("refused " + std::string(r));
        };
        p.routes.notify = [this](const std::string& t) { log.push_back("notify " + t); };
        p.routes.affinity = [](std::uint32_t) { return CaptureAffinity::none; };
        p.routes.visibility = [this](std::uint32_t, double, double) { return visibility; };
        p.routes.monitors = [] {
            return std::expected<std::vector<MonitorRect>, std::string>(
                std::vector<MonitorRect>{{0, 0, 1920, 1080}});
        };
        p.routes.grab =
            [this](const image::DesktopRect& r) -> std::expected<image::Image, std::string> {
            log.push_back(fmt::format("grab {}x{}", r.width, r.height));
            image::Image img;
            img.width = r.width;
            img.height = r.height;
            // Four bytes a pixel without padding: a 400 by 300 grab has a stride of 1600 and
            // 480000 bytes, each set to 128, so the picture is not black.
            img.stride = std::size_t(r.width) * 4;
            img.pixels.assign(img.stride * r.height, 128);
            return img;
        };
        p.routes.open_editor = [this](image::Image) -> std::expected<void, std::string> {
            log.push_back("editor");
            return {};
        };
        p.routes.pick_file = [this](const FileFilter& f, std::optional<std::string> s)
            -> std::expected<std::optional<fs::path>, std::string> {
            log.push_back(fmt::format("dialog {} {}", f.name, s.value_or("-")));
            // An empty path without an error is a dismissed dialog.
            return std::optional<fs::path>();
        };
        p.routes.review_open_file = [](const fs::path&) {
            return std::expected<std::string, std::string>("session");
        };
        p.hide_main_window = [this] {
            log.push_back("hide main");
            return main_visible;
        };
        p.restore_main_window = [this] { log.push_back("restore main"); };
        p.detect =
            [this](std::optional<std::uint32_t>) -> std::expected<DetectedTarget, DetectError> {
            if (!target) return std::unexpected(detect_error);
            return *target;
        };
        p.data_folder = [this] { return std::expected<fs::path, std::string>(dir.path()); };
        p.monitors = [] {
            return std::expected<std::vector<MonitorArea>, std::string>(
                std::vector<MonitorArea>{{0, 0, 1920, 1080, 0, 0, 1920, 1040, 1}});
        };
        p.show_window =
            [this](std::optional<image::DesktopRect> at) -> std::expected<void, std::string> {
            log.push_back(at ? fmt::format("chooser at {},{}", at->x, at->y) : "chooser centred");
            return {};
        };
        p.destroy_window = [this] { log.push_back("destroy chooser"); };
        p.start_scrolling = [this](const PendingChooser& c,
                                   bool automatic) -> std::expected<void, std::string> {
            log.push_back(fmt::format("scroll {} {}", c.target_window, automatic));
            if (scroll_failure) return std::unexpected(*scroll_failure);
            return {};
        };
        p.start_page_watch = [this](const PendingChooser& c) -> std::expected<void, std::string> {
            log.push_back(fmt::format("watch {}", c.target_window));
            return {};
        };
        p.open_link = [this](std::string_view url) -> std::expected<void, std::string> {
            log.push_back("link " + std::string(url));
            return {};
        };
        return p;
    }
};

TEST(OpenDocumentChooser, ImmediateRoutesShowNoChooser) {
    struct Case {
        const char* what;
        DocTarget target;
        RouteOutcome outcome;
        std::vector<std::string> log;
    };
    DocTarget kindle = app_target(AppClass::ebookReader, 5);
    kindle.drm_reader = true;
    DocTarget acrobat = app_target(AppClass::pdfViewer, 6);
    acrobat.file_name = "report.pdf";
    acrobat.file_kind = DocFileKind::pdf;
    DocTarget excluded = app_target(AppClass::office, 7);
    excluded.affinity = CaptureAffinity::excluded_from_capture;
    // One trait steers each row: drm_reader leads to a grab of the visible area, a known PDF name
    // to the open-file dialog, and an excluded affinity to a refusal. In the first row the main
    // window returns just before the editor, through the wrapped open_editor. In the others no
    // window of the app opens after it, so the destructor restores it last.
    const Case cases[] = {
        {"DRM reader",
         kindle,
         RouteOutcome::started,
         {"hide main", "grab 400x300", "notify drm", "restore main", "editor"}},
        {"PDF viewer",
         acrobat,
         RouteOutcome::started,
         {"hide main", "dialog PDF report.pdf", "restore main"}},
        {"protected",
         excluded,
         RouteOutcome::refused,
         {"hide main", "refused excludedFromCapture", "notify protected", "restore main"}},
    };
    for (const Case& c : cases) {
        FakeShell shell;
        shell.target = DetectedTarget{c.target, {10, 10, 400, 300}};
        ChooserState state;
        EXPECT_EQ(open_document_chooser(state, shell.port(), std::nullopt), c.outcome) << c.what;
        EXPECT_EQ(shell.log, c.log) << c.what;
        // An immediate route must leave no pending choice behind, as no chooser window was shown
        // to take it.
        EXPECT_FALSE(state.view()) << c.what;
    }
    FakeShell none;
    ChooserState state;
    EXPECT_EQ(open_document_chooser(state, none.port(), std::nullopt).error(), "nothing");
    // The kind decides: the window list's own message passes through, even
    // one that reads like the old "no target" word.
    for (const std::string message : {"window list failed", "NO_TARGET"}) {
        none.detect_error = DetectError{DetectFailure::window_list, message};
        EXPECT_EQ(open_document_chooser(state, none.port(), 3).error(), message);
    }
}

TEST(OpenDocumentChooser, TheLastRequestWinsAndItsRouteRunsOnceFromTheChooserWindow) {
    FakeShell shell;
    ChooserState state;
    const ChooserPort port = shell.port();
    shell.target = DetectedTarget{app_target(AppClass::office, 11), {100, 100, 800, 600}};
    ASSERT_EQ(open_document_chooser(state, port, std::nullopt), RouteOutcome::started);
    // Same bounds as the first target, so both choosers land at 290,148 and only the stored view
    // can show which request won.
    shell.target = DetectedTarget{app_target(AppClass::ebookReader, 12), {100, 100, 800, 600}};
    ASSERT_EQ(open_document_chooser(state, port, 12), RouteOutcome::started);
    // No restore main appears between the two, since a chooser that was shown keeps the duty.
    EXPECT_EQ(shell.log, (std::vector<std::string>{"hide main", "chooser at 290,148", "hide main",
                                                   "chooser at 290,148"}));
    auto view = document_chooser_state(state, "document-chooser");
    ASSERT_TRUE(view && *view);
    EXPECT_EQ((*view)->app_class, AppClass::ebookReader);
    EXPECT_EQ(document_chooser_state(state, "main").error(),
              "Only the document chooser window can do this.");

    shell.log.clear();
    EXPECT_EQ(document_chooser_select(state, port, "main", WatchPagesRoute{}).error(),
              "Only the document chooser window can do this.");
    EXPECT_TRUE(state.view()) << "a refused caller leaves the chooser";
    EXPECT_TRUE(document_chooser_select(state, port, "document-chooser", WatchPagesRoute{}));
    // Window 12 belongs to the second request. A page watch that started takes the duty over, so
    // no restore main follows.
    EXPECT_EQ(shell.log, (std::vector<std::string>{"destroy chooser", "watch 12"}));
    // The first select emptied the state, so a repeated choice runs nothing and gets
    // capture_failed.
    EXPECT_EQ(document_chooser_select(state, port, "document-chooser", WatchPagesRoute{}).error(),
              "failed");

    EXPECT_TRUE(document_chooser_open_companion_link(port, "document-chooser"));
    EXPECT_EQ(shell.log.back(), "link " + std::string(companion_page_url));
    // A build may set its own page address, so only its form is checked.
    EXPECT_TRUE(companion_page_url.starts_with("https://"));
    EXPECT_TRUE(companion_page_url.ends_with("/companion"));

    ASSERT_EQ(open_document_chooser(state, port, std::nullopt), RouteOutcome::started);
    EXPECT_TRUE(document_chooser_cancel(state, port, "document-chooser"));
    EXPECT_FALSE(state.view());
}

// Without a tray icon nothing else brings back the main window the flow
// hid: it comes back once whichever way the chooser ends, and a scrolling
// session that started takes the duty over.
TEST(OpenDocumentChooser, TheHiddenMainWindowComesBackWhenTheChooserEnds) {
    struct Case {
        const char* what;
        bool main_visible;
        std::function<void(ChooserState&, const ChooserPort&, FakeShell&)> end;
        std::vector<std::string> log;
    };
    // Turns a route into an ending step. The result is dropped, since the log tells what the route
    // did.
    const auto select = [](Route route) {
        return [route](ChooserState& state, const ChooserPort& port, FakeShell&) {
            (void)document_chooser_select(state, port, "document-chooser", route);
        };
    };
    const Case cases[] = {
        {"cancelled",
         true,
         [](ChooserState& state, const ChooserPort& port, FakeShell&) {
             EXPECT_TRUE(document_chooser_cancel(state, port, "document-chooser"));
         },
         {"destroy chooser", "restore main"}},
        {"a cancel from another window",
         true,
         [](ChooserState& state, const ChooserPort& port, FakeShell&) {
             // The refusal comes before the choice is taken or the window destroyed, so the log
             // stays empty and the chooser goes on waiting with its duty.
             EXPECT_FALSE(document_chooser_cancel(state, port, "main"));
         },
         {}},
        {"the file dialog dismissed",
         true,
         select(OpenFileRoute{"a.pdf", OpenFileKind::pdf}),
         {"destroy chooser", "dialog PDF a.pdf", "restore main"}},
        {"the companion hint",
         true,
         select(BrowserCompanionRoute{}),
         {"destroy chooser", "notify companion", "restore main"}},
        {"the visible area, before the editor opens",
         true,
         select(VisibleOnlyRoute{VisibleOnlyReason::fallback}),
         {"destroy chooser", "grab 800x600", "restore main", "editor"}},
        {"a scrolling session that started",
         true,
         select(AutoScrollRoute{}),
         {"destroy chooser", "scroll 31 true"}},
        {"a scrolling session that could not start",
         true,
         [](ChooserState& state, const ChooserPort& port, FakeShell& shell) {
             // The failed start leaves the duty with main_back, so restore main follows the
             // attempt, while the started session above has none.
             shell.scroll_failure = "busy";
             EXPECT_FALSE(
                 document_chooser_select(state, port, "document-chooser", ManualScrollRoute{}));
         },
         {"destroy chooser", "scroll 31 false", "restore main"}},
        {"a main window that was not shown",
         false,
         [](ChooserState& state, const ChooserPort& port, FakeShell&) {
             // hide_main_window returned false, so main_hidden is false and the cancel only
             // destroys the chooser.
             EXPECT_TRUE(document_chooser_cancel(state, port, "document-chooser"));
         },
         {"destroy chooser"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeShell shell;
        shell.main_visible = c.main_visible;
        shell.target = DetectedTarget{app_target(AppClass::office, 31), {100, 100, 800, 600}};
        ChooserState state;
        const ChooserPort port = shell.port();
        ASSERT_EQ(open_document_chooser(state, port, std::nullopt), RouteOutcome::started);
        // The main window must stay hidden while the chooser waits: pass_on cleared the duty
        // before main_back was destroyed.
        EXPECT_EQ(shell.log, (std::vector<std::string>{"hide main", "chooser at 290,148"}));
        shell.log.clear();
        c.end(state, port, shell);
        EXPECT_EQ(shell.log, c.log);
    }
    // A second request while the first chooser waits finds the main window
    // hidden already; the chooser that replaces the first still owes it.
    FakeShell shell;
    shell.target = DetectedTarget{app_target(AppClass::office, 32), {100, 100, 800, 600}};
    ChooserState state;
    const ChooserPort port = shell.port();
    ASSERT_EQ(open_document_chooser(state, port, std::nullopt), RouteOutcome::started);
    // The second flow's hide now returns false, so its own hid is false. The restore main expected
    // after the cancel must come from the first request's main_hidden, which ChooserState has to
    // keep when the second choice replaces the first.
    shell.main_visible = false;
    ASSERT_EQ(open_document_chooser(state, port, std::nullopt), RouteOutcome::started);
    shell.log.clear();
    EXPECT_TRUE(document_chooser_cancel(state, port, "document-chooser"));
    EXPECT_EQ(shell.log, (std::vector<std::string>{"destroy chooser", "restore main"}));
}

TEST(OpenDocumentChooser, ATargetThatClosedWhileTheChooserWasOpenIsReportedAndNothingGrabbed) {
    FakeShell shell;
    ChooserState state;
    const ChooserPort port = shell.port();
    shell.target = DetectedTarget{app_target(AppClass::generic, 21), {0, 0, 300, 200}};
    ASSERT_EQ(open_document_chooser(state, port, std::nullopt), RouteOutcome::started);
    // The target passes detection and goes away only afterwards. Visibility is asked for when the
    // route runs, so the chooser opens as usual and the loss shows up in the select.
    shell.visibility = TargetVisibility::unavailable;
    shell.log.clear();
    // Still a success for the chooser window: the user hears of the loss through notify, and the
    // route ends with an outcome, not an error.
    EXPECT_TRUE(document_chooser_select(state, port, "document-chooser",
                                        VisibleOnlyRoute{VisibleOnlyReason::fallback}));
    EXPECT_EQ(shell.log,
              (std::vector<std::string>{"destroy chooser", "notify failed", "restore main"}));
    EXPECT_FALSE(state.view());
}

TEST(DocumentCaptureAnswer, OutcomesForTheCommandLine) {
    EXPECT_EQ(json::write_compact(*document_capture_answer(RouteOutcome::started, "failed")),
              R"({"started":true})");
    EXPECT_EQ(document_capture_answer(RouteOutcome::refused, "failed").error(),
              (cli_ipc::CliError{"Target window is protected from capture.",
                                 cli_ipc::CliErrorCode::restricted}));
    // Unavailable and a flow error share the failure code but differ in text: the first takes the
    // text passed in, the second keeps its own.
    EXPECT_EQ(document_capture_answer(RouteOutcome::unavailable, "failed").error(),
              (cli_ipc::CliError{"failed", cli_ipc::CliErrorCode::failure}));
    EXPECT_EQ(document_capture_answer(std::unexpected(std::string("nothing")), "failed").error(),
              (cli_ipc::CliError{"nothing", cli_ipc::CliErrorCode::failure}));

    // Through the request handler: the tool asks for no window.
    FakeShell shell;
    ChooserState state;
    std::vector<std::optional<std::uint32_t>> asked;
    ChooserPort port = shell.port();
    port.detect =
        [&](std::optional<std::uint32_t> window) -> std::expected<DetectedTarget, DetectError> {
        asked.push_back(window);
        return DetectedTarget{app_target(AppClass::office, 9), {0, 0, 300, 200}};
    };
    auto answer = ask_capture(state, port);
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ(json::write_compact(*answer), R"({"started":true})");
    // One entry, and it is empty: the handler names no window, so detection picks the target
    // itself.
    EXPECT_EQ(asked, std::vector<std::optional<std::uint32_t>>{std::nullopt});
    EXPECT_TRUE(state.view());
}

// While a screenshot selection owns the screen the chooser would open under
// it: the request is refused with the selection's text before the main
// window hides or anything is detected or shown.
TEST(DocumentCaptureAnswer, AnOpenScreenshotSelectionRefusesTheCapture) {
    FakeShell shell;
    shell.target = DetectedTarget{app_target(AppClass::office, 9), {0, 0, 300, 200}};
    ChooserState state;
    ChooserPort port = shell.port();
    std::optional<std::string> taken = "Finish the screenshot selection first.";
    // Reads taken at each call, so clearing it later frees the screen for the same port.
    port.screen_taken = [&] { return taken; };
    auto answer = ask_capture(state, port);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), (cli_ipc::CliError{"Finish the screenshot selection first.",
                                                 cli_ipc::CliErrorCode::failure}));
    // An empty log shows that neither hide_main_window nor show_window was reached.
    EXPECT_TRUE(shell.log.empty()) << fmt::format("{}", fmt::join(shell.log, ", "));
    EXPECT_FALSE(state.view());

    taken.reset();
    ASSERT_TRUE(ask_capture(state, port));
    EXPECT_TRUE(state.view());
}

// The open-file route of a PDF viewer waits for its dialog, which the user
// may leave open far beyond the tool's time-out: the request answers as the
// dialog is shown, and the route goes on after the answer.
TEST(DocumentCaptureAnswer, TheOpenFileRouteAnswersStartedWhileItsDialogIsOpen) {
    struct Case {
        const char* what;
        std::expected<std::optional<fs::path>, std::string> picked;
        std::expected<std::string, std::string> opened;
        std::vector<std::string> log;
    };
    // The answer is started in every row. The last row's failure comes after it and so ends up as
    // a notification, while a dismissed dialog is no failure.
    const Case cases[] = {
        {"a file picked",
         std::optional<fs::path>("/docs/report.pdf"),
         "session",
         {"dialog PDF report.pdf", "review /docs/report.pdf"}},
        {"dismissed", std::optional<fs::path>(), "session", {"dialog PDF report.pdf"}},
        {"the review cannot open",
         std::optional<fs::path>("/docs/report.pdf"),
         std::unexpected(std::string("no display")),
         {"dialog PDF report.pdf", "review /docs/report.pdf", "notify no display"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeShell shell;
        DocTarget acrobat = app_target(AppClass::pdfViewer, 6);
        acrobat.file_name = "report.pdf";
        acrobat.file_kind = DocFileKind::pdf;
        shell.target = DetectedTarget{acrobat, {10, 10, 400, 300}};
        ChooserState state;
        ChooserPort port = shell.port();
        // Guards closed and the local log, which the callbacks of this route fill from the job's
        // thread in place of the fake's own log.
        std::mutex lock;
        std::condition_variable changed;
        bool closed = false;  // the user closed the dialog
        std::vector<std::string> log;
        // With nothing hidden there is no restore main either, so the expected lists hold the
        // route alone.
        port.hide_main_window = [] { return false; };
        port.routes.pick_file = [&](const FileFilter& f, std::optional<std::string> s)
            -> std::expected<std::optional<fs::path>, std::string> {
            std::unique_lock hold(lock);
            log.push_back(fmt::format("dialog {} {}", f.name, s.value_or("-")));
            // closed is set only after the answer has arrived. A handler that waited for the
            // dialog would sit here until the 60 seconds run out and then answer with an error, so
            // the test would fail in the end instead of hanging.
            if (!changed.wait_for(hold, std::chrono::seconds(60), [&] { return closed; }))
                return std::unexpected(std::string("the dialog was never closed"));
            return c.picked;
        };
        port.routes.review_open_file = [&](const fs::path& path) {
            std::lock_guard hold(lock);
            log.push_back("review " + path.string());
            return c.opened;
        };
        port.routes.notify = [&](const std::string& text) {
            std::lock_guard hold(lock);
            log.push_back("notify " + text);
        };
        std::thread job;
        // A real thread, so the handler can return while the dialog still blocks the job.
        port.run_blocking = [&](std::function<void()> work) { job = std::thread(std::move(work)); };
        // Answered while the dialog is still open.
        auto answer = ask_capture(state, port);
        ASSERT_TRUE(answer) << answer.error().message;
        EXPECT_EQ(json::write_compact(*answer), R"({"started":true})");
        {
            std::lock_guard hold(lock);
            closed = true;
        }
        // The answer is given before this test's pick_file is entered, so the job may not be
        // waiting yet. The predicate on closed lets it through even if this call comes first.
        changed.notify_all();
        // Joined before the log is read and before the locals that the callbacks hold by reference
        // go away. Only now is the log complete, as the review and the notification come after the
        // answer.
        job.join();
        EXPECT_EQ(log, c.log);
    }
}

// Every other outcome is answered when the flow ends, on the pool as well.
TEST(DocumentCaptureAnswer, OtherRoutesAnswerTheirOutcomeFromThePool) {
    FakeShell shell;
    DocTarget excluded = app_target(AppClass::office, 7);
    excluded.affinity = CaptureAffinity::excluded_from_capture;
    shell.target = DetectedTarget{excluded, {10, 10, 400, 300}};
    ChooserState state;
    ChooserPort port = shell.port();
    std::vector<std::thread> jobs;
    port.run_blocking = [&](std::function<void()> work) { jobs.emplace_back(std::move(work)); };
    // The refused route never reaches pick_file, so the reply is the flow's real outcome with its
    // own code.
    EXPECT_EQ(ask_capture(state, port).error().code, cli_ipc::CliErrorCode::restricted);
    // The first job is done with the target by now, as its answer was given after the flow had
    // returned.
    shell.target.reset();
    EXPECT_EQ(ask_capture(state, port).error(),
              (cli_ipc::CliError{"nothing", cli_ipc::CliErrorCode::failure}));
    // Both threads must end before the state and the fake they refer to are destroyed.
    for (std::thread& job : jobs) job.join();
    // A pool that drops the job unrun still gets the request answered.
    port.run_blocking = [](std::function<void()>) {};
    // The job is destroyed unrun by the time the pool call is over. Once the handler resets its
    // own hold, the AnswerWhenDropped destructor gives capture_failed on this same thread, so wait
    // returns at once.
    EXPECT_EQ(ask_capture(state, port).error(),
              (cli_ipc::CliError{"failed", cli_ipc::CliErrorCode::failure}));
}

}  // namespace
}  // namespace quillex::document_capture
