// What the studio and the review need to know of a recording's video, read
// from its MP4 boxes without starting FFmpeg.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

namespace quillex::encoding {

inline constexpr std::string_view kUnsupportedSource = "studio_unsupported_source";

struct SourceFacts {
    double frame_rate = 30;
    double duration = 0;
    std::uint32_t width = 0, height = 0;
    bool has_audio = false;
};

// Probes through a 16-entry process-wide cache keyed by the path, size and
// last-write time; failures are never cached.
std::expected<SourceFacts, std::string> probe_source(const std::filesystem::path& path);

// How many probes parsed a file (cache misses), for tests of the cache.
std::uint64_t source_probe_parse_count();

// The display width and height of an MP4's first video track; (0, 0) when
// it cannot be read.
std::pair<std::uint32_t, std::uint32_t> video_display_size(const std::filesystem::path& path);

}  // namespace quillex::encoding
