/*
 * Runs PDF files through the real worker program, once as the source of an imported job and once
 * as the file behind a running viewer's window. Both tests write their three-page PDF with the
 * same helper into a temporary folder. The job test then damages the file and the manifest in turn
 * to reach two different errors, while the viewer test waits for the window, lets the chooser
 * route pick the file and builds the document in its own review callback.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>

#include "app/document/document_sections.hpp"
#include "app/document_capture/chooser_flow.hpp"
#include "app/document_capture/pdf_source.hpp"
#include "app/document_review/open_file.hpp"
#include "platform/testing/scoped_temp_dir.hpp"
#include "platform/testing/waiting.hpp"
#include "quillex/platform/windows.hpp"
#include "shared/pdf/pdf_test_support.hpp"

namespace quillex::document_capture {
namespace {

namespace fs = std::filesystem;
using Kind = document::DocumentError::Kind;

// Passed explicitly to each render in these tests, in place of the default program.
const pdf::WorkerProgram kWorker{QUILLEX_PDF_WORKER, {}};

// A PDF of our own writer with pages of the given sizes in points.
std::string written_pdf(const fs::path& path,
                        std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes) {
    std::vector<pdf::PdfPageInput> pages;
    for (auto [w, h] : sizes) {
        pdf::PdfPageInput page = pdf::testing::rgba_page(w, h, 128);
        // At 72 DPI a pixel is a point, so an image of 144 x 72 pixels makes a page of 144 x 72
        // points.
        page.dpi = 72;
        pages.push_back(std::move(page));
    }
    pdf::PdfDocumentInfo info{"Job source", std::nullopt, pdf::testing::new_year_eve()};
    const auto written = pdf::testing::write_document({}, info, std::move(pages), path.string());
    // The function returns a value, which rules out the ASSERT macros; a failed write is recorded
    // and the test goes on.
    EXPECT_TRUE(written.result.has_value());
    return written.bytes;
}

// The size and hash in the manifest come from the bytes passed in, not from a file. The manifest
// fits the job only while paper.pdf holds exactly these bytes, which the import test uses to
// produce a mismatch on purpose.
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

// The three imports share one job folder and one documents folder, so their order matters: the
// first has to succeed before the file and then the manifest are overwritten.
TEST(PdfJobImport, APdfSourceBecomesOneDocumentPagePerPdfPageRenderedByTheWorker) {
    platform::testing::ScopedTempDir dir;
    const fs::path job = dir.path() / "job";
    const fs::path documents = dir.path() / "documents";
    fs::create_directories(job);
    fs::create_directories(documents);
    const std::string bytes = written_pdf(job / "paper.pdf", {{144, 72}, {72, 144}, {100, 100}});
    // The temporary stream is closed at the end of the statement, so the manifest is fully written
    // before the import reads it.
    std::ofstream(job / "manifest.json") << json::to_text(pdf_job(bytes));

    PdfSourceRenderState state;
    state.render_dpi = 50;  // clamped up to 72
    auto imported =
        import_document_job(job, documents, {std::nullopt, pdf_source_renderer(state, kWorker)});
    ASSERT_TRUE(imported) << imported.error().message;
    const auto& pages = imported->document.pages;
    ASSERT_EQ(pages.size(), 3u);
    // At 72 DPI the rendered size in pixels equals the page size in points. Without the clamp, 50
    // DPI would give a width of 100 instead of 144.
    EXPECT_EQ(pages[0].width, 144u);
    EXPECT_EQ(pages[0].height, 72u);
    EXPECT_EQ(pages[1].width, 72u);
    ASSERT_TRUE(pages[0].dpi);
    EXPECT_DOUBLE_EQ(*pages[0].dpi, 72);
    EXPECT_FALSE(state.text_withheld);
    ASSERT_TRUE(imported->document.sections[0].source);
    // The document keeps its copy of the source under a name made from the section, not under the
    // job's paper.pdf.
    EXPECT_EQ(imported->document.sections[0].source->file, "source-s000.pdf");
    EXPECT_EQ(imported->document.sections[0].source->role, document::SourceRole::vectorPdf);

    // Bytes that are no PDF: the worker's error, and no document is left.
    std::ofstream(job / "paper.pdf", std::ios::trunc) << std::string(bytes.size(), 'x');
    // The replacement has the same length as the PDF, so the size still matches the manifest and
    // the hash is what gives the change away.
    auto broken =
        import_document_job(job, documents, {std::nullopt, pdf_source_renderer(state, kWorker)});
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().kind, Kind::Checksum);
    // The manifest now describes the replaced bytes, so the checksum holds and the import gets as
    // far as the worker. Its corrupt failure arrives as Malformed, through pdf_error_to_io.
    std::ofstream(job / "manifest.json", std::ios::trunc)
        << json::to_text(pdf_job(std::string(bytes.size(), 'x')));
    auto unreadable =
        import_document_job(job, documents, {std::nullopt, pdf_source_renderer(state, kWorker)});
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error(),
              (document::DocumentError{Kind::Malformed, "This file is not a readable PDF."}));
    // The one entry is the document of the first import; neither failure added another.
    EXPECT_EQ(std::distance(fs::directory_iterator(documents), fs::directory_iterator()), 1);
}

// A real PDF viewer (MuPDF, whose window names its class and the file in
// its title) in its own process group, ended with the group.
class Viewer {
  public:
    explicit Viewer(const fs::path& file) {
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        // Group 0 means a new group whose id is the child's own pid, which is what lets the
        // destructor address the group as -pid_.
        posix_spawnattr_setpgroup(&attr, 0);
        const std::string path = file.string();
        char* argv[] = {const_cast<char*>("mupdf"), const_cast<char*>(path.c_str()), nullptr};
        // The call returns an error number instead of setting errno. The pid is unspecified after
        // a failure, so it is put back to 0, the value for "not started".
        if (posix_spawnp(&pid_, "mupdf", nullptr, &attr, argv, environ) != 0) pid_ = 0;
        posix_spawnattr_destroy(&attr);
    }
    // The check matters because kill with 0 would signal the test's own process group. The wait
    // afterwards reaps the child, so no zombie remains.
    ~Viewer() {
        if (pid_ <= 0) return;
        ::kill(-pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    bool started() const { return pid_ > 0; }

  private:
    pid_t pid_ = 0;
};

TEST(DocumentCaptureFromAViewer, APdfViewerIsRecognisedAndItsFileOpensAsADocument) {
    platform::testing::ScopedTempDir dir;
    const fs::path file = dir.path() / "quarterly report.pdf";
    written_pdf(file, {{144, 72}, {72, 144}, {100, 100}});
    Viewer viewer(file);
    ASSERT_TRUE(viewer.started()) << "mupdf could not be started";

    // The viewer is the frontmost target once its window shows the file.
    std::optional<DetectedTarget> found;
    // Keeps the latest thing detection reported, so that a timeout can say what was in front
    // instead of the viewer.
    std::string last = "nothing";
    ASSERT_TRUE(platform::testing::wait_until(
        [&] {
            auto detected = detect_document_target(platform::system_windows(), std::nullopt);
            if (!detected) {
                last = detected.error().kind == DetectFailure::no_target ? "no target"
                                                                         : detected.error().message;
                return false;
            }
            last = detected->target.title + " / " + detected->target.app_id.value_or("-");
            // Both conditions are needed: a window of the right class whose title gives no file
            // name yet keeps the wait going.
            if (detected->target.app_id == "mupdf" && detected->target.file_name) found = *detected;
            return found.has_value();
        },
        std::chrono::seconds(60), std::chrono::milliseconds(100)))
        << "no MuPDF window with a file name appeared; last: " << last;
    EXPECT_EQ(found->target.app_class, AppClass::pdfViewer);
    EXPECT_EQ(found->target.file_name, "quarterly report.pdf");
    EXPECT_EQ(found->target.file_kind, DocFileKind::pdf);

    // No chooser: the open dialog comes at once, suggesting the file, and
    // the chosen file becomes a document of its three pages.
    const fs::path documents = dir.path() / "documents";
    fs::create_directories(documents);
    std::optional<std::string> suggested;
    std::optional<document::DocumentManifest> opened;
    ChooserPort port;
    // The functions for grabbing the screen and opening the editor stay empty; this test fills in
    // only detection, the data folder, the file dialog and the review.
    port.routes.texts.nothing_visible = "No capturable window is visible.";
    port.data_folder = [&] { return std::expected<fs::path, std::string>(dir.path()); };
    port.detect = [&](std::optional<std::uint32_t> window) {
        return detect_document_target(platform::system_windows(), window);
    };
    port.routes.pick_file = [&](const FileFilter& filter, std::optional<std::string> name)
        -> std::expected<std::optional<fs::path>, std::string> {
        // The dialog is offered PDF files alone, which shows that the route chose the PDF kind and
        // not the image kind.
        EXPECT_EQ(filter.extensions, std::vector<std::string>{"pdf"});
        suggested = name;
        return std::optional<fs::path>(file);
    };
    // Stands in for the review session with the same steps: read, render into a spool, finish.
    // Each step's error is reduced to its message, because the port carries plain strings.
    port.routes.review_open_file =
        [&](const fs::path& path) -> std::expected<std::string, std::string> {
        auto read = document_review::read_review_file(path);
        if (!read) return std::unexpected(read.error().message);
        auto spool = document::create_document_spool(documents, document::DocumentSource::pdf,
                                                     {path.filename().string(), {}, {}});
        if (!spool) return std::unexpected(spool.error().message);
        // The default of 150 DPI applies, so the first page of 144 x 72 points comes out at 300 x
        // 150 pixels.
        PdfSourceRenderState state;
        auto rendered = render_pdf_source(
            state, read->bytes,
            [&](const image::Image& page, std::optional<double> dpi,
                const std::optional<pdf::PageLayer>& layer) -> document::DocResult<void> {
                auto added = document::spool_add_image_strips(*spool, page, dpi, layer);
                // An error from the spool goes back through the sink and stops the rendering.
                if (!added) return std::unexpected(added.error());
                return {};
            },
            kWorker);
        if (!rendered) return std::unexpected(rendered.error().message);
        // Finishing takes the spool over, so nothing can be added after this. The manifest is
        // copied out for the checks below, since the port returns only the id.
        auto finished = document::spool_finish(std::move(*spool));
        if (!finished) return std::unexpected(finished.error().message);
        opened = *finished;
        return finished->id;
    };
    ChooserState state;
    // The window found by the wait is passed on, so the chooser looks at that window and not at
    // whatever is in front by now.
    auto outcome = open_document_chooser(state, port, found->target.window);
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(*outcome, RouteOutcome::started);
    EXPECT_FALSE(state.view()) << "a PDF viewer gets no chooser";
    EXPECT_EQ(suggested, "quarterly report.pdf");
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->pages.size(), 3u);
    EXPECT_EQ(opened->title, "quarterly report.pdf");
}

}  // namespace
}  // namespace quillex::document_capture
