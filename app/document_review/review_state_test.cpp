/*
 * Compares the status record with its whole JSON text, so key order, nulls and escaping count as
 * much as the values. The first test carries one ReviewState through a fixed order of steps: a
 * session without a document, a spooled document, its registration, the no-text mark, and then the
 * status that shows them together. The second fills a record by hand and checks the writer alone.
 * Both expect the nested PDF options to equal what write_pdf_options gives for the same options.
 */
#include "app/document_review/review_state.hpp"

#include <gtest/gtest.h>

#include "app/document/document_spool.hpp"
#include "platform/testing/scoped_temp_dir.hpp"

namespace quillex::document_review {
namespace {

std::string text_of(const DocumentStatus& status) { return json::to_text(status); }

// Writes the options on their own, so the expected texts can end with them and need no edit when
// an option is added.
std::string options_text(const pdf::PdfOptions& options) {
    json::Writer out;
    pdf::write_pdf_options(out, options);
    return out.take();
}

TEST(ReviewState, TheStatusOfAFreshAndOfASpooledDocument) {
    platform::testing::ScopedTempDir dir;
    ReviewState state;
    // The spool below is created in this same folder, so the document registered later lies where
    // the store looks.
    state.documents.documents = dir.path();
    const pdf::PdfOptions options;

    {
        // The block frees the lock before review_status is called; a std::mutex must not be locked
        // twice by one thread.
        std::lock_guard hold(state.sessions_lock);
        ReviewSession opening;
        opening.title = "scan";
        state.sessions.emplace(std::string(32, '1'), std::move(opening));
    }
    auto fresh = review_status(state, std::string(32, '1'), options);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(text_of(*fresh),
              R"({"id":"11111111111111111111111111111111","phase":"opening","title":"scan",)"
              R"("progress":[0,0],"error":null,"documentId":null,"pages":[],"sections":[],)"
              R"("needsPassword":false,"wrongPassword":false,"pageCount":null,"noText":false,)"
              R"("exporting":false,"exported":false,"warnings":[],"pdf":)" +
                  options_text(options) + "}");
    // The session exists but has no document id yet. The code matches that of an unknown session
    // below, and the message tells the two cases apart.
    EXPECT_EQ(review_lookup_document(state, std::string(32, '1')).error(),
              (ReviewError{"not_found", "The document is not ready."}));

    auto spool = document::create_document_spool(dir.path(), document::DocumentSource::browser,
                                                 {"Page title", {}, {}});
    ASSERT_TRUE(spool);
    image::Image img;
    img.width = 5;
    img.height = 3;
    // Four bytes a pixel: 5 * 4 = 20 a row, and 3 rows make the 60 bytes assigned next.
    img.stride = 20;
    img.pixels.assign(60, 200);
    ASSERT_TRUE(document::spool_push_page(*spool, img, std::nullopt, std::nullopt, false));
    // The last argument comes back as the page's `continues`. Both pages stay in section 0, hence
    // the single null in `sections`.
    ASSERT_TRUE(document::spool_push_page(*spool, img, std::nullopt, std::nullopt, true));
    // The folder name is the document id. It is read here because the next step moves the spool
    // away.
    const std::string doc = spool->folder().filename().string();
    ASSERT_TRUE(document::spool_finish(std::move(*spool)));

    // No title is given, so the "Page title" in the status below has to come from the spooled
    // document.
    const std::string session = review_register_document(state, doc, std::nullopt, {"seamMismatch"},
                                                         [] { return std::string(32, '2'); });
    // The id maker would give threes, yet the first session's id is expected. The status below
    // also lacks "other", which shows that the second call changed nothing.
    EXPECT_EQ(review_register_document(state, doc, "Other title", {"other"},
                                       [] { return std::string(32, '3'); }),
              session);
    // The mark belongs to the document, not to a session, and must precede the status call for
    // `noText` to be true there.
    mark_document_no_text(state, doc);
    EXPECT_FALSE(document_text_allowed(state, doc));
    auto ready = review_status(state, session, options);
    ASSERT_TRUE(ready);
    EXPECT_EQ(
        text_of(*ready),
        R"({"id":"22222222222222222222222222222222","phase":"ready","title":"Page title",)"
        R"("progress":[0,0],"error":null,"documentId":")" +
            doc +
            R"(","pages":[{"file":"p0001.png","width":5,"height":3,"section":0,"continues":false},)"
            R"({"file":"p0002.png","width":5,"height":3,"section":0,"continues":true}],)"
            R"("sections":[null],"needsPassword":false,"wrongPassword":false,"pageCount":null,)"
            R"("noText":true,"exporting":false,"exported":false,"warnings":["seamMismatch"],"pdf":)" +
            options_text(options) + "}");
    EXPECT_EQ(review_lookup_document(state, session), doc);
    EXPECT_EQ(review_status(state, std::string(32, '9'), options).error(),
              (ReviewError{"not_found", "This document is no longer open."}));
    EXPECT_EQ(check_review_window("main").error(),
              (ReviewError{"failure", "Only the document window can do this."}));
    EXPECT_TRUE(check_review_window("document-review"));
}

// Every field away from its default: nulls become values, flags turn true,
// a section without a title stays null beside one with a title.
TEST(ReviewState, TheStatusWithEveryFieldSet) {
    DocumentStatus status;
    status.id = "s1";
    status.phase = ReviewPhase::failed;
    // The quotes in the title check the escaping: they must come out as \" in the JSON.
    status.title = "Report \"Q1\"";
    status.progress = {3, 7};
    status.error = ReviewError{"failure", "The page could not be read."};
    status.document_id = "d1";
    status.pages = {{"p0001.png", 800, 600, 0, false}, {"p0002.png", 400, 300, 1, true}};
    status.sections = {std::nullopt, std::string("Part two")};
    status.needs_password = true;
    status.wrong_password = true;
    status.page_count = 42;
    status.no_text = true;
    status.exporting = true;
    status.exported = true;
    status.warnings = {"seamMismatch", "ocrFailed"};
    // One size has a fraction and one has none: 100.5 must keep its half and 200 must be written
    // without a decimal point.
    status.pdf.page_size = {pdf::PdfPageSizeKind::custom, 100.5, 200};
    status.pdf.margin_mm = 12;
    status.pdf.jpeg_quality = 80;
    // The quality and the header are compared through options_text on both sides; the literal
    // prefix at the end stops after the margin.
    status.pdf.header = pdf::PdfStamp{"{page}", pdf::StampAlign::left, 10.5, "#123456"};
    EXPECT_EQ(text_of(status),
              R"({"id":"s1","phase":"failed","title":"Report \"Q1\"","progress":[3,7],)"
              R"("error":{"code":"failure","message":"The page could not be read."},)"
              R"("documentId":"d1","pages":[{"file":"p0001.png","width":800,"height":600,)"
              R"("section":0,"continues":false},{"file":"p0002.png","width":400,"height":300,)"
              R"("section":1,"continues":true}],"sections":[null,"Part two"],)"
              R"("needsPassword":true,"wrongPassword":true,"pageCount":42,"noText":true,)"
              R"("exporting":true,"exported":true,"warnings":["seamMismatch","ocrFailed"],"pdf":)" +
                  options_text(status.pdf) + "}");
    // The options are the settings' own form: a custom size as an object.
    EXPECT_TRUE(
        options_text(status.pdf)
            .starts_with(
                R"({"pageSize":{"custom":{"widthMm":100.5,"heightMm":200}},"orientation":"portrait",)"
                R"("marginMm":12,)"));
}

}  // namespace
}  // namespace quillex::document_review
