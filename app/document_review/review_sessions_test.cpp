/*
 * Checks the life of review sessions without a PDF worker: how they are opened from a spooled
 * document, an image or the command line, how they are closed, cancelled and edited, and which
 * window calls and events result. Spooled documents are ready at once, while opened files need
 * run_jobs before their outcome shows. Several tests set fields in app.state.sessions by hand to
 * reach a state directly. Since taken_events empties the list, a test calls it first when the
 * events of its preparation must not count. The last test is a plain table for page ranges and
 * titles.
 */
#include "app/document_review/review_sessions.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "app/document/document_spool.hpp"
#include "app/document_review/document_review_cli.hpp"
#include "app/document_review/pdf_export_test_support.hpp"
#include "app/document_review/review_test_app.hpp"
#include "shared/image/image.hpp"

namespace quillex::document_review {
namespace {

namespace fs = std::filesystem;
using testing::TestReviewApp;

// Answers the PNG as a string, so that a caller can write it to a file, view it as bytes or cut it
// short.
std::string png_bytes(std::uint32_t w, std::uint32_t h) {
    const image::Image img = testing::plain_page(w, h, 90);
    auto bytes = image::encode_png(image::view_of(img));
    EXPECT_TRUE(bytes);
    return {bytes->begin(), bytes->end()};
}

void write_file(const fs::path& path, const std::string& bytes) {
    // The stream is a temporary, so the file is flushed and closed at the end of the statement,
    // before a test opens it.
    std::ofstream(path, std::ios::binary) << bytes;
}

// Builds a finished document in the app's documents folder, with the title "Spooled" in its
// manifest, and answers its id. No session exists for it until a test opens one.
std::string spooled_document(TestReviewApp& app, std::uint32_t pages) {
    auto folder = documents_dir(app);
    EXPECT_TRUE(folder);
    auto spool = document::create_document_spool(*folder, document::DocumentSource::scroll,
                                                 {"Spooled", std::nullopt, std::nullopt});
    EXPECT_TRUE(spool);
    for (std::uint32_t i = 0; i < pages; ++i)
        EXPECT_TRUE(document::spool_push_page(*spool, testing::plain_page(4, 3, 80), std::nullopt,
                                              std::nullopt, false));
    // The id has to be read before spool_finish, which takes the spool by move.
    const std::string id = spool->manifest().id;
    EXPECT_TRUE(document::spool_finish(std::move(*spool)));
    return id;
}

bool no_current_state(TestReviewApp& app) {
    auto status = document_state(app, std::nullopt);
    // The outer value tells whether the call worked and the inner one whether a session is
    // current, so an error does not pass for "no current session".
    return status && !*status;
}

// Asks for a session that must exist; a failure is recorded and an empty status lets the test run
// on.
DocumentStatus state_of(TestReviewApp& app, const std::string& id) {
    auto status = document_state(app, id);
    EXPECT_TRUE(status && *status);
    return status && *status ? **status : DocumentStatus{};
}

TEST(ReviewSessions, ASpooledDocumentKeepsItsOneSessionAndRaisesTheOneWindow) {
    TestReviewApp app;
    EXPECT_TRUE(no_current_state(app));
    const std::string doc = spooled_document(app, 2);
    auto first = review_open_spooled(app, doc, "First", {"seamMismatch"});
    ASSERT_TRUE(first) << first.error().message;
    auto again = review_open_spooled(app, doc, "Second", {"other"});
    ASSERT_TRUE(again);
    // The document already has a session, so the second call gets its id back, and the title and
    // warnings it brought are dropped, as the checks of "First" and "seamMismatch" below show.
    EXPECT_EQ(*again, *first);
    // Both calls ask for the window, because opening a document again must bring it to the front
    // even when no session is made.
    EXPECT_EQ(app.windows_opened, (std::vector<std::string>{"document-review", "document-review"}));
    // The event carries the id as a JSON string, quotes included.
    const std::string changed = "\"" + *first + "\"";
    EXPECT_EQ(app.taken_events(),
              (std::vector<std::pair<std::string, std::string>>{
                  {"document-review-changed", changed}, {"document-review-changed", changed}}));
    const DocumentStatus status = state_of(app, *first);
    EXPECT_EQ(status.title, "First");
    EXPECT_EQ(status.warnings, std::vector<std::string>{"seamMismatch"});
    EXPECT_EQ(status.phase, ReviewPhase::ready);
    EXPECT_EQ(status.pages.size(), 2u);
    // Without an id the state is the current session's.
    auto current = document_state(app, std::nullopt);
    ASSERT_TRUE(current && *current);
    EXPECT_EQ((*current)->id, *first);

    EXPECT_EQ(review_open_spooled(app, "ABC", std::nullopt, {}).error().code, "invalid");
    // A window that cannot be shown fails the call; the session stays.
    const std::string other = spooled_document(app, 1);
    app.window_failure = "no display";
    auto refused = review_open_spooled(app, other, std::nullopt, {});
    EXPECT_EQ(refused.error(), (ReviewError{"failure", "no display"}));
    app.window_failure.reset();
    auto later = review_open_spooled(app, other, std::nullopt, {});
    ASSERT_TRUE(later);
    // The refused call had already registered its session and the later call found it. Three
    // sessions would mean that the document was registered twice.
    EXPECT_EQ(app.state.sessions.size(), 2u);
}

TEST(ReviewSessions, ClosingEndsTheSessionDeletesTheDocumentAndForgetsTheCurrentId) {
    TestReviewApp app;
    const std::string doc = spooled_document(app, 1);
    const std::string id = *review_open_spooled(app, doc, std::nullopt, {});
    // The mark is set so that closing can be seen to remove it: text is allowed again further
    // down.
    mark_document_no_text(app.state, doc);
    // The window label is checked before anything is touched, so the refused call leaves the
    // session for the real close that follows.
    EXPECT_EQ(document_close(app, "main", id).error(),
              (ReviewError{"failure", "Only the document window can do this."}));
    ASSERT_TRUE(document_close(app, "document-review", id));
    EXPECT_FALSE(fs::exists(*documents_dir(app) / doc));
    EXPECT_TRUE(document_text_allowed(app.state, doc));
    EXPECT_EQ(app.windows_destroyed, std::vector<std::string>{"document-review"});
    EXPECT_TRUE(no_current_state(app));
    const ReviewError gone{"not_found", "This document is no longer open."};
    // Asking by the id of an ended session is an error, while asking without an id just finds
    // nothing.
    EXPECT_EQ(document_state(app, id).error(), gone);
    EXPECT_EQ(document_cancel(app, "document-review", id).error(), gone);
}

TEST(ReviewSessions, ClosingAnEndedOrUnknownSessionStillClosesTheWindow) {
    TestReviewApp app;
    const std::string doc = spooled_document(app, 1);
    const std::string id = *review_open_spooled(app, doc, std::nullopt, {});
    ASSERT_TRUE(document_close(app, "document-review", id));
    for (const std::string& gone : {id, std::string("no-such-session")})
        EXPECT_TRUE(document_close(app, "document-review", gone)) << gone;
    // One destroy for the close that ended the session and one for each of the two ids without a
    // session.
    EXPECT_EQ(app.windows_destroyed, std::vector<std::string>(3, "document-review"));
}

// A document raised in the window after the shown one waits there: closing
// the shown one (or one already ended) keeps the window and shows it, and
// nothing of it is touched.
TEST(ReviewSessions, ClosingTheShownDocumentKeepsTheWindowForOneRaisedAfterIt) {
    TestReviewApp app;
    const std::string first_doc = spooled_document(app, 1);
    const std::string first = *review_open_spooled(app, first_doc, std::nullopt, {});
    const std::string second_doc = spooled_document(app, 2);
    const std::string second = *review_open_spooled(app, second_doc, std::nullopt, {});
    // Drops the events of the two openings, so that each pass below sees only what its own close
    // sends.
    app.taken_events();
    // The first pass ends the session, the second repeats its id and the third names one that
    // never was. All three must announce the waiting document and leave the window open.
    for (const std::string& closed : {first, first, std::string("no-such-session")}) {
        ASSERT_TRUE(document_close(app, "document-review", closed));
        EXPECT_TRUE(app.windows_destroyed.empty());
        EXPECT_EQ(app.taken_events(), (std::vector<std::pair<std::string, std::string>>{
                                          {"document-review-changed", "\"" + second + "\""}}));
    }
    EXPECT_FALSE(fs::exists(*documents_dir(app) / first_doc));
    EXPECT_TRUE(fs::exists(*documents_dir(app) / second_doc));
    auto current = document_state(app, std::nullopt);
    ASSERT_TRUE(current && *current);
    EXPECT_EQ((*current)->id, second);
    // With nothing left to show, this close takes the window along.
    ASSERT_TRUE(document_close(app, "document-review", second));
    EXPECT_EQ(app.windows_destroyed, std::vector<std::string>{"document-review"});
    EXPECT_TRUE(no_current_state(app));
}

TEST(ReviewSessions, UnlockAndCancelCheckTheWindowAndTheWaitingPdf) {
    TestReviewApp app;
    const std::string id = *review_open_spooled(app, spooled_document(app, 1), std::nullopt, {});
    const ReviewError window{"failure", "Only the document window can do this."};
    EXPECT_EQ(document_cancel(app, "main", id).error(), window);
    EXPECT_EQ(document_unlock(app, "editor", id, "pw", {}).error(), window);
    // The flag is set by hand to show that an unlock clears it even when the call then fails
    // because no PDF is waiting.
    app.state.sessions[id].wrong_password = true;
    EXPECT_EQ(document_unlock(app, "document-review", id, "pw", {}).error(),
              (ReviewError{"not_found", "The document is no longer waiting."}));
    EXPECT_FALSE(app.state.sessions[id].wrong_password);
    EXPECT_TRUE(document_cancel(app, "document-review", id));
    // Cancelling raises a flag for a running job to notice and does not set the phase itself, so a
    // session that is ready stays ready.
    EXPECT_TRUE(app.state.sessions[id].cancel->load());
    EXPECT_EQ(state_of(app, id).phase, ReviewPhase::ready);
}

TEST(ReviewSessions, AnOpenedImageBecomesADocumentOfItsOwn) {
    TestReviewApp app;
    // The title loses the extension first and the outer spaces after that: " Scan 7 .png" becomes
    // " Scan 7 " and then "Scan 7", with the inner space kept.
    const fs::path file = app.dir / " Scan 7 .png";
    write_file(file, png_bytes(30, 20));
    auto id = review_open_file(app, file);
    ASSERT_TRUE(id) << id.error().message;
    // The session and its title exist before the job runs, but the document and its pages do not.
    DocumentStatus opening = state_of(app, *id);
    EXPECT_EQ(opening.phase, ReviewPhase::opening);
    EXPECT_EQ(opening.title, "Scan 7");
    EXPECT_FALSE(opening.document_id);
    EXPECT_TRUE(opening.pages.empty());
    app.run_jobs();
    const DocumentStatus ready = state_of(app, *id);
    EXPECT_EQ(ready.phase, ReviewPhase::ready);
    ASSERT_TRUE(ready.document_id);
    ASSERT_EQ(ready.pages.size(), 1u);
    EXPECT_EQ(ready.pages[0].width, 30u);
    // Progress counts the pages of a PDF, so an image leaves it at 0 of 0 even when ready.
    EXPECT_EQ(ready.progress, (std::tuple<std::uint32_t, std::uint32_t>{0, 0}));
    const std::string changed = "\"" + *id + "\"";
    // One event for the opening and one for the finished job.
    EXPECT_EQ(app.taken_events(),
              (std::vector<std::pair<std::string, std::string>>{
                  {"document-review-changed", changed}, {"document-review-changed", changed}}));
}

TEST(ReviewSessions, TheCommandLineOpenNamesAMissingFileAndAnswersTheSession) {
    TestReviewApp app;
    const fs::path file = app.dir / "shot.png";
    write_file(file, png_bytes(5, 5));
    // A folder gets the same answer as a missing file, although the path exists.
    for (const fs::path& bad : {app.dir / "missing.pdf", app.dir.path()}) {
        auto refused = cli_document_open(app, bad.string());
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().code, CliOpenFailure::invalid_arguments);
        EXPECT_EQ(refused.error().message, "File " + bad.string() + " was not found.");
    }
    // A FIFO (also behind a link) is no file to open: no session starts.
    const fs::path fifo = app.dir / "pipe.pdf";
    // A plain open of a FIFO for reading blocks until a writer comes, so the kind of file must be
    // known before its content is read; otherwise this test would hang.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink(fifo, app.dir / "pipe-link.pdf");
    for (const fs::path& special : {fifo, app.dir / "pipe-link.pdf", fs::path("/dev/null")}) {
        auto refused = cli_document_open(app, special.string());
        ASSERT_FALSE(refused) << special;
        EXPECT_EQ(refused.error().code, CliOpenFailure::invalid_arguments);
        EXPECT_EQ(refused.error().message, "Not a regular file.");
    }
    EXPECT_TRUE(app.state.sessions.empty());
    auto opened = cli_document_open(app, file.string());
    ASSERT_TRUE(opened);
    // Just one session exists at this point, the one this call made, so the first in the map
    // supplies the expected id.
    EXPECT_EQ(json::write_compact(*opened), R"({"opened":true,"path":")" + file.string() +
                                                R"(","sessionId":")" +
                                                app.state.sessions.begin()->first + R"("})");
    app.window_failure = "no display";
    // A window that does not open is a failure of the app, not of the arguments, so the code
    // differs from the refusals above.
    EXPECT_EQ(cli_document_open(app, file.string()).error().code, CliOpenFailure::failure);
}

TEST(ReviewSessions, AnEditedPageIsWrittenBackAndTheReviewShowsItAgain) {
    TestReviewApp app;
    const std::string doc = spooled_document(app, 2);
    const std::string id = *review_open_spooled(app, doc, std::nullopt, {});
    // Set by hand so that the write can be seen to clear it: a copy exported earlier no longer
    // matches the edited page.
    app.state.sessions[id].exported = true;
    // The file name serves as the version of the page. An editor hands back the name it started
    // from, and since each write gives the page a new one, a stale edit is recognised.
    const std::string before = state_of(app, id).pages[1].file;
    const std::string edited = png_bytes(4, 3);
    // The span only views the string, so the string must live as long as the calls that use it.
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(edited.data()),
                                              edited.size());
    app.taken_events();
    const std::string first = state_of(app, id).pages[0].file;
    ASSERT_TRUE(write_back_document_page(app, id, doc, 1, before, bytes));
    const DocumentStatus after = state_of(app, id);
    EXPECT_NE(after.pages[1].file, before);
    EXPECT_FALSE(after.exported);
    EXPECT_EQ(app.taken_events(), (std::vector<std::pair<std::string, std::string>>{
                                      {"document-review-changed", "\"" + id + "\""}}));

    // Pages are counted from zero, so in a document of two pages index 2 is one past the last.
    EXPECT_EQ(write_back_document_page(app, id, doc, 2, "", bytes).error(),
              "The page is no longer in the document.");
    // Page 1 was opened before the write above gave it a new file: it is
    // not replaced again, and no other page takes the edit.
    EXPECT_EQ(write_back_document_page(app, id, doc, 1, before, bytes).error(),
              "The page is no longer in the document.");
    EXPECT_EQ(state_of(app, id).pages[1].file, after.pages[1].file);
    const std::string junk = "not an image";
    // The page and its file name are right here, so it is the bytes that get refused. The page
    // keeps its file, which lets the same name work once more below.
    EXPECT_FALSE(write_back_document_page(
        app, id, doc, 0, first, {reinterpret_cast<const std::uint8_t*>(junk.data()), junk.size()}));
    // A closed review opens the document in a new session.
    app.state.sessions.clear();
    // The session id is no longer known, but the document id is enough: the page is written and
    // the document gets a new session.
    ASSERT_TRUE(write_back_document_page(app, id, doc, 0, first, bytes));
    ASSERT_EQ(app.state.sessions.size(), 1u);
    EXPECT_EQ(app.state.sessions.begin()->second.document_id, doc);
    // The new session was given no title by a caller, so it carries the one from the manifest.
    EXPECT_EQ(app.state.sessions.begin()->second.title, "Spooled");
}

TEST(ReviewSessions, FilesThatCannotBeReviewedFailTheirSession) {
    TestReviewApp app;
    const fs::path gif = app.dir / "anim.png";
    // The length is given because the bytes contain zeros, at which a plain C string would end.
    // The name says PNG, yet the content decides.
    write_file(gif, std::string("GIF89a\x01\x00\x01\x00\x00\x00\x00;", 14));
    const fs::path fifo = app.dir / "pipe.pdf";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path header = app.dir / "short.pdf";
    // Just the first four characters of a PDF header, which is not enough to count as a PDF.
    write_file(header, "%PDF");
    const fs::path broken = app.dir / "broken.png";
    // A PNG signature takes 8 bytes and its header chunk 25, so 40 bytes are still recognised as
    // PNG and the failure comes from decoding.
    write_file(broken, png_bytes(8, 8).substr(0, 40));
    // An empty message means that the text is not compared, just the code.
    struct Case {
        fs::path path;
        std::string code, message;
    } cases[] = {
        {gif, "unsupported", "This file is not a PDF or a supported image."},
        {header, "unsupported", "This file is not a PDF or a supported image."},
        {fifo, "read", "Not a regular file."},
        {broken, "invalid", ""},
    };
    for (const Case& c : cases) {
        auto id = review_open_file(app, c.path);
        // Opening succeeds even for these files. The refusal comes from the job and is found in
        // the session's status, unlike on the command line, where a FIFO starts no session.
        ASSERT_TRUE(id);
        app.run_jobs();
        const DocumentStatus status = state_of(app, *id);
        EXPECT_EQ(status.phase, ReviewPhase::failed) << c.path;
        ASSERT_TRUE(status.error) << c.path;
        EXPECT_EQ(status.error->code, c.code) << c.path;
        if (!c.message.empty()) {
            EXPECT_EQ(status.error->message, c.message);
        }
        EXPECT_FALSE(status.document_id);
    }
    // A default directory iterator is the end iterator, so equality means that the folder is
    // empty: no failed session left a document behind.
    EXPECT_EQ(fs::directory_iterator(*documents_dir(app)), fs::directory_iterator());
}

TEST(ReviewSessions, JobOutcomesSetThePhaseAndTheError) {
    TestReviewApp app;
    // Puts a session with a waiting PDF straight into the map, with no job behind it, so that each
    // outcome can be applied by hand.
    auto session = [&] {
        const std::string id = app.new_session_id();
        ReviewSession s;
        s.waiting_pdf = std::make_shared<const std::string>("%PDF-1.7");
        app.state.sessions.emplace(id, std::move(s));
        return id;
    };
    using K = pdf::PdfFailure::Kind;
    const std::string wrong = session();
    review_apply_outcome(app, wrong,
                         std::unexpected(ReviewFailure::of_pdf({K::wrongPassword, {}})));
    const DocumentStatus prompt = state_of(app, wrong);
    EXPECT_EQ(prompt.phase, ReviewPhase::prompt);
    EXPECT_TRUE(prompt.needs_password);
    EXPECT_TRUE(prompt.wrong_password);
    EXPECT_FALSE(prompt.error);
    // The PDF bytes are kept for the next password; without them an unlock would have nothing to
    // open.
    EXPECT_TRUE(app.state.sessions[wrong].waiting_pdf);

    const std::string cancelled = session();
    review_apply_outcome(app, cancelled, std::unexpected(ReviewFailure::cancelled()));
    EXPECT_EQ(state_of(app, cancelled).phase, ReviewPhase::cancelled);
    EXPECT_FALSE(state_of(app, cancelled).error);
    // A cancelled session does not go on, so the bytes are let go.
    EXPECT_FALSE(app.state.sessions[cancelled].waiting_pdf);

    const std::string corrupt = session();
    review_apply_outcome(app, corrupt, std::unexpected(ReviewFailure::of_pdf({K::corrupt, {}})));
    EXPECT_EQ(state_of(app, corrupt).error,
              (ReviewError{"corrupt", "This file is not a readable PDF."}));
    EXPECT_EQ(state_of(app, corrupt).phase, ReviewPhase::failed);

    // A closed session still hears of the outcome and of progress.
    app.taken_events();
    // No session has this id, and the default outcome stands for success. Both calls must still
    // send their events and must not need the session.
    review_apply_outcome(app, std::string(32, 'f'), {});
    report_document_progress(app, std::string(32, 'f'), 3, 10);
    const std::string gone = std::string(32, 'f');
    EXPECT_EQ(app.taken_events(),
              (std::vector<std::pair<std::string, std::string>>{
                  {"document-review-changed", "\"" + gone + "\""},
                  {"document-progress", R"({"id":")" + gone + R"(","done":3,"total":10})"}}));
}

TEST(ReviewSessions, PageRangesAndTitles) {
    // A case without pages is one that must be refused.
    struct Range {
        PageRange range;
        std::uint32_t count;
        std::optional<std::pair<std::uint32_t, std::uint32_t>> pages;
    } ranges[] = {
        {{0, 5000}, 3000, std::nullopt}, {{1, 2000}, 3000, std::pair{1u, 2000u}},
        {{1, 2001}, 3000, std::nullopt}, {{10, 3}, 3000, std::pair{10u, 10u}},
        {{}, 101, std::pair{1u, 101u}},  {{50, std::nullopt}, 7, std::pair{7u, 7u}},
    };
    // From 1 to 2000 is exactly the limit and passes, while 1 to 2001 is one page over. A start
    // past the end falls back to the last page, so 50 in a document of 7 gives 7 to 7, and an
    // empty range means the whole document.
    for (const Range& r : ranges) {
        auto pages = pages_to_render(r.range, r.count);
        if (!r.pages) {
            ASSERT_FALSE(pages);
            EXPECT_EQ(
                document_error_code(pages.error()),
                (ReviewError{"too_large",
                             "A document holds at most 2000 pages; choose a smaller range."}));
            continue;
        }
        ASSERT_TRUE(pages);
        EXPECT_EQ(*pages, *r.pages);
    }
    // A case without a title has nothing usable in its last path part: it is blank, empty or not
    // valid UTF-8. A leading dot starts a name and not an extension, so ".profile" stays whole,
    // and only the last extension goes from "Report.final.pdf".
    struct Title {
        fs::path path;
        std::optional<std::string> title;
    } titles[] = {
        {"/a/Report.final.pdf", "Report.final"},
        {"/a/.profile", ".profile"},
        {"/a/..", ".."},
        {"/a/  x  .png", "x"},
        {"/a/ .png", std::nullopt},
        {"/a/", std::nullopt},
        {"/a/\xff.pdf", std::nullopt},
    };
    for (const Title& t : titles) EXPECT_EQ(title_from_path(t.path), t.title) << t.path;
}

}  // namespace
}  // namespace quillex::document_review
