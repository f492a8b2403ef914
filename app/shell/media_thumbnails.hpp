// Small JPEG previews of saved captures for the gallery: made once from the
// file, then kept in the process's byte cache and as `<id>.thumb` files in
// the thumbnail cache folder, both checked against the file's size and time.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/runtime/byte_cache.hpp"
#include "app/settings/history.hpp"
#include "shared/image/image.hpp"

namespace quillex::shell {

inline constexpr std::uint32_t kThumbnailSide = 560;

// The file's size and last-write time; a cached preview holds only for an
// equal stamp.
struct SourceStamp {
    std::uint64_t size = 0;
    std::int64_t seconds = -1;  // since 1970; -1 before 1970 or unknown
    std::uint32_t nanoseconds = 0;
    friend bool operator==(const SourceStamp&, const SourceStamp&) = default;
};

std::optional<SourceStamp> source_stamp_of(const std::filesystem::path& file);

// The preview size: the picture scaled to reach 560 on its longer side.
std::pair<std::uint32_t, std::uint32_t> thumbnail_size(std::uint32_t width, std::uint32_t height);

// Area-averaged to thumbnail_size, then a baseline JPEG of quality 82.
std::expected<std::vector<std::uint8_t>, std::string> jpeg_thumbnail(const image::Image& picture);

std::optional<std::vector<std::uint8_t>> read_thumbnail_cache_file(
    const std::filesystem::path& folder, std::string_view id, const SourceStamp& stamp);
void write_thumbnail_cache_file(const std::filesystem::path& folder, std::string_view id,
                                const SourceStamp& stamp, std::span<const std::uint8_t> jpeg);

// Counts the previews made at once: 2 to 4, by the processors.
class ThumbnailPermits {
  public:
    ThumbnailPermits();
    void acquire();
    void release();

  private:
    std::mutex mutex_;
    std::condition_variable freed_;
    unsigned free_;
};

// The preview of a still image file (PNG, JPEG or WebP by its extension), or
// with `is_video` of the first frame of a video or GIF, from the caches when
// they hold it; nothing when it cannot be made.
std::optional<std::vector<std::uint8_t>> cached_media_thumbnail(
    runtime::ByteCache& cache, const std::optional<std::filesystem::path>& cache_folder,
    std::string_view id, const SourceStamp& stamp, const std::filesystem::path& source,
    ThumbnailPermits& permits, bool is_video);

// The preview of a history entry kept only as its editable capture (a copy
// that was never saved), made under an image permit and not cached.
std::optional<std::vector<std::uint8_t>> editable_capture_thumbnail(
    settings::History& history, const settings::EditableCaptureSettings& settings,
    const std::filesystem::path& data_folder, std::string_view id, settings::TimePoint now,
    ThumbnailPermits& permits);

}  // namespace quillex::shell
