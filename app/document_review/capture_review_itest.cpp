// A document from capture through review to a searchable PDF: a page-watch
// capture of pages of rendered words is spooled by the real scrolling
// session, handed to the review by its hook, opened there and exported as a
// PDF whose text layer comes from the real OCR; independent readers check it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <sstream>
#include <thread>

#include "app/document/document_spool.hpp"
#include "app/document_review/review_commands.hpp"
#include "app/document_review/review_sessions.hpp"
#include "app/document_review/review_test_app.hpp"
#include "app/scrolling/document_spool_link.hpp"
#include "app/scrolling/scroll_session.hpp"
#include "app/scrolling/scroll_tools.hpp"
#include "platform/testing/tool_output.hpp"
#include "platform/testing/waiting.hpp"
#include "shared/ocr/pdf_recognizer.hpp"
#include "shared/ocr/testing/render_text.hpp"

namespace quillex::document_review {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::testing::run_tool;
using platform::testing::wait_until;
using ::testing::HasSubstr;

// The review app with the system's text recognition.
class ReadingReviewApp : public testing::TestReviewApp {
  public:
    // The text layer of the exported PDF is read by this recogniser, so the words found at the end
    // come from the page images and not from a stub.
    pdf::OcrRecognizer text_recognizer() override { return ocr::pdf_text_recognizer(); }
};

// At 96 dpi these give 640 * 72 / 96 = 480 and 240 * 72 / 96 = 180 points, the page size expected
// from pdfinfo below. A change here must be carried into those strings and the image widths at the
// end.
constexpr std::uint32_t area_width = 640, area_height = 240;

// What the watched area shows, one screen per page; the capture's services
// with that screen, its documents folder and the review's hook.
struct WatchedScreen {
    ReadingReviewApp& review;
    scrolling::SessionState sessions;
    scrolling::ScrollingServices services;
    // Guards shown, threads, handed and errors, which the test's thread and the capture's threads
    // both use. The session's status has a lock of its own.
    std::mutex mutex;
    std::vector<image::Image> screens;
    std::size_t shown = 0;
    std::vector<std::thread> threads;
    std::vector<std::string> handed, errors;

    WatchedScreen(ReadingReviewApp& app, std::vector<image::Image> pages)
        : review(app), screens(std::move(pages)) {
        // The services keep this pointer and several lambdas keep the object's address, so it must
        // stay in place; the mutex member already rules out copying and moving.
        services.sessions = &sessions;
        services.native_text = [](int id) { return "text " + std::to_string(id); };
        services.place =
            [](const scrolling::ScrollTarget& t) -> std::expected<scrolling::ControlPlace, int> {
            scrolling::ControlPlace p;
            // The size is given twice, so a 640 by 240 target at 0, 0 becomes 0, 0, 640, 240, 640,
            // 240.
            p.area = {t.x, t.y, t.width, t.height, std::uint32_t(t.width), std::uint32_t(t.height)};
            return p;
        };
        services.open_windows =
            [](const std::string&, const std::string&,
               const scrolling::ControlPlace&) -> std::expected<void, std::string> { return {}; };
        services.close_windows = [](const std::string&) {};
        // Work runs on real threads, kept here so that the destructor can join them.
        services.spawn = [this](std::function<void()> work) {
            std::lock_guard lock(mutex);
            threads.emplace_back(std::move(work));
        };
        services.emit_all = [this](std::string_view event, const json::Value& payload) {
            std::lock_guard lock(mutex);
            // Other events are dropped. An error is kept as JSON text so that a failing assertion
            // can print it.
            if (event == "capture-error") errors.push_back(json::write_compact(payload));
        };
        services.show_main_window = [] {};
        services.open_image_editor = [](const image::Image&) { return false; };
        // Ignores the requested rectangle and returns a copy of the current screen, which
        // therefore has to be as large as the watched area.
        services.ports.grab = [this](std::int32_t, std::int32_t, std::int32_t,
                                     std::int32_t) -> std::expected<image::Image, std::string> {
            std::lock_guard lock(mutex);
            return screens[shown];
        };
        services.desktop_image = []() -> std::expected<scrolling::DesktopImage, std::string> {
            return scrolling::DesktopImage{0, 0, 1920, 1080, 1.0};
        };
        services.windows =
            []() -> std::expected<std::vector<scrolling::WindowRecordLite>, std::string> {
            return std::vector<scrolling::WindowRecordLite>{};
        };
        services.describe_window = [](std::uint32_t) -> std::optional<scrolling::WindowRecordLite> {
            return {};
        };
        // Capture and review share this folder, which lets the review open a spooled document by
        // its id alone. The app is held by reference and must outlive this object.
        services.documents = [&app]() -> std::expected<fs::path, std::string> {
            auto folder = documents_dir(app);
            if (!folder) return std::unexpected(folder.error().message);
            return *folder;
        };
        // Hands over services.documents, so that member has to be set before this line.
        services.ports.create_spool = scrolling::document_spool_factory(services.documents);
        // The hook the shell fills: the finished document goes to the review.
        services.open_review =
            [this](const std::string& id,
                   const std::optional<std::string>& title) -> std::expected<void, std::string> {
            // Runs without the mutex held; only recording the returned id needs it.
            auto opened = review_open_spooled(review, id, title, {});
            if (!opened) return std::unexpected(opened.error().message);
            std::lock_guard lock(mutex);
            handed.push_back(*opened);
            return {};
        };
    }
    ~WatchedScreen() {
        // The session is told to close its senders before the joins, which wait for its workers to
        // end.
        if (auto s = sessions.current()) s->actions->close_senders();
        // Workers use this object's members, and destroying a joinable std::thread terminates the
        // process, so the joins come before any member goes away.
        for (auto& t : threads) t.join();
    }
    void show(std::size_t page) {
        std::lock_guard lock(mutex);
        shown = page;
    }
    // Gives 0 when there is no current session, so the count means something only while the
    // capture runs.
    std::uint32_t pages_taken() {
        auto s = sessions.current();
        if (!s) return 0;
        std::lock_guard lock(s->status_mutex);
        return s->status.pages;
    }
};

// A page of the captured program: its heading word and a line under it.
image::Image screen_of(const std::string& word) {
    // The word is drawn in both the heading and the line below it, so the later text search
    // succeeds if either one is recognised.
    auto drawn = ocr::testing::render_text(
        area_width, area_height,
        {{word, 40, 90, 40, 30}, {"Quarterly " + word + " figures", 40, 170, 30, 30}});
    // The streamed part is evaluated only when the check fails, so error() is not called on a
    // successful result.
    EXPECT_TRUE(drawn) << drawn.error();
    return drawn ? std::move(drawn->image) : image::Image{};
}

// Shows three screens in turn to a page watch, stops it, waits for the review to receive the
// document, then exports it and inspects the PDF with outside tools.
TEST(CaptureToReviewToPdf, APageWatchDocumentIsExportedAsASearchablePdfInCaptureOrder) {
    const std::vector<std::string> words{"Harbour", "Lantern", "Meadow"};
    std::vector<image::Image> pages;
    for (const std::string& w : words) pages.push_back(screen_of(w));
    // Declared before the screen, whose services refer to it, so that it is destroyed after it.
    ReadingReviewApp app;
    WatchedScreen screen(app, pages);

    cli_ipc::ScrollStart start;
    start.region = cli_ipc::Rect{0, 0, area_width, area_height};
    start.pages = true;
    ASSERT_TRUE(scrolling::scroll_start_tool(screen.services, start));
    auto session = screen.sessions.current();
    ASSERT_TRUE(session);
    (void)scrolling::scrolling_progress_json(*session, 0);  // the control window calls in
    for (std::uint32_t k = 0; k < words.size(); ++k) {
        screen.show(k);
        // The next screen is shown only after this one is counted; changing it sooner could lose a
        // page. For k = 0 the count must reach 1, for k = 2 it must reach 3.
        ASSERT_TRUE(wait_until([&] { return screen.pages_taken() == k + 1; }, 60s))
            << "page " << k << " was not taken; pages: " << screen.pages_taken();
    }
    ASSERT_TRUE(scrolling::scroll_stop_tool(screen.services, {}, "."));
    // Waits for either outcome, so a capture error ends the wait at once instead of after the full
    // minute.
    ASSERT_TRUE(wait_until(
        [&] {
            std::lock_guard lock(screen.mutex);
            return !screen.handed.empty() || !screen.errors.empty();
        },
        60s));
    std::string id;
    {
        std::lock_guard lock(screen.mutex);
        ASSERT_TRUE(screen.errors.empty()) << screen.errors.front();
        ASSERT_EQ(screen.handed.size(), 1u);
        id = screen.handed.front();
    }
    EXPECT_EQ(app.windows_opened, std::vector<std::string>{std::string(review_window_label)});

    auto status = document_state(app, id);
    // Two layers are checked: the call must succeed, and it must have found a document with that
    // id.
    ASSERT_TRUE(status && *status);
    ASSERT_EQ((*status)->pages.size(), words.size());
    for (const auto& page : (*status)->pages) {
        EXPECT_EQ(page.width, area_width);
        EXPECT_EQ(page.height, area_height);
    }

    // A searchable PDF: the text layer recognised from the page images.
    pdf::PdfOptions searchable;
    searchable.text_layer = pdf::PdfTextLayer::ocr;
    auto exported =
        document_export(app, review_window_label, id, {DocumentExportKind::pdf, {}, searchable});
    ASSERT_TRUE(exported) << exported.error().message;
    ASSERT_EQ(exported->paths.size(), 1u);
    EXPECT_TRUE(exported->warnings.empty()) << exported->warnings.front();
    const std::string path = exported->paths[0].string();
    EXPECT_THAT(run_tool("qpdf", {"--check", path}),
                HasSubstr("No syntax or stream encoding errors"));
    // With a page range pdfinfo prints a size line for each page, which the checks below rely on.
    const std::string info = run_tool("pdfinfo", {"-f", "1", "-l", "3", path});
    EXPECT_THAT(info, HasSubstr("Pages:           3"));
    // Each page is the captured 640 x 240 at the capture's 96 dpi.
    for (const char* page : {"Page    1 size:  480 x 180 pts", "Page    2 size:  480 x 180 pts",
                             "Page    3 size:  480 x 180 pts"})
        EXPECT_THAT(info, HasSubstr(page));
    const std::string text = run_tool("pdftotext", {path, "-"});
    std::size_t from = 0;
    for (const std::string& w : words) {
        // Each search starts after the previous match, so a word recognised on an earlier page
        // than expected is reported as missing.
        const auto at = text.find(w, from);
        ASSERT_NE(at, std::string::npos) << w << " missing or out of order in:\n" << text;
        from = at + w.size();
    }
    // One image per page, of the captured width (the writer's strips carry
    // one row more than they show).
    std::istringstream listing(run_tool("pdfimages", {"-list", path}));
    std::string line;
    std::vector<std::string> sizes;
    while (std::getline(listing, line)) {
        std::istringstream fields(line);
        int page = 0, num = 0, width = 0, height = 0;
        std::string type;
        // The table's heading and rule do not start with a number and are skipped. A row starting
        // "1 0 image 640 241" gives "1:640"; the height is read but not compared.
        if (fields >> page >> num >> type >> width >> height)
            sizes.push_back(std::to_string(page) + ":" + std::to_string(width));
    }
    // Comparing the whole list also catches a page with a second image or none.
    EXPECT_EQ(sizes, (std::vector<std::string>{"1:640", "2:640", "3:640"}));
}

}  // namespace
}  // namespace quillex::document_review
