/*
 * Checks how a PDF export chooses its pages, its title and its output path, and what it leaves
 * behind when it fails. The first two tests call plain functions on manifests built in memory. The
 * other two build an ExportedDocument, take a job and a request from it, hand both to
 * run_pdf_export and then look at the output folders and the recorded saves. Each test walks a
 * table of cases.
 */
#include "app/document_review/pdf_export.hpp"

#include <gtest/gtest.h>

#include "app/document_review/pdf_export_test_support.hpp"
#include "shared/file_names/output_file.hpp"

namespace quillex::document_review {
namespace {

namespace fs = std::filesystem;
using testing::ExportedDocument;

TEST(PdfExport, PagesAreSelectedAsListed) {
    document::DocumentManifest m;
    // Three default pages make 0 to 2 the valid indices, so the 3 in the last case is the first
    // one past the end.
    m.pages.resize(3);
    using Pages = std::optional<std::vector<std::uint32_t>>;
    struct Case {
        Pages pages;
        std::expected<std::vector<std::uint32_t>, ReviewError> expected;
    };
    // No list means the whole document, while an empty list is an error. A list is taken
    // literally: {2, 0} keeps its order and {1, 1} exports the page twice. One bad index refuses
    // the whole selection.
    const Case cases[] = {
        {std::nullopt, std::vector<std::uint32_t>{0, 1, 2}},
        {Pages({2, 0}), std::vector<std::uint32_t>{2, 0}},
        {Pages({1, 1}), std::vector<std::uint32_t>{1, 1}},
        {Pages(std::vector<std::uint32_t>{}),
         std::unexpected(ReviewError{"empty", "There are no pages to export."})},
        {Pages({0, 3}),
         std::unexpected(ReviewError{"not_found", "A page is no longer in the document."})},
    };
    for (const Case& c : cases) EXPECT_EQ(select_export_pages(m, c.pages), c.expected);
    // Without a list an empty document expands to no pages, which gives the same code as an empty
    // list.
    EXPECT_EQ(select_export_pages(document::DocumentManifest{}, std::nullopt).error().code,
              "empty");
}

TEST(PdfExport, TheTitleIsTheOneSectionsOrTheDocuments) {
    document::DocumentManifest m;
    // The colon is there to be dropped: the cases expect "Whole doc".
    m.title = "Whole: doc";
    m.url = "https://example.com/doc";
    m.sections.resize(3);
    m.sections[0].title = "First";
    m.sections[0].url = "https://example.com/1";
    m.sections[1].title = "First";
    m.pages.resize(4);
    // Pages 0 and 1 have a section each; pages 2 and 3 share the third section, which has neither
    // title nor url.
    const std::uint32_t sections[] = {0, 1, 2, 2};
    for (std::size_t i = 0; i < 4; ++i) m.pages[i].section = sections[i];
    struct Case {
        std::vector<std::uint32_t> selection;
        std::optional<std::string> title, url;
    };
    // Title and url fall back to the document's separately: {1} has its section's title but the
    // document's url. {2, 3} lies in one section, yet that section is untitled, so both come from
    // the document. In {0, 9} index 9 is beyond the four pages and does not count as a second
    // section.
    const Case cases[] = {
        {{0}, "First", "https://example.com/1"},
        // Two sections of the same title are still two sections.
        {{0, 1}, "Whole doc", "https://example.com/doc"},
        {{1}, "First", "https://example.com/doc"},
        {{2, 3}, "Whole doc", "https://example.com/doc"},
        {{0, 9}, "First", "https://example.com/1"},
    };
    for (const Case& c : cases) {
        const auto info = document_pdf_info(m, c.selection, {});
        EXPECT_EQ(info.title, c.title) << c.selection.size();
        EXPECT_EQ(info.url, c.url) << c.selection.size();
    }
}

TEST(PdfExport, ANewFileNeverReplacesOneAndOnlyAChosenPdfIsReplaced) {
    ExportedDocument doc({"alpha", "bravo"});
    // Into the image folder under the template's name, then beside it.
    for (const char* expected : {"Export.pdf", "Export-1.pdf"}) {
        // The same request runs twice without a chosen path, so the second run finds Export.pdf
        // taken and must number its own file.
        auto outcome = run_pdf_export(doc.job(), doc.request({0, 1}));
        ASSERT_TRUE(outcome) << outcome.error().message;
        EXPECT_EQ(outcome->paths, std::vector<fs::path>{doc.out / expected});
    }
    EXPECT_EQ(doc.recorded.size(), 2u);

    struct Case {
        const char* chosen;
        const char* existing;  // a file there before, or nullptr
        const char* written;
        bool replaced;
    };
    // A free name is used as it is, and "Notes" gets the extension. "Taken" becomes Taken.pdf, a
    // file the choice did not name, so it is kept and the export is numbered. Old.PDF names an
    // existing PDF exactly, its extension in any case, and is replaced.
    const Case cases[] = {
        {"Report.pdf", nullptr, "Report.pdf", false},
        {"Notes", nullptr, "Notes.pdf", false},
        {"Taken", "Taken.pdf", "Taken-1.pdf", false},
        {"Old.PDF", "Old.PDF", "Old.PDF", true},
        {"Kept.pdf.bak", "Kept.pdf.bak", "Kept.pdf-1.bak.pdf", false},
    };
    const fs::path chosen_folder = doc.dir.path() / "chosen";
    fs::create_directories(chosen_folder);
    for (const Case& c : cases) {
        // These bytes are no PDF, so a later "%PDF-" at the start proves that the file was
        // replaced.
        if (c.existing) doc.dir.write(std::string("chosen/") + c.existing, "old bytes");
        const std::uint64_t counter_before = *file_names::read_file_counter(doc.data);
        auto request = doc.request({1});
        request.chosen = chosen_folder / c.chosen;
        request.proposed = "Export.pdf";
        auto outcome = run_pdf_export(doc.job(), request);
        ASSERT_TRUE(outcome) << c.chosen << ": " << outcome.error().message;
        const std::string written = outcome->paths.at(0).filename().string();
        if (c.replaced) {
            EXPECT_EQ(written, c.written);
            EXPECT_TRUE(doc.dir.read(std::string("chosen/") + c.existing).starts_with("%PDF-"));
            // Replacing a chosen file still uses up one number of the file counter.
            EXPECT_EQ(*file_names::read_file_counter(doc.data), counter_before + 1);
        } else if (c.existing) {
            EXPECT_EQ(doc.dir.read(std::string("chosen/") + c.existing), "old bytes") << c.chosen;
        }
        if (!c.replaced && std::string(c.chosen) != "Kept.pdf.bak") {
            EXPECT_EQ(written, c.written) << c.chosen;
        }
    }
    // Looked at after all the cases, so a temporary file left by any of the exports above fails
    // here.
    for (const std::string& name : doc.files(chosen_folder))
        EXPECT_FALSE(name.starts_with(".quillex-export-")) << name;
}

TEST(PdfExport, FailuresLeaveNoTemporaryFile) {
    struct Case {
        const char* what;
        std::function<void(ExportedDocument&, PdfExportRequest&)> prepare;
        ReviewError expected;  // empty message: any
    };
    const Case cases[] = {
        {"cancelled at the second page",
         [](ExportedDocument& d, PdfExportRequest&) { d.cancel_at = 1; },
         review_cancelled("cancelled")},
        {"a page file gone",
         [](ExportedDocument& d, PdfExportRequest&) {
             // The manifest was loaded when the document was built and still lists this page, so
             // the loss shows only when the export comes to read the second page.
             fs::remove(d.manifest->folder / "p0002.png");
         },
         {"bad_page", ""}},
        {"a chosen path without a folder",
         [](ExportedDocument&, PdfExportRequest& r) { r.chosen = "bare.pdf"; },
         {"io", "The output needs a parent directory."}},
        {"options out of range",
         [](ExportedDocument&, PdfExportRequest& r) { r.options.margin_mm = -1; },
         {"bad_options", ""}},
    };
    for (const Case& c : cases) {
        // Each case gets a new document, as prepare may delete a page file or arm the cancel.
        ExportedDocument doc({"alpha", "bravo"});
        auto request = doc.request({0, 1});
        c.prepare(doc, request);
        auto outcome = run_pdf_export(doc.job(), request);
        ASSERT_FALSE(outcome) << c.what;
        EXPECT_EQ(outcome.error().code, c.expected.code)
            << c.what << ": " << outcome.error().message;
        // Only the cancel is one, whatever its code reads.
        EXPECT_EQ(outcome.error().cancelled, c.expected.cancelled) << c.what;
        if (!c.expected.message.empty()) {
            EXPECT_EQ(outcome.error().message, c.expected.message) << c.what;
        }
        // This lists every entry of the folder, so both a partial PDF and a temporary file would
        // fail it.
        EXPECT_TRUE(doc.files(doc.out).empty()) << c.what;
        // A failed export must not enter the history either, so the record callback may not have
        // run.
        EXPECT_TRUE(doc.recorded.empty()) << c.what;
    }
}

}  // namespace
}  // namespace quillex::document_review
