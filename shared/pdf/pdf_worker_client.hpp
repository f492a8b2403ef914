// The client of a PDF render worker process: it starts the worker (this
// program with `--pdf-render-worker`), owns its pipes through a writer and a
// reader thread, makes one call at a time with a time-out, and fails for
// good, ending the worker, on any transport failure. On top of it: opening
// a PDF with an optional password and rendering its pages.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shared/pdf/pdf_worker_protocol.hpp"

namespace quillex::pdf {

struct PdfWorkerAnswer {
    PdfWorkerReply reply;
    std::vector<std::uint8_t> pixels;  // `rendered` only
};

// The program a client starts; empty: this process's own executable.
struct WorkerProgram {
    std::filesystem::path path;
    std::vector<std::pair<std::string, std::string>> environment;
};

class PdfWorkerClient;
struct PdfWorkerClientDeleter {
    // Ends the worker process and its threads.
    void operator()(PdfWorkerClient* client) const;
};
using PdfWorkerHandle = std::unique_ptr<PdfWorkerClient, PdfWorkerClientDeleter>;

std::expected<PdfWorkerHandle, PdfFailure> spawn_pdf_render_worker(
    const WorkerProgram& program = {});
// `payload` follows the request's frame (the caller sets `bytes` to its size).
std::expected<PdfWorkerAnswer, PdfFailure> pdf_worker_call(
    PdfWorkerClient& client, const PdfWorkerRequest& request,
    std::shared_ptr<const std::string> payload, std::uint64_t timeout_seconds);
// Fails the client for good with `message` and ends the worker.
PdfFailure pdf_worker_fail(PdfWorkerClient& client, std::string message);
// Ends the worker and releases everything.
void close_pdf_worker(PdfWorkerHandle client);
// Tells the worker to end without waiting for it to go, for a caller that has
// all it needs from it: the process goes while the caller works on, and the
// handle's end only collects it. Later calls fail with "The PDF worker
// stopped.".
void let_pdf_worker_go(PdfWorkerClient& client);
// The worker's process id while it runs, for tests.
int pdf_worker_pid(const PdfWorkerClient& client);

// An opened PDF owns its worker; dropping it ends the worker.
struct OpenedPdf {
    PdfWorkerHandle worker;
    std::vector<std::pair<double, double>> pages;  // points, as seen
    PdfInfo info;
    TextPolicy policy = TextPolicy::full;
};
struct RenderedPdfPage {
    std::vector<std::uint8_t> pixels;  // RGBA
    std::uint32_t width = 0, height = 0;
    double dpi = 0;
    std::optional<PageLayer> layer;
};

std::expected<OpenedPdf, PdfFailure> expect_opened_reply(PdfWorkerHandle worker,
                                                         const PdfWorkerAnswer& answer);
std::expected<OpenedPdf, PdfFailure> pdf_worker_open(std::shared_ptr<const std::string> bytes,
                                                     std::optional<std::string> password,
                                                     const WorkerProgram& program = {});
// With `with_text` and a full text policy the page's text layer comes too,
// left out when the worker cannot give it.
std::expected<RenderedPdfPage, PdfFailure> pdf_worker_render_page(OpenedPdf& pdf,
                                                                  std::uint32_t page, double dpi,
                                                                  bool with_text = true);
// The text layer of a rendered page (none when the worker has none or its
// boxes or links are unusable); an error reply or another reply fails.
std::expected<std::optional<PageLayer>, PdfFailure> pdf_worker_page_text(OpenedPdf& pdf,
                                                                         std::uint32_t page,
                                                                         std::uint32_t width,
                                                                         std::uint32_t height);
// The facts of a PDF, asked from a worker started for it and ended after.
std::expected<PdfInfo, PdfFailure> pdf_worker_inspect(std::shared_ptr<const std::string> bytes,
                                                      const WorkerProgram& program = {});

}  // namespace quillex::pdf
