// document compose: images and PDF pages, in the order given, written as one
// PDF with a text layer. Each input is sniffed from its first bytes; each PDF
// is rendered page by page by a worker of its own; an image taller than the
// page's content area becomes a strip that the writer cuts into pages.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "cli/front/inputs.hpp"
#include "shared/image/image.hpp"
#include "shared/json/json.hpp"
#include "shared/pdf/pdf_worker_client.hpp"
#include "shared/pdf/pdf_writer.hpp"

namespace quillex::cli_document {

using cli_ipc::CliError;

// What an input's first bytes (at most 1,024) say: an image signature wins,
// then "%PDF-" anywhere, else nothing known.
struct InputKind {
    enum class Kind { image, pdf, unknown } kind = Kind::unknown;
    std::optional<image::Format> format;  // image only
    friend bool operator==(const InputKind&, const InputKind&) = default;
};
InputKind sniff_input(std::span<const std::uint8_t> first_bytes);

// True when an image of this pixel size (orientation applied) is taller,
// relative to its width, than the content area of its page.
bool is_strip(const pdf::PdfOptions& options, std::uint32_t width, std::uint32_t height);

inline constexpr std::uint32_t max_input_pages = 2000;

struct ComposeRequest {
    std::vector<std::string> inputs;
    pdf::PdfOptions options;
    pdf::PdfDocumentInfo info;
    std::optional<std::string> password;
    pdf::OcrRecognizer recognizer;  // used when the options ask for OCR
    cli_front::InputStreams streams;
    pdf::WorkerProgram worker;  // empty: this program
    // Threads that decode and recognise the next pages while the writer lays
    // out earlier ones; 1 does everything in turn.
    unsigned read_ahead_threads = 1;
};

struct ComposeError {
    enum class Kind { Io, InvalidArguments, Page, NoPages, TooLarge, Failed };
    Kind kind = Kind::Failed;
    std::string message;  // the user's text for every kind but NoPages
};

// What the command reads after the call.
struct ComposeState {
    std::optional<CliError> last_error;
    std::uint32_t text_withheld_pages = 0;
};

// Writes the document to `fd`; the file is complete only on success.
std::expected<pdf::PdfWriteSummary, ComposeError> compose_document_pdf(
    const ComposeRequest& request, int fd, ComposeState& state);
CliError compose_error_to_cli_error(const ComposeError& error);

// [{"code": name, "count": n}, ...] in list order.
json::Value serialize_compose_warnings(
    const std::vector<std::pair<std::uint32_t, pdf::PdfWarning>>& warnings);

}  // namespace quillex::cli_document
