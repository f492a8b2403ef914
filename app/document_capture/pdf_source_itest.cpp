#include <gtest/gtest.h>

#include <fstream>

#include "app/document_capture/pdf_source.hpp"
#include "platform/testing/scoped_temp_dir.hpp"
#include "shared/pdf/pdf_test_support.hpp"

namespace quillex::document_capture {
namespace {

namespace fs = std::filesystem;
using Kind = document::DocumentError::Kind;

const pdf::WorkerProgram kWorker{QUILLEX_PDF_WORKER, {}};

// A PDF of our own writer with pages of the given sizes in points.
std::string written_pdf(const fs::path& path,
                        std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes) {
    std::vector<pdf::PdfPageInput> pages;
    for (auto [w, h] : sizes) {
        pdf::PdfPageInput page = pdf::testing::rgba_page(w, h, 128);
        page.dpi = 72;
        pages.push_back(std::move(page));
    }
    pdf::PdfDocumentInfo info{"Job source", std::nullopt, pdf::testing::new_year_eve()};
    const auto written = pdf::testing::write_document({}, info, std::move(pages), path.string());
    EXPECT_TRUE(written.result.has_value());
    return written.bytes;
}

JobManifest pdf_job(const std::string& bytes) {
    JobManifest job;
    job.version = 1;
    job.id = "0f8e2c4a-1b3d-4e5f-8a9b-0c1d2e3f4a5b";
    job.created_at = "2026-12-28T04:00:00Z";
    JobSection s;
    s.title = "paper.pdf";
    s.dpr = 1;
    s.zoom = 1;
    s.viewport = {800, 600};
    s.doc = {800, 600};
    s.source = SourceEntry{"paper.pdf", document::SourceMime::pdf, document::SourceRole::vectorPdf,
                           bytes.size(), sha256_hex(bytes)};
    job.sections.push_back(std::move(s));
    return job;
}

TEST(PdfJobImport, APdfSourceBecomesOneDocumentPagePerPdfPageRenderedByTheWorker) {
    platform::testing::ScopedTempDir dir;
    const fs::path job = dir.path() / "job";
    const fs::path documents = dir.path() / "documents";
    fs::create_directories(job);
    fs::create_directories(documents);
    const std::string bytes = written_pdf(job / "paper.pdf", {{144, 72}, {72, 144}, {100, 100}});
    std::ofstream(job / "manifest.json") << json::to_text(pdf_job(bytes));

    PdfSourceRenderState state;
    state.render_dpi = 50;  // clamped up to 72
    auto imported =
        import_document_job(job, documents, {std::nullopt, pdf_source_renderer(state, kWorker)});
    ASSERT_TRUE(imported) << imported.error().message;
    const auto& pages = imported->document.pages;
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[0].width, 144u);
    EXPECT_EQ(pages[0].height, 72u);
    EXPECT_EQ(pages[1].width, 72u);
    ASSERT_TRUE(pages[0].dpi);
    EXPECT_DOUBLE_EQ(*pages[0].dpi, 72);
    EXPECT_FALSE(state.text_withheld);
    ASSERT_TRUE(imported->document.sections[0].source);
    EXPECT_EQ(imported->document.sections[0].source->file, "source-s000.pdf");
    EXPECT_EQ(imported->document.sections[0].source->role, document::SourceRole::vectorPdf);

    // Bytes that are no PDF: the worker's error, and no document is left.
    std::ofstream(job / "paper.pdf", std::ios::trunc) << std::string(bytes.size(), 'x');
    auto broken =
        import_document_job(job, documents, {std::nullopt, pdf_source_renderer(state, kWorker)});
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().kind, Kind::Checksum);
    std::ofstream(job / "manifest.json", std::ios::trunc)
        << json::to_text(pdf_job(std::string(bytes.size(), 'x')));
    auto unreadable =
        import_document_job(job, documents, {std::nullopt, pdf_source_renderer(state, kWorker)});
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error(),
              (document::DocumentError{Kind::Malformed, "This file is not a readable PDF."}));
    EXPECT_EQ(std::distance(fs::directory_iterator(documents), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace quillex::document_capture
