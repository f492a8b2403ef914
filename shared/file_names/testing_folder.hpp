// Test helpers: a fresh folder removed with everything in it (the platform's
// own), and whole-file reads and writes by path.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "platform/testing/scoped_temp_dir.hpp"

namespace quillex::file_names::testing {

using TestFolder = platform::testing::ScopedTempDir;

inline void write_text(const std::filesystem::path& path, std::string_view text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace quillex::file_names::testing
