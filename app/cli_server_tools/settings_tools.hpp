// The command-line settings tools: read the settings or one key, change
// keys through the settings apply pipeline, list the presets, open the
// settings view, and report what this installation can do.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings/settings_apply.hpp"
#include "shared/cli_ipc/protocol.hpp"
#include "shared/cli_ipc/request.hpp"
#include "shared/json/json.hpp"

namespace quillex::cli_server_tools {

using cli_ipc::CliError;
using cli_ipc::CliErrorCode;
using cli_ipc::CliOutcome;

// The settings as JSON without the two folder bookmarks, which never leave
// the app.
CliOutcome settings_report(const settings::Settings& settings);

// All settings, or {"key", "value"} for one key (matched exactly).
CliOutcome settings_get_tool(settings::SettingsContext& context, std::optional<std::string> key);
// {"backgroundPresets", "recordingProfiles", "savedSizes"} as settings.json holds them.
CliOutcome settings_presets_tool(settings::SettingsContext& context);
// Replaces the named keys and applies the result like the settings page;
// answers the settings as stored.
CliOutcome cli_settings_set(settings::SettingsContext& context, const json::Value& patch);

// The tab that `settings open` names, or the tab message.
std::expected<std::string, CliError> settings_tab(const std::optional<std::string>& requested);
CliOutcome settings_open_tool(
    const std::optional<std::string>& requested,
    const std::function<std::expected<void, std::string>(std::string_view tab)>& show_settings_tab);

// What the capability report is made of, from the subsystems that know.
struct StatusSources {
    std::function<json::Value()> native_status;
    // The browser bridge's status; null while document capture is not built.
    std::function<json::Value()> browser_integration;
    std::function<settings::Settings()> settings_with_autostart;
    std::function<bool()> ffmpeg_available;
    // The message the library index failed to load with.
    std::function<std::optional<std::string>()> library_error;
    // The MCP setup information, or why it cannot be built.
    std::function<std::expected<json::Value, std::string>(const settings::Settings&)> mcp_setup;
    std::string version;
    // Whether this build answers an operation: each capability is reported
    // from the operations of the subsystem it names. Empty: none.
    std::function<bool(cli_ipc::Command)> handles;
};
json::Value settings_status_tool(const StatusSources& sources);

// A capability flag of the report and the operations that make it up.
struct Capability {
    std::string_view key;
    std::vector<cli_ipc::Command> operations;
};
std::span<const Capability> capabilities();

}  // namespace quillex::cli_server_tools
