// The app data folder and the default output folders for images and
// recordings (the user's XDG Pictures and Videos folders).
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "quillex/platform/environment.hpp"
#include "shared/json/json.hpp"

namespace quillex::file_names {

// `name` joined to the app data folder, which is created first (mode 0700,
// with missing parents). An empty name gives the folder itself. Errors are
// display texts.
std::expected<std::filesystem::path, std::string> app_data_path(std::string_view name);
// The same below an already resolved data folder.
std::expected<std::filesystem::path, std::string> app_data_path(
    const std::filesystem::path& data_folder, std::string_view name);

enum class MediaKind { image = 0, recording = 1 };

// "image", "recording", or an object with exactly one of these keys whose
// value is null. The error is the JSON reader's text.
std::expected<MediaKind, std::string> media_kind_from_value(const json::Value& value);

// Where the user's folders are looked up: the home folder and the XDG
// configuration folder holding user-dirs.dirs.
struct UserFolders {
    std::optional<std::filesystem::path> home;
    std::optional<std::filesystem::path> config_home;  // XDG_CONFIG_HOME; empty means home/.config

    // HOME (else the account's home folder) and XDG_CONFIG_HOME; relative
    // values are ignored.
    static UserFolders from_environment(
        const platform::EnvironmentLookup& environment = platform::process_environment());
};

// The Pictures (image) or Videos (recording) folder joined with "Quillex",
// and with "Screenshots" / "Recordings" when both folders are the same.
// Touches nothing on disk except reading user-dirs.dirs; fails with
// "unknown path" when the kind's base folder cannot be found.
std::expected<std::filesystem::path, std::string> default_media_directory(
    MediaKind kind, const UserFolders& folders);

}  // namespace quillex::file_names
