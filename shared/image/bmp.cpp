// BMP: our own small reader for what screenshots and clipboards produce:
// BITMAPINFOHEADER, V4 and V5 headers; 24-bit BI_RGB and 32-bit BI_RGB or
// BI_BITFIELDS; rows stored bottom-up or top-down. Everything else is refused
// by name.
#include <fmt/format.h>

#include <bit>
#include <climits>

#include "shared/image/codec_detail.hpp"

namespace quillex::image::detail {
namespace {

// Turns the bytes of a BMP into either its dimensions or an RGBA image with four bytes a pixel.
// Both entry points go through read_layout, which checks the headers and reduces them to a
// BmpLayout, so the pixel loop never looks at a header field again. The decoder then checks the
// size limits and the extent of the pixel data before it allocates, and after that copies rows
// without further bounds checks. Failures come back as ImageError values, malformed data kept
// apart from unsupported variants.
constexpr std::size_t file_header_size = 14;
constexpr std::uint32_t bi_rgb = 0;
constexpr std::uint32_t bi_bitfields = 3;

// Assembles a little-endian value byte by byte, so neither alignment nor the host's byte order
// matters. The caller must already have checked that at + 4 bytes exist.
std::uint32_t u32_at(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}
std::uint16_t u16_at(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint16_t(b[at] | b[at + 1] << 8);
}

// One colour component of a BI_BITFIELDS pixel. Zero bits means the file has no such component,
// and value() then returns the caller's default.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    int bits = 0;

    static std::optional<Channel> from_mask(std::uint32_t mask) {
        // Must come before the shift below: a zero mask has 32 trailing zeros, and shifting a
        // 32-bit value by 32 is undefined.
        if (mask == 0) return Channel{};
        const int shift = std::countr_zero(mask);
        const int bits = std::popcount(mask);
        // A mask must be one run of bits.
        if (std::countr_one(mask >> shift) != bits) return std::nullopt;
        return Channel{mask, shift, bits};
    }
    std::uint8_t value(std::uint32_t pixel, std::uint8_t absent) const {
        if (bits == 0) return absent;
        const std::uint32_t v = (pixel & mask) >> shift;
        // Wide channels keep their top eight bits: 1023 in 10 bits becomes 1023 >> 2 = 255.
        if (bits >= 8) return std::uint8_t(v >> (bits - 8));
        // Narrow channels are scaled so that their maximum reaches 255: in 5 bits, 31 gives 255
        // and 16 gives 16 * 255 / 31 = 131.
        return std::uint8_t(v * 255 / ((1u << bits) - 1));
    }
};

struct BmpLayout {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool top_down = false;
    int bits = 0;
    std::uint32_t offset = 0;
    // Bytes from one stored row to the next, padding included.
    std::uint64_t stride = 0;
    bool bitfields = false;
    // Filled in only when bitfields is true.
    Channel red, green, blue, alpha;
};

std::unexpected<ImageError> truncated() {
    return fail(ErrorKind::Malformed, "BMP data is truncated");
}
std::unexpected<ImageError> invalid(std::string_view what) {
    return fail(ErrorKind::Malformed, fmt::format("Invalid BMP image: {}", what));
}
std::unexpected<ImageError> unsupported(std::string_view what) {
    return fail(ErrorKind::Unsupported, fmt::format("Unsupported BMP image: {}", what));
}

Result<BmpLayout> read_layout(std::span<const std::uint8_t> b) {
    if (b.size() < 2 || b[0] != 'B' || b[1] != 'M') return invalid("missing the BM signature");
    if (b.size() < file_header_size + 4) return truncated();
    const std::uint32_t header_size = u32_at(b, 14);
    if (header_size != 40 && header_size != 108 && header_size != 124) {
        return unsupported(
            fmt::format("a {}-byte header (only 40, 108 and 124 bytes are read)", header_size));
    }
    // Covers every fixed field read below, the last of which ends well inside the smallest
    // accepted header.
    if (b.size() < file_header_size + header_size) return truncated();

    BmpLayout layout;
    layout.offset = u32_at(b, 10);
    const auto width = std::int32_t(u32_at(b, 18));
    const auto height = std::int32_t(u32_at(b, 22));
    if (width < 0) return invalid("negative width");
    // INT32_MIN has no positive counterpart, so negating it below would overflow.
    if (height == INT32_MIN) return invalid("height out of range");
    layout.width = std::uint32_t(width);
    // A negative height marks rows stored from the top; its magnitude is the row count.
    layout.top_down = height < 0;
    layout.height = std::uint32_t(height < 0 ? -height : height);
    if (u16_at(b, 26) != 1) return invalid("the plane count is not 1");
    layout.bits = u16_at(b, 28);
    const std::uint32_t compression = u32_at(b, 30);

    if (compression != bi_rgb && compression != bi_bitfields) {
        return unsupported(
            fmt::format("compression {} (only BI_RGB and BI_BITFIELDS are read)", compression));
    }
    if (layout.bits != 24 && layout.bits != 32) {
        return unsupported(fmt::format("{} bits per pixel (only 24 and 32 are read)", layout.bits));
    }
    if (compression == bi_bitfields) {
        if (layout.bits != 32) return invalid("BI_BITFIELDS needs 32 bits per pixel");
        // The masks follow a 40-byte header and sit inside the larger ones;
        // only the larger ones carry an alpha mask.
        const std::size_t at = file_header_size + 40;
        // Needed for the 40-byte header, whose masks lie past the length checked so far. The
        // larger headers already include them and the alpha mask.
        if (b.size() < at + 12) return truncated();
        const auto red = Channel::from_mask(u32_at(b, at));
        const auto green = Channel::from_mask(u32_at(b, at + 4));
        const auto blue = Channel::from_mask(u32_at(b, at + 8));
        const auto alpha = Channel::from_mask(header_size >= 108 ? u32_at(b, at + 12) : 0);
        // An empty alpha mask is allowed and decodes as opaque, but each colour needs at least one
        // bit.
        if (!red || !green || !blue || !alpha || red->bits == 0 || green->bits == 0 ||
            blue->bits == 0) {
            return invalid("unusable colour masks");
        }
        layout.bitfields = true;
        layout.red = *red;
        layout.green = *green;
        layout.blue = *blue;
        layout.alpha = *alpha;
    }
    // Rows are padded to four bytes: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 * 4 = 12
    // bytes, 9 of them pixels.
    layout.stride = (std::uint64_t(layout.width) * std::uint64_t(layout.bits) + 31) / 32 * 4;
    return layout;
}

}  // namespace

// Reads headers only, so zero dimensions, oversized images and missing pixel data are not reported
// here.
Result<ImageInfo> bmp_info(std::span<const std::uint8_t> bytes) {
    auto layout = read_layout(bytes);
    if (!layout) return std::unexpected(layout.error());
    return ImageInfo{Format::Bmp, layout->width, layout->height, 1};
}

Result<Image> bmp_decode(std::span<const std::uint8_t> bytes, const DecodeLimits& limits) {
    auto layout = read_layout(bytes);
    if (!layout) return std::unexpected(layout.error());
    const BmpLayout& l = *layout;
    // Also keeps height - 1 from wrapping in the extent check below.
    if (l.width == 0 || l.height == 0) return invalid("no pixels");
    if (auto ok = check_limits(l.width, l.height, limits); !ok) return std::unexpected(ok.error());
    // Rows must all be present; the padding of the last one may be missing.
    const std::uint64_t last_row = std::uint64_t(l.width) * std::uint64_t(l.bits / 8);
    // The offset is tested first so that the subtraction cannot wrap. A 3 by 2 image of 24 bits
    // needs 12 + 9 = 21 bytes after the offset.
    if (l.offset > bytes.size() || (l.height - 1) * l.stride + last_row > bytes.size() - l.offset) {
        return truncated();
    }
    auto image = allocate_image(l.width, l.height);
    if (!image) return image;
    const std::size_t pixel_size = std::size_t(l.bits / 8);
    for (std::uint32_t y = 0; y < l.height; ++y) {
        // Output rows run from the top, so in a bottom-up file of 3 rows, y = 0 reads stored row
        // 2.
        const std::uint32_t stored = l.top_down ? y : l.height - 1 - y;
        const std::uint8_t* src = bytes.data() + l.offset + stored * l.stride;
        std::uint8_t* dst = image->row(y);
        for (std::uint32_t x = 0; x < l.width; ++x, src += pixel_size, dst += 4) {
            if (l.bitfields) {
                const std::uint32_t pixel = std::uint32_t(src[0]) | std::uint32_t(src[1]) << 8 |
                                            std::uint32_t(src[2]) << 16 |
                                            std::uint32_t(src[3]) << 24;
                dst[0] = l.red.value(pixel, 0);
                dst[1] = l.green.value(pixel, 0);
                dst[2] = l.blue.value(pixel, 0);
                dst[3] = l.alpha.value(pixel, 255);
            } else {
                // BI_RGB stores blue, green, red; a 32-bit pixel's fourth byte
                // is unused.
                dst[0] = src[2];
                dst[1] = src[1];
                dst[2] = src[0];
                dst[3] = 255;
            }
        }
    }
    return image;
}

}  // namespace quillex::image::detail
