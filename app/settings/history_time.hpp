// Times and ids of history entries: RFC 3339 text and version-4 UUIDs.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quillex/platform/clock.hpp"

namespace quillex::settings {

using TimePoint = platform::SystemTime;

// How UTC is marked at the end: "+00:00" (history, recordings) or "Z".
enum class UtcMark { offset, z };

// UTC as "2025-01-02T03:04:05.123456789+00:00" (or "…789Z"); the fraction is
// left out when zero and otherwise has 3, 6 or 9 digits, the fewest that are
// exact.
std::string format_rfc3339_utc(TimePoint time, UtcMark mark = UtcMark::offset);

// Reads an RFC 3339 date-time with any offset ("T", "t" or a space between
// date and time; "Z" or "z" for UTC). Nothing for anything else.
std::optional<TimePoint> parse_rfc3339(std::string_view text);

// A version-4 UUID from 16 random bytes: 36 lower-case characters.
std::string uuid_v4(std::array<std::uint8_t, 16> random);

}  // namespace quillex::settings
