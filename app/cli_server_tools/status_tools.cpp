/*
 * Builds two JSON reports from the settings by copying chosen fields, so a field added to the
 * settings shows up only once it is named here. The destination report has no failure path. The AI
 * report also asks its source for the stored keys and the MCP record, and ends at the first error.
 */
#include "app/cli_server_tools/status_tools.hpp"

#include <variant>

#include "app/upload_profiles/secret_resolution.hpp"

namespace quillex::cli_server_tools {

json::Value upload_destinations_tool(const settings::Settings& settings) {
    const upload_profiles::UploadSettings& upload = settings.upload;
    json::Array items;
    for (const upload_profiles::UploadDestination& d : upload.destinations) {
        // Whatever is not S3 is reported as customHttp, so a further kind of destination would
        // need its own case here.
        const bool s3 = std::holds_alternative<upload_profiles::S3>(d.kind);
        json::Object item;
        item.emplace("id", json::Value(d.id));
        item.emplace("name", json::Value(d.name));
        item.emplace("kind", json::Value(s3 ? "s3" : "customHttp"));
        item.emplace("endpoint", json::Value(d.endpoint));
        item.emplace("target", json::Value(upload_profiles::destination_target(d)));
        // Without a default this is false for each entry and defaultId below is null. An id that
        // matches no entry is still reported as stored.
        item.emplace("isDefault", json::Value(upload.default_destination == d.id));
        item.emplace("supportsSharePage", json::Value(s3));
        items.push_back(json::Value(std::move(item)));
    }
    json::Object data;
    data.emplace("destinations", json::Value(std::move(items)));
    data.emplace("defaultId", upload.default_destination ? json::Value(*upload.default_destination)
                                                         : json::Value(nullptr));
    return json::Value(std::move(data));
}

cli_ipc::CliOutcome ai_status_tool(const settings::Settings& settings, AiStatusSource* source) {
    if (source == nullptr) return cli_ipc::not_available();
    const auto failed = [](std::string message) {
        return std::unexpected(
            cli_ipc::CliError{std::move(message), cli_ipc::CliErrorCode::failure});
    };
    // Both lookups come before any output is built, so a failure gives an error and not a partial
    // report; a key error hides an MCP one.
    auto keys = source->ai_key_presence();
    if (!keys) return failed(std::move(keys.error()));
    auto mcp = source->mcp_setup_info(settings);
    if (!mcp) return failed(std::move(mcp.error()));
    json::Object key_map;
    // Paired by index with the array from ai_key_presence, so the order must be the same: index 2
    // is the flag for "anthropic".
    static constexpr std::array<std::string_view, 5> kProviders = {"quillex", "openai", "anthropic",
                                                                   "gemini", "custom"};
    for (std::size_t i = 0; i < kProviders.size(); ++i)
        key_map.emplace(std::string(kProviders[i]), json::Value((*keys)[i]));
    json::Object data;
    data.emplace("provider", json::Value(settings.ai_provider));
    data.emplace("model", json::Value(settings.ai_model));
    data.emplace("quillexEndpoint", json::Value(settings.ai_quillex_endpoint));
    data.emplace("customEndpoint", json::Value(settings.ai_custom_endpoint));
    data.emplace("defaultPrompt", json::Value(settings.ai_default_prompt));
    data.emplace("keys", json::Value(std::move(key_map)));
    data.emplace("mcp", std::move(*mcp));
    return json::Value(std::move(data));
}

}  // namespace quillex::cli_server_tools
