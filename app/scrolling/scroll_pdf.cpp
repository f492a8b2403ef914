// The PDF outputs of a scrolling capture: one image as a one-page PDF, or a
// spooled document as a PDF of all its pages. Both are written to a new
// temporary file beside the output and moved into place without replacing
// anything; every failure removes the temporary file.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "app/capture/capture_pdf.hpp"
#include "app/document/document_export.hpp"
#include "app/scrolling/scroll_tools.hpp"
#include "quillex/platform/clock.hpp"
#include "quillex/platform/files.hpp"
#include "shared/file_names/output_file.hpp"
#include "shared/pdf/pdf_writer.hpp"

namespace quillex::scrolling {

namespace fs = std::filesystem;

namespace {

pdf::PdfDateTime now_for_pdf() {
    const platform::Clock& clock = platform::system_clock();
    return capture::pdf_time_of(clock.now(), clock.local_now());
}

// Runs `write` on a new temporary file in the output's folder, flushes it
// and moves it to `output`; the temporary file never outlives a failure.
template <class Write>
std::expected<void, std::string> through_temp_file(const fs::path& output, std::string_view prefix,
                                                   Write&& write) {
    auto parent = output_parent_dir(output);
    if (!parent) return std::unexpected(parent.error());
    auto temp = platform::create_output_temp_file(*parent, prefix);
    if (!temp) return std::unexpected(temp.error().text());
    auto discard = [&temp](std::string message) -> std::expected<void, std::string> {
        if (temp->fd >= 0) ::close(temp->fd);
        ::unlink(temp->path.c_str());
        return std::unexpected(std::move(message));
    };
    if (auto written = write(temp->fd); !written) return discard(written.error());
    if (::fsync(temp->fd) != 0) return discard(platform::IoError::from_errno(errno).text());
    const int closed = ::close(temp->fd);
    temp->fd = -1;
    if (closed != 0) return discard(platform::IoError::from_errno(errno).text());
    const fs::path name = file_names::without_trailing_separators(output).filename();
    auto moved = platform::rename_no_replace(temp->path, *parent / name);
    if (!moved) return discard(moved.error().text());
    return {};
}

}  // namespace

std::expected<void, std::string> write_scroll_image_pdf(const fs::path& output,
                                                        const image::Image& image,
                                                        const pdf::PdfOptions& options) {
    const pdf::PdfDocumentInfo info{std::nullopt, std::nullopt, now_for_pdf()};
    return through_temp_file(
        output, ".quillex-scroll-", [&](int fd) -> std::expected<void, std::string> {
            pdf::PdfPageInput page;
            page.image = capture::tight_pixels(image);
            auto written = pdf::write_single_page_pdf(options, info, std::move(page), fd);
            if (!written) return std::unexpected(written.error().text());
            return {};
        });
}

std::expected<void, std::string> write_scroll_document_pdf(const fs::path& output,
                                                           const fs::path& documents,
                                                           std::string_view document_id,
                                                           const pdf::PdfOptions& options) {
    // The document is read before anything is created beside the output.
    if (auto manifest = document::load_document_manifest(documents, document_id); !manifest)
        return std::unexpected(manifest.error().message);
    return through_temp_file(output, ".tmp", [&](int fd) -> std::expected<void, std::string> {
        auto written =
            document::write_document_pdf(documents, document_id, options, now_for_pdf(), fd);
        if (!written) return std::unexpected(written.error());
        return {};
    });
}

}  // namespace quillex::scrolling
