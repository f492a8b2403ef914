/*
 * Tests the job actions against real document folders in a temporary directory. Documents builds
 * those folders, and FakeReview supplies a port that records calls and returns results chosen by
 * the test, so run_job_output can be followed without windows or a clipboard. The export tests use
 * a TestReviewApp instead, because export_job_document reads and changes the review state
 * directly; they compare the session, the written files and the events afterwards.
 */
#include "app/document_capture/job_output.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>

#include "app/document/document_spool.hpp"
#include "app/document_review/pdf_export_test_support.hpp"
#include "app/document_review/review_sessions.hpp"
#include "app/document_review/review_test_app.hpp"
#include "platform/testing/scoped_temp_dir.hpp"

namespace quillex::document_capture {
namespace {

namespace fs = std::filesystem;
using Note = document_review::CompositionNote;

using document_review::testing::plain_page;

// Holds a documents root and the lock that goes with it. The order of the fields matters: root is
// computed from dir, so dir has to be declared, and thus constructed, first.
struct Documents {
    platform::testing::ScopedTempDir dir;
    fs::path root = dir.path() / "documents";
    std::mutex lock;
    Documents() { fs::create_directories(root); }

    // Pages as (image, continues).
    document::DocumentManifest make(const std::vector<std::pair<image::Image, bool>>& pages) {
        // Runs the real spool from start to finish, so the folder and its manifest are on disk
        // when this returns. The returned manifest is a separate value: a test can edit it, but
        // the disk changes only through write_document_manifest.
        auto spool = document::create_document_spool(root, document::DocumentSource::browser,
                                                     {std::string("Job"), {}, {}});
        EXPECT_TRUE(spool);
        for (const auto& [image, continues] : pages)
            EXPECT_TRUE(document::spool_push_page(*spool, image, 96, std::nullopt, continues));
        return *document::spool_finish(std::move(*spool));
    }
};

TEST(JobWarningNames, DistinctNamesInByteOrder) {
    const SectionWarning m{{Note::Kind::seamMismatch}, 0};
    EXPECT_TRUE(job_warning_names({}).empty());
    // The same note with three different second fields: only the kind decides what counts as a
    // repeat, so one name remains.
    const SectionWarning three[] = {m, {m.note, 1}, {m.note, 2}};
    EXPECT_EQ(job_warning_names(three), std::vector<std::string>{"seamMismatch"});
    // Given in reverse of the expected order; 'c' sorts before 'e' in the second letter.
    const SectionWarning two[] = {{{Note::Kind::seamRealigned}, 0},
                                  {{Note::Kind::scaleMismatch}, 1}};
    EXPECT_EQ(job_warning_names(two), (std::vector<std::string>{"scaleMismatch", "seamRealigned"}));
}

TEST(BuildCopyImage, TheFirstRunOnlyWithinItsLimits) {
    Documents d;
    // Heights 10, 5 and 7 with only the second page continuing: the run is the first two pages, 10
    // + 5 = 15 rows, and the third stays out. Each page has its own shade, so a pixel tells which
    // page it came from.
    const auto run = d.make({{plain_page(30, 10, 10), false},
                             {plain_page(30, 5, 20), true},
                             {plain_page(30, 7, 30), false}});
    auto image = build_copy_image(d.root, d.lock, run.id);
    ASSERT_TRUE(image) << image.error().message;
    EXPECT_EQ(image->width, 30u);
    EXPECT_EQ(image->height, 15u);
    // The continuation lies directly below the first page.
    const auto px = [&](std::uint32_t x, std::uint32_t y) {
        // Rows are stride bytes apart and a pixel takes 4 bytes, so this reads the first channel
        // of the pixel.
        return image->pixels[y * image->stride + x * 4];
    };
    // Row 9 is the last of the first page; rows 10 to 14 belong to the continuation.
    EXPECT_EQ(px(0, 9), 10);
    EXPECT_EQ(px(29, 10), 20);
    EXPECT_EQ(px(0, 14), 20);
    EXPECT_TRUE(fs::exists(d.root / run.id)) << "the folder stays until the clipboard holds it";

    // The second page does not continue the first, so the run is one page and the height stays 8
    // rather than 16.
    const auto alone = d.make({{plain_page(8, 8, 1), false}, {plain_page(8, 8, 2), false}});
    EXPECT_EQ(build_copy_image(d.root, d.lock, alone.id)->height, 8u);

    // Sizes come from the manifest: a rewritten one shows the limits.
    using Sizes = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    // Each entry breaks a single limit: 8001 x 8000 is 64,008,000 pixels with both sides in range,
    // 16384 is one too wide, and 16000 + 384 = 16384 is one too tall.
    const Sizes too_large[] = {
        {{8001, 4000}, {8001, 4000}}, {{16384, 1}}, {{100, 16000}, {100, 384}}};
    for (const Sizes& sizes : too_large) {
        auto doc = d.make({{plain_page(4, 4, 0), false}});
        doc.pages.clear();
        // The flag is false for the first page and true for later ones, which makes all of them
        // one run. The listed sizes do not match any stored image, so the refusal has to come from
        // the manifest's numbers, before a PNG is opened.
        for (const auto& [w, h] : sizes)
            doc.pages.push_back({fmt::format("p{}.png", doc.pages.size()), w, h, 96, std::nullopt,
                                 0, !doc.pages.empty()});
        ASSERT_TRUE(document::write_document_manifest(d.root / doc.id, doc));
        auto refused = build_copy_image(d.root, d.lock, doc.id);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), (ReviewError{"too_large", "The page is too large to copy."}));
    }
    // The manifest still loads with its pages taken out, so the answer comes from the empty check
    // and not from the loader.
    auto empty = d.make({{plain_page(4, 4, 0), false}});
    empty.pages.clear();
    empty.sections.clear();
    ASSERT_TRUE(document::write_document_manifest(d.root / empty.id, empty));
    EXPECT_EQ(build_copy_image(d.root, d.lock, empty.id).error(),
              (ReviewError{"empty", "There are no pages to copy."}));
}

TEST(RemoveDocumentFolder, OnlyAFolderOfThatIdGoes) {
    Documents d;
    // The id has an acceptable form, but what lies at that path is a plain file. Removal must
    // answer NotFound and leave the file alone.
    const std::string id(32, 'a');
    std::ofstream(d.root / id) << "x";
    EXPECT_EQ(document::remove_document_folder(d.root, d.lock, id).error(),
              (document::DocumentError{document::DocumentError::Kind::NotFound,
                                       "No document " + id + "."}));
    EXPECT_TRUE(fs::exists(d.root / id));
    // An id that would step out of the root is refused; only the failure matters here, not its
    // kind.
    EXPECT_FALSE(document::remove_document_folder(d.root, d.lock, "../x"));
    const auto doc = d.make({{plain_page(4, 4, 0), false}});
    EXPECT_TRUE(document::remove_document_folder(d.root, d.lock, doc.id));
    EXPECT_FALSE(fs::exists(d.root / doc.id));
}

// Records what run_job_output does through the port. The results in editor, clipboard and history
// start as successes and are read when a callback runs, so a test sets an error before the run.
// The callbacks capture this object's address, so it must outlive the port and stay in place.
struct FakeReview {
    std::vector<std::string> calls;
    // Two levels of optional: the outer one tells whether show_failed ran at all, the inner one is
    // the title it was given.
    std::optional<std::pair<std::optional<std::string>, ReviewError>> failed;
    std::expected<void, std::string> editor = {};
    std::expected<void, std::string> clipboard = {};
    std::expected<void, std::string> history = {};
    std::optional<image::Image> copied;
    std::vector<std::string> history_errors;
    std::vector<std::string> warnings;
    // Must be set before an action that asks for the documents folder, because the callback
    // dereferences it.
    Documents* docs = nullptr;

    JobOutputPort port() {
        JobOutputPort p;
        p.review_open_spooled =
            [this](std::string_view id, std::optional<std::string>,
                   std::vector<std::string> w) -> std::expected<void, ReviewError> {
            calls.push_back("open_spooled " + std::string(id));
            warnings = std::move(w);
            return {};
        };
        p.review_register_document = [this](std::string_view id, std::optional<std::string>,
                                            std::vector<std::string>) {
            calls.push_back("register " + std::string(id));
            // A fixed id, so later calls in the list show that the registered session was the one
            // passed on.
            return std::expected<std::string, ReviewError>("session");
        };
        p.open_review_window = [this](std::string_view s) -> std::expected<void, ReviewError> {
            calls.push_back("window " + std::string(s));
            return {};
        };
        // Answers false because an unset callback would count as true: "editor session false" in
        // the calls proves that the port was asked.
        p.text_allowed = [](std::string_view) { return false; };
        p.open_image_editor = [this](std::string_view s, std::string_view, bool text) {
            calls.push_back(fmt::format("editor {} {}", s, text));
            return editor;
        };
        p.export_document = [this](std::string_view s, std::string_view,
                                   const OutputSpec& o) -> std::expected<void, ReviewError> {
            // The action is logged as its integer value, so the expected strings depend on the
            // order of the enumerators.
            calls.push_back(fmt::format("export {} {}", s, int(o.action)));
            return {};
        };
        p.show_failed = [this](std::optional<std::string> title, ReviewError e) {
            failed = std::pair(std::move(title), std::move(e));
        };
        // Hands out the address of the lock, not a copy, since a mutex cannot be copied and
        // removal must lock the shared one.
        p.documents = [this] { return std::optional(std::pair(docs->root, &docs->lock)); };
        p.write_clipboard = [this](const image::Image& image) {
            // The image is kept only when the write is set to succeed, so copied stays empty after
            // a refused write.
            if (clipboard) copied = image;
            return clipboard;
        };
        p.add_copy_history = [this] { return history; };
        p.history_error = [this](const std::string& m) { history_errors.push_back(m); };
        return p;
    }
};

ImportedJob job_of(const document::DocumentManifest& doc, OutputAction action) {
    ImportedJob job;
    job.document = doc;
    job.output.action = action;
    // The same kind twice, so the review case can show that the names reach the port without
    // repeats.
    job.warnings = {{{Note::Kind::seamMismatch}, 0}, {{Note::Kind::seamMismatch}, 1}};
    return job;
}

TEST(RunJobOutput, EachActionThroughThePort) {
    Documents d;
    const auto doc = d.make({{plain_page(4, 4, 9), false}});
    {
        FakeReview r;
        r.docs = &d;
        run_job_output(r.port(), job_of(doc, OutputAction::review));
        EXPECT_EQ(r.calls, std::vector<std::string>{"open_spooled " + doc.id});
        EXPECT_EQ(r.warnings, std::vector<std::string>{"seamMismatch"});
        EXPECT_FALSE(r.failed);
    }
    {
        FakeReview r;
        r.docs = &d;
        run_job_output(r.port(), job_of(doc, OutputAction::edit));
        // The list is compared whole: a successful editor must not be followed by a call that
        // opens the review window.
        EXPECT_EQ(r.calls,
                  (std::vector<std::string>{"register " + doc.id, "editor session false"}));
        EXPECT_FALSE(r.failed);
        r.calls.clear();
        // The same fake is used again with its calls cleared, and now the editor refuses. The
        // window must open on the session as the last recorded call, and the editor's own text
        // must arrive as the failure.
        r.editor = std::unexpected(std::string("editor refused"));
        run_job_output(r.port(), job_of(doc, OutputAction::edit));
        EXPECT_EQ(r.calls.back(), "window session");
        ASSERT_TRUE(r.failed);
        // The title that make gives each document, carried through the job.
        EXPECT_EQ(r.failed->first, "Job");
        EXPECT_EQ(r.failed->second, (ReviewError{"failure", "editor refused"}));
    }
    {
        FakeReview r;
        r.docs = &d;
        run_job_output(r.port(), job_of(doc, OutputAction::saveImages));
        // 3 is the integer value of saveImages. No window call is expected, because on this path
        // opening the window is left to the export.
        EXPECT_EQ(r.calls, (std::vector<std::string>{"register " + doc.id, "export session 3"}));
    }
}

TEST(RunJobOutput, CopyRemovesTheDocumentOnlyOnceTheClipboardHoldsIt) {
    Documents d;
    {
        const auto doc = d.make({{plain_page(6, 4, 9), false}});
        FakeReview r;
        r.docs = &d;
        // A refused write has to leave the folder in place, as it still holds the user's pages.
        r.clipboard = std::unexpected(std::string("no clipboard"));
        run_job_output(r.port(), job_of(doc, OutputAction::copy));
        ASSERT_TRUE(r.failed);
        EXPECT_EQ(r.failed->second, (ReviewError{"failure", "no clipboard"}));
        EXPECT_TRUE(fs::exists(d.root / doc.id));
        EXPECT_TRUE(r.history_errors.empty());
    }
    {
        const auto doc = d.make({{plain_page(6, 4, 9), false}});
        FakeReview r;
        r.docs = &d;
        // The clipboard write succeeds and only the history entry fails. That must not count as a
        // failed copy: the folder still goes, and the message reaches history_error alone.
        r.history = std::unexpected(std::string("history full"));
        run_job_output(r.port(), job_of(doc, OutputAction::copy));
        EXPECT_FALSE(r.failed);
        ASSERT_TRUE(r.copied);
        EXPECT_EQ(r.copied->width, 6u);
        EXPECT_FALSE(fs::exists(d.root / doc.id));
        EXPECT_EQ(r.history_errors, std::vector<std::string>{"history full"});
        EXPECT_TRUE(r.calls.empty()) << "copy opens no window";
    }
}

// A job's save action in the session that shows its document: the session is
// told how the export ended, and the folder is shown only when asked for.
TEST(ExportJobDocument, TheSessionLearnsTheOutcomeOfItsExport) {
    namespace dr = document_review;
    // What is done to the session or its surroundings after registration and before the export is
    // called.
    enum class Before { nothing, cancel, folder_gone, session_gone, no_window };
    struct Case {
        const char* name;
        OutputAction action;
        bool reveal;
        Before before;
        std::size_t files;        // written into the image folder
        bool exported;            // the session's flag afterwards
        const char* error_code;   // the session's error afterwards, "" for none
        const char* answer_code;  // the call's error, "" for success
    };
    // Each document has two separate pages, so a PDF save writes 1 file and an image save writes
    // 2. A cancel leaves no error in either place. With the folder gone the session gets not_found
    // while the call itself succeeds; with the session closed or no window to open, it is the call
    // that fails.
    const Case cases[] = {
        {"pdf", OutputAction::savePdf, true, Before::nothing, 1, true, "", ""},
        {"images", OutputAction::saveImages, false, Before::nothing, 2, true, "", ""},
        {"cancel", OutputAction::savePdf, true, Before::cancel, 0, false, "", ""},
        {"cancel images", OutputAction::saveImages, true, Before::cancel, 0, false, "", ""},
        {"gone", OutputAction::saveImages, true, Before::folder_gone, 0, false, "not_found", ""},
        {"closed", OutputAction::savePdf, true, Before::session_gone, 0, false, "", "not_found"},
        {"no window", OutputAction::savePdf, true, Before::no_window, 0, false, "", "failure"},
    };
    for (const Case& c : cases) {
        dr::testing::TestReviewApp app;
        auto folder = dr::documents_dir(app);
        ASSERT_TRUE(folder) << c.name;
        auto spool = document::create_document_spool(*folder, document::DocumentSource::browser,
                                                     {std::string("Job"), {}, {}});
        ASSERT_TRUE(spool) << c.name;
        for (std::uint8_t shade : {40, 90})
            ASSERT_TRUE(document::spool_push_page(*spool, plain_page(20, 30, shade), 96,
                                                  std::nullopt, false));
        auto manifest = document::spool_finish(std::move(*spool));
        ASSERT_TRUE(manifest) << c.name;
        // The session exists before the setup below runs, so each case disturbs something that was
        // in order when the document was registered.
        const std::string session = dr::review_register_document(
            app.state, manifest->id, std::string("Job"), {}, [&] { return app.new_session_id(); });
        {
            std::lock_guard hold(app.state.sessions_lock);
            dr::ReviewSession& s = app.state.sessions.at(session);
            // Sets the flag that the export picks up from the session, so the save finds itself
            // cancelled from the start.
            if (c.before == Before::cancel) s.cancel->store(true);
        }
        // Goes only after registration: the session is still found and the window opens, and the
        // save is the step that fails.
        if (c.before == Before::folder_gone) fs::remove_all(*folder / manifest->id);
        if (c.before == Before::no_window) app.window_failure = "The display is gone.";
        if (c.before == Before::session_gone) {
            std::lock_guard hold(app.state.sessions_lock);
            app.state.sessions.erase(session);
        }
        // The window that opens on the session finds it exporting already.
        std::optional<bool> exporting_when_shown;
        // Keeps the mark as seen at the first change event only. The final event is sent after the
        // mark is cleared and would record false, so a true value proves that an earlier event
        // came while the export was marked. Taking the lock here also requires that events are
        // sent without it held.
        app.on_event = [&](std::string_view name, const json::Value&) {
            if (name != "document-review-changed" || exporting_when_shown) return;
            std::lock_guard hold(app.state.sessions_lock);
            exporting_when_shown = app.state.sessions.at(session).exporting;
        };
        OutputSpec output;
        output.action = c.action;
        output.reveal_folder = c.reveal;
        std::vector<fs::path> revealed;
        auto done = export_job_document(app, session, manifest->id, output,
                                        [&](const fs::path& p) { revealed.push_back(p); });
        EXPECT_EQ(done ? "" : done.error().code, c.answer_code) << c.name;

        std::vector<fs::path> written;
        // Counts every entry in the image folder, so a stray file left by a cancelled or failed
        // save would show up as well.
        for (const auto& e : fs::directory_iterator(*app.image_folder()))
            written.push_back(e.path());
        EXPECT_EQ(written.size(), c.files) << c.name;
        // Directory order is unspecified, so front() is dependable only with a single file. That
        // holds here: the case that writes two files does not ask for a reveal.
        EXPECT_EQ(revealed, c.reveal && c.files > 0 ? std::vector<fs::path>{written.front()}
                                                    : std::vector<fs::path>{})
            << c.name;
        // The call returns before it opens a window or sends an event. The checks further down
        // look the session up with at(), which would throw for an erased one.
        if (c.before == Before::session_gone) {
            EXPECT_TRUE(app.taken_events().empty()) << c.name;
            continue;
        }
        if (c.before == Before::no_window) {
            // Nothing was written, and the session is not left marked.
            std::lock_guard hold(app.state.sessions_lock);
            EXPECT_FALSE(app.state.sessions.at(session).exporting) << c.name;
            continue;
        }
        // One entry exactly: the export opens the window a single time, also when it is cancelled
        // or fails later.
        EXPECT_EQ(app.windows_opened, std::vector<std::string>{"document-review"}) << c.name;
        EXPECT_EQ(exporting_when_shown, true) << c.name;
        std::lock_guard hold(app.state.sessions_lock);
        const dr::ReviewSession& s = app.state.sessions.at(session);
        EXPECT_FALSE(s.exporting) << c.name;
        EXPECT_EQ(s.exported, c.exported) << c.name;
        EXPECT_EQ(s.error ? s.error->code : "", c.error_code) << c.name;
        // The phase and the error must agree: failed exactly when an error code is expected. This
        // is what shows that a cancelled session is not turned into a failed one.
        EXPECT_EQ(s.phase == dr::ReviewPhase::failed, *c.error_code != '\0') << c.name;
        bool told = false;
        // The payload is compared with the session id in quotes, that is, as JSON string text. One
        // matching event is enough, whatever its place among the others.
        for (const auto& [name, payload] : app.taken_events())
            told = told || (name == "document-review-changed" && payload == '"' + session + '"');
        EXPECT_TRUE(told) << c.name;
    }
}

}  // namespace
}  // namespace quillex::document_capture
