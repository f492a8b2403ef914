// Values derived from the current settings: native texts in the interface
// language, the output folders, and the agent-capture permission. Each copies
// what it needs under the settings lock and works after releasing it.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/settings/settings_store.hpp"
#include "shared/file_names/app_paths.hpp"
#include "shared/i18n/i18n.hpp"
#include "shared/json/record.hpp"

namespace quillex::settings {

// A message with the command-line error code that goes with it.
struct CodedError {
    std::string message;
    std::string code;  // "permission_denied", "invalid_arguments", ...
    friend bool operator==(const CodedError&, const CodedError&) = default;
};

std::string_view app_native_text(const SettingsStore& store, i18n::TextId id);

// The configured folder of the kind, which must be an existing absolute
// folder; only the default folder (used when none is configured) is created.
std::expected<std::filesystem::path, std::string> resolve_output_directory(
    const SettingsStore& store, file_names::MediaKind kind, const file_names::UserFolders& folders);
// The configured folder when it exists, else the default folder or its
// nearest existing parent. Creates nothing.
// An output folder the user chose, with the access bookmark the settings
// keep beside it (empty where folders need none).
struct OutputFolderChoice {
    std::string path;
    std::string bookmark;
};
const json::Record<OutputFolderChoice>& json_record(json::For<OutputFolderChoice>);

std::expected<std::filesystem::path, std::string> output_directory_or_default(
    const SettingsStore& store, file_names::MediaKind kind, const file_names::UserFolders& folders);

// Success when agents may capture the screen (the allowAgentCapture
// setting), else native text 28 in `language` with "permission_denied".
// The callers hold a settings copy or only the language, so both are given.
std::expected<void, CodedError> agent_capture_allowed_check(bool allowed,
                                                            std::string_view language);
// Native text 118 in `language` with "invalid_arguments".
CodedError window_unavailable_text(std::string_view language);

}  // namespace quillex::settings
