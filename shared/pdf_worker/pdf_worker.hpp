// The PDF render worker: a mode of the app and of quillex-cli in which the
// process reads worker requests on standard input and writes replies on
// standard output, examining PDF files and rendering their pages with
// Poppler on a renderer thread per open document. PDF parsing stays out of
// the process that asked.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shared/pdf/pdf_worker_protocol.hpp"

namespace quillex::pdf {

// The request loop over two descriptors. 0 when the input ended at a frame
// boundary, 2 after any stream or protocol failure.
int run_pdf_render_worker(int in_fd, int out_fd);

// True at the end of the data (no byte) and for white space and the PDF
// delimiters "%()/<>[]{}": where a keyword of the scan below may end.
bool pdf_token_boundary(std::optional<std::uint8_t> byte);

// A cheap scan of the raw bytes: more than 256 MiB, more than 5,000 object
// streams, 250,000 streams or 1,000,000 objects is tooLarge; fewer than 5
// bytes or no "%PDF-" ending within the first 1,024 bytes is corrupt.
std::expected<void, PdfFailure> pdf_prescan_limits(std::string_view bytes);

// The facts of a PDF: encryption, whether a password is needed,
// permissions, page count and title.
std::expected<PdfInfo, PdfFailure> pdf_read_trailer_info(std::string_view bytes);

struct PdfPageBox {
    double x0 = 0, y0 = 0, width = 0, height = 0;  // points
    std::uint32_t rotation = 0;                    // degrees
};
struct RenderSize {
    std::uint32_t width = 0, height = 0;
    double dpi = 0;
};
// The pixel size of a page at a requested resolution, within the page caps;
// corrupt for a box that is not finite and positive.
std::expected<RenderSize, PdfFailure> fit_render_size(const PdfPageBox& box, double dpi);

}  // namespace quillex::pdf
