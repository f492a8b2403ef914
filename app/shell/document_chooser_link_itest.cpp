// "Capture document" in an app with real windows on the test's desktop: a
// window of a known browser class opens the chooser with the catalogue's
// routes, a chosen file reaches the review through the PDF worker, the
// visible area reaches the editor, and a target that closed while the
// chooser was open is reported and not grabbed.
#include <glib.h>
#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <future>
#include <mutex>

#include "app/capture/window_list.hpp"
#include "app/config/assets.hpp"
#include "app/document/document_spool.hpp"
#include "app/document_review/document_scheme.hpp"
#include "app/document_review/review_sessions.hpp"
#include "app/shell/desktop_shell_fixture.hpp"
#include "app/shell/document_capture_link.hpp"
#include "app/shell/document_chooser_link.hpp"
#include "app/shell/document_review_link.hpp"
#include "app/shell/editor_link.hpp"
#include "quillex/platform/main_loop.hpp"
#include "quillex/platform/windows.hpp"
#include "shared/pdf/pdf_test_support.hpp"

// Xlib's macros must come after the other headers.
#include "app/capture/screen_grab_itest_support.hpp"

namespace quillex::shell {
namespace {

namespace fs = std::filesystem;
namespace dc = document_capture;
using namespace std::chrono_literals;

// The file dialog's scripted answer.
class ChosenFile final : public NativeDialogs {
  public:
    explicit ChosenFile(fs::path file) : file_(std::move(file)) {}
    DialogResult<std::optional<fs::path>> choose_file(const platform::FileChoice& choice) override {
        std::lock_guard lock(mutex_);
        asked_.push_back(choice);
        if (dismissed_) return std::optional<fs::path>();
        return std::optional<fs::path>(file_);
    }
    // The user presses Cancel in the file dialog from now on.
    void dismiss() {
        std::lock_guard lock(mutex_);
        dismissed_ = true;
    }
    DialogResult<std::optional<fs::path>> choose_folder(std::string_view,
                                                        const fs::path&) override {
        return std::optional<fs::path>();
    }
    DialogResult<bool> ask(std::string_view, std::string_view, std::string_view,
                           std::string_view) override {
        return false;
    }
    std::vector<platform::FileChoice> asked() {
        std::lock_guard lock(mutex_);
        return asked_;
    }

  private:
    fs::path file_;
    bool dismissed_ = false;
    std::mutex mutex_;
    std::vector<platform::FileChoice> asked_;
};

class DocumentChooserDesktop : public testing::DesktopShellTest {
  protected:
    void SetUp() override {
        DesktopShellTest::SetUp();
        if (IsSkipped()) return;
        executable_ = QUILLEX_APP_BINARY;  // its PDF worker mode renders the pages
        settings::Settings settings = app_->state().settings.snapshot();
        settings.document.dpi = 72;
        settings.save_directory = saved_.path().string();
        settings.image_destination = settings::ImageDestination::folder;
        settings.image_name_template = "Job";
        app_->state().settings.replace(settings);
        auto dialogs = std::make_unique<ChosenFile>(report_);
        dialogs_ = dialogs.get();
        app_->set_dialogs(std::move(dialogs));
        platform::WebHostOptions options;
        options.app_pages = config::make_app_pages_handler();
        options.bridge = make_bridge_handler(*app_);
        auto web = platform::WebHost::create(std::move(options));
        ASSERT_TRUE(web) << web.error().message;
        ASSERT_TRUE((*web)->register_scheme("quillex-editor", editor_scheme_handler(*app_)));
        ASSERT_TRUE((*web)->register_scheme(
            "quillex-doc",
            [this](platform::SchemeRequest request, platform::SchemeResponder responder) {
                document_review::DocumentSchemeContext context;
                context.documents = folder_.path() / "documents";
                context.data_folder = folder_.path();
                context.cache = &review_app(*app_).review_state().documents.cache;
                responder.respond(document_review::serve_document_request(request, context));
            }));
        app_->set_web(std::move(*web));
    }
    // Every window of the test goes before the next test starts: one left on
    // the screen would cover the next test's windows.
    void TearDown() override {
        (void)document_chooser_pending(*app_).take();
        if (app_->web() == nullptr) return;
        for (const std::string& label : app_->web()->window_labels())
            (void)app_->web()->close(label);
        EXPECT_TRUE(spin_until([&] { return app_->web()->window_labels().empty(); }, 10s));
        app_->set_web(nullptr);
        EXPECT_TRUE(spin_until(
            [] {
                auto& windows = platform::system_windows();
                auto listed = windows.capturable_windows();
                if (!listed) return false;
                for (const platform::DesktopWindow& w : *listed)
                    if (w.pid == windows.own_process_id() && w.mapped) return false;
                return true;
            },
            15s))
            << "a window of the test stayed on the screen";
    }

    bool spin_until(const std::function<bool()>& done, std::chrono::seconds limit = 30s) {
        return testing::spin_main_loop_until(done, limit);
    }
    // Runs `work` off the main thread while this one turns the main loop.
    template <class F>
    auto off_main(F work) {
        auto running = std::async(std::launch::async, std::move(work));
        EXPECT_TRUE(
            spin_until([&] { return running.wait_for(0s) == std::future_status::ready; }, 90s));
        return running.get();
    }
    // A command of the app's dispatcher, answered while the main loop turns;
    // a window opening under load may take longer than the fixture's wait.
    Answer dispatch(std::string command, json::Value arguments, std::string label) {
        auto promise = std::make_shared<std::promise<Answer>>();
        auto future = promise->get_future();
        const bool handled = invoke_dispatch(
            *app_, Call::with_arguments(std::move(command), std::move(arguments), std::move(label)),
            [promise](Answer answer) { promise->set_value(std::move(answer)); });
        EXPECT_TRUE(handled);
        if (!handled) return Answer::error("not a command");
        EXPECT_TRUE(
            spin_until([&] { return future.wait_for(0s) == std::future_status::ready; }, 90s));
        if (future.wait_for(0s) != std::future_status::ready) return Answer::error("no answer");
        return future.get();
    }
    Answer chooser_call(std::string command, json::Value arguments = json::Object{}) {
        return dispatch(std::move(command), std::move(arguments),
                        std::string(dc::chooser_window_label));
    }
    bool has_window(std::string_view label) { return app_->web()->has_window(label); }
    // A test window that the window manager made the active one.
    std::unique_ptr<capture::itest::TestWindowProcess> target(std::string title,
                                                              std::string wm_class) {
        capture::itest::TestWindowProcess::Options options;
        options.width = 640;
        options.height = 480;
        options.title = std::move(title);
        options.wm_class = std::move(wm_class);
        auto window = std::make_unique<capture::itest::TestWindowProcess>(options);
        EXPECT_TRUE(window->id()) << "the test window did not appear";
        return window;
    }
    ActionOutcome capture_for(std::uint32_t window) {
        return off_main([&] {
            return capture_document_action(*app_, ForegroundWindow{window, true});
        });
    }

    platform::testing::ScopedTempDir out_;
    platform::testing::ScopedTempDir saved_;
    fs::path report_ = out_.path() / "report.pdf";
    ChosenFile* dialogs_ = nullptr;
};

// A Firefox window whose browser spoke to the companion a moment ago: the
// chooser offers the companion first and the PDF named in the title; the
// file chosen in the dialog becomes a document of two pages in the review.
TEST_F(DocumentChooserDesktop, ABrowsersChooserOpensTheChosenFileForReview) {
    {
        std::vector<pdf::PdfPageInput> pages;
        for (int i = 0; i < 2; ++i) {
            pdf::PdfPageInput page = pdf::testing::rgba_page(144, 100, std::uint8_t(60 + 80 * i));
            page.dpi = 72;
            pages.push_back(std::move(page));
        }
        pdf::PdfDocumentInfo info{"Report", std::nullopt, pdf::testing::new_year_eve()};
        ASSERT_TRUE(
            pdf::testing::write_document({}, info, std::move(pages), report_.string()).result);
    }
    fs::create_directories(folder_.path() / "bridge");
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    char at[32];
    std::strftime(at, sizeof at, "%Y-%m-%dT%H:%M:%SZ", &utc);
    std::ofstream(folder_.path() / "bridge/last-seen.json")
        << R"({"firefox":{"at":")" << at << R"(","ext":"1.4.0"}})";
    {
        // Window lists name the windows of one program by the class its first
        // listed window had. All test windows run this test program, so one
        // of the usual class is listed first: the "firefox" one would lend
        // its name to the test windows of later tests.
        auto usual = target("Usual", "QuillexItest");
        ASSERT_TRUE(usual->id());
        ASSERT_TRUE(capture::list_capturable_windows(true, false));
    }
    auto window = target("report.pdf - Mozilla Firefox", "firefox");
    ASSERT_TRUE(window->id());

    // Another window than the chooser may not read it.
    EXPECT_EQ(dispatch("document_chooser_state", json::Object{}, "main").data,
              std::string(dc::chooser_only_message));
    auto opened = capture_for(*window->id());
    ASSERT_TRUE(opened) << opened.error();
    ASSERT_TRUE(has_window(dc::chooser_window_label));

    const Answer state = chooser_call("document_chooser_state");
    ASSERT_EQ(state.kind, Answer::Kind::json) << state.data;
    auto view = json::parse(state.data);
    ASSERT_TRUE(view && view->is_object()) << state.data;
    EXPECT_EQ(view->find("displayName")->as_string(), "Mozilla Firefox");
    EXPECT_EQ(view->find("appClass")->as_string(), "browser");
    EXPECT_EQ(view->find("companionSeen")->as_bool(), true);
    // The routes as the window reads them, in the catalogue's order.
    EXPECT_TRUE(state.data.ends_with(R"("routes":[{"route":"browserCompanion"},)"
                                     R"({"route":"openFile","hint":"report.pdf","kind":"pdf"},)"
                                     R"({"route":"autoScroll"},{"route":"manualScroll"},)"
                                     R"({"route":"visibleOnly","reason":"fallback"}]})"))
        << state.data;

    auto route = json::parse(R"({"route":{"route":"openFile","hint":"report.pdf","kind":"pdf"}})");
    const Answer selected = chooser_call("document_chooser_select", *route);
    EXPECT_EQ(selected.data, "null");
    EXPECT_FALSE(has_window(dc::chooser_window_label));
    const auto asked = dialogs_->asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].proposed_name, "report.pdf");
    EXPECT_EQ(asked[0].filter_name, "PDF");
    EXPECT_EQ(asked[0].extensions, std::vector<std::string>{"pdf"});
    EXPECT_EQ(asked[0].title, "Open document");

    // The review shows the document once the worker rendered its pages.
    document_review::ReviewState& review = review_app(*app_).review_state();
    const auto pages = [&]() -> std::size_t {
        std::lock_guard hold(review.sessions_lock);
        if (!review.current_review_id) return 0;
        auto it = review.sessions.find(*review.current_review_id);
        if (it == review.sessions.end() || it->second.phase != document_review::ReviewPhase::ready)
            return 0;
        return it->second.page_count.value_or(0);
    };
    EXPECT_TRUE(spin_until([&] { return pages() == 2; }, 90s)) << pages();
    EXPECT_TRUE(has_window("document-review"));
}

// The visible area of a generic window goes to the editor. When the window
// closes while the chooser is open, the same route grabs nothing and says
// the capture failed; a cancel closes the chooser and drops what it waited for.
TEST_F(DocumentChooserDesktop, TheVisibleAreaRouteAndATargetThatClosed) {
    std::mutex notes_lock;
    std::vector<std::string> notes;
    const auto port = [&] {
        return document_chooser_port(*app_, [&](std::string_view, std::string_view body) {
            std::lock_guard hold(notes_lock);
            notes.emplace_back(body);
        });
    };
    const dc::Route visible = dc::VisibleOnlyRoute{dc::VisibleOnlyReason::fallback};
    const auto select = [&] {
        return off_main([&] {
            return dc::document_chooser_select(document_chooser_pending(*app_), port(),
                                               dc::chooser_window_label, visible);
        });
    };

    auto window = target("Notes", "QuillexItest");
    ASSERT_TRUE(window->id());
    const std::uint32_t id = *window->id();
    auto opened = capture_for(id);
    ASSERT_TRUE(opened) << opened.error();
    ASSERT_TRUE(has_window(dc::chooser_window_label));
    auto done = select();
    ASSERT_TRUE(done) << done.error();
    EXPECT_TRUE(spin_until([&] { return has_window("image-editor"); }));
    EXPECT_FALSE(has_window(dc::chooser_window_label));
    (void)app_->web()->close("image-editor");
    EXPECT_TRUE(spin_until([&] { return !has_window("image-editor"); }));

    ASSERT_TRUE(capture_for(id));
    ASSERT_TRUE(has_window(dc::chooser_window_label));
    window.reset();
    ASSERT_TRUE(spin_until([&] {
        auto found = platform::system_windows().describe(id);
        return found && !found->has_value();
    })) << "the test window did not go away";
    done = select();
    ASSERT_TRUE(done) << done.error();
    {
        std::lock_guard hold(notes_lock);
        EXPECT_EQ(notes, std::vector<std::string>{app_->native_text(20)});
    }
    EXPECT_FALSE(has_window("image-editor"));
    EXPECT_FALSE(document_chooser_pending(*app_).view());

    auto other = target("Letter", "QuillexItest");
    ASSERT_TRUE(other->id());
    ASSERT_TRUE(capture_for(*other->id()));
    ASSERT_TRUE(has_window(dc::chooser_window_label));
    EXPECT_EQ(chooser_call("document_chooser_cancel").data, "null");
    EXPECT_FALSE(has_window(dc::chooser_window_label));
    EXPECT_EQ(chooser_call("document_chooser_state").data, "null");

    // The main window's launcher asks for the frontmost window's chooser.
    ASSERT_TRUE(platform::system_windows().restore(*other->id()));
    const Answer started =
        dispatch("start_capture", testing::object({{"action", "captureDocument"}}), "main");
    EXPECT_EQ(started.data, "null");
    EXPECT_TRUE(has_window(dc::chooser_window_label));
    auto view = json::parse(chooser_call("document_chooser_state").data);
    ASSERT_TRUE(view && view->is_object());
    EXPECT_EQ(view->find("title")->as_string(), "Letter");
}

// With no tray icon nothing on the screen could bring back the main window
// that the chooser hid: it is mapped again when the chooser is cancelled
// (Escape in its page), closed, or its file dialog dismissed.
TEST_F(DocumentChooserDesktop, TheMainWindowTheChooserHidComesBackWhenItEnds) {
    ASSERT_FALSE(app_->desktop().tray_icon_shown());
    constexpr std::string_view main_title = "Quillex main window of the test";
    platform::WindowOptions options;
    options.label = "main";
    options.url = "index.html";
    options.title = std::string(main_title);
    options.inner_size = platform::ScreenSize{480, 320};
    ASSERT_TRUE(app_->web()->create_window(options));
    const auto main_on_screen = [&] {
        auto& windows = platform::system_windows();
        auto listed = windows.capturable_windows();
        if (!listed) return false;
        for (const platform::DesktopWindow& w : *listed) {
            if (w.pid != windows.own_process_id() || !w.mapped || w.minimized) continue;
            auto title = windows.title(w.id);
            if (title && *title == main_title) return true;
        }
        return false;
    };
    ASSERT_TRUE(spin_until(main_on_screen)) << "the main window did not appear";

    auto window = target("Letter", "QuillexItest");
    ASSERT_TRUE(window->id());
    const std::uint32_t id = *window->id();
    const auto open_chooser = [&] {
        ASSERT_TRUE(platform::system_windows().restore(id));
        auto opened = capture_for(id);
        ASSERT_TRUE(opened) << opened.error();
        ASSERT_TRUE(has_window(dc::chooser_window_label));
        EXPECT_TRUE(spin_until([&] { return !main_on_screen(); })) << "the main window stayed";
    };

    open_chooser();
    EXPECT_EQ(chooser_call("document_chooser_cancel").data, "null");
    EXPECT_TRUE(spin_until(main_on_screen)) << "cancelled: the main window stayed hidden";

    open_chooser();
    (void)app_->web()->close(dc::chooser_window_label);
    document_chooser_close_requested(*app_);
    EXPECT_TRUE(spin_until(main_on_screen)) << "closed: the main window stayed hidden";

    open_chooser();
    dialogs_->dismiss();
    auto route = json::parse(R"({"route":{"route":"openFile","hint":"letter.pdf","kind":"pdf"}})");
    EXPECT_EQ(chooser_call("document_chooser_select", *route).data, "null");
    EXPECT_EQ(dialogs_->asked().size(), 1u);
    EXPECT_TRUE(spin_until(main_on_screen)) << "dialog dismissed: the main window stayed hidden";
    EXPECT_FALSE(has_window("document-review"));
}

// A browser job that asked for a PDF: the review window shows its session
// while the file is written into the image folder, and the session records
// that it was exported.
TEST_F(DocumentChooserDesktop, ABrowserJobsSaveActionWritesItsPdfFromTheReview) {
    auto documents = document_review::documents_dir(review_app(*app_));
    ASSERT_TRUE(documents) << documents.error().message;
    auto spool = document::create_document_spool(*documents, document::DocumentSource::browser,
                                                 {"Page", std::nullopt, std::nullopt});
    ASSERT_TRUE(spool) << spool.error().message;
    image::Image page;
    page.width = 30;
    page.height = 20;
    page.stride = 120;
    page.pixels.assign(120 * 20, 200);
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(document::spool_push_page(*spool, page, 96, std::nullopt, false));
    auto manifest = document::spool_finish(std::move(*spool));
    ASSERT_TRUE(manifest) << manifest.error().message;

    dc::ImportedJob job{*manifest, {}, {}};
    job.output.action = dc::OutputAction::savePdf;
    off_main([&] {
        dc::run_job_output(job_output_port(*app_), job);
        return true;
    });
    EXPECT_TRUE(has_window("document-review"));
    std::vector<fs::path> written;
    for (const auto& entry : fs::directory_iterator(saved_.path())) written.push_back(entry.path());
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].extension(), ".pdf");
    document_review::ReviewState& review = review_app(*app_).review_state();
    std::lock_guard hold(review.sessions_lock);
    ASSERT_EQ(review.sessions.size(), 1u);
    const document_review::ReviewSession& session = review.sessions.begin()->second;
    EXPECT_TRUE(session.exported);
    EXPECT_FALSE(session.exporting);
    EXPECT_FALSE(session.error) << session.error->message;
}

}  // namespace
}  // namespace quillex::shell
