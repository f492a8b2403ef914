/*
 * Works out the per-user data folder from environment variables and can create it. The overloads
 * without an argument use the process environment, while the others take a lookup, so a caller can
 * supply known values.
 */
#include "quillex/platform/data_folder.hpp"

namespace quillex::platform {

namespace fs = std::filesystem;

IoResult<fs::path> data_folder_path(const EnvironmentLookup& environment) {
    // The XDG rules: a relative XDG_DATA_HOME is invalid and ignored.
    if (auto xdg = environment("XDG_DATA_HOME"); xdg && fs::path(*xdg).is_absolute()) {
        return fs::path(*xdg) / kDataFolderName;
    }
    if (auto home = environment("HOME"); home && fs::path(*home).is_absolute()) {
        return fs::path(*home) / ".local" / "share" / kDataFolderName;
    }
    return std::unexpected(IoError::custom("unknown path"));
}

IoResult<fs::path> data_folder_path() { return data_folder_path(process_environment()); }

IoResult<fs::path> ensure_data_folder(const EnvironmentLookup& environment) {
    auto path = data_folder_path(environment);
    if (!path) return path;
    // Mode 0700 applies to the levels created here; folders that were already there keep their
    // permissions.
    if (auto made = create_folders(*path, 0700); !made) return std::unexpected(made.error());
    return path;
}

IoResult<fs::path> ensure_data_folder() { return ensure_data_folder(process_environment()); }

}  // namespace quillex::platform
