/*
 * Connects five settings commands to their tool functions on the command table. The handlers share
 * one heap copy of the services through a captured shared_ptr, so it lives as long as any handler
 * does. Handlers that need a settings context ask for a fresh one per request.
 */
#include "app/cli_server_tools/tool_dispatch.hpp"

namespace quillex::cli_server_tools {

using cli_ipc::Command;
using cli_server::RequestContext;

void register_tool_handlers(cli_server::CommandTable& table, ToolServices services) {
    auto shared = std::make_shared<ToolServices>(std::move(services));
    // Calling an empty std::function throws, so a missing MCP source is replaced by one that
    // returns an ordinary error.
    if (!shared->status.mcp_setup)
        shared->status.mcp_setup = [](const settings::Settings&) {
            return std::expected<json::Value, std::string>(
                std::unexpected(std::string(cli_ipc::not_available_message)));
        };
    table.set(Command::settings_get, [shared](const cli_ipc::CliRequest& r, const RequestContext&) {
        const auto* payload = r.as<cli_ipc::SettingsGet>();
        auto context = shared->settings_context();
        // Without a payload no key is named, which answers all settings.
        return settings_get_tool(context, payload ? payload->key : std::nullopt);
    });
    table.set(Command::settings_set, [shared](const cli_ipc::CliRequest& r, const RequestContext&) {
        const auto* payload = r.as<cli_ipc::SettingsSet>();
        auto context = shared->settings_context();
        // Without a payload the patch is a null value, which the tool refuses because it is not an
        // object.
        return cli_settings_set(context, payload ? payload->patch : json::Value());
    });
    table.set(Command::settings_open, [shared](const cli_ipc::CliRequest& r,
                                               const RequestContext&) {
        const auto* payload = r.as<cli_ipc::SettingsOpen>();
        return settings_open_tool(payload ? payload->tab : std::nullopt, shared->show_settings_tab);
    });
    table.set(Command::settings_presets,
              [shared](const cli_ipc::CliRequest&, const RequestContext&) {
                  auto context = shared->settings_context();
                  return settings_presets_tool(context);
              });
    table.set(Command::settings_status,
              [shared](const cli_ipc::CliRequest&, const RequestContext&) {
                  return CliOutcome(settings_status_tool(shared->status));
              });
}

}  // namespace quillex::cli_server_tools
