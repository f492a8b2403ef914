// Serving a media file through the `quillex-media` scheme: the guard headers
// every answer carries, byte ranges for the players' seeks, and the cap that
// keeps a video or audio answer to 2 MiB.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/media_review/media_lookup.hpp"
#include "quillex/platform/webview.hpp"

namespace quillex::media_review {

inline constexpr std::uint64_t kMaxRangeBytes = 2'097'152;

struct ByteRange {
    std::uint64_t start = 0;
    std::uint64_t end = 0;  // inclusive
    friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

// One "bytes=S-E", "bytes=S-" or "bytes=-N" range within a file of `size`
// bytes; lists and anything malformed give nothing.
std::optional<ByteRange> parse_byte_range(std::string_view value, std::uint64_t size);

// The app's own pages read these answers cross-origin; only they may.
std::vector<platform::Header> media_guard_headers();
platform::SchemeResponse empty_status_response(std::uint16_t status);

// GET or HEAD of a media file of `size` bytes (already checked to be a
// non-empty regular file within its kind's cap). `range` is the request's
// range header, if any. Video and audio never get more than 2 MiB at once.
platform::SchemeResponse serve_media_file(const std::filesystem::path& path, MediaKind kind,
                                          std::string_view mime, bool head,
                                          const std::string* range, std::uint64_t size);

}  // namespace quillex::media_review
