// Pieces of the file facilities that tests drive directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "quillex/platform/files.hpp"

namespace quillex::platform::detail {

inline constexpr std::uint32_t kTempNameAttempts = 65536;
inline constexpr std::size_t kTempNameRandomChars = 6;

// create_temp_file with its name source exposed: `draw` gives the random
// part of the next name, `reseed` restarts the generator.
IoResult<TempFile> create_temp_file_with(const std::filesystem::path& folder,
                                         std::string_view prefix,
                                         const std::function<std::string()>& draw,
                                         const std::function<void()>& reseed,
                                         std::filesystem::path* tried = nullptr);

// The fallback of rename_no_replace where RENAME_NOREPLACE is missing.
IoResult<void> rename_by_link(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace quillex::platform::detail
