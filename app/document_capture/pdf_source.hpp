// The PDF source of a document job rendered page by page in the PDF render
// worker and handed to the import's sink.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "app/document_capture/job_import.hpp"
#include "shared/pdf/pdf_worker_client.hpp"

namespace quillex::document_capture {

struct PdfSourceRenderState {
    std::uint32_t render_dpi = 150;
    // Set, never cleared, when an opened PDF withholds its text.
    bool text_withheld = false;
};

// The worker's failures as document errors, with the texts users see.
document::DocumentError pdf_error_to_io(const pdf::PdfFailure& failure);

// Opens the bytes in a worker of its own, refuses 0 or more than 2000 pages,
// and renders each page at the state's DPI clamped to [72, 600].
document::DocResult<void> render_pdf_source(PdfSourceRenderState& state, std::string_view pdf_bytes,
                                            const PdfPageSink& sink,
                                            const pdf::WorkerProgram& program = {});

// The renderer the import takes, over a state its caller keeps.
RenderPdfSource pdf_source_renderer(PdfSourceRenderState& state, pdf::WorkerProgram program = {});

}  // namespace quillex::document_capture
