/*
 * Routes image bytes to a codec through a table indexed by Format, and holds the allocation and
 * limit helpers the codecs share. The checked entry points detect the format, read the header,
 * apply the size rule and only then decode, so a refused image costs no pixel memory.
 * decode_checked and decode_checked_deep finish by turning the pixels upright, while verify_jpeg
 * passes the data to the JPEG check and returns no pixels. Allocation failures in the helpers
 * become return values, and errors travel as ImageError.
 */
#include "shared/image/image.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

#include "shared/image/codec_detail.hpp"
#include "shared/image/limits.hpp"

namespace quillex::image {
namespace detail {

// Returns a bare std::unexpected, which converts to a Result of any type, so one helper serves
// functions with different return types.
std::unexpected<ImageError> fail(ErrorKind kind, std::string message) {
    return std::unexpected(error(kind, std::move(message)));
}

// The new bytes are not zeroed, so a caller must write them before reading. The old buffer is
// released only after the new request, so both can exist for a moment; after a failure the old one
// is gone too and length is 0.
bool try_allocate(ScratchBytes& scratch, std::size_t size) noexcept {
    scratch.bytes.reset(new (std::nothrow) std::uint8_t[size]);
    scratch.length = scratch.bytes ? size : 0;
    return scratch.bytes != nullptr;
}

// Added bytes are zero. resize throws length_error instead of bad_alloc when the size is beyond
// what a vector can hold, and since this function is noexcept, both must be caught here.
bool try_resize(std::vector<std::uint8_t>& bytes, std::size_t size) noexcept {
    try {
        bytes.resize(size);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
}

// data must not point into bytes, because insert may move the storage it copies from. After a
// failure the vector is as it was before.
bool try_append(std::vector<std::uint8_t>& bytes, const std::uint8_t* data,
                std::size_t size) noexcept {
    try {
        bytes.insert(bytes.end(), data, data + size);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
}

std::expected<void, ImageError> check_limits(std::uint32_t width, std::uint32_t height,
                                             const DecodeLimits& limits,
                                             std::uint64_t extra_bytes) {
    // A side equal to its limit passes, and an unset limit refuses nothing.
    if ((limits.max_width && width > *limits.max_width) ||
        (limits.max_height && height > *limits.max_height)) {
        return fail(ErrorKind::TooLarge, "Image size exceeds limit");
    }
    // Both factors are below 2^32, so the product and the sum fit in 64 bits
    // unless extra_bytes is absurd; saturate rather than wrap.
    const std::uint64_t output = std::uint64_t(width) * height * 4;
    const std::uint64_t total = output + std::min<std::uint64_t>(extra_bytes, UINT64_MAX - output);
    // The memory limit can refuse what the side limits allow: 32768 x 32768 passes
    // full_decode_limits by its sides, but needs 4294967296 bytes against a cap of 536870912.
    if (limits.max_alloc && total > *limits.max_alloc) {
        return fail(ErrorKind::Memory, "Memory limit exceeded");
    }
    return {};
}

// Rows are packed without padding and the pixels start as zeros, that is transparent black.
// gif_decode relies on this for the parts its frame does not cover.
Result<Image> allocate_image(std::uint32_t width, std::uint32_t height) {
    Image image;
    image.width = width;
    image.height = height;
    image.stride = std::size_t(width) * 4;
    if (!try_resize(image.pixels, image.stride * height))
        return fail(ErrorKind::Memory, "Out of memory");
    return image;
}

Result<Image> allocate_checked(std::uint32_t width, std::uint32_t height,
                               const DecodeLimits& limits, std::uint64_t extra_bytes) {
    if (auto ok = check_limits(width, height, limits, extra_bytes); !ok)
        return std::unexpected(ok.error());
    return allocate_image(width, height);
}

// Guards the encoders against a view whose stride or buffer does not fit its sides. Empty images
// are refused first, since the length formula below subtracts 1 from the height.
std::expected<void, ImageError> check_view(const ImageView& image, std::string_view format) {
    if (image.width == 0 || image.height == 0) {
        return fail(ErrorKind::Encode,
                    fmt::format("Cannot encode an empty image ({} x {} pixels) as {}", image.width,
                                image.height, format));
    }
    const std::uint64_t row_bytes = std::uint64_t(image.width) * 4;
    if (image.stride < row_bytes) {
        return fail(ErrorKind::Encode,
                    fmt::format("Invalid row stride: {} bytes for rows of {} bytes", image.stride,
                                row_bytes));
    }
    // The last row needs no padding after it: 3 x 2 pixels with a stride of 16 need 16 + 12 = 28
    // bytes, not 32.
    const std::uint64_t needed = std::uint64_t(image.stride) * (image.height - 1) + row_bytes;
    if (image.pixels.size() < needed) {
        return fail(ErrorKind::Encode,
                    fmt::format("Invalid buffer length: expected at least {} bytes, got {}", needed,
                                image.pixels.size()));
    }
    return {};
}

}  // namespace detail

namespace {

// Both pointers are set or both are null. has_decoder looks only at decode, yet read_image_info
// then calls info, so an entry with only one of them would break that.
struct Codec {
    Result<ImageInfo> (*info)(std::span<const std::uint8_t>);
    Result<Image> (*decode)(std::span<const std::uint8_t>, const DecodeLimits&);
};

struct FormatEntry {
    std::string_view name;
    Codec codec;
};

// In the order of the Format enumerators.
constexpr FormatEntry formats[] = {
    {"Png", {detail::png_info, detail::png_decode}},
    {"Jpeg", {detail::jpeg_info, detail::jpeg_decode}},
    {"Gif", {detail::gif_info, detail::gif_decode}},
    {"WebP", {detail::webp_info, detail::webp_decode}},
    {"Tiff", {}},
    {"Dds", {}},
    {"Bmp", {detail::bmp_info, detail::bmp_decode}},
    {"Ico", {}},
    {"Hdr", {}},
    {"Avif", {}},
    {"OpenExr", {}},
    {"Qoi", {}},
    {"Pnm", {}},
    {"Farbfeld", {}},
};
// Catches a format added without a table row, but not two rows in the wrong order: entry() indexes
// by enumerator value, so a swap would pick the wrong codec.
static_assert(std::size(formats) == std::size_t(Format::Farbfeld) + 1);

const FormatEntry& entry(Format format) { return formats[std::size_t(format)]; }

}  // namespace

std::string_view format_name(Format format) { return entry(format).name; }

bool has_decoder(Format format) { return entry(format).codec.decode != nullptr; }

std::string unsupported_format_message(Format format) {
    return fmt::format("The image format {} is not supported", format_name(format));
}

Result<ImageInfo> read_image_info(std::span<const std::uint8_t> bytes, Format format,
                                  const DecodeLimits& limits) {
    // Must come before the call below, because formats without a codec have a null info pointer.
    if (!has_decoder(format)) {
        return detail::fail(ErrorKind::Unsupported, unsupported_format_message(format));
    }
    auto info = entry(format).codec.info(bytes);
    if (!info) return info;
    // A header read allocates no pixels, so only the side limits apply.
    if (auto ok = detail::check_limits(info->width, info->height,
                                       {limits.max_width, limits.max_height, {}});
        !ok) {
        return std::unexpected(ok.error());
    }
    return info;
}

Result<Image> decode_image(std::span<const std::uint8_t> bytes, Format format,
                           const DecodeLimits& limits) {
    if (!has_decoder(format)) {
        return detail::fail(ErrorKind::Unsupported, unsupported_format_message(format));
    }
    return entry(format).codec.decode(bytes, limits);
}

// Only PNG decodes into the memory image already holds. For other formats the result is decoded
// separately and moved in, which replaces the old buffer, and a failure leaves image unchanged.
std::expected<void, ImageError> decode_image_into(std::span<const std::uint8_t> bytes,
                                                  Format format, Image& image,
                                                  const DecodeLimits& limits) {
    if (format == Format::Png) return detail::png_decode_into(bytes, limits, nullptr, image);
    auto decoded = decode_image(bytes, format, limits);
    if (!decoded) return std::unexpected(std::move(decoded.error()));
    image = std::move(*decoded);
    return {};
}

Result<Decoded> decode_checked(std::span<const std::uint8_t> bytes,
                               std::span<const Format> accepted) {
    const auto format = detect_format(bytes);
    if (!format) return detail::fail(ErrorKind::UnknownFormat, std::string(unknown_format_message));
    // A format that has a decoder but is not in accepted gets the same message as one without:
    // with the default list, a GIF is refused here although decode_image could read it.
    if (!has_decoder(*format) ||
        std::find(accepted.begin(), accepted.end(), *format) == accepted.end()) {
        return detail::fail(ErrorKind::Unsupported, unsupported_format_message(*format));
    }
    // header_limits sets no side limits, so this call refuses no size itself; the size rule just
    // below does.
    auto info = read_image_info(bytes, *format, header_limits);
    if (!info) return std::unexpected(std::move(info.error()));
    if (auto limit = image_size_limit_error(info->width, info->height)) {
        return detail::fail(ErrorKind::TooLarge, std::move(*limit));
    }
    auto image = decode_image(bytes, *format, full_decode_limits);
    if (!image) return std::unexpected(std::move(image.error()));
    // Every reader of a user's image shows it as a viewer would; the size
    // rule has held for the stored sides, which a turn only exchanges.
    auto upright = apply_orientation(std::move(*image), info->orientation);
    if (!upright) return std::unexpected(std::move(upright.error()));
    // info keeps the stored sides while the image has the turned ones: a 4000 x 3000 photo with
    // orientation 6 returns info of 4000 x 3000 and an image of 3000 x 4000.
    return Decoded{*info, std::move(*upright)};
}

Result<DeepDecoded> decode_checked_deep(std::span<const std::uint8_t> bytes) {
    const auto format = detect_format(bytes);
    if (!format) return detail::fail(ErrorKind::UnknownFormat, std::string(unknown_format_message));
    if (*format != Format::Png)
        return detail::fail(ErrorKind::Unsupported, unsupported_format_message(*format));
    auto info = read_image_info(bytes, *format, header_limits);
    if (!info) return std::unexpected(std::move(info.error()));
    if (auto limit = image_size_limit_error(info->width, info->height)) {
        return detail::fail(ErrorKind::TooLarge, std::move(*limit));
    }
    auto decoded = detail::png_decode_deep(bytes, full_decode_limits);
    if (!decoded) return decoded;
    // The orientation comes from the info returned with the pixels; the header read above serves
    // only the size rule.
    auto upright = apply_orientation(std::move(decoded->image), decoded->info.orientation);
    if (!upright) return std::unexpected(std::move(upright.error()));
    decoded->image = std::move(*upright);
    return decoded;
}

Result<ImageInfo> verify_jpeg(std::span<const std::uint8_t> bytes) {
    // An empty optional compares unequal to Jpeg, so unrecognised data and other known formats
    // both end in the unknown-format error.
    if (detect_format(bytes) != Format::Jpeg)
        return detail::fail(ErrorKind::UnknownFormat, std::string(unknown_format_message));
    auto info = read_image_info(bytes, Format::Jpeg, header_limits);
    if (!info) return std::unexpected(std::move(info.error()));
    if (auto limit = image_size_limit_error(info->width, info->height)) {
        return detail::fail(ErrorKind::TooLarge, std::move(*limit));
    }
    // The info returned is the one jpeg_verify produces, not the one read above for the size rule.
    return detail::jpeg_verify(bytes);
}

}  // namespace quillex::image
