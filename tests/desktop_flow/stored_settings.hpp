// Tests only: a profile's settings written before the app starts, as a
// user's earlier run left them.
#pragma once

#include <filesystem>

#include "app/settings/settings.hpp"
#include "quillex/platform/files.hpp"

namespace quillex::testing {

// Writes `values` as the settings file of the profile under `root`.
inline bool store_settings(const std::filesystem::path& root, const settings::Settings& values) {
    const std::filesystem::path folder = root / "data/com.tevran.quillex";
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    return platform::write_file_atomic(folder / "settings.json",
                                       settings::serialize_settings(values))
        .has_value();
}

}  // namespace quillex::testing
