/*
 * Turns the bytes of a PDF into page images by way of a worker program, and hands them one at a
 * time, in page order, to a sink. Opening, the page count and rendering can each end the run, and
 * the worker's failures go through one mapping to document errors. The caller's state supplies the
 * resolution and receives the note that text was withheld, so it has to outlive a renderer made
 * over it.
 */
#include "app/document_capture/pdf_source.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <memory>

namespace quillex::document_capture {

using document::DocResult;
using document::DocumentError;
using Kind = DocumentError::Kind;

DocumentError pdf_error_to_io(const pdf::PdfFailure& failure) {
    using F = pdf::PdfFailure::Kind;
    // The texts are the ones the review window shows for the same failure.
    std::string text = pdf::pdf_error_message(failure);
    // A general failure leaves the switch and becomes an I/O error with the same text.
    switch (failure.kind) {
        case F::needsPassword:
            return {Kind::PasswordRequired, std::move(text)};
        case F::wrongPassword:
            return {Kind::WrongPassword, std::move(text)};
        case F::restricted:
            return {Kind::Restricted, std::move(text)};
        case F::corrupt:
            return {Kind::Malformed, std::move(text)};
        case F::tooLarge:
            return {Kind::TooLarge, std::move(text)};
        case F::unsupported:
            return {Kind::Unsupported, std::move(text)};
        case F::failed:
            break;
    }
    return {Kind::Io, std::move(text)};
}

DocResult<void> render_pdf_source(PdfSourceRenderState& state, std::string_view pdf_bytes,
                                  const PdfPageSink& sink, const pdf::WorkerProgram& program) {
    // The bytes are copied into a shared string, so the opened PDF doesn't depend on the caller's
    // view.
    auto opened =
        pdf::pdf_worker_open(std::make_shared<const std::string>(pdf_bytes), std::nullopt, program);
    if (!opened) return std::unexpected(pdf_error_to_io(opened.error()));
    if (opened->policy != pdf::TextPolicy::full) state.text_withheld = true;
    const std::size_t pages = opened->pages.size();
    // A PDF without pages is reported like a corrupt one, as Malformed.
    if (pages == 0) return std::unexpected(pdf_error_to_io({pdf::PdfFailure::Kind::corrupt, {}}));
    if (pages > document::max_pages)
        return std::unexpected(
            DocumentError{Kind::TooLarge,
                          fmt::format("A document holds at most {} pages; choose a smaller range.",
                                      document::max_pages)});
    // Whole DPI values make "below 73" the same as "at most 72": 50 gives 72, 150 stays 150 and
    // 900 gives 600.
    const double dpi = state.render_dpi < 73     ? 72.0
                       : state.render_dpi >= 600 ? 600.0
                                                 : static_cast<double>(state.render_dpi);
    for (std::uint32_t i = 0; i < pages; ++i) {
        auto rendered = pdf::pdf_worker_render_page(*opened, i, dpi);
        if (!rendered) return std::unexpected(pdf_error_to_io(rendered.error()));
        image::Image page;
        page.width = rendered->width;
        page.height = rendered->height;
        // Rows are packed without padding at four bytes per pixel.
        page.stride = std::size_t(rendered->width) * 4;
        // Only the pixels are moved out; the resolution and the layer are still read from the
        // result below.
        page.pixels = std::move(rendered->pixels);
        // The sink's error ends the loop at once and is returned unchanged; pages it took earlier
        // are not taken back here.
        if (auto taken = sink(page, rendered->dpi, rendered->layer); !taken) return taken;
    }
    return {};
}

RenderPdfSource pdf_source_renderer(PdfSourceRenderState& state, pdf::WorkerProgram program) {
    return [&state, program = std::move(program)](std::string_view bytes, const PdfPageSink& sink) {
        return render_pdf_source(state, bytes, sink, program);
    };
}

}  // namespace quillex::document_capture
