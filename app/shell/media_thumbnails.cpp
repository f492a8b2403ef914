/*
 * Makes JPEG previews and keeps them at two levels, in a shared byte cache and in files. A request
 * looks in memory, then on disk, then waits for a permit, looks again, and only then decodes the
 * source or has a frame extracted. Both levels are tied to the source's size and time, so a
 * changed file misses. The cache's generation, read at a miss, is compared before a later insert,
 * so that an entry invalidated in between is not put back. Previews of editable captures take a
 * permit too but bypass both caches.
 */
#include "app/shell/media_thumbnails.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#include "app/capture/editable_captures.hpp"
#include "app/media_preview/media_thumbnail.hpp"
#include "quillex/platform/files.hpp"
#include "shared/image_edit/resample.hpp"

namespace quillex::shell {
namespace {

namespace fs = std::filesystem;

// Four bytes of tag, eight of size, eight of seconds and four of nanoseconds: 4 + 8 + 8 + 4 = 24.
// It must change together with cache_header.
constexpr std::size_t kHeaderBytes = 24;
// This is 4 MiB with the header included, so the largest JPEG stored is 4'194'304 - 24 = 4'194'280
// bytes.
constexpr std::uint64_t kMaxCacheFile = 4'194'304;
constexpr image::DecodeLimits kThumbnailDecodeLimits{16'384, 16'384, 268'435'456};

// Numbers are written lowest byte first whatever the machine. A size of 1234, which is 0x04D2,
// becomes D2 04 and six zero bytes. Changing the layout makes stored previews miss, since the
// reader compares the header byte for byte.
std::string cache_header(const SourceStamp& stamp) {
    std::string header = "QXT1";
    auto put = [&header](std::uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            header.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    };
    put(stamp.size, 8);
    put(static_cast<std::uint64_t>(stamp.seconds), 8);
    put(stamp.nanoseconds, 4);
    return header;
}

std::optional<image::Format> still_format_of(const fs::path& file) {
    std::string extension = file.extension().string();
    // The character goes in as unsigned because std::tolower is undefined for negative values,
    // which a plain char can hold in a non-ASCII name.
    std::ranges::transform(extension, extension.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == ".png") return image::Format::Png;
    if (extension == ".jpg" || extension == ".jpeg") return image::Format::Jpeg;
    if (extension == ".webp") return image::Format::Webp;
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> from_caches(runtime::ByteCache& cache,
                                                     const std::optional<fs::path>& folder,
                                                     std::string_view id, const SourceStamp& stamp,
                                                     std::uint64_t& generation) {
    // Seconds and nanoseconds join into one count: 5 s and 0 ns give 5'000'000'000.
    // cached_media_thumbnail builds its key by the same formula, and the two must agree or stored
    // previews would not be found.
    const runtime::ByteStamp key{stamp.size, stamp.seconds * 1'000'000'000 + stamp.nanoseconds};
    {
        // Lookup and generation are read under one lock, so no invalidation can slip between the
        // miss and the number that dates it.
        std::lock_guard lock(cache.mutex);
        if (auto hit = cache.byte_cache_lookup(id, key)) return hit;
        generation = cache.cache_generation;
    }
    if (!folder) return std::nullopt;
    // The disk is read with the mutex released, so other requests can use the memory cache
    // meanwhile.
    auto stored = read_thumbnail_cache_file(*folder, id, stamp);
    if (!stored) return std::nullopt;
    std::lock_guard lock(cache.mutex);
    // If the entry was invalidated during the read, the preview is still returned but not put back
    // in memory.
    if (!cache.byte_cache_invalidated_since(id, generation))
        cache.byte_cache_insert(id, key, *stored);
    return stored;
}

}  // namespace

std::optional<SourceStamp> source_stamp_of(const fs::path& file) {
    struct stat st {};
    // stat follows links, so a link to a regular file passes here; a folder or an absent file
    // gives nothing.
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    SourceStamp stamp;
    stamp.size = static_cast<std::uint64_t>(st.st_size);
    // A time before 1970 leaves the defaults, -1 and 0, in place.
    if (st.st_mtim.tv_sec >= 0) {
        stamp.seconds = st.st_mtim.tv_sec;
        stamp.nanoseconds = static_cast<std::uint32_t>(st.st_mtim.tv_nsec);
    }
    return stamp;
}

// The smaller of the two factors fits both sides. For 1920x1080 it is 560 / 1920, giving 560x315;
// for 100x50 it is 5.6, so small pictures are enlarged to 560x280. Neither side may be zero, which
// jpeg_thumbnail checks first.
std::pair<std::uint32_t, std::uint32_t> thumbnail_size(std::uint32_t width, std::uint32_t height) {
    const double f = std::min(double(kThumbnailSide) / width, double(kThumbnailSide) / height);
    auto side = [f](std::uint32_t n) {
        // A very thin picture would round to nothing: 20000x1 has the factor 0.028, so its height
        // becomes 0 and is raised to 1.
        return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(n * f)));
    };
    return {side(width), side(height)};
}

std::expected<std::vector<std::uint8_t>, std::string> jpeg_thumbnail(const image::Image& picture) {
    if (picture.width == 0 || picture.height == 0) return std::unexpected("The image is empty.");
    const auto [width, height] = thumbnail_size(picture.width, picture.height);
    auto small = image_edit::resample(picture, width, height, image_edit::ResampleFilter::area);
    if (!small) return std::unexpected(std::move(small.error()));
    image::JpegOptions options;
    options.quality = 82;
    auto encoded = image::encode_jpeg(image::view_of(*small), options);
    if (!encoded) return std::unexpected(encoded.error().message);
    return std::move(*encoded);
}

std::optional<std::vector<std::uint8_t>> read_thumbnail_cache_file(const fs::path& folder,
                                                                   std::string_view id,
                                                                   const SourceStamp& stamp) {
    const fs::path file = folder / (std::string(id) + ".thumb");
    if (!platform::is_regular_file_no_link(file)) return std::nullopt;
    auto bytes = platform::read_file(file, kMaxCacheFile);
    if (!bytes || bytes->size() < kHeaderBytes) return std::nullopt;
    // The stamp is part of the file, so a preview of an older source is a miss, and the next write
    // under the same id replaces it.
    if (bytes->compare(0, kHeaderBytes, cache_header(stamp)) != 0) return std::nullopt;
    return std::vector<std::uint8_t>(bytes->begin() + kHeaderBytes, bytes->end());
}

void write_thumbnail_cache_file(const fs::path& folder, std::string_view id,
                                const SourceStamp& stamp, std::span<const std::uint8_t> jpeg) {
    // The limit matches the one used for reading, so nothing is written that the reader could not
    // take back.
    if (jpeg.empty() || jpeg.size() > kMaxCacheFile - kHeaderBytes) return;
    if (!platform::create_folders(folder)) return;
    const std::string header = cache_header(stamp);
    // The parts only view the header and the JPEG, so both must live until the write below
    // returns.
    const std::string_view parts[] = {header,
                                      {reinterpret_cast<const char*>(jpeg.data()), jpeg.size()}};
    // The outcome of the write is dropped on purpose: the caller already holds the preview, and a
    // failure costs only a later remake.
    platform::AtomicWrite how;
    how.temp_prefix = ".thumb-";
    how.durable = false;  // a lost preview is made again
    (void)platform::write_file_atomic(folder / (std::string(id) + ".thumb"), parts, how);
}

namespace {

std::optional<std::vector<std::uint8_t>> still_thumbnail(const fs::path& source,
                                                         const SourceStamp& stamp) {
    const auto format = still_format_of(source);
    // Leaves before the file is read when the extension names no still format.
    if (!format) return std::nullopt;
    auto bytes = platform::read_file(source, stamp.size + 1);
    if (!bytes) return std::nullopt;
    const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes->data()),
                                             bytes->size());
    auto decoded = image::decode_image(data, *format, kThumbnailDecodeLimits);
    if (!decoded) return std::nullopt;
    auto jpeg = jpeg_thumbnail(*decoded);
    if (!jpeg) return std::nullopt;
    return std::move(*jpeg);
}

// The first frame of a video or GIF, through FFmpeg with its time limit.
std::optional<std::vector<std::uint8_t>> video_frame_thumbnail(const fs::path& source) {
    auto jpeg = media_preview::media_thumbnail(source);
    if (!jpeg) return std::nullopt;
    return std::vector<std::uint8_t>(jpeg->begin(), jpeg->end());
}

}  // namespace

ThumbnailPermits::ThumbnailPermits()
    : free_(std::clamp(std::thread::hardware_concurrency(), 2u, 4u)) {}

void ThumbnailPermits::acquire() {
    std::unique_lock lock(mutex_);
    // The condition is checked again after each wake-up, so a spurious one, or a permit taken by
    // another thread first, does not push the count below zero.
    freed_.wait(lock, [this] { return free_ > 0; });
    --free_;
}

void ThumbnailPermits::release() {
    {
        std::lock_guard lock(mutex_);
        ++free_;
    }
    // One permit came free, so one waiter is woken, and after the unlock so that it need not wait
    // for the mutex.
    freed_.notify_one();
}

std::optional<std::vector<std::uint8_t>> cached_media_thumbnail(
    runtime::ByteCache& cache, const std::optional<fs::path>& cache_folder, std::string_view id,
    const SourceStamp& stamp, const fs::path& source, ThumbnailPermits& permits, bool is_video) {
    std::uint64_t generation = 0;
    if (auto hit = from_caches(cache, cache_folder, id, stamp, generation)) return hit;
    permits.acquire();
    // The destructor gives the permit back on every way out, including the early returns and an
    // exception.
    struct Release {
        ThumbnailPermits& permits;
        ~Release() { permits.release(); }
    } release{permits};
    // Another request may have made it while this one waited.
    if (auto hit = from_caches(cache, cache_folder, id, stamp, generation)) return hit;
    auto jpeg = is_video ? video_frame_thumbnail(source) : still_thumbnail(source, stamp);
    if (!jpeg) return std::nullopt;
    const runtime::ByteStamp key{stamp.size, stamp.seconds * 1'000'000'000 + stamp.nanoseconds};
    {
        // The check and the insert share one lock, so an invalidation comes either before the
        // check, which sees it, or after the insert, which it can then undo.
        std::lock_guard lock(cache.mutex);
        // A history entry removed meanwhile gets its preview once, kept nowhere.
        if (cache.byte_cache_invalidated_since(id, generation)) return std::move(*jpeg);
        cache.byte_cache_insert(id, key, *jpeg);
    }
    // The file is written after the memory insert and outside the lock, so waiting requests can
    // already be served.
    if (cache_folder) write_thumbnail_cache_file(*cache_folder, id, stamp, *jpeg);
    return std::move(*jpeg);
}

std::optional<std::vector<std::uint8_t>> editable_capture_thumbnail(
    settings::History& history, const settings::EditableCaptureSettings& settings,
    const fs::path& data_folder, std::string_view id, settings::TimePoint now,
    ThumbnailPermits& permits) {
    // The permit is taken before the capture is loaded, so it bounds the loaded files held in
    // memory as well as the decoding.
    permits.acquire();
    struct Release {
        ThumbnailPermits& permits;
        ~Release() { permits.release(); }
    } release{permits};
    // The loader checks that the entry still keeps its capture and that the
    // file is whole.
    auto loaded = capture::load_editable_capture(history, settings,
                                                 data_folder / settings::kEditableCapturesFolder,
                                                 id, now, capture::editable_tool_catalog());
    if (!loaded) return std::nullopt;
    auto decoded = image::decode_image(loaded->png, image::Format::Png, kThumbnailDecodeLimits);
    if (!decoded) return std::nullopt;
    auto jpeg = jpeg_thumbnail(*decoded);
    if (!jpeg) return std::nullopt;
    return std::move(*jpeg);
}

}  // namespace quillex::shell
