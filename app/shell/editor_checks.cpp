/*
 * Splits an editor export body into flattened image, source image and annotation JSON, reads the
 * text headers sent with it, and answers whether the editor session permits an operation. The
 * functions keep no state and report unacceptable input as an empty optional, without a reason.
 * The spans in a payload point into the caller's body, so that buffer must outlive them.
 */
#include "app/shell/editor_checks.hpp"

namespace quillex::shell {
namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A "%" without two hex digits after it is kept as it stands, so "100%" is unchanged, while "%21"
// gives 2 * 16 + 1 = 33, which is "!".
std::string form_decode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 &&
                   hex_digit(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2])));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace

std::optional<EditorPayload> validate_editor_payload_sizes(
    std::span<const std::uint8_t> body, std::optional<std::uint64_t> flattened_length,
    std::optional<std::uint64_t> source_length) {
    if (!flattened_length) {
        if (source_length || body.size() > kMaxEditorImageBytes) return std::nullopt;
        return EditorPayload{body, std::nullopt, std::nullopt};
    }
    if (!source_length) return std::nullopt;
    const std::uint64_t f = *flattened_length, s = *source_length;
    // Each length is bounded before the two are added, so f + s is at most 560,000,000 and cannot
    // wrap in the comparison below.
    if (f < 1 || f > kMaxEditorImageBytes || s < 1 || s > kMaxEditorImageBytes) return std::nullopt;
    if (body.size() < f + s || body.size() - f - s > kMaxEditorAnnotationBytes) return std::nullopt;
    const auto rest = body.subspan(f + s);
    auto document =
        json::parse(std::string_view(reinterpret_cast<const char*>(rest.data()), rest.size()));
    if (!document) return std::nullopt;
    return EditorPayload{body.first(f), body.subspan(f, s), std::move(*document)};
}

std::optional<std::string> editor_request_header_text(const std::vector<platform::Header>& headers,
                                                      std::string_view name) {
    const std::string* value = platform::find_header(headers, name);
    if (!value) return std::nullopt;
    // The range applies to the raw header. Other bytes travel as escapes: "%C3%A9" passes here and
    // decodes to two non-ASCII bytes.
    for (unsigned char c : *value) {
        if (c != '\t' && (c < 0x20 || c > 0x7E)) return std::nullopt;
    }
    std::string_view text = *value;
    while (text.starts_with('&')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::string_view pair = text.substr(0, text.find('&'));
    return form_decode(pair.substr(0, pair.find('=')));
}

bool editor_session_permits(std::string_view window_label, const EditorSessionPermission& session) {
    if (window_label != "image-editor") return true;
    // An empty callback counts as no open session.
    const std::optional<bool> permitted = session ? session() : std::nullopt;
    return permitted.value_or(true);
}

}  // namespace quillex::shell
