// Document review through the app's own dispatcher and a real web host: a
// PDF of our writer is opened as the request server opens it, its pages are
// turned, moved and deleted by the review window's commands, and the
// exported PDF is checked with the poppler and qpdf tools.
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "app/config/assets.hpp"
#include "app/document_review/document_review_cli.hpp"
#include "app/document_review/document_scheme.hpp"
#include "app/document_review/review_sessions.hpp"
#include "app/shell/desktop_shell_fixture.hpp"
#include "app/shell/document_review_link.hpp"
#include "app/shell/editor_link.hpp"
#include "app/shell/page_script_support.hpp"
#include "app/shell/window_events.hpp"
#include "quillex/platform/main_loop.hpp"
#include "shared/image/image.hpp"
#include "shared/pdf/pdf_test_support.hpp"

namespace quillex::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Returns what the command wrote to standard output. The exit status is dropped and a command that
// cannot start gives an empty string, so callers must judge by the text.
std::string command_output(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    std::array<char, 4096> buffer{};
    // Appends exactly the `n` bytes read, since the last block is usually shorter than the buffer;
    // 0 bytes end the loop.
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
        out.append(buffer.data(), n);
    ::pclose(pipe);
    return out;
}

// Runs the app with a real web host and notes what the windows ask for. Front end requests and
// served document pages are kept in two lists, which the tests poll while they turn the main loop.
class DocumentReviewLink : public testing::DesktopShellTest {
  protected:
    void SetUp() override {
        DesktopShellTest::SetUp();
        // A skip in the base class returns only from its own `SetUp`, so it must be checked here
        // before a web host is made.
        if (IsSkipped()) return;
        executable_ = QUILLEX_APP_BINARY;  // its PDF worker mode renders the pages
        // Changes a copy of the settings and puts it back whole. The save folder and the name
        // template together decide the export path that the first test expects, `Review.pdf` in
        // `out_`.
        settings::Settings settings = app_->state().settings.snapshot();
        settings.save_directory = out_.path().string();
        settings.image_destination = settings::ImageDestination::folder;
        settings.document.dpi = 72;  // page pixels are the PDF points
        settings.image_name_template = "Review";
        app_->state().settings.replace(settings);
        app_->state().history.load_history();
        platform::WebHostOptions options;
        // The real front end, so the review window runs its own view.
        options.app_pages = [this](platform::SchemeRequest request,
                                   platform::SchemeResponder responder) {
            {
                // The lock covers only the note, not the serving of the asset that follows.
                std::lock_guard hold(pages_lock_);
                app_files_asked_.emplace_back(request.window_label, request.path);
            }
            platform::SchemeResponse page =
                config::serve_asset(config::embedded_assets(), request.path);
            // A test's script runs after the review window's own view.
            if (!review_script_.empty() && request.window_label == "document-review")
                page = testing::with_test_script(std::move(page), review_script_);
            responder.respond(std::move(page));
        };
        options.bridge = bridge_keeping_reports();
        auto web = platform::WebHost::create(std::move(options));
        ASSERT_TRUE(web) << web.error().message;
        // Both schemes are registered before the app gets the host, so no window can open without
        // them.
        ASSERT_TRUE((*web)->register_scheme("quillex-editor", editor_scheme_handler(*app_)));
        // The document pages, answered as the app does, each answer noted.
        ASSERT_TRUE((*web)->register_scheme(
            "quillex-doc",
            [this](platform::SchemeRequest request, platform::SchemeResponder responder) {
                // Points at the same folders and the same page cache as the app's review, so the
                // pages served are those of the session under test.
                document_review::DocumentSchemeContext context;
                context.documents = folder_.path() / "documents";
                context.data_folder = folder_.path();
                context.cache = &review_app(*app_).review_state().documents.cache;
                platform::SchemeResponse response =
                    document_review::serve_document_request(request, context);
                {
                    // Noted before the answer is sent, so a page that a window has received is
                    // already in the list.
                    std::lock_guard hold(pages_lock_);
                    pages_served_.emplace_back(request.path, response.status);
                }
                responder.respond(std::move(response));
            }));
        app_->set_web(std::move(*web));
    }
    // The host's handlers capture `this`. The members of this class are destroyed before the
    // inherited `app_`, so the host is given up here, while the lists and their lock still exist.
    void TearDown() override { app_->set_web(nullptr); }

    bool spin_until(const std::function<bool()>& done, std::chrono::seconds limit) {
        return testing::spin_main_loop_until(done, limit);
    }
    // A command of the review window, answered while the main loop turns.
    Answer review_call(std::string command, json::Value arguments,
                       std::string label = "document-review") {
        std::optional<Answer> answer;
        // Runs on another thread because commands wait for their jobs, and some of those need the
        // main thread for windows. Called directly from here, such a command would stop the loop
        // it waits for.
        auto running = std::async(std::launch::async, [&] {
            return call(std::move(command), std::move(arguments), std::move(label));
        });
        // A wait of `0s` only asks whether the answer is there, so the loop keeps turning between
        // the checks.
        EXPECT_TRUE(
            spin_until([&] { return running.wait_for(0s) == std::future_status::ready; }, 60s));
        answer = running.get();
        EXPECT_TRUE(answer);
        return answer.value_or(Answer::error("no answer"));
    }
    // Records a failure and returns a default value for a bad answer, so the caller goes on and
    // the answer's text appears in the log.
    json::Value parsed(const Answer& answer) {
        EXPECT_EQ(answer.kind, Answer::Kind::json) << answer.data;
        auto value = json::parse(answer.data);
        EXPECT_TRUE(value) << answer.data;
        return value ? *value : json::Value();
    }
    // Lists width and height in the document's current page order. The status must have `pages`,
    // each with both sizes, as the lookups are used without a check.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> page_sizes(const json::Value& status) {
        std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
        for (const json::Value& page : status.find("pages")->as_array())
            out.emplace_back(*page.find("width")->as_u64(), *page.find("height")->as_u64());
        return out;
    }

    // Thumbnails the review window's view asked for and got.
    std::set<std::string> thumbnails_served() {
        // Counts only pages answered with status 200; the set keeps a thumbnail once, however
        // often it was asked for.
        std::lock_guard hold(pages_lock_);
        std::set<std::string> out;
        for (const auto& [path, status] : pages_served_)
            if (status == 200 && path.ends_with("/thumb")) out.insert(path);
        return out;
    }

    // Whether the window `label` asked for a file of the front end whose
    // path holds `part`.
    bool app_file_asked(const std::string& label, const std::string& part) {
        std::lock_guard hold(pages_lock_);
        for (const auto& [asker, path] : app_files_asked_)
            if (asker == label && path.find(part) != std::string::npos) return true;
        return false;
    }

    // The last report named `name` of the test's script in the review window.
    std::optional<json::Value> last_report(std::string_view name) {
        // Uses the inherited lock that guards `reports_`, not `pages_lock_`. The search runs from
        // the end, so the newest report of a name wins, and entries that do not parse are skipped.
        std::lock_guard hold(lock_);
        for (auto it = reports_.rbegin(); it != reports_.rend(); ++it) {
            auto value = json::parse(*it);
            if (value && value->find("name") && value->find("name")->as_string() == name)
                return *value;
        }
        return std::nullopt;
    }

    // Holds the source PDFs and also serves as the save folder for exports.
    platform::testing::ScopedTempDir out_;
    // Must be set before the review window opens, since it is added when the page is served. While
    // it is empty, the page goes out unchanged.
    std::string review_script_;
    // Guards the two lists below, which the scheme handlers fill and the tests read.
    std::mutex pages_lock_;
    // The request path and the status it was answered with.
    std::vector<std::pair<std::string, int>> pages_served_;
    std::vector<std::pair<std::string, std::string>> app_files_asked_;  // window, path
};

TEST_F(DocumentReviewLink, AnOpenedPdfIsEditedAndExportedThroughTheReviewCommands) {
    const fs::path source = out_.path() / "Pages.pdf";
    {
        std::vector<pdf::PdfPageInput> pages;
        // Three different sizes, so that order and rotation can be read from the page sizes alone,
        // without looking at pixels.
        for (auto [w, h] : {std::pair{144u, 72u}, {100u, 100u}, {60u, 90u}}) {
            pdf::PdfPageInput page = pdf::testing::rgba_page(w, h, 120);
            page.dpi = 72;
            pages.push_back(std::move(page));
        }
        pdf::PdfDocumentInfo info{"Pages", std::nullopt, pdf::testing::new_year_eve()};
        ASSERT_TRUE(
            pdf::testing::write_document({}, info, std::move(pages), source.string()).result);
    }
    document_review::ReviewApp& review = review_app(*app_);
    std::optional<std::expected<json::Value, document_review::CliOpenError>> opened;
    // Opening needs the main thread for its window, so it runs on its own thread while this one
    // turns the loop.
    std::thread opener(
        [&] { opened = document_review::cli_document_open(review, source.string()); });
    ASSERT_TRUE(spin_until([&] { return opened.has_value(); }, 30s));
    opener.join();
    ASSERT_TRUE(*opened) << opened->error().message;
    const std::string id = (*opened)->find("sessionId")->as_string();
    EXPECT_EQ((*opened)->find("opened")->as_bool(), true);
    EXPECT_TRUE(app_->web()->has_window("document-review"));

    json::Value status;
    // Waits for any phase other than the two passing ones, so a failed review ends the wait at
    // once and shows its status in the next check.
    ASSERT_TRUE(spin_until(
        [&] {
            status = parsed(review_call("document_state", testing::object({{"id", id}})));
            const std::string phase = status.find("phase")->as_string();
            return phase != "opening" && phase != "rendering";
        },
        90s));
    ASSERT_EQ(status.find("phase")->as_string(), "ready") << json::write_compact(status);
    EXPECT_EQ(page_sizes(status), (std::vector<std::pair<std::uint64_t, std::uint64_t>>{
                                      {144, 72}, {100, 100}, {60, 90}}));

    // Another window may read the state but not change the document.
    const Answer refused =
        review_call("document_rotate",
                    testing::object({{"id", id}, {"pages", json::Array{0}}, {"turns", 1}}), "main");
    // The refused turn must also leave the page alone: had it counted, the size check after the
    // edits would see 144 x 72 instead of 72 x 144.
    EXPECT_EQ(refused.kind, Answer::Kind::error_json);
    EXPECT_EQ(refused.data,
              R"({"code":"failure","message":"Only the document window can do this."})");

    // One turn makes the 144 x 72 page 72 x 144; the others stay as they are.
    status = parsed(review_call(
        "document_rotate", testing::object({{"id", id}, {"pages", json::Array{0}}, {"turns", 1}})));
    // The list names old positions in their new order, so the pages become 60 x 90, 72 x 144, 100
    // x 100.
    status = parsed(review_call("document_reorder",
                                testing::object({{"id", id}, {"order", json::Array{2, 0, 1}}})));
    // Indexes count in the new order: 2 is now the 100 x 100 page, which leaves 60 x 90 and 72 x
    // 144.
    status = parsed(
        review_call("document_delete", testing::object({{"id", id}, {"pages", json::Array{2}}})));
    EXPECT_EQ(page_sizes(status),
              (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{60, 90}, {72, 144}}));

    // A page opens in the image editor, which loads it from the document.
    EXPECT_EQ(review_call("document_edit_page", testing::object({{"id", id}, {"index", 1}})).data,
              "true");
    // Index 1 is the turned page, the one that the edit below replaces.
    EXPECT_TRUE(app_->web()->has_window("image-editor"));
    // The editor's "Apply to document" writes the page back into the document.
    const std::string page_before =
        parsed(review_call("document_state", testing::object({{"id", id}})))
            .find("pages")
            ->as_array()[1]
            .find("file")
            ->as_string();
    {
        // Has the size of the turned page. Four bytes a pixel give a stride of 288 and 288 * 144 =
        // 41472 bytes, all set to 30.
        image::Image edited;
        edited.width = 72;
        edited.height = 144;
        edited.stride = 72 * 4;
        edited.pixels.assign(edited.stride * edited.height, 30);
        auto png = image::encode_png(image::view_of(edited));
        ASSERT_TRUE(png);
        // Built by hand because the image travels as raw PNG bytes in the body and the action as a
        // header, not as JSON arguments.
        Call apply;
        apply.command = "export_editor_image";
        apply.window_label = "image-editor";
        apply.body.assign(png->begin(), png->end());
        apply.headers = {{"quillex-editor-action", "document"}};
        auto running = std::async(std::launch::async, [&] { return call(std::move(apply)); });
        ASSERT_TRUE(
            spin_until([&] { return running.wait_for(0s) == std::future_status::ready; }, 60s));
        const std::optional<Answer> applied = running.get();
        ASSERT_TRUE(applied);
        // The answer is JSON text, so the quotes belong to it.
        EXPECT_EQ(applied->data, "\"applied\"");
    }
    const std::string page_after =
        parsed(review_call("document_state", testing::object({{"id", id}})))
            .find("pages")
            ->as_array()[1]
            .find("file")
            ->as_string();
    // An applied edit gives the page another file, so a changed name shows that the document took
    // the image.
    EXPECT_NE(page_after, page_before);

    const Answer missing =
        review_call("document_edit_page", testing::object({{"id", id}, {"index", 7}}));
    // After the delete only the indexes 0 and 1 exist, so 7 must be refused.
    EXPECT_EQ(missing.kind, Answer::Kind::error_json) << missing.data;

    const json::Value exported =
        parsed(review_call("document_export", testing::object({{"id", id}, {"kind", "pdf"}})));
    ASSERT_EQ(exported.find("paths")->as_array().size(), 1u) << json::write_compact(exported);
    const fs::path pdf_file = exported.find("paths")->as_array()[0].as_string();
    EXPECT_EQ(pdf_file, out_.path() / "Review.pdf");
    // `qpdf --check` exits with 0 only when it has neither errors nor warnings.
    EXPECT_EQ(std::system(("qpdf --check '" + pdf_file.string() + "' > /dev/null").c_str()), 0);
    // With a page range `pdfinfo` prints one size line for each page. At 72 dpi a pixel is one
    // point, so the sizes in points equal the page sizes above.
    const std::string info = command_output("pdfinfo -f 1 -l 2 '" + pdf_file.string() + "'");
    EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;
    EXPECT_NE(info.find("Page    1 size:  60 x 90 pts"), std::string::npos) << info;
    EXPECT_NE(info.find("Page    2 size:  72 x 144 pts"), std::string::npos) << info;
    // One image a page: the kept page, then the turned one.
    std::istringstream images(command_output("pdfimages -list '" + pdf_file.string() + "'"));
    std::vector<std::pair<int, int>> image_pages;  // page, image width
    for (std::string line; std::getline(images, line);) {
        std::istringstream fields(line);
        int page = 0, num = 0, width = 0;
        std::string type;
        // The two heading lines of `pdfimages -list` do not start with a number, so reading `page`
        // fails and they are skipped. The type check leaves out masks, which are listed as rows of
        // their own.
        if (fields >> page >> num >> type >> width && type == "image")
            image_pages.emplace_back(page, width);
    }
    EXPECT_EQ(image_pages, (std::vector<std::pair<int, int>>{{1, 60}, {2, 72}}));
    status = parsed(review_call("document_state", testing::object({{"id", id}})));
    // The session remembers that it was exported, and the state command reports it.
    EXPECT_EQ(status.find("exported")->as_bool(), true);

    const std::string document = status.find("documentId")->as_string();
    EXPECT_EQ(review_call("document_close", testing::object({{"id", id}})).data, "null");
    // Closing removes the document's stored pages, while the exported file lies in another folder.
    EXPECT_FALSE(fs::exists(folder_.path() / "documents" / document));
    // The window may close after the command has answered, so this is waited for instead of
    // checked once.
    EXPECT_TRUE(spin_until([&] { return !app_->web()->has_window("document-review"); }, 10s));
    // Without an id and with no review left, the state is `null` and not an error.
    EXPECT_EQ(review_call("document_state", json::Object{}).data, "null");
}

// An open review follows a language change made through the settings
// pipeline: the event carries no settings, so the window reads them again
// and loads the German texts, which it would not need otherwise.
TEST_F(DocumentReviewLink, AnOpenReviewLoadsTheNewLanguageWhenTheSettingsChange) {
    {
        // Sets the language explicitly, so the system's own language cannot make the window load
        // German texts from the start.
        settings::Settings english = app_->state().settings.snapshot();
        english.language = "en-US";
        app_->state().settings.replace(english);
    }
    const fs::path source = out_.path() / "Language.pdf";
    {
        std::vector<pdf::PdfPageInput> pages;
        pdf::PdfPageInput page = pdf::testing::rgba_page(80u, 60u, 120);
        page.dpi = 72;
        pages.push_back(std::move(page));
        pdf::PdfDocumentInfo info{"Language", std::nullopt, pdf::testing::new_year_eve()};
        ASSERT_TRUE(
            pdf::testing::write_document({}, info, std::move(pages), source.string()).result);
    }
    document_review::ReviewApp& review = review_app(*app_);
    std::optional<std::expected<json::Value, document_review::CliOpenError>> opened;
    std::thread opener(
        [&] { opened = document_review::cli_document_open(review, source.string()); });
    ASSERT_TRUE(spin_until([&] { return opened.has_value(); }, 30s));
    opener.join();
    ASSERT_TRUE(*opened) << opened->error().message;
    const std::string id = (*opened)->find("sessionId")->as_string();
    // The window's view is up once it has drawn the page.
    ASSERT_TRUE(spin_until([&] { return !thumbnails_served().empty(); }, 90s));
    // Without this check the last wait could be met by a request made before the language changed.
    EXPECT_FALSE(app_file_asked("document-review", "de-DE"));

    // The whole record is read and sent back with one key changed, so the save differs from the
    // current settings in the language alone.
    const Answer loaded = review_call("get_settings", json::Object{}, "main");
    auto record = json::parse(loaded.data);
    ASSERT_TRUE(record) << loaded.data;
    (*record)["language"] = "de-DE";
    const Answer saved =
        review_call("save_settings", testing::object({{"settings", *record}}), "main");
    ASSERT_TRUE(saved.ok()) << saved.data;
    // The save has already answered; the window asks for the texts in its own time, so the loop
    // must keep turning for it.
    EXPECT_TRUE(spin_until([&] { return app_file_asked("document-review", "/de-DE"); }, 60s));

    EXPECT_EQ(review_call("document_close", testing::object({{"id", id}})).data, "null");
}

// The password prompt of a protected PDF judges an empty password itself, in
// the user's language, where the engine would refuse the form with its own
// English bubble (or silently); a wrong password is told, and the right one
// opens the document.
constexpr std::string_view kPasswordScript = R"JS(
const refused = [];
document.addEventListener('invalid', (e) => refused.push(e.target.validationMessage || 'refused'), true);
const field = () => document.querySelector('.review-prompt input[type="password"]');
const message = () => (document.querySelector('.review-prompt [role="alert"]') || {}).textContent || '';
// The view draws in a microtask: a task queued after the typing runs once it drew.
const type = (text) => {
  field().value = text;
  field().dispatchEvent(new Event('input', { bubbles: true }));
  return new Promise((resolve) => setTimeout(resolve, 0));
};
const open = () => document.querySelector('.review-prompt button[type="submit"]').click();
const answer = () => ({
  refused: [...refused],
  message: message(),
  invalid: field().getAttribute('aria-invalid'),
  focused: document.activeElement === field(),
});
try {
  await until(() => field(), 'the password prompt');
  const focusedAtStart = await until(() => document.activeElement === field(), 'the focus', 10000).then(
    () => true,
    () => false,
  );
  open();
  await until(() => refused.length || message(), 'an answer to the empty password');
  tell('empty', Object.assign(answer(), { focusedAtStart }));
  await type('wrong');
  const before = message();
  open();
  await until(() => message() && message() !== before, 'the wrong password told');
  tell('wrong', answer());
  await type('secret');
  open();
  tell('done');
} catch (error) {
  tell('error', { message: String((error && error.message) || error), shown: document.body.textContent });
}
)JS";

// The page script types and submits on its own; this side only opens the file, waits for the
// reports and compares them.
TEST_F(DocumentReviewLink, ThePasswordPromptJudgesAnEmptyPasswordInTheUsersLanguage) {
    {
        settings::Settings russian = app_->state().settings.snapshot();
        russian.language = "ru";
        app_->state().settings.replace(russian);
    }
    const fs::path plain = out_.path() / "Plain.pdf";
    {
        std::vector<pdf::PdfPageInput> pages;
        pdf::PdfPageInput page = pdf::testing::rgba_page(80u, 60u, 120);
        page.dpi = 72;
        pages.push_back(std::move(page));
        pdf::PdfDocumentInfo info{"Plain", std::nullopt, pdf::testing::new_year_eve()};
        ASSERT_TRUE(
            pdf::testing::write_document({}, info, std::move(pages), plain.string()).result);
    }
    const fs::path locked = out_.path() / "Locked.pdf";
    // The first word after `--encrypt` is the user password, which the script types last. The
    // second is the owner password and 256 the key length.
    ASSERT_EQ(std::system(("qpdf --encrypt secret owner 256 -- '" + plain.string() + "' '" +
                           locked.string() + "'")
                              .c_str()),
              0);
    // Set before the opening, because the script goes into the page when the review window loads
    // it.
    review_script_ = kPasswordScript;
    document_review::ReviewApp& review = review_app(*app_);
    std::optional<std::expected<json::Value, document_review::CliOpenError>> opened;
    std::thread opener(
        [&] { opened = document_review::cli_document_open(review, locked.string()); });
    // The opening answers with a session while the file is still locked; the password is asked for
    // in the window afterwards.
    ASSERT_TRUE(spin_until([&] { return opened.has_value(); }, 30s));
    opener.join();
    ASSERT_TRUE(*opened) << opened->error().message;
    const std::string id = (*opened)->find("sessionId")->as_string();

    // An `error` report ends the wait too, so a failed script step shows its message instead of
    // using up the time limit.
    ASSERT_TRUE(spin_until([&] { return last_report("done") || last_report("error"); }, 120s));
    ASSERT_FALSE(last_report("error")) << json::write_compact(*last_report("error"));
    // The script sends `empty` and `wrong` before `done`, so both reports exist once `done` has
    // come without an error.
    const json::Value empty = *last_report("empty");
    // The script collects each `invalid` event of the form. An empty list shows that the engine's
    // own validation did not step in.
    EXPECT_TRUE(empty.find("refused")->as_array().empty()) << json::write_compact(empty);
    EXPECT_EQ(empty.find("message")->as_string(), "Этот документ защищён паролем.");
    EXPECT_EQ(empty.find("invalid")->as_string(), "true");
    // Focus is checked twice: the field has it when the prompt appears and still has it after the
    // refusal, so the user can type on at once.
    EXPECT_TRUE(empty.find("focusedAtStart")->as_bool());
    EXPECT_TRUE(empty.find("focused")->as_bool());
    const json::Value wrong = *last_report("wrong");
    // The list grows over the whole script, so this covers both submits.
    EXPECT_TRUE(wrong.find("refused")->as_array().empty()) << json::write_compact(wrong);
    EXPECT_EQ(wrong.find("message")->as_string(), "Неверный пароль.");

    json::Value status;
    // `done` is sent right after the last submit, when the document may still be rendering, so the
    // phase is waited for separately.
    ASSERT_TRUE(spin_until(
        [&] {
            status = parsed(review_call("document_state", testing::object({{"id", id}})));
            return status.find("phase")->as_string() == "ready";
        },
        90s))
        << json::write_compact(status);
    EXPECT_EQ(review_call("document_close", testing::object({{"id", id}})).data, "null");
}

// Files dropped on the main window (a PDF) or on the review window open in a
// review; a FIFO, a folder or a device in the drop is refused there at once.
TEST_F(DocumentReviewLink, ADroppedDocumentOpensInAReview) {
    // The extension is in capitals, so the drop must be recognised whatever the case of its
    // letters.
    const fs::path report = out_.path() / "Report.PDF";
    {
        pdf::PdfPageInput page = pdf::testing::rgba_page(80, 40, 90);
        page.dpi = 72;
        std::vector<pdf::PdfPageInput> pages;
        pages.push_back(std::move(page));
        pdf::PdfDocumentInfo info{"Report", std::nullopt, pdf::testing::new_year_eve()};
        ASSERT_TRUE(
            pdf::testing::write_document({}, info, std::move(pages), report.string()).result);
    }
    const fs::path fifo = out_.path() / "Waiting.pdf";
    // Opening a FIFO for reading waits until a writer comes, and here none does. A review that
    // tried it would not settle within the time limit.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path folder = out_.path() / "Folder.pdf";
    // A folder with a PDF's name, so the extension alone cannot tell it from a document.
    fs::create_directory(folder);
    const fs::path device = out_.path() / "Zero.pdf";
    // A link whose target is a device without an end: the check has to follow the link, and a read
    // to the end would not finish.
    fs::create_symlink("/dev/zero", device);
    // The longest name a folder entry can have.
    const fs::path longest = out_.path() / (std::string(251, 'n') + ".pdf");
    // 251 letters and the 4 of `.pdf` make 255 bytes, the limit for a name on Linux, so a name
    // derived from it by adding anything could not be created.
    fs::copy_file(report, longest);

    // One drop: the window it lands on, the path, and the phase and message its review must settle
    // in. An empty message stands for no error.
    struct Case {
        const char* label;
        fs::path dropped;
        document_review::ReviewPhase phase;
        const char* error;
    };
    const Case cases[] = {
        {"main", report, document_review::ReviewPhase::ready, ""},
        {"document-review", report, document_review::ReviewPhase::ready, ""},
        {"main", fifo, document_review::ReviewPhase::failed, "Not a regular file."},
        {"main", folder, document_review::ReviewPhase::failed, "Not a regular file."},
        {"document-review", device, document_review::ReviewPhase::failed, "Not a regular file."},
        {"main", longest, document_review::ReviewPhase::ready, ""},
    };
    document_review::ReviewState& state = review_app(*app_).review_state();
    // Sessions of earlier rows stay in the map, as none is closed here. Their ids are kept so that
    // each row finds its own new session, even when the same file is dropped twice.
    std::set<std::string> known;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.label) + " <- " + c.dropped.filename().string());
        platform::WindowEvent drop{c.label, platform::WindowEventKind::file_drop, {c.dropped}};
        handle_window_event(*app_, drop);
        std::optional<document_review::ReviewSession> opened;
        const bool settled = spin_until(
            [&] {
                // Held only for one pass over the sessions and released before the loop turns
                // again, so the review's own threads can go on.
                std::lock_guard hold(state.sessions_lock);
                for (const auto& [id, session] : state.sessions) {
                    // Passes over sessions already counted and those still under way; what remains
                    // is the one that has just settled.
                    if (known.contains(id) ||
                        session.phase == document_review::ReviewPhase::opening ||
                        session.phase == document_review::ReviewPhase::rendering)
                        continue;
                    known.insert(id);
                    // Copied, so the checks below can read it after the lock is released.
                    opened = session;
                    return true;
                }
                return false;
            },
            90s);
        ASSERT_TRUE(settled) << "no review settled for the drop";
        EXPECT_EQ(opened->phase, c.phase) << json::to_text(opened->phase);
        EXPECT_EQ(opened->error ? opened->error->message : "", c.error);
        // A refused file gets its window as well, so the user can see the reason there.
        EXPECT_TRUE(app_->web()->has_window("document-review"));
    }
}

}  // namespace
}  // namespace quillex::shell
