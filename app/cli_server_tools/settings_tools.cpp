/*
 * Answers command line requests about settings: reading them whole or by key, listing presets,
 * changing them, opening a settings tab and reporting the app's status. Full reads, single keys
 * and the result of a change all go through settings_report, which turns the settings into JSON
 * and drops two keys. A change is merged into the JSON form of the previous settings and converted
 * back before it is applied. The status report gathers its answers from the callbacks in
 * StatusSources.
 */
#include "app/cli_server_tools/settings_tools.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <utility>

#include "fmt/format.h"
#include "shared/text/text.hpp"

namespace quillex::cli_server_tools {
namespace {

// Removed by settings_report, so settings_get_tool answers a request for either one as an unknown
// key.
constexpr std::array<std::string_view, 2> kBookmarks = {"saveDirectoryBookmark",
                                                        "recordingDirectoryBookmark"};

CliOutcome failed(std::string message, CliErrorCode code = CliErrorCode::failure) {
    return std::unexpected(CliError{std::move(message), code});
}

std::string unknown_key(std::string_view key) {
    return fmt::format("Unknown settings key '{}'.", key);
}

std::string refused_key(std::string_view key) {
    return fmt::format("Setting '{}' cannot be modified via CLI settings set.", key);
}

constexpr std::string_view kNotAnObject = "Invalid settings object.";

// The keys in ascending byte order; the first refused one, if any.
std::optional<std::string> first_refused_key(const json::Object& patch) {
    for (const auto& [key, value] : patch)
        if (settings::settings_key_cli_protected(key)) return key;
    return std::nullopt;
}

}  // namespace

CliOutcome settings_report(const settings::Settings& settings) {
    auto value = settings::settings_to_value(settings);
    if (!value) return failed(std::move(value.error()));
    if (value->is_object())
        for (std::string_view key : kBookmarks) value->as_object().erase(std::string(key));
    return std::move(*value);
}

CliOutcome settings_get_tool(settings::SettingsContext& context, std::optional<std::string> key) {
    // Only the start-at-login state is asked of the system, and only when
    // it is part of the answer.
    const settings::Settings current = !key || *key == "launchAtStartup"
                                           ? settings::settings_with_autostart_status(context)
                                           : context.store.snapshot();
    auto report = settings_report(current);
    // Without a key the whole report is the answer; a failed conversion passes through unchanged.
    if (!report || !key) return report;
    if (!report->is_object()) return failed(std::string(kNotAnObject));
    const json::Value* found = report->find(*key);
    if (found == nullptr) return failed(unknown_key(*key), CliErrorCode::invalid_arguments);
    json::Object data;
    data.emplace("key", json::Value(*key));
    // Copied, since `found` points into `report`, which ends with this call.
    data.emplace("value", *found);
    return json::Value(std::move(data));
}

CliOutcome settings_presets_tool(settings::SettingsContext& context) {
    auto all = settings::settings_to_value(context.store.snapshot());
    if (!all) return failed(std::move(all.error()));
    json::Object data;
    // A key missing from the settings is left out of the answer instead of failing it.
    for (std::string_view key : {"backgroundPresets", "recordingProfiles", "savedSizes"})
        if (const json::Value* v = all->find(key)) data.emplace(std::string(key), *v);
    return json::Value(std::move(data));
}

CliOutcome cli_settings_set(settings::SettingsContext& context, const json::Value& patch) {
    if (!patch.is_object())
        return failed("Settings patch must be a JSON object.", CliErrorCode::invalid_arguments);
    const json::Object& entries = patch.as_object();
    // Tested before apply_settings_patch is called, so one protected key turns down the whole
    // patch, allowed keys included.
    if (auto refused = first_refused_key(entries))
        return failed(refused_key(*refused), CliErrorCode::invalid_arguments);

    using settings::ApplyFailure;
    // The true marks the caller's input as the cause and becomes invalid_arguments once the patch
    // has been turned down.
    const auto invalid = [](std::string message) {
        return std::unexpected(ApplyFailure{std::move(message), true});
    };
    // The merge starts from the settings handed to the callback, so whatever the patch does not
    // name keeps its value from `previous`.
    auto applied = settings::apply_settings_patch(
        context,
        [&](const settings::Settings& previous)
            -> std::expected<settings::SettingsChange, ApplyFailure> {
            auto value = settings::settings_to_value(previous);
            if (!value) return std::unexpected(ApplyFailure{std::move(value.error())});
            if (!value->is_object())
                return std::unexpected(ApplyFailure{std::string(kNotAnObject)});
            json::Object& merged = value->as_object();
            for (const auto& [key, replacement] : entries) {
                if (settings::settings_key_cli_protected(key)) return invalid(refused_key(key));
                auto slot = merged.find(key);
                // A key must already exist in the JSON form, so a misspelt one is an error instead
                // of a new entry.
                if (slot == merged.end()) return invalid(unknown_key(key));
                // Replaced whole, not merged: an object in the patch drops the members it does not
                // repeat.
                slot->second = replacement;
            }
            // Here the new values meet the settings' own types; one that does not convert counts
            // as bad input, and no change is returned.
            auto next = settings::settings_from_value(*value);
            if (!next) return invalid(std::move(next.error()));
            // The destinations keep their stored form and secrets whatever
            // the JSON round trip made of them.
            next->upload = previous.upload;
            settings::SettingsChange change{std::move(*next)};
            change.names_browser_integration = true;
            return change;
        });
    if (!applied)
        return failed(std::move(applied.error().message), applied.error().invalid
                                                              ? CliErrorCode::invalid_arguments
                                                              : CliErrorCode::failure);
    return settings_report(*applied);
}

std::expected<std::string, CliError> settings_tab(const std::optional<std::string>& requested) {
    const std::optional<std::string> name = text::optional_lowercase(requested);
    if (!name) return std::string("general");
    // Several names can lead to one tab: "Shortcuts" is lowercased, matches the alias "shortcuts"
    // and gives "keys". An alias must match in full, so "key" is refused.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kTabs = {{
        {"general", "general"},
        {"keys", "keys"},
        {"shortcuts", "keys"},
        {"file", "file"},
        {"files", "file"},
        {"upload", "upload"},
        {"ai", "ai"},
    }};
    for (const auto& [alias, tab] : kTabs)
        if (*name == alias) return std::string(tab);
    return std::unexpected(CliError{"Choose a settings tab: general, keys, file, upload, or ai.",
                                    CliErrorCode::invalid_arguments});
}

CliOutcome settings_open_tool(
    const std::optional<std::string>& requested,
    const std::function<std::expected<void, std::string>(std::string_view tab)>&
        show_settings_tab) {
    // The name is settled before the callback runs, so an unknown one opens nothing.
    auto tab = settings_tab(requested);
    if (!tab) return std::unexpected(std::move(tab.error()));
    if (auto shown = show_settings_tab(*tab); !shown) return failed(std::move(shown.error()));
    json::Object data;
    data.emplace("opened", json::Value(true));
    // The resolved tab, so a request for "files" is answered with "file".
    data.emplace("tab", json::Value(*tab));
    return json::Value(std::move(data));
}

std::span<const Capability> capabilities() {
    using C = cli_ipc::Command;
    // Each key lists the commands it depends on, all of them required: plain scrolling needs start
    // and stop, its automatic form start and auto. Static storage keeps the returned span valid
    // after the call.
    static const std::array<Capability, 6> kCapabilities = {{
        {"stepCaptureSupported", {C::step_start, C::step_stop, C::step_export}},
        {"scrollingSupported", {C::scroll_start, C::scroll_stop}},
        {"scrollingAutoSupported", {C::scroll_start, C::scroll_auto}},
        // Text is read from a screenshot for an agent and searched in the gallery.
        {"ocrSupported", {C::screenshot, C::gallery_search}},
        {"pinSupported", {C::pin_image, C::pin_list, C::pin_close}},
        {"windowCaptureSupported", {C::windows, C::screenshot}},
    }};
    return kCapabilities;
}

json::Value settings_status_tool(const StatusSources& sources) {
    json::Value native = sources.native_status();
    json::Value browser = sources.browser_integration();
    const settings::Settings current = sources.settings_with_autostart();
    const bool ffmpeg = sources.ffmpeg_available();
    const std::optional<std::string> library_error = sources.library_error();
    // Uses the settings read above, so the setup and allowAgentCapture in the report rest on one
    // reading.
    auto mcp = sources.mcp_setup(current);

    json::Object report;
    report.emplace("native", std::move(native));
    report.emplace("browserIntegration", std::move(browser));
    json::Object studio;
    studio.emplace("export", json::Value(sources.ffmpeg_available()));
    report.emplace("studio", json::Value(std::move(studio)));
    // A kind this build lacks would only answer "not available".
    for (const Capability& capability : capabilities()) {
        // If sources.handles is unset, the && stops before using it and the capability is reported
        // as unsupported.
        const bool supported =
            sources.handles && std::all_of(capability.operations.begin(),
                                           capability.operations.end(), sources.handles);
        report.emplace(std::string(capability.key), json::Value(supported));
    }
    // No screen-access permission exists on this platform.
    report.emplace("screenAccess", json::Value());
    report.emplace("ffmpegAvailable", json::Value(ffmpeg));
    // The platform is fixed and the architecture is chosen when the program is built, not asked of
    // the running machine.
    report.emplace("platform", json::Value("linux"));
#if defined(__x86_64__)
    report.emplace("arch", json::Value("x86_64"));
#elif defined(__aarch64__)
    report.emplace("arch", json::Value("aarch64"));
#else
    report.emplace("arch", json::Value("unknown"));
#endif
    report.emplace("cliVersion", json::Value(sources.version));
    report.emplace("allowAgentCapture", json::Value(current.allow_agent_capture));
    report.emplace("libraryError",
                   library_error ? json::Value(*library_error) : json::Value(nullptr));
    // Must be read before `mcp` is moved into the report below. Without a setup, or without
    // "inboxCount" in it, the count stays a default json::Value.
    json::Value inbox_count;
    if (mcp && mcp->is_object())
        if (const json::Value* count = mcp->find("inboxCount")) inbox_count = *count;
    report.emplace("agentInboxCount", std::move(inbox_count));
    report.emplace("mcp", mcp ? std::move(*mcp) : json::Value(nullptr));
    return json::Value(std::move(report));
}

}  // namespace quillex::cli_server_tools
