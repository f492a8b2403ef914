// What the studio needs to know of a recording's video, read from its MP4
// boxes without starting FFmpeg.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace quillex::studio {

inline constexpr std::string_view kUnsupportedSource = "studio_unsupported_source";

struct SourceFacts {
    double frame_rate = 30;
    double duration = 0;
    std::uint32_t width = 0, height = 0;
    bool has_audio = false;
};

// Probes through a 16-entry process-wide cache keyed by the path, size and
// last-write time; failures are never cached.
std::expected<SourceFacts, std::string> studio_probe_source(const std::filesystem::path& path);

// How many probes parsed a file (cache misses), for tests of the cache.
std::uint64_t studio_probe_parse_count();

}  // namespace quillex::studio
