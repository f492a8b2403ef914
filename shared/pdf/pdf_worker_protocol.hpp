// The PDF render worker's records and wire format: the facts of a PDF, its
// text policy and the failure kinds; the identity line, the frames (a 32-bit
// little-endian length and a JSON body) and every request and reply. Raw
// payloads follow `inspect`/`open` requests (the PDF) and `rendered`
// replies (RGBA pixels), their length taken from the frame before them.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "shared/json/json.hpp"
#include "shared/pdf/page_layer.hpp"

namespace quillex::pdf {

struct PdfInfo {
    std::optional<std::uint32_t> page_count;
    std::optional<bool> encrypted;
    std::optional<bool> needs_password;
    std::optional<bool> can_print;
    std::optional<bool> can_copy;
    std::optional<std::string> title;
    friend bool operator==(const PdfInfo&, const PdfInfo&) = default;
};

enum class TextPolicy { full, noText, visibleOnly };

struct PdfFailure {
    enum class Kind {
        needsPassword,
        wrongPassword,
        restricted,
        corrupt,
        tooLarge,
        unsupported,
        failed
    };
    Kind kind = Kind::failed;
    std::string message;  // unsupported and failed only
    friend bool operator==(const PdfFailure&, const PdfFailure&) = default;
    static PdfFailure failed(std::string message) { return {Kind::failed, std::move(message)}; }
};

// The user's text of a failure.
std::string pdf_error_message(const PdfFailure& failure);

// AES-256 PDFs (revision 6) use at most the first 127 bytes of the UTF-8
// password, and Poppler overruns its buffers on longer ones: a password is
// cut there, at a character boundary, before the library sees it.
inline constexpr std::size_t kMaxPdfPasswordBytes = 127;
std::string pdf_library_password(std::string password);

// Identity line, limits --------------------------------------------------
inline constexpr std::string_view kWorkerIdentity = "\nQUILLEX-PDF-RENDER-WORKER 1\n";
// The worker program installed beside the tool and the app, which their
// `--pdf-render-worker` mode becomes.
inline constexpr std::string_view kWorkerProgramName = "quillex-pdf-render-worker";
inline constexpr std::uint32_t kMaxRequestBody = 65'536;
inline constexpr std::uint32_t kMaxReplyBody = 17'825'792;
inline constexpr std::uint64_t kMaxPdfBytes = 268'435'456;
inline constexpr std::size_t kMaxBeforeIdentity = 65'536;
// The bounds a worker runs under. Memory: a request's 256 MiB of PDF, the
// largest page (64,000,000 pixels) as Poppler draws it, 3 bytes a pixel,
// and once more for a transparency group drawn beside it, with room for
// Poppler's tables, fonts and caches, the libraries and the threads'
// stacks. A file that needs more (a page of five million nested `q`)
// meets the bound in seconds instead of taking the machine's memory.
inline constexpr std::uint64_t kWorkerAddressSpace = std::uint64_t(1536) << 20;
// Processing time over the worker's life, far above what a 2,000-page
// document takes: the calls' own time-outs end a page that hangs.
inline constexpr std::uint64_t kWorkerCpuSeconds = 3600;
// The worker's exit when memory ran out at its bound: a status of its own,
// which no other end of the worker gives (0 and 2 are the loop's).
inline constexpr int kWorkerOutOfMemoryExit = 99;
// Rendered page caps.
bool rendered_size_ok(std::uint64_t width, std::uint64_t height, double dpi);

// Requests ---------------------------------------------------------------
struct InspectRequest {
    std::uint64_t bytes = 0;
};
struct OpenRequest {
    std::uint64_t bytes = 0;
    std::optional<std::string> password;
};
struct OpenStagedRequest {
    std::optional<std::string> password;
};
struct RenderRequest {
    std::uint32_t page = 0;
    double dpi = 150;
};
struct TextRequest {
    std::uint32_t page = 0, width = 0, height = 0;
};
using PdfWorkerRequest =
    std::variant<InspectRequest, OpenRequest, OpenStagedRequest, RenderRequest, TextRequest>;

// Replies ----------------------------------------------------------------
struct InspectedReply {
    PdfInfo info;
};
struct OpenedReply {
    PdfInfo info;
    TextPolicy policy = TextPolicy::full;
    std::vector<std::pair<double, double>> pages;
};
struct RenderedReply {
    std::uint32_t width = 0, height = 0;
    double dpi = 0;
};
struct TextReply {
    std::optional<PageLayer> layer;
};
struct ErrorReply {
    PdfFailure error;
};
using PdfWorkerReply =
    std::variant<InspectedReply, OpenedReply, RenderedReply, TextReply, ErrorReply>;

// Bodies: written with every member in table order, optional ones as null.
std::string encode_request(const PdfWorkerRequest& request);
std::string encode_reply(const PdfWorkerReply& reply);
// Strict readers: unknown tags or members, duplicates, missing members,
// wrong types and text after the object give nothing.
std::optional<PdfWorkerRequest> decode_request(std::string_view body);
std::optional<PdfWorkerReply> decode_reply(std::string_view body);

// Record forms, for the tests of the other side.
std::optional<PdfInfo> read_pdf_info(const json::Value& value);
std::optional<PdfFailure> read_pdf_failure(const json::Value& value);

// The 4-byte little-endian length.
std::string frame_prefix(std::size_t length);

}  // namespace quillex::pdf
