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

#include "shared/image/image.hpp"
#include "shared/json/json.hpp"

namespace quillex::shell {

inline constexpr std::uint32_t kDefaultAgentEdge = 1568;
inline constexpr std::size_t kMaxPassThroughPng = 2'097'152;

// 64 ..= 2,048 when given, else 1,568.
std::uint32_t agent_edge_limit(std::optional<std::int64_t> max_edge);

// {width, height, scale, format} of the written `screenshot`.
std::expected<json::Value, std::string> stage_agent_handoff(const std::filesystem::path& folder,
                                                            const image::Image& image,
                                                            std::optional<std::int64_t> max_edge);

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

}  // namespace quillex::shell
