// The read-only service reports of the command line: the upload
// destinations (kind, target, default mark; never a secret) and the AI
// status (settings, which providers have a key, the MCP setup).
#pragma once

#include <array>
#include <expected>
#include <string>

#include "app/settings/settings.hpp"
#include "shared/cli_ipc/protocol.hpp"
#include "shared/json/json.hpp"

namespace quillex::cli_server_tools {

// {"destinations": [...], "defaultId": id or null}, in list order.
json::Value upload_destinations_tool(const settings::Settings& settings);

// What the AI subsystem tells about itself. It registers one of these when
// it is part of the build; until then the AI status is not available.
class AiStatusSource {
  public:
    virtual ~AiStatusSource() = default;
    // For "quillex", "openai", "anthropic", "gemini" and "custom", in that
    // order: whether a key is stored.
    virtual std::expected<std::array<bool, 5>, std::string> ai_key_presence() = 0;
    // The MCP setup record (cliPath, cliExists, args, configJson,
    // inboxCount, allowAgentCapture).
    virtual std::expected<json::Value, std::string> mcp_setup_info(
        const settings::Settings& settings) = 0;
};

// The AI status; null `source` answers "not available in this build".
cli_ipc::CliOutcome ai_status_tool(const settings::Settings& settings, AiStatusSource* source);

}  // namespace quillex::cli_server_tools
