/*
 * Opens PDFs written on the spot through the worker program that QUILLEX_PDF_WORKER names, and
 * checks the status a review window would read. Opening a file only queues the work: nothing is
 * inspected or rendered until run_jobs is called, so each step is followed by run_jobs and a fresh
 * look at the status. A PDF that needs a password or a page range stops in the prompt phase, and
 * document_unlock followed by another run_jobs takes it further. The status and the events tell
 * the same story from two sides, and the tests compare both.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "app/document_review/review_sessions.hpp"
#include "app/document_review/review_test_app.hpp"
#include "shared/i18n/i18n.hpp"
#include "shared/pdf/pdf_test_support.hpp"

namespace quillex::document_review {
namespace {

namespace fs = std::filesystem;
using testing::TestReviewApp;

// A PDF of our own writer with `count` pages of the given size in points.
fs::path written_pdf(const fs::path& path, std::uint32_t count, std::uint32_t w = 144,
                     std::uint32_t h = 72) {
    std::vector<pdf::PdfPageInput> pages;
    for (std::uint32_t i = 0; i < count; ++i) {
        // The shade runs from 40 to 239 and then starts over, so the cast to a byte never
        // overflows: index 199 gives 239 and index 200 gives 40 again.
        pdf::PdfPageInput page = pdf::testing::rgba_page(w, h, std::uint8_t(40 + i % 200));
        // At 72 dpi one pixel is one point, so the pixel size handed to rgba_page is also the page
        // size in points.
        page.dpi = 72;
        pages.push_back(std::move(page));
    }
    // The inner title is unlike the file names used here, so a status title taken from the PDF
    // instead of the file name would show up.
    pdf::PdfDocumentInfo info{"Inner title", std::nullopt, pdf::testing::new_year_eve()};
    const auto written = pdf::testing::write_document({}, info, std::move(pages), path.string());
    EXPECT_TRUE(written.result.has_value());
    return path;
}

// The shared test app with a worker program set, plus two readers for what a run left behind.
struct WorkerApp : TestReviewApp {
    WorkerApp() { worker = {QUILLEX_PDF_WORKER, {}}; }
    DocumentStatus status(const std::string& id) {
        auto s = document_state(*this, id);
        // A missing session is recorded as a failure and answered with an empty status, so the
        // test goes on without dereferencing nothing.
        EXPECT_TRUE(s && *s);
        return s && *s ? **s : DocumentStatus{};
    }
    std::vector<std::string> progress() {
        std::vector<std::string> out;
        // Taking the events empties the list, so each call answers what came since the last one,
        // and events with other names are dropped along the way.
        for (const auto& [name, payload] : taken_events())
            if (name == "document-progress") out.push_back(payload);
        return out;
    }
};

TEST(ReviewOpenPdf, APdfIsInspectedAndRenderedPageByPage) {
    WorkerApp app;
    const fs::path file = written_pdf(app.dir / "Quarterly.pdf", 3);
    auto id = review_open_file(app, file);
    ASSERT_TRUE(id);
    app.run_jobs();
    const DocumentStatus ready = app.status(*id);
    ASSERT_EQ(ready.phase, ReviewPhase::ready) << (ready.error ? ready.error->message : "");
    EXPECT_EQ(ready.title, "Quarterly");
    ASSERT_EQ(ready.pages.size(), 3u);
    EXPECT_EQ(ready.pages[0].width, 144u);  // 72 dpi
    EXPECT_EQ(ready.pages[0].height, 72u);
    EXPECT_EQ(ready.page_count, 3u);
    EXPECT_EQ(ready.progress, (std::tuple<std::uint32_t, std::uint32_t>{3, 3}));
    // One event comes before the first page and one after each page, so three pages give four
    // events, from 0 to 3.
    auto progress = [&](int done) {
        return R"({"id":")" + *id + R"(","done":)" + std::to_string(done) + R"(,"total":3})";
    };
    EXPECT_EQ(app.progress(),
              (std::vector<std::string>{progress(0), progress(1), progress(2), progress(3)}));
}

TEST(ReviewOpenPdf, ALongPdfWaitsForARangeAndCancellingLeavesNoDocument) {
    WorkerApp app;
    // With 101 pages the review stops to ask for a range, while the ten pages further down render
    // without a question.
    const fs::path file = written_pdf(app.dir / "long.pdf", 101, 10, 10);
    const std::string id = *review_open_file(app, file);
    app.run_jobs();
    DocumentStatus prompt = app.status(id);
    EXPECT_EQ(prompt.phase, ReviewPhase::prompt);
    EXPECT_FALSE(prompt.needs_password);
    EXPECT_EQ(prompt.page_count, 101u);
    EXPECT_FALSE(prompt.error);
    // A cancel before rendering begins has no effect.
    ASSERT_TRUE(document_cancel(app, "document-review", id));
    // The range ends before it starts, which counts as its first page alone: 10 to 3 renders page
    // 10, hence the single page below.
    ASSERT_TRUE(document_unlock(app, "document-review", id, std::nullopt, {10, 3}));
    app.run_jobs();
    const DocumentStatus one = app.status(id);
    ASSERT_EQ(one.phase, ReviewPhase::ready);
    EXPECT_EQ(one.pages.size(), 1u);
    EXPECT_EQ(one.title, "long");

    const std::string second = *review_open_file(app, written_pdf(app.dir / "ten.pdf", 10, 10, 10));
    // Called to empty the event list; the answer is not needed.
    app.progress();
    // The handler runs inside run_jobs while the pages are being rendered, so the cancel arrives
    // right after page 3 is reported. That is why the progress stays at 3 of 10.
    app.on_event = [&](std::string_view name, const json::Value& payload) {
        if (name == "document-progress" && payload.find("done")->as_u64() == 3u)
            (void)document_cancel(app, "document-review", second);
    };
    app.run_jobs();
    const DocumentStatus cancelled = app.status(second);
    EXPECT_EQ(cancelled.phase, ReviewPhase::cancelled);
    EXPECT_FALSE(cancelled.error);
    EXPECT_FALSE(cancelled.document_id);
    EXPECT_EQ(cancelled.progress, (std::tuple<std::uint32_t, std::uint32_t>{3, 10}));
    // The ready document keeps its folder, so a count of two would mean that the cancelled one
    // left its pages behind.
    std::size_t folders = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(*documents_dir(app))) ++folders;
    EXPECT_EQ(folders, 1u);  // the first document only
}

TEST(ReviewOpenPdf, APasswordIsAskedForUntilTheRightOneOpensThePdf) {
    WorkerApp app;
    const fs::path plain = written_pdf(app.dir / "plain.pdf", 2);
    const fs::path locked = app.dir / "Locked.pdf";
    // The user password is "secret" and the owner password "owner", with a 256-bit key. The single
    // quotes keep the shell from splitting the paths.
    const std::string command =
        "qpdf --encrypt secret owner 256 -- '" + plain.string() + "' '" + locked.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string id = *review_open_file(app, locked);
    app.run_jobs();
    DocumentStatus asked = app.status(id);
    ASSERT_EQ(asked.phase, ReviewPhase::prompt) << (asked.error ? asked.error->message : "");
    EXPECT_TRUE(asked.needs_password);
    EXPECT_FALSE(asked.wrong_password);

    // A wrong password of any length keeps the prompt for another try.
    for (const std::string& wrong :
         {std::string("wrong"), std::string(200, 'a'), std::string(70'000, 'a')}) {
        // The trace names the length, since the longest password would fill the output with 70,000
        // letters.
        SCOPED_TRACE(wrong.size());
        ASSERT_TRUE(document_unlock(app, "document-review", id, wrong, {}));
        app.run_jobs();
        asked = app.status(id);
        EXPECT_EQ(asked.phase, ReviewPhase::prompt) << (asked.error ? asked.error->message : "");
        EXPECT_TRUE(asked.needs_password);
        EXPECT_TRUE(asked.wrong_password);
        EXPECT_FALSE(asked.error);
    }

    ASSERT_TRUE(document_unlock(app, "document-review", id, "secret", {}));
    // The unlock itself clears the flag, before any job has tried the new password, so the old
    // complaint is not shown during the attempt.
    EXPECT_FALSE(app.status(id).wrong_password);
    app.run_jobs();
    const DocumentStatus ready = app.status(id);
    ASSERT_EQ(ready.phase, ReviewPhase::ready) << (ready.error ? ready.error->message : "");
    EXPECT_EQ(ready.pages.size(), 2u);
    // A finished session has no PDF waiting any more, so even the right password is answered with
    // not_found.
    EXPECT_EQ(document_unlock(app, "document-review", id, "secret", {}).error().code, "not_found");
}

TEST(ReviewOpenPdf, APdfWithoutPagesOrNotAPdfFailsWithTheWorkersReason) {
    WorkerApp app;
    const fs::path fake = app.dir / "fake.pdf";
    // The header line gets the file past the check of its type, so the refusal is the worker's
    // "corrupt" and not "unsupported".
    std::ofstream(fake) << "%PDF-1.7\nthis is no PDF at all\n";
    const std::string id = *review_open_file(app, fake);
    app.run_jobs();
    const DocumentStatus failed = app.status(id);
    EXPECT_EQ(failed.phase, ReviewPhase::failed);
    ASSERT_TRUE(failed.error);
    EXPECT_EQ(failed.error->code, "corrupt");
    EXPECT_EQ(failed.error->message, "This file is not a readable PDF.");
}

// A file that forbids printing is refused before any password is asked
// for, and a tree of no page is no readable document.
TEST(ReviewOpenPdf, WhatTheFileAllowsAndHoldsIsAnsweredAtOnce) {
    WorkerApp app;
    const fs::path plain = written_pdf(app.dir / "plain.pdf", 1);
    const fs::path locked = app.dir / "noprint.pdf";
    const std::string command = "qpdf --encrypt secret owner 256 --print=none -- '" +
                                plain.string() + "' '" + locked.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const fs::path empty = app.dir / "empty.pdf";
    std::ofstream(empty) << pdf::testing::hand_pdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"});
    const std::pair<fs::path, std::string> cases[] = {
        {locked, "restricted"},
        {empty, "corrupt"},
    };
    for (const auto& [file, code] : cases) {
        SCOPED_TRACE(file.filename().string());
        const std::string id = *review_open_file(app, file);
        app.run_jobs();
        const DocumentStatus failed = app.status(id);
        EXPECT_EQ(failed.phase, ReviewPhase::failed);
        EXPECT_FALSE(failed.needs_password);
        ASSERT_TRUE(failed.error);
        EXPECT_EQ(failed.error->code, code);
    }
}

// A page that would take the machine's memory meets the worker's bound, and
// the review says so in the interface language.
TEST(ReviewOpenPdf, APageThatNeedsMoreMemoryThanAllowedSaysSo) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's reserved address space leaves the worker unbounded there";
#endif
    WorkerApp app;
    // Set before the job runs, because the failure text is made then; a message in another
    // language would not equal the French one below.
    i18n::ScopedInterfaceLanguage french("fr-FR");
    std::string saves;
    // In a PDF content stream "q" saves the graphics state, and no "Q" here ever restores one, so
    // five million states pile up from about 10 MB of text.
    for (int i = 0; i < 5'000'000; ++i) saves += "q\n";
    const fs::path bomb = app.dir / "saves.pdf";
    std::ofstream(bomb) << pdf::testing::one_page_pdf("[0 0 612 792]", saves);
    const std::string id = *review_open_file(app, bomb);
    app.run_jobs();
    const DocumentStatus failed = app.status(id);
    EXPECT_EQ(failed.phase, ReviewPhase::failed);
    ASSERT_TRUE(failed.error);
    EXPECT_EQ(failed.error->message, i18n::native_text("fr-FR", i18n::kPdfNeedsMoreMemory));
}

}  // namespace
}  // namespace quillex::document_review
