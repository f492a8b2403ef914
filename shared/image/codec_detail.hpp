// What the codec files share; not for callers outside shared/image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shared/image/image.hpp"

namespace quillex::image::detail {

inline ImageError error(ErrorKind kind, std::string message) { return {kind, std::move(message)}; }
std::unexpected<ImageError> fail(ErrorKind kind, std::string message);

// Resizes without letting std::bad_alloc escape: false when memory ran out.
bool try_resize(std::vector<std::uint8_t>& bytes, std::size_t size) noexcept;
bool try_append(std::vector<std::uint8_t>& bytes, const std::uint8_t* data,
                std::size_t size) noexcept;
// Working memory that is written in full before it is read, so it is not
// zeroed first (zeroing tens of megabytes costs as much as filtering them).
struct ScratchBytes {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t length = 0;
    std::uint8_t* data() const { return bytes.get(); }
    std::size_t size() const { return length; }
};
// False when memory ran out.
bool try_allocate(ScratchBytes& scratch, std::size_t size) noexcept;

// Checks a header size against the limits, counting `extra_bytes` of working
// memory beside the RGBA8 output, and allocates the output image.
Result<Image> allocate_checked(std::uint32_t width, std::uint32_t height,
                               const DecodeLimits& limits, std::uint64_t extra_bytes = 0);
// Checks only, for decoders whose library allocates the pixels itself.
std::expected<void, ImageError> check_limits(std::uint32_t width, std::uint32_t height,
                                             const DecodeLimits& limits,
                                             std::uint64_t extra_bytes = 0);
// Allocates an image with no limit check (for operations on decoded images).
Result<Image> allocate_image(std::uint32_t width, std::uint32_t height);

// The orientation tag of an EXIF block (a TIFF header, optionally after
// "Exif\0\0"); 1 when it is missing, unreadable or outside 1..8.
int exif_orientation(std::span<const std::uint8_t> exif);

// Validates an encoder's input view.
std::expected<void, ImageError> check_view(const ImageView& image, std::string_view format);

Result<ImageInfo> png_info(std::span<const std::uint8_t> bytes);
Result<Image> png_decode(std::span<const std::uint8_t> bytes, const DecodeLimits& limits);
// What one PNG reading handed to libpng, which inflates no more than that.
// 8-bit RGB and RGBA files are read without libpng where they can be;
// `rows_through_libpng` keeps every row in libpng (tests compare the two).
struct PngWork {
    std::uint64_t bytes_to_libpng = 0;
    bool rows_through_libpng = false;
};
Result<ImageInfo> png_info(std::span<const std::uint8_t> bytes, PngWork* work);
Result<Image> png_decode(std::span<const std::uint8_t> bytes, const DecodeLimits& limits,
                         PngWork* work);
// As png_decode, into `image`, whose pixel memory is reused; on failure its
// content is unspecified.
std::expected<void, ImageError> png_decode_into(std::span<const std::uint8_t> bytes,
                                                const DecodeLimits& limits, PngWork* work,
                                                Image& image);
// A PNG of 16 bits a sample in its own layout, its orientation not applied.
Result<DeepDecoded> png_decode_deep(std::span<const std::uint8_t> bytes,
                                    const DecodeLimits& limits);
Result<ImageInfo> jpeg_info(std::span<const std::uint8_t> bytes);
Result<Image> jpeg_decode(std::span<const std::uint8_t> bytes, const DecodeLimits& limits);
Result<ImageInfo> jpeg_verify(std::span<const std::uint8_t> bytes);
Result<ImageInfo> webp_info(std::span<const std::uint8_t> bytes);
Result<Image> webp_decode(std::span<const std::uint8_t> bytes, const DecodeLimits& limits);
Result<ImageInfo> gif_info(std::span<const std::uint8_t> bytes);
Result<Image> gif_decode(std::span<const std::uint8_t> bytes, const DecodeLimits& limits);
Result<ImageInfo> bmp_info(std::span<const std::uint8_t> bytes);
Result<Image> bmp_decode(std::span<const std::uint8_t> bytes, const DecodeLimits& limits);

// The PNG filter of one row (types 0..4) with 4 bytes per pixel; `previous`
// is empty for the first row.
void filter_row(int type, std::span<const std::uint8_t> row, std::span<const std::uint8_t> previous,
                std::uint8_t* out);
// The PNG filter `type` (0..4) of one row with `pixel_bytes` bytes per
// pixel, in vectors (png_filter.cpp); `previous` is empty for the first row.
void filter_row_vector(int type, std::span<const std::uint8_t> row,
                       std::span<const std::uint8_t> previous, std::size_t pixel_bytes,
                       std::uint8_t* out);
// The filter whose output, read as signed bytes, has the smallest sum of
// magnitudes (the first of equal ones), from one pass over the row.
int choose_row_filter(std::span<const std::uint8_t> row, std::span<const std::uint8_t> previous,
                      std::size_t pixel_bytes);
// The Sub filter of the R, G, B bytes of RGBA pixels 1, 2, ... k-1 of a row
// of `width` in vectors, where the processor has the byte shuffle for it;
// ORs the bytes written into `any`, ANDs the alphas read into `alpha` and
// returns k (1 when nothing was done).
std::uint32_t sub_filter_rgb_vector(const std::uint8_t* rgba, std::uint32_t width,
                                    std::uint8_t* out, std::uint8_t& any, std::uint8_t& alpha);
// For tests: true makes the filters above take the plain 16-byte vectors
// and byte loops whatever the processor has; false gives back the choice by
// the processor.
void force_plain_filter_kernel(bool plain);
// True when every pixel's alpha is 255.
bool png_is_opaque(const ImageView& image);
// PNG writing with libdeflate: filters, compresses and writes the chunks.
// `pixel_bytes` 4 writes RGBA (colour type 6), 3 RGB (colour type 2).
Result<std::vector<std::uint8_t>> png_encode_libdeflate(const ImageView& image,
                                                        const PngOptions& options,
                                                        std::size_t pixel_bytes = 4);
// PNG writing with zlib in bands of `png_band_rows` rows on up to
// `png_max_threads` threads; for images where png_parallel_worth_it holds.
// A 4K picture has 34 bands, so cores beyond 8 still shorten an export; the
// bands alone fix the bytes written.
inline constexpr std::uint32_t png_band_rows = 64;
inline constexpr unsigned png_max_threads = 16;
bool png_parallel_worth_it(const ImageView& image);
Result<std::vector<std::uint8_t>> png_encode_parallel(const ImageView& image,
                                                      const PngOptions& options,
                                                      std::size_t pixel_bytes = 4);
// PNG writing with the encoder's own deflate, in the same bands: codes
// fitted to every sixteen rows, greedy hashed matches and runs of a byte.
// With `opaque`, RGB (`pixel_bytes` 3) is written on the guess that every
// alpha is 255, checked as the rows are filtered: a pixel that is not sets
// *opaque false and gives an empty result, to be encoded as RGBA.
Result<std::vector<std::uint8_t>> png_encode_quick(const ImageView& image,
                                                   const PngOptions& options,
                                                   std::size_t pixel_bytes = 4,
                                                   bool* opaque = nullptr);

}  // namespace quillex::image::detail
