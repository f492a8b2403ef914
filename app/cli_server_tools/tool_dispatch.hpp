// The command-line tools this subsystem serves, registered on the request
// server's command table: the settings tools, the capability report and
// the destination and AI status reports.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "app/cli_server/executor.hpp"
#include "app/cli_server_tools/settings_tools.hpp"

namespace quillex::cli_server_tools {

struct ToolServices {
    std::function<settings::SettingsContext()> settings_context;
    std::function<std::expected<void, std::string>(std::string_view tab)> show_settings_tab;
    StatusSources status;
    // Null until the AI subsystem is part of the build.
};

void register_tool_handlers(cli_server::CommandTable& table, ToolServices services);

}  // namespace quillex::cli_server_tools
