// The app data folder: $XDG_DATA_HOME/com.tevran.quillex (default
// ~/.local/share/com.tevran.quillex), shared by the three programs.
#pragma once

#include <filesystem>
#include <string>

#include "quillex/platform/environment.hpp"
#include "quillex/platform/files.hpp"

namespace quillex::platform {

inline constexpr const char* kDataFolderName = "com.tevran.quillex";

// The folder's path from the environment, without touching the disk.
// Fails when neither XDG_DATA_HOME (absolute) nor HOME gives a base.
IoResult<std::filesystem::path> data_folder_path();

// data_folder_path(), created with mode 0700 when missing.
IoResult<std::filesystem::path> ensure_data_folder();

// The same with the variables from `environment`. Without a base the error
// is "unknown path" (no code). HOME must be absolute too.
IoResult<std::filesystem::path> data_folder_path(const EnvironmentLookup& environment);
IoResult<std::filesystem::path> ensure_data_folder(const EnvironmentLookup& environment);

}  // namespace quillex::platform
