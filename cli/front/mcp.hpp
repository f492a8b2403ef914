// `quillex-cli mcp`: the capture tools offered to an AI agent over the Model
// Context Protocol, JSON-RPC 2.0 with one message per line on standard input
// and output. One message at a time, in arrival order; a tool call blocks
// until the app answers.
#pragma once

#include <optional>
#include <string_view>

#include "shared/cli_ipc/transport.hpp"
#include "shared/json/json.hpp"

namespace quillex::cli_front {

enum class McpTool {
    list_monitors,
    list_windows,
    capture_screen,
    capture_region,
    capture_window,
    get_latest_annotation,
    get_annotation,
    list_annotations,
    get_status,
};

std::optional<McpTool> parse_mcp_tool_name(std::string_view name);

// The nine tool descriptors, in their fixed order.
json::Value mcp_tools_list();

// The tools/call result for one tool, or the error that becomes a tool result
// with isError.
cli_ipc::CliResult<json::Value> mcp_call_tool(McpTool tool, const cli_ipc::SendRequest& send,
                                              const json::Value& arguments);

struct McpSession {
    enum class State { fresh, initialized, ready };
    State state = State::fresh;
};

// The reply to one input line (without its newline), or nothing for a
// notification.
std::optional<json::Value> mcp_handle_line(McpSession& session, std::string_view line,
                                           const cli_ipc::SendRequest& send);

// Serves `in_fd` until its end and returns the exit status: 0 at the end of
// input and when the reader went away, 1 after another stream error (which
// is reported on standard error).
int run_mcp_server(bool json_errors, const cli_ipc::SendRequest& send, int in_fd = 0,
                   int out_fd = 1);

}  // namespace quillex::cli_front
