// bridge/last-seen.json: which browsers' companion extension connected last,
// in which version and when; the desktop app reads it.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "bridge/protocol.hpp"
#include "quillex/platform/files.hpp"

namespace quillex::bridge {

inline constexpr std::size_t max_last_seen_bytes = 65'536;

// "2026-03-01T09:15:02.417Z": UTC, milliseconds truncated; before 1970 the epoch.
std::string last_seen_time(std::chrono::system_clock::time_point now);

// Records `browser` with `extension_version` at `now`, keeping the other
// browsers' entries. `other` is never recorded. The record is replaced
// through a temporary file that never outlives a failed update.
platform::IoResult<void> update_last_seen(const std::filesystem::path& data_folder, Browser browser,
                                          std::string_view extension_version,
                                          std::chrono::system_clock::time_point now);

}  // namespace quillex::bridge
