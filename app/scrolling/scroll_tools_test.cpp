#include "app/scrolling/scroll_tools.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <mutex>
#include <thread>

#include "app/scrolling/document_spool_link.hpp"
#include "app/scrolling/stitch_test_pages.hpp"
#include "platform/testing/scoped_temp_dir.hpp"
#include "platform/testing/waiting.hpp"
#include "shared/image/image.hpp"

namespace quillex::scrolling {
namespace {

namespace fs = std::filesystem;
using platform::testing::wait_until;
using testing_pages::Page;
using namespace std::chrono_literals;

cli_ipc::ScrollStart region_start(std::uint32_t x, std::uint32_t y, std::uint32_t w,
                                  std::uint32_t h) {
    cli_ipc::ScrollStart r;
    r.region = cli_ipc::Rect{x, y, w, h};
    return r;
}

// The desktop, windows and other subsystems as the tools see them.
struct FakeApp {
    SessionState sessions;
    ScrollingServices services;
    Page page{64, 600};
    std::mutex mutex;
    std::uint32_t top = 0;
    std::vector<std::string> events;
    std::vector<std::string> opened, closed, urls;
    std::vector<std::thread> threads;
    bool editor_takes = false;
    int editor_calls = 0;

    FakeApp() {
        services.sessions = &sessions;
        services.native_text = [](int id) { return "text " + std::to_string(id); };
        services.place = [](const ScrollTarget& t) -> std::expected<ControlPlace, int> {
            if (t.width > 1000) return std::unexpected(24);
            ControlPlace p;
            p.area = {t.x, t.y, t.width, t.height, std::uint32_t(t.width), std::uint32_t(t.height)};
            return p;
        };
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
        services.spawn = [this](std::function<void()> work) {
            std::lock_guard lock(mutex);
            threads.emplace_back(std::move(work));
        };
        services.emit_all = [this](std::string_view event, const json::Value& payload) {
            std::lock_guard lock(mutex);
            events.push_back(std::string(event) + " " + json::write_compact(payload));
        };
        services.show_main_window = [] {};
        services.open_image_editor = [this](const image::Image&) {
            std::lock_guard lock(mutex);
            ++editor_calls;
            return editor_takes;
        };
        services.ports.grab = [this](std::int32_t, std::int32_t, std::int32_t w,
                                     std::int32_t h) -> std::expected<image::Image, std::string> {
            std::lock_guard lock(mutex);
            EXPECT_EQ(w, 64);
            return page.frame(top, std::uint32_t(h));
        };
        services.desktop_image = []() -> std::expected<DesktopImage, std::string> {
            return DesktopImage{0, 0, 1920, 1080, 1.0};
        };
        services.windows = []() -> std::expected<std::vector<WindowRecordLite>, std::string> {
            return std::vector<WindowRecordLite>{{5, "Front", "viewer", 0, 0, 64, 100},
                                                 {9, "Back", "editor", 0, 0, 64, 100}};
        };
        services.describe_window = [](std::uint32_t id) -> std::optional<WindowRecordLite> {
            if (id == 12) return WindowRecordLite{12, "Small", "x", 0, 0, 64, 100, true};
            return std::nullopt;
        };
    }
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
        ASSERT_TRUE(s);
        (void)scrolling_progress_json(*s, 0);
    }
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
    void use_documents(const fs::path& folder) {
        services.documents = [folder]() -> std::expected<fs::path, std::string> { return folder; };
        services.ports.create_spool = document_spool_factory(services.documents);
    }
    std::vector<std::string> event_list() {
        std::lock_guard lock(mutex);
        return events;
    }
};

TEST(ScrollTools, ChecksComeInTheirOrder) {
    FakeApp app;
    cli_ipc::ScrollStop bad_quality;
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

TEST(ScrollTools, AStopWithAnOutputWritesTheStitchedImage) {
    FakeApp app;
    platform::testing::ScopedTempDir dir;
    auto started = scroll_start_tool(app.services, region_start(100, 50, 64, 100));
    ASSERT_TRUE(started) << started.error().message;
    EXPECT_EQ(started->as_object().at("active").as_bool(), true);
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
    for (std::uint32_t top : {30u, 80u, 140u}) {
        app.scroll_to(top);
        ASSERT_TRUE(wait_until([&] { return app.height() == 100 + top; })) << top;
    }
    std::ofstream(dir.path() / "taken.png") << "x";
    cli_ipc::ScrollStop taken;
    taken.output = dir.path() / "taken.png";
    auto exists = scroll_stop_tool(app.services, taken, dir.path());
    ASSERT_FALSE(exists);
    EXPECT_EQ(exists.error().message,
              (dir.path() / "taken.png").string() + " already exists. Choose a new file.");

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
    EXPECT_EQ(page_stat.st_mode & 0777, 0666 & ~mask);
    auto decoded = image::decode_image(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()),
        image::Format::Png);
    ASSERT_TRUE(decoded);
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
    EXPECT_EQ(files, 2);
}

std::size_t entries(const fs::path& folder) {
    return std::size_t(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

bool starts_as_pdf(const fs::path& file) {
    auto bytes = platform::read_file(file);
    return bytes && bytes->starts_with("%PDF-") && bytes->find("%%EOF") != std::string::npos;
}

TEST(ScrollTools, AnImageStoppedIntoAPdfBecomesAOnePageDocument) {
    FakeApp app;
    platform::testing::ScopedTempDir dir;
    ASSERT_TRUE(app.stitching());
    cli_ipc::ScrollStop stop;
    stop.output = dir.path() / "page.PDF";
    auto done = scroll_stop_tool(app.services, stop, dir.path());
    ASSERT_TRUE(done) << done.error().message;
    EXPECT_EQ(json::write_compact(*done),
              R"({"kind":"document","pages":1,"path":")" + stop.output->string() + R"("})");
    EXPECT_TRUE(starts_as_pdf(*stop.output));
    EXPECT_EQ(entries(dir.path()), 1u);
    EXPECT_TRUE(wait_until([&] { return !app.sessions.active(); }));
}

TEST(ScrollTools, APageSessionEndsInADocument) {
    FakeApp app;
    platform::testing::ScopedTempDir dir;
    const fs::path documents = dir / "documents";
    fs::create_directory(documents);
    app.use_documents(documents);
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
    EXPECT_TRUE(app.event_list().empty());
}

TEST(ScrollTools, ADocumentWithoutAWaiterGoesToTheReviewOrSaysWhereItIs) {
    FakeApp app;
    platform::testing::ScopedTempDir dir;
    app.use_documents(dir.path());
    cli_ipc::ScrollStart start = region_start(0, 0, 64, 100);
    start.pages = true;
    ASSERT_TRUE(scroll_start_tool(app.services, start));
    app.control_window_calls_in();
    auto session = app.sessions.current();
    ASSERT_TRUE(session);
    ASSERT_TRUE(wait_until(
        [&] {
            std::lock_guard lock(session->status_mutex);
            return session->status.pages == 1;
        },
        30s));
    auto stopped = scroll_stop_tool(app.services, {}, ".");
    ASSERT_TRUE(stopped);
    EXPECT_TRUE(stopped->as_object().at("accepted").as_bool());
    ASSERT_TRUE(wait_until([&] { return !app.sessions.active(); }, 30s));
    ASSERT_EQ(entries(dir.path()), 1u);
    const std::string id = fs::directory_iterator(dir.path())->path().filename().string();
    EXPECT_EQ(app.event_list(),
              (std::vector<std::string>{
                  R"(document-review-opened {"documentId":")" + id + R"(","pages":1})",
                  "capture-error \"Document review is not available in this build; the "
                  "captured document is kept in " +
                      (dir.path() / id).string() + ".\""}));
}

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

TEST(ScrollTools, AControlWindowThatNeverCallsInEndsTheSession) {
    FakeApp app;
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
    auto stopped = scroll_stop_tool(app.services, {}, ".");
    ASSERT_TRUE(stopped);
    EXPECT_TRUE(stopped->as_object().at("accepted").as_bool());
    auto session = app.sessions.current();
    ASSERT_TRUE(session);
    ASSERT_TRUE(wait_until([&] {
        std::lock_guard lock(session->status_mutex);
        return session->status.phase == std::uint8_t(ScrollPhase::editorBlocked);
    }));
    // The pending stop was cleared, so the user can stop again.
    {
        std::lock_guard lock(app.mutex);
        app.editor_takes = true;
    }
    ASSERT_TRUE(scrolling_session_request(*session, ScrollAction::stop));
    ASSERT_TRUE(wait_until([&] { return !app.sessions.active(); }));
    std::lock_guard lock(app.mutex);
    EXPECT_EQ(app.editor_calls, 2);
}

TEST(OutputPaths, PdfExtensionAndParent) {
    struct Case {
        std::string path;
        bool pdf;
    };
    for (Case c :
         {Case{"a/b.pdf", true}, Case{"B.PDF", true}, Case{"pdf", false}, Case{"a.pdfx", false},
          Case{"a.", false}, Case{".pdf", false}, Case{"..", false}}) {
        EXPECT_EQ(has_pdf_extension(c.path), c.pdf) << c.path;
    }
    EXPECT_EQ(output_parent_dir("out.pdf"), fs::path("."));
    EXPECT_EQ(output_parent_dir("/tmp/x/page"), fs::path("/tmp/x"));
    EXPECT_EQ(output_parent_dir("/tmp/x/page/"), fs::path("/tmp/x"));
    for (std::string bad : {"", "/", "a/.."}) {
        auto got = output_parent_dir(bad);
        ASSERT_FALSE(got) << bad;
        EXPECT_EQ(got.error(), "Choose an output file name.");
    }
}

}  // namespace
}  // namespace quillex::scrolling
