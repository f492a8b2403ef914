// Screenshots taken for AI agents: the image scaled to an edge limit and
// staged as `screenshot` in the request folder, the notification that tells
// the user an agent captured the screen, and the recognised text.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "shared/image/image.hpp"
#include "shared/json/json.hpp"

namespace quillex::cli_server {

inline constexpr std::uint32_t kAgentDefaultEdge = 1568;
inline constexpr std::size_t kAgentPngCap = 2'097'152;
inline constexpr std::size_t kAgentOcrLimit = 131'072;

// The longer side an agent image may have: `max_edge` held to 64..2048,
// 1568 without one.
std::uint32_t agent_edge_limit(std::optional<std::int64_t> max_edge);

// Scales `image` (RGBA) down to the edge limit, encodes it (PNG; JPEG at
// quality 85 for an opaque image whose PNG would pass 2 MiB) and writes it
// as `screenshot` in `folder`, never replacing one. Answers {width, height,
// scale, format}.
std::expected<json::Value, std::string> stage_agent_handoff(const std::filesystem::path& folder,
                                                            const image::Image& image,
                                                            std::optional<std::int64_t> max_edge);

// What was captured, as the agent is told and the notification names it.
struct AgentSource {
    enum class Kind { desktop, region, monitor, window } kind = Kind::desktop;
    std::uint32_t x = 0, y = 0, width = 0, height = 0;  // region
    std::optional<std::uint32_t> id;                    // monitor, window
    std::string name;                                   // monitor name, window title
    std::string app_name;                               // window
};
json::Value agent_source_value(const AgentSource& source);
// The notification's body in `language`.
std::string agent_notification_body(const AgentSource& source, std::string_view language);

}  // namespace quillex::cli_server
