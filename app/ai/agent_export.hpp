// Images handed to agents through a request folder: scaled to an edge limit
// and written as `screenshot` (PNG, or JPEG for a large opaque image), and
// the export of one inbox item with its annotation record.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "app/cli_server/agent_image.hpp"
#include "shared/image/image.hpp"
#include "shared/json/json.hpp"

namespace quillex::ai {

// The one staging of agent images, shared with the request server's agent
// screenshots: scaled to the edge limit, written as `screenshot`.
using cli_server::agent_edge_limit;
using cli_server::stage_agent_handoff;
inline constexpr std::size_t kMaxPassThroughPng = cli_server::kAgentPngCap;

struct InboxFiles {
    std::string annotation;
    std::string image;
};
std::expected<InboxFiles, std::string> read_agent_inbox_files(const std::filesystem::path& item,
                                                              uid_t owner);

// Writes `screenshot` and `annotation.json` into the request folder.
std::expected<json::Value, std::string> export_agent_inbox_item(
    const InboxFiles& files, const std::filesystem::path& folder,
    std::optional<std::int64_t> max_edge);

}  // namespace quillex::ai
