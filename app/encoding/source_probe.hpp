// What the studio and the review need to know of a recording's video, read
// from its MP4 boxes without starting FFmpeg.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "app/encoding/mp4_box_reader.hpp"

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

struct DisplaySize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const DisplaySize&, const DisplaySize&) = default;
};
// The display size of an MP4's first track header with a positive size,
// its matrix applied; 0 x 0 when unknown (no such track, a file that cannot
// be opened or read, or damaged boxes).
DisplaySize mp4_display_size(const std::filesystem::path& path);
DisplaySize mp4_display_size(const mp4::BoxFile& file);

}  // namespace quillex::encoding
