/*
 * Answers two questions that depend on the current settings: which text to show in the interface
 * language, and which folder a capture goes to. Both folder functions start from the configured
 * path, read through the store, and give the same unavailable text when no usable folder is left.
 * The strict one may create the default folder, while the lenient one climbs from it to an
 * ancestor that exists. The agent-capture check and the gone-window error take a language instead
 * of the store.
 */
#include "app/settings/settings_accessors.hpp"

#include <system_error>

#include "quillex/platform/files.hpp"

namespace quillex::settings {
namespace {

namespace fs = std::filesystem;

constexpr i18n::TextId kAgentCaptureOff = 28;
constexpr i18n::TextId kFolderUnavailable = 95;
constexpr i18n::TextId kWindowGone = 118;

std::string configured_folder(const SettingsStore& store, file_names::MediaKind kind) {
    return store.read([kind](const Settings& s) {
        return kind == file_names::MediaKind::image ? s.save_directory : s.recording_directory;
    });
}

// The error_code overload turns a missing or unreadable path into false; the other overload could
// throw out of functions that hand back their errors as values.
bool is_folder(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

std::unexpected<std::string> folder_unavailable(const SettingsStore& store) {
    return std::unexpected(std::string(app_native_text(store, kFolderUnavailable)));
}

}  // namespace

std::string_view app_native_text(const SettingsStore& store, i18n::TextId id) {
    return store.read([id](const Settings& s) { return i18n::native_text(s.language, id); });
}

std::expected<fs::path, std::string> resolve_output_directory(
    const SettingsStore& store, file_names::MediaKind kind,
    const file_names::UserFolders& folders) {
    fs::path candidate = configured_folder(store, kind);
    if (candidate.empty()) {
        auto fallback = file_names::default_media_directory(kind, folders);
        if (!fallback) return std::unexpected(fallback.error());
        if (auto created = platform::create_folders(*fallback); !created)
            return std::unexpected(created.error().text());
        candidate = std::move(*fallback);
    }
    // The default folder passes through this test too. A relative configured path is refused even
    // when such a folder exists under the working directory.
    if (candidate.is_absolute() && is_folder(candidate)) return candidate;
    return folder_unavailable(store);
}

std::expected<fs::path, std::string> output_directory_or_default(
    const SettingsStore& store, file_names::MediaKind kind,
    const file_names::UserFolders& folders) {
    const fs::path configured = configured_folder(store, kind);
    if (!configured.empty() && is_folder(configured)) return configured;
    auto fallback = file_names::default_media_directory(kind, folders);
    if (!fallback) return std::unexpected(fallback.error());
    // With home/Pictures/Quillex and home/Pictures both missing, p climbs to home and returns it.
    // A relative path ends up empty, but a root is its own parent, so without the break below the
    // loop would never end there.
    for (fs::path p = *fallback; !p.empty(); p = p.parent_path()) {
        if (is_folder(p)) return p;
        if (p == p.parent_path()) break;
    }
    return folder_unavailable(store);
}

std::expected<void, CodedError> agent_capture_allowed_check(bool allowed,
                                                            std::string_view language) {
    if (allowed) return {};
    return std::unexpected(CodedError{std::string(i18n::native_text(language, kAgentCaptureOff)),
                                      "permission_denied"});
}

CodedError window_unavailable_text(std::string_view language) {
    return {std::string(i18n::native_text(language, kWindowGone)), "invalid_arguments"};
}

const json::Record<OutputFolderChoice>& json_record(json::For<OutputFolderChoice>) {
    static const auto record = json::Record<OutputFolderChoice>("OutputFolderChoice")
                                   .field("path", &OutputFolderChoice::path)
                                   .field("bookmark", &OutputFolderChoice::bookmark);
    return record;
}

}  // namespace quillex::settings
