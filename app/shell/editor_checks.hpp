// Checks on what the image editor sends back: the split and bounds of an
// export body, its text headers, and whether the calling window's editor
// session permits an operation.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quillex/platform/webview.hpp"
#include "shared/json/json.hpp"

namespace quillex::shell {

inline constexpr std::uint64_t kMaxEditorImageBytes = 280'000'000;
inline constexpr std::uint64_t kMaxEditorAnnotationBytes = 8'388'608;

struct EditorPayload {
    std::span<const std::uint8_t> flattened;
    std::optional<std::span<const std::uint8_t>> source;
    std::optional<json::Value> annotations;
};

// Nothing when the body is not acceptable. The parts borrow from `body`.
std::optional<EditorPayload> validate_editor_payload_sizes(
    std::span<const std::uint8_t> body, std::optional<std::uint64_t> flattened_length,
    std::optional<std::uint64_t> source_length);

// The first value of header `name` (case-insensitive, as HTTP names are),
// printable ASCII and tabs only, form-decoded: the name of its first pair.
std::optional<std::string> editor_request_header_text(const std::vector<platform::Header>& headers,
                                                      std::string_view name);

// The image editor's session, as the editor subsystem reports it: nothing
// when no session is open, else the session's permission flag.
using EditorSessionPermission = std::function<std::optional<bool>()>;

// True for every window but `image-editor`; for the editor, true unless an
// open session forbids it.
bool editor_session_permits(std::string_view window_label, const EditorSessionPermission& session);

}  // namespace quillex::shell
