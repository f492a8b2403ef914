/*
 * Runs the review commands against a TestReviewApp and checks their answers along with the session
 * flags, events and saved files. The tests that need a session spool a small document and open it;
 * its pages differ in width, so the widths alone tell which pages are left and in what order.
 * Steps within a test build on one another: each edit starts from the pages the last one left, so
 * moving a step changes the numbers expected after it.
 */
#include "app/document_review/review_commands.hpp"

#include <gtest/gtest.h>

#include "app/document/document_spool.hpp"
#include "app/document_review/pdf_export_test_support.hpp"
#include "app/document_review/review_sessions.hpp"
#include "app/document_review/review_test_app.hpp"

namespace quillex::document_review {
namespace {

namespace fs = std::filesystem;
using testing::TestReviewApp;

// A ready session of pages 4, 6 and 8 pixels wide and 3 tall.
std::string review_of_three_pages(TestReviewApp& app, std::string* document = nullptr) {
    auto folder = documents_dir(app);
    EXPECT_TRUE(folder);
    auto spool = document::create_document_spool(*folder, document::DocumentSource::scroll,
                                                 {"Three", std::nullopt, std::nullopt});
    EXPECT_TRUE(spool);
    for (std::uint32_t w : {4u, 6u, 8u})
        EXPECT_TRUE(document::spool_push_page(*spool, testing::plain_page(w, 3, 80), 96.0,
                                              std::nullopt, false));
    // Taken before the finish, which consumes the spool.
    const std::string id = spool->manifest().id;
    EXPECT_TRUE(document::spool_finish(std::move(*spool)));
    if (document) *document = id;
    // What comes back is the session's id, which the commands take; the document's own id goes out
    // through `document`.
    return *review_open_spooled(app, id, std::nullopt, {});
}

std::vector<std::uint32_t> widths(const DocumentStatus& status) {
    std::vector<std::uint32_t> out;
    for (const PageStatus& p : status.pages) out.push_back(p.width);
    return out;
}

TEST(ReviewCommands, PageEditsChangeTheDocumentAndAnswerItsStatus) {
    TestReviewApp app;
    const std::string id = review_of_three_pages(app);
    // Set by hand, so that the check after the edit shows the edit clearing it.
    app.state.sessions[id].exported = true;
    // Takes out the events of opening the session, so that the check below sees only those of the
    // edit.
    app.taken_events();
    // One quarter turn back swaps the sides: the page of 4 x 3 becomes 3 x 4.
    auto turned = document_page_edit(app, "document-review", id, {PageEditKind::rotate, {0}, -1});
    ASSERT_TRUE(turned) << turned.error().message;
    EXPECT_EQ(widths(*turned), (std::vector<std::uint32_t>{3, 6, 8}));
    EXPECT_EQ(turned->pages[0].height, 4u);
    // The turned page is stored under a new name instead of over its old file.
    EXPECT_NE(turned->pages[0].file, "p0001.png");
    EXPECT_FALSE(turned->exported);
    // The answer carries the change; no event echoes it to the window.
    EXPECT_TRUE(app.taken_events().empty());

    auto moved =
        document_page_edit(app, "document-review", id, {PageEditKind::reorder, {2, 0, 1}, 0});
    ASSERT_TRUE(moved);
    // The order lists old positions: {2, 0, 1} over widths 3, 6, 8 puts 8 first, then 3, then 6.
    EXPECT_EQ(widths(*moved), (std::vector<std::uint32_t>{8, 3, 6}));
    auto removed = document_page_edit(app, "document-review", id, {PageEditKind::remove, {1}, 0});
    ASSERT_TRUE(removed);
    // Index 1 counts in the new order, so the page 3 wide goes, not the one 6 wide.
    EXPECT_EQ(widths(*removed), (std::vector<std::uint32_t>{8, 6}));
    // Nothing to change answers the status without an event.
    app.taken_events();
    // Four quarter turns are one full turn, which leaves the page as it was.
    EXPECT_TRUE(document_page_edit(app, "document-review", id, {PageEditKind::rotate, {0}, 4}));
    EXPECT_TRUE(app.taken_events().empty());

    // Two pages are left by now, so 2 is already out of range. The order {0, 0} has the right
    // length but repeats a page and misses the other. In {0, 2} the first index is valid, yet the
    // whole edit is refused.
    struct Refusal {
        std::string label;
        PageEditRequest request;
        ReviewError error;
    } refusals[] = {
        {"main",
         {PageEditKind::remove, {0}, 0},
         {"failure", "Only the document window can do this."}},
        {"document-review",
         {PageEditKind::remove, {5}, 0},
         {"not_found", "The document has no page 5."}},
        {"document-review",
         {PageEditKind::reorder, {0, 0}, 0},
         {"invalid", "The new order must list every page once."}},
        {"document-review",
         {PageEditKind::rotate, {0, 2}, 1},
         {"not_found", "The document has no page 2."}},
    };
    for (const Refusal& r : refusals) {
        auto refused = document_page_edit(app, r.label, id, r.request);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), r.error);
    }
    // Read afresh from the session: none of the refusals changed the pages, not even the one with
    // a valid index in it.
    EXPECT_EQ(widths(**document_state(app, id)), (std::vector<std::uint32_t>{8, 6}));
    EXPECT_EQ(document_page_edit(app, "document-review", std::string(32, '0'),
                                 {PageEditKind::remove, {0}, 0})
                  .error(),
              (ReviewError{"not_found", "This document is no longer open."}));
}

TEST(ReviewCommands, ExportsWriteNewFilesAndMarkTheSessionExported) {
    TestReviewApp app;
    const std::string id = review_of_three_pages(app);
    auto images =
        document_export(app, "document-review", id,
                        {DocumentExportKind::images, std::vector<std::uint32_t>{2, 0}, {}});
    ASSERT_TRUE(images) << images.error().message;
    ASSERT_EQ(images->paths.size(), 2u);
    // The number counts the exported files, not the pages: the first file is 001 although it holds
    // the document's third page.
    EXPECT_EQ(images->paths[0].filename(), "Export-001.png");
    EXPECT_TRUE(app.state.sessions[id].exported);
    // begin_export set this and end_export must have cleared it.
    EXPECT_FALSE(app.state.sessions[id].exporting);

    auto pdf = document_export(app, "document-review", id, {DocumentExportKind::pdf, {}, {}});
    ASSERT_TRUE(pdf) << pdf.error().message;
    ASSERT_EQ(pdf->paths.size(), 1u);
    EXPECT_EQ(pdf->paths[0].filename(), "Export.pdf");
    EXPECT_TRUE(fs::is_regular_file(pdf->paths[0]));
    // Two images and one PDF, each recorded once.
    EXPECT_EQ(app.saved.size(), 3u);
    std::vector<std::string> progress;
    for (const auto& [name, payload] : app.taken_events())
        if (name == "document-export-progress") progress.push_back(payload);
    // Two events came from the images and three from the PDF, so index 2 is the PDF's first. It
    // reports 0 of 3, as the count is of pages already done.
    ASSERT_EQ(progress.size(), 5u);
    EXPECT_EQ(progress[2], R"({"id":")" + id + R"(","done":0,"total":3})");

    // Asking for a path: a cancelled dialog writes nothing.
    app.settings.pdf_to_folder = false;
    // The answer is an optional within an optional: an empty inner one is a cancelled dialog,
    // while an empty outer one, as after the reset below, makes the dialog itself fail.
    app.dialog_answer = std::optional<fs::path>();
    // The exports above have set this; cleared, it can show that a cancelled dialog does not set
    // it again.
    app.state.sessions[id].exported = false;
    auto cancelled = document_export(app, "document-review", id, {DocumentExportKind::pdf, {}, {}});
    ASSERT_TRUE(cancelled);
    EXPECT_TRUE(cancelled->paths.empty());
    // The dialog is offered the plain name, with no number, although an Export.pdf has been
    // written above.
    EXPECT_EQ(app.dialogs_shown, std::vector<std::string>{"Export.pdf"});
    EXPECT_FALSE(app.state.sessions[id].exported);
    app.dialog_answer = std::optional<fs::path>(app.dir / "Chosen.pdf");
    auto chosen = document_export(app, "document-review", id, {DocumentExportKind::pdf, {}, {}});
    ASSERT_TRUE(chosen) << chosen.error().message;
    // The file lands at the chosen path itself, not in the image folder.
    EXPECT_EQ(chosen->paths, std::vector<fs::path>{app.dir / "Chosen.pdf"});
    app.dialog_answer.reset();
    EXPECT_EQ(
        document_export(app, "document-review", id, {DocumentExportKind::pdf, {}, {}}).error(),
        (ReviewError{"failure", "channel closed"}));

    pdf::PdfOptions bad;
    bad.margin_mm = -5;
    struct Refusal {
        std::string label;
        DocumentExportRequest request;
        std::string code;
    } refusals[] = {
        {"main", {DocumentExportKind::pdf, {}, {}}, "failure"},
        {"document-review",
         {DocumentExportKind::images, std::vector<std::uint32_t>{}, {}},
         "empty"},
        {"document-review",
         {DocumentExportKind::long_image, std::vector<std::uint32_t>{3}, {}},
         "not_found"},
        {"document-review", {DocumentExportKind::pdf, {}, bad}, "bad_options"},
    };
    // The dialog is still set to fail with `failure`, so getting `bad_options` shows that the
    // options are checked before the dialog opens. The first refusal comes before the session is
    // marked as exporting and the others after it; the mark must be clear in both cases.
    for (const Refusal& r : refusals) {
        auto refused = document_export(app, r.label, id, r.request);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().code, r.code);
        EXPECT_FALSE(app.state.sessions[id].exporting);
    }
}

// Without its image folder an image export fails with the folder's message as
// `failure`; a PDF written into that folder fails as `io`.
TEST(ReviewCommands, AnExportsAnswerNamesItsFilesAsValidText) {
    // The byte 0xFF cannot occur in UTF-8; in the JSON it must appear as the three bytes EF BF BD,
    // with the text around it unchanged.
    const ExportOutcome outcome{{"/out/Report.pdf", "/out/caf\xff.png"}, {"Page 2 was empty."}};
    json::Writer out;
    write_export_outcome(out, outcome);
    EXPECT_EQ(out.take(),
              "{\"paths\":[\"/out/Report.pdf\",\"/out/caf\xEF\xBF\xBD.png\"],"
              "\"warnings\":[\"Page 2 was empty.\"]}");
}

TEST(ReviewCommands, AnImageFolderThatCannotBeHadFailsTheExportWithItsMessage) {
    TestReviewApp app;
    const std::string id = review_of_three_pages(app);
    // Set after the session is open, so only the exports meet it.
    app.image_folder_failure = "The configured output folder does not exist.";
    // The message is the same for the three kinds; only the code depends on the path that asked
    // for the folder.
    const std::pair<DocumentExportKind, std::string> cases[] = {
        {DocumentExportKind::images, "failure"},
        {DocumentExportKind::long_image, "failure"},
        {DocumentExportKind::pdf, "io"},
    };
    for (const auto& [kind, code] : cases) {
        // The PDF asks for the image folder too, as the test app's settings save it there without
        // a dialog.
        auto refused = document_export(app, "document-review", id, {kind, {}, {}});
        ASSERT_FALSE(refused) << code;
        EXPECT_EQ(refused.error(), (ReviewError{code, *app.image_folder_failure}));
        // The failure comes after begin_export, so this shows that end_export runs for failed
        // exports as well.
        EXPECT_FALSE(app.state.sessions[id].exporting);
        EXPECT_FALSE(app.state.sessions[id].exported);
    }
    EXPECT_TRUE(app.saved.empty());
}

}  // namespace
}  // namespace quillex::document_review
