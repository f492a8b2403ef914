// The messages between the companion extension and the bridge: the eight
// kinds the extension sends, the four replies, the error codes, and the
// base64 payloads.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "shared/document_contract/document_contract.hpp"
#include "shared/document_contract/job_manifest.hpp"
#include "shared/document_contract/page_layer_form.hpp"
#include "shared/image/image_format.hpp"
#include "shared/json/record.hpp"

namespace quillex::bridge {

inline constexpr std::string_view host_version = "0.4.3";
inline constexpr std::uint32_t protocol_version = 1;
inline constexpr std::uint32_t max_message_bytes = 33'554'432;
inline constexpr std::uint64_t max_job_bytes = 1'073'741'824;
inline constexpr std::size_t max_reply_bytes = 65'536;

enum class ErrorCode : std::uint8_t {
    Version,
    Origin,
    BadMessage,
    Sequence,
    TooLarge,
    Checksum,
    AppMissing,
    AppFailed,
    Timeout,
    Aborted,
    Busy,
    Unsupported,
};
std::string_view wire_name(ErrorCode code);        // "bad_message"
std::string_view enumerator_name(ErrorCode code);  // "BadMessage"

struct BridgeError {
    ErrorCode code = ErrorCode::AppFailed;
    std::string message;
    friend bool operator==(const BridgeError&, const BridgeError&) = default;
};
template <class T>
using BridgeResult = std::expected<T, BridgeError>;
inline std::unexpected<BridgeError> fail(ErrorCode code, std::string message) {
    return std::unexpected(BridgeError{code, std::move(message)});
}

// The job's value sets are the document contract's.
using SourceKind = document_contract::JobSource;
using document_contract::CaptureEngine;
using document_contract::CombineMode;
using document_contract::OutputAction;
enum class Browser : std::uint8_t {
    chrome,
    edge,
    chromium,
    brave,
    vivaldi,
    opera,
    arc,
    firefox,
    other
};
// A tile's media type as the extension writes it ("image/png", "image/jpeg").
enum class TileMime : std::uint8_t { png, jpeg };
// The image format the wire's mime names.
constexpr image::ImageFormat tile_image_format(TileMime mime) {
    return mime == TileMime::jpeg ? image::ImageFormat::jpeg : image::ImageFormat::png;
}
using document_contract::SourceMime;
using document_contract::SourceRole;

// Sizes, rectangles and the output are the job manifest's records.
using document_contract::CssRect;
using document_contract::CssSize;
using document_contract::OutputSpec;
// A layer's spans and links are the document contract's form.
using document_contract::LinkRect;
using document_contract::TextSpan;

struct Hello {
    std::uint32_t v = 0;
    std::string ext;
    Browser browser = Browser::other;
};
struct Begin {
    std::string job;
    std::uint64_t seq = 0;
    SourceKind source = SourceKind::web;
    CaptureEngine engine = CaptureEngine::scroll;
    std::string createdAt;
    OutputSpec output;
    std::uint32_t sections = 0;
};
struct Section {
    std::string job;
    std::uint64_t seq = 0;
    std::uint32_t index = 0;
    std::string title, url;
    double dpr = 0, zoom = 0;
    CssSize viewport, doc;
    std::optional<CssRect> viewportClip, docCrop;
};
struct Tile {
    std::string job;
    std::uint64_t seq = 0;
    std::uint32_t section = 0;
    double x = 0, y = 0, w = 0, h = 0;
    std::vector<CssRect> masked;
    TileMime mime = TileMime::png;
    std::string data;
};
struct Source {
    std::string job;
    std::uint64_t seq = 0;
    std::uint32_t section = 0;
    SourceMime mime = SourceMime::pdf;
    SourceRole role = SourceRole::original;
    std::uint64_t total = 0, offset = 0;
    bool last = false;
    std::optional<std::string> sha256;
    std::string data;
};
struct Layer {
    std::string job;
    std::uint64_t seq = 0;
    std::uint32_t section = 0;
    std::vector<TextSpan> text;
    std::vector<LinkRect> links;
};
struct Commit {
    std::string job;
    std::uint64_t seq = 0;
    std::uint32_t tiles = 0;
};
struct Abort {
    std::string job;
    std::uint64_t seq = 0;
};

using ExtensionMessage = std::variant<Hello, Begin, Section, Tile, Source, Layer, Commit, Abort>;

// The job id and seq of every kind but Hello.
const std::string* message_job(const ExtensionMessage& message);
std::uint64_t message_seq(const ExtensionMessage& message);

// One frame's bytes as a message, or bad_message with the reader's text
// (" at line L column C" for faults of the message as a whole).
BridgeResult<ExtensionMessage> read_extension_message(std::string_view frame);

// A message as the extension writes it, through the reader's own tables.
std::string extension_message_text(const ExtensionMessage& message);

// Canonical standard base64 of a `data` key.
BridgeResult<std::vector<std::uint8_t>> decode_base64_data(std::string_view text);

struct HelloReply {
    bool app_found = false;
};
struct AckReply {
    std::string job;
    std::uint64_t seq = 0;
};
struct AcceptedReply {
    std::string job;
    std::string documentId;
};
struct ErrorReply {
    std::optional<std::string> job;
    ErrorCode code = ErrorCode::AppFailed;
    std::string message;
};
using Response = std::variant<HelloReply, AckReply, AcceptedReply, ErrorReply>;

// The reply's JSON text, or "Reply exceeds 64 KiB.".
std::expected<std::string, std::string> response_text(const Response& response);
// The whole frame (length and text) written in one write; fails on an
// output error or an oversize reply.
std::expected<void, std::string> write_response(int fd, const Response& response);

// Record tables, shared by the reader and the job files' writer.
const json::Enumeration<Browser>& json_enum(json::For<Browser>);
const json::Enumeration<TileMime>& json_enum(json::For<TileMime>);

}  // namespace quillex::bridge
