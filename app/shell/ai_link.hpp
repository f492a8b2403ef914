// AI questions and the agent inbox as the app runs them: the front-end
// commands and the command-line requests over app/ai and the inbox.
#pragma once

#include <expected>
#include <string>

#include "app/ai/ai_ask.hpp"
#include "app/shell/call.hpp"
#include "app/shell/window_commands.hpp"
#include "shared/json/json.hpp"

namespace quillex::cli_server {
class CommandTable;
}

namespace quillex::shell {

class App;

// Questions read the app's settings and the desktop's credential store.
ai::AiAskHost app_ai_host(App& app);

void register_ai_requests(cli_server::CommandTable& table, App& app);
// The MCP set-up record (cliPath, cliExists, args, configJson, inboxCount,
// allowAgentCapture), as `settings status` reports it.
std::expected<json::Value, std::string> mcp_setup_value(App& app);

// Every 60 s, while items may be there, prunes the inbox; runs for the life
// of the app.
void start_agent_inbox_prune_task(App& app);

namespace commands {
Reply<ai::AiAskReply> cmd_ai_ask_image(App& app, const Call& call, const AiAskImageArgs& args);
Reply<ai::KeyReport> cmd_ai_key_status(App& app, const Call& call);
Reply<Unit> cmd_ai_set_key(App& app, const Call& call, const AiSetKeyArgs& args);
Reply<ai::McpSetupInfo> cmd_mcp_setup_info(App& app, const Call& call);
Reply<std::uint64_t> cmd_mcp_clear_inbox(App& app, const Call& call);
Reply<Unit> cmd_send_to_agent(App& app, const Call& call);
}  // namespace commands

}  // namespace quillex::shell
