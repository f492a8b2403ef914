/*
 * Runs the scroll tools against a fake desktop whose page is a picture in memory, and checks the
 * JSON answers, the written files and the events they leave behind. FakeApp fills a
 * ScrollingServices table with lambdas that record calls or cut frames out of the page, while
 * session work runs on real threads. A test starts a session, makes the control window's first
 * progress call, moves the page or lets PageDriver move it, then stops and compares. Capture
 * begins after that progress call, so a test that wants frames has to make it. Workers and the
 * test share FakeApp's records under its mutex, and a session's status and reply under the
 * session's own mutexes, so results are mostly awaited with wait_until.
 */
#include "app/scrolling/scroll_tools.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "app/scrolling/document_spool_link.hpp"
#include "app/scrolling/stitch_test_pages.hpp"
#include "platform/testing/scoped_temp_dir.hpp"
#include "platform/testing/scoped_umask.hpp"
#include "platform/testing/size_limited_child.hpp"
#include "platform/testing/waiting.hpp"
#include "shared/i18n/i18n.hpp"
#include "shared/image/image.hpp"

namespace quillex::scrolling {
namespace {

namespace fs = std::filesystem;
using platform::testing::wait_until;
using testing_pages::Page;
using namespace std::chrono_literals;

// Leaves the other fields at their defaults; tests that need page mode, auto-scrolling or a title
// set them on the returned value.
cli_ipc::ScrollStart region_start(std::uint32_t x, std::uint32_t y, std::uint32_t w,
                                  std::uint32_t h) {
    cli_ipc::ScrollStart r;
    r.region = cli_ipc::Rect{x, y, w, h};
    return r;
}

// Moves FakeApp's page as a scroll pane would, and tells how far it is.
class PageDriver : public ScrollDriver {
  public:
    // Borrows the mutex and the scroll position by reference, so the driver and the frame source
    // see the same page position. The object that owns them has to outlive the driver; FakeApp
    // ensures this by joining its threads in its destructor.
    PageDriver(std::mutex& mutex, std::uint32_t& top, std::uint32_t last_top)
        : mutex_(mutex), top_(top), last_top_(last_top) {}
    StepResult scroll_to_top() override {
        std::lock_guard lock(mutex_);
        top_ = 0;
        return StepResult::Done;
    }
    StepResult scroll_by(double fraction) override {
        std::lock_guard lock(mutex_);
        // A fraction of 1 means one view of 100 rows. The sum is a double and is clamped before
        // the cast, so a negative result becomes 0 instead of wrapping round. With a last top of
        // 500, a step of 0.9 from 480 gives 570 and stops at 500.
        top_ = std::uint32_t(std::clamp(top_ + fraction * 100, 0.0, double(last_top_)));
        return StepResult::Done;
    }
    std::optional<ScrollPosition> scroll_position() override {
        std::lock_guard lock(mutex_);
        // The position is a percentage of the way to the last top: 250 of 500 reports 50. The
        // division needs a last top above zero, so the page must have more than 100 rows.
        return ScrollPosition{100.0 * top_ / last_top_, 0};
    }
    TargetCheck check_target() override { return TargetCheck::Ok; }
    bool drop_scroll_pattern() override { return false; }

  private:
    std::mutex& mutex_;
    std::uint32_t& top_;
    std::uint32_t last_top_;
};

// The desktop, windows and other subsystems as the tools see them.
struct FakeApp {
    SessionState sessions;
    ScrollingServices services;
    Page page;
    std::uint32_t page_rows;
    // Guards the scroll position and the recorded calls below, which session threads write while
    // the test thread reads them. Code that holds it must not call a helper that takes it again,
    // such as event_list or scroll_to, because std::mutex is not recursive.
    std::mutex mutex;
    std::uint32_t top = 0;
    std::vector<std::string> events;
    std::vector<std::string> opened, closed, urls, outlines_gone;
    std::vector<std::thread> threads;
    // What the fake editor answers. While it is false the editor turns the image down, so a stop
    // without an output leaves the session waiting. Change it under the mutex once a session runs.
    bool editor_takes = false;
    int editor_calls = 0;
    // Called by the editor before it answers, outside the lock.
    std::function<void()> editor_opening;

    // With the default 600 rows and a view of 100 rows, the last scroll position is 500 and a
    // complete capture is 600 rows high.
    explicit FakeApp(std::uint32_t rows = 600) : page(64, rows), page_rows(rows) {
        services.sessions = &sessions;
        // The texts that take values are the English ones.
        services.native_text = [](int id) {
            // Other ids come back as "text" and the number, so a test can tell which message was
            // chosen without depending on its wording: id 24 reads "text 24".
            return id == i18n::kScrollCaptureKept ? std::string(i18n::native_text("en", id))
                                                  : "text " + std::to_string(id);
        };
        services.place = [](const ScrollTarget& t) -> std::expected<ControlPlace, int> {
            // Stands for a target too large to place. The limit is below the desktop width of
            // 1920, so a region 1500 wide passes the bounds check and fails here, which lets a
            // test reach this later error separately.
            if (t.width > 1000) return std::unexpected(24);
            ControlPlace p;
            p.area = {t.x, t.y, t.width, t.height, std::uint32_t(t.width), std::uint32_t(t.height)};
            return p;
        };
        // Records the label and the URL. Tests compare the opened labels with the closed ones to
        // prove that the windows of a session were closed again, and read the mode of the session
        // from the URL.
        services.open_windows = [this](const std::string& label, const std::string& url,
                                       const ControlPlace&) -> std::expected<void, std::string> {
            std::lock_guard lock(mutex);
            urls.push_back(url);
            opened.push_back(label);
            return {};
        };
        services.close_windows = [this](const std::string& label) {
            std::lock_guard lock(mutex);
            closed.push_back(label);
        };
        // Kept apart from close_windows so that a test can tell a session that lost just its
        // outline from one whose windows are gone altogether.
        services.destroy_outline = [this](const std::string& label) {
            std::lock_guard lock(mutex);
            outlines_gone.push_back(label);
        };
        // Work runs on a real thread, so a start returns before its session has done anything
        // certain. The thread object is kept for the destructor to join.
        services.spawn = [this](std::function<void()> work) {
            std::lock_guard lock(mutex);
            threads.emplace_back(std::move(work));
        };
        services.emit_all = [this](std::string_view event, const json::Value& payload) {
            std::lock_guard lock(mutex);
            // Stores the event name, a space and the compact JSON payload as one string. A payload
            // that is a plain string therefore shows up with its quotes, as in capture-error "text
            // 20".
            events.push_back(std::string(event) + " " + json::write_compact(payload));
        };
        services.show_main_window = [] {};
        services.open_image_editor = [this](const image::Image&) {
            // The hook runs before the lock is taken because it may wait for another thread, and
            // that thread may need this mutex to get on.
            if (editor_opening) editor_opening();
            std::lock_guard lock(mutex);
            ++editor_calls;
            return editor_takes;
        };
        // The x and y are ignored: the frame depends on the scroll position and the height asked
        // for. The page is 64 wide, so each captured region in these tests has to be 64 wide as
        // well.
        services.ports.grab = [this](std::int32_t, std::int32_t, std::int32_t w,
                                     std::int32_t h) -> std::expected<image::Image, std::string> {
            std::lock_guard lock(mutex);
            EXPECT_EQ(w, 64);
            return page.frame(top, std::uint32_t(h));
        };
        services.ports.create_driver =
            [this](ScreenPoint,
                   double) -> std::expected<std::unique_ptr<ScrollDriver>, DriverRefusal> {
            // The last top assumes a view of 100 rows: a page of 600 rows ends at 500. A test with
            // a taller region moves the page with scroll_to instead of through the driver.
            return std::make_unique<PageDriver>(mutex, top, page_rows - 100);
        };
        services.desktop_image = []() -> std::expected<DesktopImage, std::string> {
            // The bounds that start regions are checked against, and the source of the 1920 and
            // 1080 in the expected messages.
            return DesktopImage{0, 0, 1920, 1080, 1.0};
        };
        services.windows = []() -> std::expected<std::vector<WindowRecordLite>, std::string> {
            return std::vector<WindowRecordLite>{{5, "Front", "viewer", 0, 0, 64, 100},
                                                 {9, "Back", "editor", 0, 0, 64, 100}};
        };
        services.describe_window = [](std::uint32_t id) -> std::optional<WindowRecordLite> {
            // The one window this lookup knows. It is missing from the list above and marked
            // minimized, which gives a target of 12 its own error, while an id such as 77 is found
            // in neither place.
            if (id == 12) return WindowRecordLite{12, "Small", "x", 0, 0, 64, 100, true};
            return std::nullopt;
        };
    }
    // Closing the senders first lets a session that is still running come to its end; joining
    // before that could wait forever. The joins happen in the destructor body, so the members that
    // the threads refer to still exist, and no joinable thread is left to be destroyed, which
    // would terminate the program.
    ~FakeApp() {
        if (auto s = sessions.current()) s->actions->close_senders();
        for (auto& t : threads) t.join();
    }
    void scroll_to(std::uint32_t to) {
        std::lock_guard lock(mutex);
        top = to;
    }
    // What the control window's first progress call does.
    void control_window_calls_in() {
        auto s = sessions.current();
        // A failed ASSERT returns from this helper and not from the test that called it, so
        // callers go on and notice the failure when their wait for a frame runs out.
        ASSERT_TRUE(s);
        (void)scrolling_progress_json(*s, 0);
    }
    // Gives 0 when there is no session, so a wait on the height simply runs out instead of
    // following a null pointer. The local shared pointer keeps the session alive while its status
    // is read.
    std::uint32_t height() {
        auto s = sessions.current();
        if (!s) return 0;
        std::lock_guard lock(s->status_mutex);
        return s->status.height;
    }
    // A scroll session of the area 0,0,64,100 with its first frame stitched.
    bool stitching() {
        return scroll_start_tool(services, region_start(0, 0, 64, 100)) &&
               (control_window_calls_in(), wait_until([&] { return height() == 100; }));
    }
    // A session of the area 0,0,64,100 that has taken its first frame (or
    // its first page in page mode).
    std::shared_ptr<ScrollSession> capturing(bool pages) {
        cli_ipc::ScrollStart start = region_start(0, 0, 64, 100);
        start.pages = pages;
        if (!scroll_start_tool(services, start)) return nullptr;
        control_window_calls_in();
        auto session = sessions.current();
        if (!session) return nullptr;
        const bool taken = wait_until(
            [&] {
                std::lock_guard lock(session->status_mutex);
                // Page mode counts pages and image mode counts stitched rows, so one first frame
                // shows up as 1 page or as a height of 100.
                return pages ? session->status.pages == 1 : session->status.height == 100;
            },
            30s);
        return taken ? session : nullptr;
    }
    // Call this before the session starts. The folder is copied into the lambda, and the spool
    // factory is built from the same function, so documents are written where the tools later look
    // for them.
    void use_documents(const fs::path& folder) {
        services.documents = [folder]() -> std::expected<fs::path, std::string> { return folder; };
        services.ports.create_spool = document_spool_factory(services.documents);
    }
    std::vector<std::string> event_list() {
        // Returns a copy made under the lock, so the caller can compare it while session threads
        // go on adding events.
        std::lock_guard lock(mutex);
        return events;
    }
};

// Each tool call runs while the list is being filled, and the answers are compared afterwards. No
// call may leave a session behind, because the calls that follow rely on there being none.
TEST(ScrollTools, ChecksComeInTheirOrder) {
    FakeApp app;
    cli_ipc::ScrollStop bad_quality;
    // No session exists, so the stop has two reasons to fail. Getting the quality message proves
    // that the arguments are checked before the session is looked up.
    bad_quality.quality = 0;
    struct Case {
        std::string name;
        cli_ipc::CliOutcome outcome;
        std::string message;
        cli_ipc::CliErrorCode code;
    };
    cli_ipc::ScrollStart both = region_start(0, 0, 10, 10);
    both.window = cli_ipc::WindowTarget{5};
    cli_ipc::ScrollStart minimized;
    minimized.window = cli_ipc::WindowTarget{12};
    cli_ipc::ScrollStart missing;
    missing.window = cli_ipc::WindowTarget{77};
    std::vector<Case> cases;
    cases.push_back({"quality before anything", scroll_stop_tool(app.services, bad_quality, "."),
                     "JPEG quality must be between 1 and 100.",
                     cli_ipc::CliErrorCode::invalid_arguments});
    cases.push_back({"stop without a session", scroll_stop_tool(app.services, {}, "."),
                     "No scrolling capture session is running.", cli_ipc::CliErrorCode::failure});
    cases.push_back({"cancel without a session",
                     scrolling_action_tool(app.services, ScrollAction::cancel),
                     "No scrolling capture session is running.", cli_ipc::CliErrorCode::failure});
    cases.push_back({"region and window", scroll_start_tool(app.services, both),
                     "Choose either --region or --window, not both.",
                     cli_ipc::CliErrorCode::invalid_arguments});
    cases.push_back({"empty region", scroll_start_tool(app.services, region_start(0, 0, 0, 100)),
                     "Region must fit within the 1920 \u00d7 1080 image.",
                     cli_ipc::CliErrorCode::invalid_arguments});
    cases.push_back({"region past the edge",
                     scroll_start_tool(app.services, region_start(1900, 0, 21, 100)),
                     "Region must fit within the 1920 \u00d7 1080 image.",
                     cli_ipc::CliErrorCode::invalid_arguments});
    cases.push_back({"larger than a display",
                     scroll_start_tool(app.services, region_start(0, 0, 1500, 100)), "text 24",
                     cli_ipc::CliErrorCode::failure});
    cases.push_back({"minimized window", scroll_start_tool(app.services, minimized),
                     "Window 12 is minimized. Restore it before starting scrolling capture.",
                     cli_ipc::CliErrorCode::invalid_arguments});
    cases.push_back({"unknown window", scroll_start_tool(app.services, missing),
                     "Target window was not found.", cli_ipc::CliErrorCode::failure});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.outcome);
        EXPECT_EQ(c.outcome.error().message, c.message);
        EXPECT_EQ(c.outcome.error().code, c.code);
    }
    EXPECT_FALSE(app.sessions.active());
    auto status = scroll_status_tool(app.services);
    ASSERT_TRUE(status);
    EXPECT_EQ(json::write_compact(*status),
              R"({"active":false,"autoSupported":true,"supported":true})");
}

// A start from the capture overlay hands the capture over once the windows
// show and before the session runs; a failed hand-over closes them again.
TEST(ScrollTools, AFailedHandOverClosesTheWindowsAndLeavesNoSession) {
    FakeApp app;
    ScrollTarget target;
    target.width = 64;
    target.height = 100;
    std::vector<std::string> seen;
    auto started =
        start_scrolling_capture(app.services, target, [&]() -> std::expected<void, std::string> {
            std::lock_guard lock(app.mutex);
            // Notes how many windows are open and how many threads exist at the moment of the
            // hand-over. Comparing the whole list with one entry, "1 open, 0 running", also proves
            // that the callback ran exactly once.
            seen.push_back(std::to_string(app.opened.size()) + " open, " +
                           std::to_string(app.threads.size()) + " running");
            return std::unexpected(std::string("the overlay stays"));
        });
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), "the overlay stays");
    EXPECT_EQ(seen, std::vector<std::string>{"1 open, 0 running"});
    EXPECT_EQ(app.closed, app.opened);
    EXPECT_FALSE(app.sessions.current());
    EXPECT_TRUE(app.threads.empty());
}

TEST(ScrollTools, AStopWithAnOutputWritesTheStitchedImage) {
    FakeApp app;
    platform::testing::ScopedTempDir dir;
    auto started = scroll_start_tool(app.services, region_start(100, 50, 64, 100));
    ASSERT_TRUE(started) << started.error().message;
    EXPECT_EQ(started->as_object().at("active").as_bool(), true);
    // The first session is still waiting for its control window here, and that already counts as
    // running.
    auto again = scroll_start_tool(app.services, region_start(100, 50, 64, 100));
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message, "A scrolling capture session is already running.");

    // Nothing is captured before the control window calls in.
    cli_ipc::ScrollStop early;
    early.output = dir.path() / "early.png";
    auto refused = scroll_stop_tool(app.services, early, dir.path());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "Scrolling capture has nothing captured to finish yet.");

    app.control_window_calls_in();
    ASSERT_TRUE(wait_until([&] { return app.height() == 100; }));
    // Each position must be stitched before the next move, because stitching relies on rows that
    // two frames share. From 0 to 30 they share 70 rows, from 30 to 80 they share 50 and from 80
    // to 140 they share 40; a direct jump from 0 to 140 would share none. The height is the first
    // 100 rows plus the distance scrolled.
    for (std::uint32_t top : {30u, 80u, 140u}) {
        app.scroll_to(top);
        ASSERT_TRUE(wait_until([&] { return app.height() == 100 + top; })) << top;
    }
    // An existing file must make the stop refuse instead of overwriting it. It is also one of the
    // two files counted at the end of the test.
    std::ofstream(dir.path() / "taken.png") << "x";
    cli_ipc::ScrollStop taken;
    taken.output = dir.path() / "taken.png";
    auto exists = scroll_stop_tool(app.services, taken, dir.path());
    ASSERT_FALSE(exists);
    EXPECT_EQ(exists.error().message,
              (dir.path() / "taken.png").string() + " already exists. Choose a new file.");
    // A folder that is not there refuses the stop and leaves the session as it was.
    cli_ipc::ScrollStop nowhere;
    nowhere.output = dir.path() / "missing" / "page.png";
    auto no_folder = scroll_stop_tool(app.services, nowhere, dir.path());
    ASSERT_FALSE(no_folder);
    EXPECT_EQ(no_folder.error().message,
              "Output folder " + (dir.path() / "missing").string() + " does not exist.");
    EXPECT_TRUE(app.sessions.active());

    // The refusals above must not have used up the capture, so the same session now writes all 240
    // rows: 100 from the first frame and 140 scrolled.
    cli_ipc::ScrollStop stop;
    stop.output = dir.path() / "page.png";
    auto done = scroll_stop_tool(app.services, stop, dir.path());
    ASSERT_TRUE(done) << done.error().message;
    EXPECT_EQ(json::write_compact(*done),
              R"({"format":"png","height":240,"kind":"image","path":")" +
                  (dir.path() / "page.png").string() + R"(","width":64})");
    auto bytes = platform::read_file(dir.path() / "page.png");
    ASSERT_TRUE(bytes);
    // An output in a user folder has the user's usual mode, not a state file's 0600.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat page_stat {};
    ASSERT_EQ(::stat((dir.path() / "page.png").c_str(), &page_stat), 0);
    // With a mask of 022 the expected mode is 0644.
    EXPECT_EQ(page_stat.st_mode & 0777, 0666 & ~mask);
    auto decoded = image::decode_image(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()),
        image::Format::Png);
    ASSERT_TRUE(decoded);
    // Compares the decoded pixels with the page itself, so a row that was lost, doubled or shifted
    // at a seam fails the test even when the height is right.
    EXPECT_TRUE(decoded->pixels == app.page.expected(0, 240).pixels);
    EXPECT_TRUE(wait_until([&] { return !app.sessions.active(); }));
    EXPECT_EQ(app.closed, app.opened);
    EXPECT_EQ(app.urls, std::vector<std::string>{"index.html?scrollingCapture=1"});
    // Only the output is left in the folder.
    int files = 0;
    for (const auto& e : fs::directory_iterator(dir.path())) {
        (void)e;
        ++files;
    }
    // These are taken.png and page.png; a leftover temporary file or an output from a refused stop
    // would raise the count.
    EXPECT_EQ(files, 2);
}

// Counts direct entries, with a subfolder as one, so a spooled document counts once however many
// files it holds. A folder that does not exist throws.
std::size_t entries(const fs::path& folder) {
    return std::size_t(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// Looks for the header at the start and the end marker anywhere in the file, which catches a PDF
// that was cut short. A file that cannot be read gives false, because the result is tested before
// it is used.
bool starts_as_pdf(const fs::path& file) {
    auto bytes = platform::read_file(file);
    return bytes && bytes->starts_with("%PDF-") && bytes->find("%%EOF") != std::string::npos;
}

TEST(ScrollTools, AnImageStoppedIntoAPdfBecomesAOnePageDocument) {
    FakeApp app;
    platform::testing::ScopedTempDir dir;
    ASSERT_TRUE(app.stitching());
    cli_ipc::ScrollStop stop;
    // The capital letters matter: the document format has to be chosen from the extension without
    // regard to case, even though this session captured an image.
    stop.output = dir.path() / "page.PDF";
    // Fixes the mask so that the mode can be compared with a constant: 0666 without 002 is 0664.
    const platform::testing::ScopedUmask umask(002);
    auto done = scroll_stop_tool(app.services, stop, dir.path());
    ASSERT_TRUE(done) << done.error().message;
    EXPECT_EQ(json::write_compact(*done),
              R"({"kind":"document","pages":1,"path":")" + stop.output->string() + R"("})");
    EXPECT_TRUE(starts_as_pdf(*stop.output));
    // The user's file, not the private temporary one it was written as.
    EXPECT_EQ(platform::testing::file_mode(stop.output->c_str()), 0664u);
    EXPECT_EQ(entries(dir.path()), 1u);
    EXPECT_TRUE(wait_until([&] { return !app.sessions.active(); }));
}

// Follows a page session from its first answer to its PDF: auto-scrolling is requested but
// reported as off, outputs that cannot hold pages are refused, and a PDF stop then ends the
// session.
TEST(ScrollTools, APageSessionEndsInADocument) {
    FakeApp app;
    platform::testing::ScopedTempDir dir;
    const fs::path documents = dir / "documents";
    fs::create_directory(documents);
    app.use_documents(documents);
    // The value returned here is the "limit":7 expected in the start answer.
    app.services.page_watch_limit = [] { return 7u; };
    cli_ipc::ScrollStart start = region_start(0, 0, 64, 100);
    start.pages = true;
    start.auto_scroll = true;
    auto started = scroll_start_tool(app.services, start);
    ASSERT_TRUE(started) << started.error().message;
    EXPECT_EQ(json::write_compact(*started),
              R"({"active":true,"auto":false,"autoSupported":false,"height":0,"limit":7,)"
              R"("mode":"pages","pages":0,"phase":"starting"})");
    EXPECT_EQ(app.urls, std::vector<std::string>{"index.html?scrollingCapture=1&mode=pages"});
    app.control_window_calls_in();
    auto pages = [&] {
        auto s = app.sessions.current();
        // The suffix is needed: a lambda with two returns must deduce the same type from both, and
        // the page count is unsigned.
        if (!s) return 0u;
        std::lock_guard lock(s->status_mutex);
        return s->status.pages;
    };
    ASSERT_TRUE(wait_until([&] { return pages() == 1; }, 30s));

    // Pages go only into a PDF; the session goes on after a refusal.
    cli_ipc::ScrollStop png;
    png.output = dir.path() / "pages.png";
    cli_ipc::ScrollStop back;
    back.capture_output = true;
    // The two refusals come from different requests, a file with an image extension and an output
    // with no file name, and must give the same message and code.
    for (const auto* refused : {&png, &back}) {
        auto answer = scroll_stop_tool(app.services, *refused, dir.path());
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().message, "Multi-page captures require --output FILE.pdf.");
        EXPECT_EQ(answer.error().code, cli_ipc::CliErrorCode::invalid_arguments);
    }
    EXPECT_TRUE(app.sessions.active());

    cli_ipc::ScrollStop pdf;
    pdf.output = dir.path() / "pages.pdf";
    auto done = scroll_stop_tool(app.services, pdf, dir.path());
    ASSERT_TRUE(done) << done.error().message;
    const auto& out = done->as_object();
    EXPECT_EQ(out.at("kind").as_string(), "document");
    EXPECT_EQ(out.at("pages").as_u64(), 1u);
    EXPECT_EQ(out.at("path").as_string(), pdf.output->string());
    EXPECT_TRUE(starts_as_pdf(*pdf.output));
    // The spooled document stays where it was made.
    EXPECT_TRUE(fs::exists(documents / out.at("documentId").as_string() / "manifest.json"));
    EXPECT_TRUE(wait_until([&] { return !app.sessions.active(); }));
    // The waiting stop took the document, so it must not be announced for review as well.
    EXPECT_TRUE(app.event_list().empty());
}

// No open_review service is set here, so the finished document has nowhere to go. The user must
// then learn from an error event where it was kept.
TEST(ScrollTools, ADocumentWithoutAWaiterGoesToTheReviewOrSaysWhereItIs) {
    FakeApp app;
    platform::testing::ScopedTempDir dir;
    app.use_documents(dir.path());
    ASSERT_TRUE(app.capturing(true));
    // A stop without an output is answered as soon as it is accepted; the session ends later on
    // its own thread, which is why the test waits for it below.
    auto stopped = scroll_stop_tool(app.services, {}, ".");
    ASSERT_TRUE(stopped);
    EXPECT_TRUE(stopped->as_object().at("accepted").as_bool());
    ASSERT_TRUE(wait_until([&] { return !app.sessions.active(); }, 30s));
    ASSERT_EQ(entries(dir.path()), 1u);
    // The document's folder is named after its id, and it is the one entry in the temporary
    // folder, so the id can be read from there and put into the expected events.
    const std::string id = fs::directory_iterator(dir.path())->path().filename().string();
    EXPECT_EQ(app.event_list(),
              (std::vector<std::string>{
                  R"(document-review-opened {"documentId":")" + id + R"(","pages":1})",
                  "capture-error \"Document review is not available in this build; the "
                  "captured document is kept in " +
                      (dir.path() / id).string() + ".\""}));
}

TEST(ScrollTools, AFinishedDocumentIsHandedToTheReviewWithItsTitle) {
    // The opened event is expected in both runs. A review that fails adds its own message as a
    // capture error after it, and the spooled document stays in its folder either way.
    for (const bool review_takes_it : {true, false}) {
        FakeApp app;
        platform::testing::ScopedTempDir dir;
        app.use_documents(dir.path());
        std::mutex handed_lock;
        std::vector<std::string> handed;
        app.services.open_review =
            [&](const std::string& id,
                const std::optional<std::string>&) -> std::expected<void, std::string> {
            std::lock_guard hold(handed_lock);
            handed.push_back(id);
            if (review_takes_it) return {};
            return std::unexpected(std::string("no display"));
        };
        ASSERT_TRUE(app.capturing(true));
        ASSERT_TRUE(scroll_stop_tool(app.services, {}, "."));
        ASSERT_TRUE(wait_until([&] { return !app.sessions.active(); }, 30s));
        ASSERT_EQ(entries(dir.path()), 1u);
        const std::string id = fs::directory_iterator(dir.path())->path().filename().string();
        // The ids were recorded on a session thread under this separate mutex. event_list takes
        // the app's mutex, so holding this one meanwhile does not block it.
        std::lock_guard hold(handed_lock);
        EXPECT_EQ(handed, std::vector<std::string>{id});
        std::vector<std::string> events{R"(document-review-opened {"documentId":")" + id +
                                        R"(","pages":1})"};
        if (!review_takes_it) events.push_back("capture-error \"no display\"");
        EXPECT_EQ(app.event_list(), events);
    }
}

// With capture_output the image goes to a file called "screenshot" in the folder passed with the
// request. The name has no extension whatever the format, and the answer leaves out the path.
TEST(ScrollTools, ACaptureOutputGoesIntoTheRequestFolder) {
    FakeApp app;
    platform::testing::ScopedTempDir dir;
    ASSERT_TRUE(app.stitching());
    cli_ipc::ScrollStop stop;
    stop.capture_output = true;
    stop.format = cli_ipc::ImageFormat::jpeg;
    auto done = scroll_stop_tool(app.services, stop, dir.path());
    ASSERT_TRUE(done) << done.error().message;
    EXPECT_EQ(json::write_compact(*done),
              R"({"format":"jpeg","height":100,"kind":"image","width":64})");
    EXPECT_TRUE(platform::is_regular_file_no_link(dir.path() / "screenshot"));
}

TEST(ScrollTools, ACaptureOutputNamesTheFolderOrTheFileThatStoppedIt) {
    platform::testing::ScopedTempDir dir;
    const fs::path missing = dir.path() / "gone";
    const fs::path taken = dir.path() / "taken";
    fs::create_directory(taken);
    // The old content lets the test show afterwards that the refused stop did not overwrite the
    // file.
    ASSERT_TRUE(platform::write_file_atomic(taken / "screenshot", std::string_view("old")));
    struct Case {
        fs::path folder;
        std::string error;
    };
    const std::string kept =
        ". The capture is kept; run quillex-cli scroll stop -o FILE to write it.";
    // The error names what stood in the way: the folder when it does not exist, the file when it
    // is already there.
    const Case cases[] = {
        {missing, missing.string() + ": No such file or directory" + kept},
        {taken, (taken / "screenshot").string() + ": File exists" + kept},
    };
    for (const auto& c : cases) {
        // Every case needs its own app, since a stop that fails to write leaves its capture kept
        // and would affect the next case.
        FakeApp app;
        ASSERT_TRUE(app.stitching());
        cli_ipc::ScrollStop stop;
        stop.capture_output = true;
        auto done = scroll_stop_tool(app.services, stop, c.folder);
        ASSERT_FALSE(done) << c.folder;
        EXPECT_EQ(done.error().message, c.error);
    }
    // The stop must not create the missing folder to get its output written.
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_EQ(platform::read_file(taken / "screenshot", 16).value_or(""), "old");
}

// A stop whose output cannot be written keeps the capture: its failure says
// so and how to write it, `scroll status` shows what waits, and the next
// stop writes it.
TEST(ScrollTools, AResultAStopCouldNotWriteIsKeptInSight) {
    platform::testing::ScopedTempDir dir;
    const std::string kept =
        ". The capture is kept; run quillex-cli scroll stop -o FILE to write it.";
    const std::string waiting =
        R"({"active":false,"autoSupported":true,"kept":{"height":100,"kind":"image","width":64},)"
        R"("supported":true})";
    // A disk that fills up, as a file size limit makes one.
    const fs::path full = dir / "full.png";
    // The limit of 200 has to be smaller than the encoded image, so that the write fails partway.
    // The function reports through the string it returns, which joins the stop's error and the
    // later status, so one comparison checks both and the early returns name a step that failed.
    const std::string child = platform::testing::in_size_limited_child(200, [&] {
        FakeApp app;
        if (!app.stitching()) return std::string("no session");
        cli_ipc::ScrollStop stop;
        stop.output = full;
        auto done = scroll_stop_tool(app.services, stop, dir.path());
        // The status is read after the session has ended, because the expected JSON shows
        // "active":false next to the kept image.
        if (!wait_until([&] { return !app.sessions.active(); }, 30s))
            return std::string("the session never ended");
        return (done ? std::string("written") : done.error().message) + "\n" +
               json::write_compact(*scroll_status_tool(app.services));
    });
    EXPECT_EQ(child, platform::IoError::from_errno(EFBIG).message + kept + "\n" + waiting);
    // A write that failed partway must not leave part of a file under the requested name.
    EXPECT_FALSE(fs::exists(full));

    // The same promise with a different failure, a missing folder. This time a second stop follows
    // to prove that the kept capture can really be written.
    FakeApp app;
    ASSERT_TRUE(app.stitching());
    cli_ipc::ScrollStop stop;
    stop.capture_output = true;
    auto refused = scroll_stop_tool(app.services, stop, dir / "gone");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message,
              (dir / "gone").string() + ": No such file or directory" + kept);
    ASSERT_TRUE(wait_until([&] { return !app.sessions.active(); }, 30s));
    EXPECT_EQ(json::write_compact(*scroll_status_tool(app.services)), waiting);

    cli_ipc::ScrollStop again;
    again.output = dir / "page.png";
    auto written = scroll_stop_tool(app.services, again, dir.path());
    ASSERT_TRUE(written) << written.error().message;
    EXPECT_TRUE(platform::is_regular_file_no_link(dir / "page.png"));
    // Once written, the result is no longer kept: the status loses its "kept" entry.
    EXPECT_EQ(json::write_compact(*scroll_status_tool(app.services)),
              R"({"active":false,"autoSupported":true,"supported":true})");
}

// An exception on the session's thread must not leave the stopping caller waiting for good. It has
// to end the session, answer the stop with an error that fits the mode, and close the windows.
TEST(ScrollTools, AWorkerThatThrowsEndsItsSessionAndTellsTheWaitingStop) {
    struct Case {
        bool pages;
        std::string error;
    };
    const Case cases[] = {
        {false, "Scrolling capture failed."},
        {true, "Page-watch capture failed."},
    };
    for (const auto& c : cases) {
        platform::testing::ScopedTempDir dir;
        FakeApp app;
        app.use_documents(dir.path() / "documents");
        fs::create_directory(dir.path() / "documents");
        // Atomic because the test thread and the session's thread both use them without a lock.
        std::atomic<bool> break_grab{false}, grab_held{false};
        // A copy of the normal grab, captured by value below. Calling through the services table
        // from inside the replacement would make it call itself.
        auto grab = app.services.ports.grab;
        app.services.ports.grab = [&, grab](std::int32_t x, std::int32_t y, std::int32_t w,
                                            std::int32_t h) {
            if (break_grab) {
                // Held until the stop waits and is accepted, so the worker
                // throws with the stop in flight.
                grab_held = true;
                auto session = app.sessions.current();
                (void)wait_until([&] {
                    // Takes both mutexes together without risk of deadlock, so the waiting reply
                    // and the pending stop are seen at the same moment. Checking the reply alone
                    // could let the throw come before the stop was accepted.
                    std::scoped_lock lock(session->reply_mutex, session->status_mutex);
                    return session->reply.has_value() && session->status.pending != 255;
                });
                throw std::bad_alloc();
            }
            return grab(x, y, w, h);
        };
        auto session = app.capturing(c.pages);
        ASSERT_TRUE(session) << c.error;
        // Set after the first frame or page has been taken, so the throw hits a session that is
        // already capturing and not one that is starting.
        break_grab = true;
        // Makes sure the worker is already inside the failing grab before the stop is sent;
        // otherwise the stop might finish normally.
        ASSERT_TRUE(wait_until([&] { return grab_held.load(); })) << c.error;
        cli_ipc::ScrollStop stop;
        stop.output = dir.path() / (c.pages ? "out.pdf" : "out.png");
        auto done = scroll_stop_tool(app.services, stop, dir.path());
        ASSERT_FALSE(done) << c.error;
        EXPECT_EQ(done.error().message, c.error);
        EXPECT_TRUE(wait_until([&] { return !app.sessions.active(); })) << c.error;
        std::lock_guard lock(app.mutex);
        EXPECT_EQ(app.closed.size(), 1u) << c.error;
    }
}

TEST(ScrollTools, AControlWindowThatNeverCallsInEndsTheSession) {
    FakeApp app;
    // Shortens the wait for the first progress call, which this test never makes, so that the
    // session gives up quickly.
    app.services.control_wait = 50ms;
    ASSERT_TRUE(scroll_start_tool(app.services, region_start(0, 0, 64, 100)));
    ASSERT_TRUE(wait_until([&] { return !app.sessions.active(); }));
    EXPECT_EQ(app.event_list(), std::vector<std::string>{R"(capture-error "text 20")"});
    EXPECT_EQ(app.closed, app.opened);
}

TEST(ScrollTools, AnImageTheEditorRefusesWaitsForAnotherStop) {
    FakeApp app;
    ASSERT_TRUE(scroll_start_tool(app.services, region_start(0, 0, 64, 100)));
    app.control_window_calls_in();
    ASSERT_TRUE(wait_until([&] { return app.height() == 100; }));
    // Without an output the image goes to the editor, which refuses it because editor_takes is
    // still false.
    auto stopped = scroll_stop_tool(app.services, {}, ".");
    ASSERT_TRUE(stopped);
    EXPECT_TRUE(stopped->as_object().at("accepted").as_bool());
    auto session = app.sessions.current();
    ASSERT_TRUE(session);
    ASSERT_TRUE(wait_until([&] {
        std::lock_guard lock(session->status_mutex);
        return session->status.phase == std::uint8_t(ScrollPhase::editorBlocked);
    }));
    // The pending stop was cleared, so the user can stop again; the
    // outline is gone while the control window waits for that stop.
    {
        std::lock_guard lock(app.mutex);
        EXPECT_EQ(app.outlines_gone, std::vector<std::string>{session->label});
        EXPECT_TRUE(app.closed.empty());
        // Changed under the lock, since the fake editor reads it on the session's thread. The next
        // stop will find an editor that accepts.
        app.editor_takes = true;
    }
    ASSERT_TRUE(scrolling_session_request(*session, ScrollAction::stop));
    ASSERT_TRUE(wait_until([&] { return !app.sessions.active(); }));
    std::lock_guard lock(app.mutex);
    // One call was refused and one accepted; the session must offer the same capture again instead
    // of dropping it after the first refusal.
    EXPECT_EQ(app.editor_calls, 2);
}

TEST(ScrollTools, AnOutputEndingInASeparatorNamesItsLastComponent) {
    struct Case {
        std::string output;
        std::string file;
        std::string kind;
    };
    // One and two trailing separators are tried. The extension has to be read after they are
    // removed, or "page.pdf//" would not be seen as a document.
    for (const Case& c :
         {Case{"page.png/", "page.png", "image"}, Case{"page.pdf//", "page.pdf", "document"}}) {
        SCOPED_TRACE(c.output);
        FakeApp app;
        platform::testing::ScopedTempDir dir;
        ASSERT_TRUE(app.stitching());
        cli_ipc::ScrollStop stop;
        stop.output = dir.path().string() + "/" + c.output;
        auto done = scroll_stop_tool(app.services, stop, dir.path());
        ASSERT_TRUE(done) << done.error().message;
        EXPECT_EQ(done->as_object().at("kind").as_string(), c.kind);
        EXPECT_TRUE(platform::is_regular_file_no_link(dir / c.file));
        EXPECT_EQ(entries(dir.path()), 1u);
    }
}

// A stop of a long capture that cannot take a document, and what follows
// the advice of its refusal.
TEST(ScrollTools, ALongCaptureRefusedAsAnImageIsStillSavedAsAPdf) {
    // A region of 1000 rows on a page of 17,200 can scroll to 16,200 at most.
    FakeApp app(17'200);
    platform::testing::ScopedTempDir dir;
    const fs::path documents = dir / "documents";
    fs::create_directory(documents);
    app.use_documents(documents);
    cli_ipc::ScrollStart start = region_start(0, 0, 64, 1000);
    start.title = "Long page";
    ASSERT_TRUE(scroll_start_tool(app.services, start));
    app.control_window_calls_in();
    ASSERT_TRUE(wait_until([&] { return app.height() == 1000; }));
    // Past one segment's rows the capture becomes a document.
    for (std::uint32_t top = 700; top + 1000 <= 17'200 && top <= 16'100; top += 700) {
        app.scroll_to(top);
        ASSERT_TRUE(wait_until([&] { return app.height() == 1000 + top; }, 30s)) << top;
    }
    cli_ipc::ScrollStop png;
    png.output = dir / "long.png";
    // The refusal comes once the capture is already a document, so the content must survive it for
    // the PDF stop below.
    auto refused = scroll_stop_tool(app.services, png, dir.path());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message,
              "Multi-segment scrolling capture produced a document; pass --output FILE.pdf.");
    EXPECT_EQ(refused.error().code, cli_ipc::CliErrorCode::invalid_arguments);
    EXPECT_FALSE(fs::exists(dir / "long.png"));

    cli_ipc::ScrollStop pdf;
    pdf.output = dir / "long.pdf";
    auto saved = scroll_stop_tool(app.services, pdf, dir.path());
    ASSERT_TRUE(saved) << saved.error().message;
    ASSERT_EQ(entries(documents), 1u);
    const std::string id = fs::directory_iterator(documents)->path().filename().string();
    // The document has two pages, which shows that the capture was split, and carries the title
    // given at the start.
    EXPECT_EQ(json::write_compact(*saved), R"({"documentId":")" + id +
                                               R"(","kind":"document","pages":2,"path":")" +
                                               pdf.output->string() + R"(","title":"Long page"})");
    EXPECT_TRUE(starts_as_pdf(*pdf.output));
    EXPECT_TRUE(wait_until([&] { return !app.sessions.active(); }));
}

// A command-line session that finished without a stop that writes (the
// control window's stop, or auto-scrolling that reached the end) keeps its
// result for one more stop.
TEST(ScrollTools, AResultNoStopWroteWaitsForOneMoreStop) {
    struct Case {
        std::string name;
        bool pages;
        std::string output;
        std::string kind;
    };
    for (const Case& c : {Case{"an image the editor took", false, "page.png", "image"},
                          Case{"a document sent to the review", true, "pages.pdf", "document"}}) {
        SCOPED_TRACE(c.name);
        FakeApp app;
        // The image case needs an editor that accepts, or its session would stay blocked instead
        // of ending. The document case does not use the editor.
        app.editor_takes = true;
        platform::testing::ScopedTempDir dir;
        app.use_documents(dir / "documents");
        fs::create_directory(dir / "documents");
        auto session = app.capturing(c.pages);
        ASSERT_TRUE(session);
        // This stop goes straight to the session, as the control window's does, and names no
        // output, so no file is written for the command line yet.
        ASSERT_TRUE(scrolling_session_request(*session, ScrollAction::stop));
        ASSERT_TRUE(wait_until([&] { return !app.sessions.active(); }, 30s));

        cli_ipc::ScrollStop stop;
        stop.output = dir / c.output;
        // No session is active any more; the stop has to find the result that was kept from the
        // finished one.
        auto saved = scroll_stop_tool(app.services, stop, dir.path());
        ASSERT_TRUE(saved) << saved.error().message;
        EXPECT_EQ(saved->as_object().at("kind").as_string(), c.kind);
        EXPECT_TRUE(platform::is_regular_file_no_link(*stop.output));
        // Once only.
        cli_ipc::ScrollStop again;
        again.output = dir / ("again-" + c.output);
        auto twice = scroll_stop_tool(app.services, again, dir.path());
        ASSERT_FALSE(twice);
        EXPECT_EQ(twice.error().message, "No scrolling capture session is running.");
        EXPECT_FALSE(fs::exists(*again.output));
    }
}

// Covers a narrow moment: the session has reached its end by itself and is handing the image to
// the editor when a stop with an output arrives. The stop must get the image and not wait on a
// session that is over.
TEST(ScrollTools, AStopThatWaitsWhileTheEndTaskRoutesTheImageGetsIt) {
    FakeApp app;
    platform::testing::ScopedTempDir dir;
    app.editor_takes = true;
    std::shared_ptr<ScrollSession> session;
    // Captures the session pointer by reference while it is still null. It is set before the
    // control window calls in, and capture starts after that call, so the editor hook never sees
    // it empty.
    auto stop_waits = [&] {
        std::lock_guard lock(session->reply_mutex);
        return session->reply.has_value();
    };
    // The editor answers only once a command-line stop waits.
    app.editor_opening = [&] { EXPECT_TRUE(wait_until(stop_waits, 30s)); };
    cli_ipc::ScrollStart start = region_start(0, 0, 64, 100);
    start.auto_scroll = true;
    ASSERT_TRUE(scroll_start_tool(app.services, start));
    session = app.sessions.current();
    ASSERT_TRUE(session);
    app.control_window_calls_in();
    // Auto-scrolling reaches the end: the image goes to the editor.
    ASSERT_TRUE(wait_until([&] { return app.height() == 600; }, 30s));
    // The stop is sent once this phase shows that the session ended its own scrolling. An earlier
    // stop would simply end a running capture and miss the case being tested.
    ASSERT_TRUE(wait_until(
        [&] {
            std::lock_guard lock(session->status_mutex);
            return session->status.phase == std::uint8_t(ScrollPhase::autoEnd);
        },
        30s));
    cli_ipc::ScrollStop stop;
    stop.output = dir / "page.png";
    // Runs on a thread of its own because the call blocks until the session answers. The explicit
    // launch policy matters: a deferred call would not start during wait_for, which would then
    // never report ready.
    auto stopped = std::async(std::launch::async,
                              [&] { return scroll_stop_tool(app.services, stop, dir.path()); });
    const bool answered = stopped.wait_for(30s) == std::future_status::ready;
    if (!answered) {
        // Let the stop go, so that the test can end.
        std::lock_guard lock(session->reply_mutex);
        // The destructor of a future from std::async waits for its thread, so a stop that is still
        // blocked would hang the test on the way out of the failed ASSERT below.
        session->reply.reset();
    }
    ASSERT_TRUE(answered) << "the stop waits on a session that has ended";
    auto done = stopped.get();
    ASSERT_TRUE(done) << done.error().message;
    // The full page: the last scroll position of 500 plus a view of 100 rows.
    EXPECT_EQ(done->as_object().at("height").as_u64(), 600u);
    EXPECT_TRUE(platform::is_regular_file_no_link(dir / "page.png"));
    EXPECT_TRUE(wait_until([&] { return !app.sessions.active(); }));
}

TEST(OutputPaths, Parent) {
    // A bare name belongs to the current folder, and a trailing separator does not turn the last
    // component into the parent.
    EXPECT_EQ(output_parent_dir("out.pdf"), fs::path("."));
    EXPECT_EQ(output_parent_dir("/tmp/x/page"), fs::path("/tmp/x"));
    EXPECT_EQ(output_parent_dir("/tmp/x/page/"), fs::path("/tmp/x"));
    // None of these ends in a usable file name: one is empty, one is the root, and one ends in a
    // step up to the parent folder.
    for (std::string bad : {"", "/", "a/.."}) {
        auto got = output_parent_dir(bad);
        ASSERT_FALSE(got) << bad;
        EXPECT_EQ(got.error(), "Choose an output file name.");
    }
}

}  // namespace
}  // namespace quillex::scrolling
