// EXIF orientation: reading the tag and turning pixels upright.
#include <cstring>

#include "shared/image/codec_detail.hpp"

namespace quillex::image {
namespace detail {

namespace {

// Turns decoded pixels upright by the orientation value stored in an EXIF block, and cuts
// rectangles out of images. The tag reader walks the TIFF structure with bounds-checked offsets
// and falls back to 1, meaning no turn, whenever the block can't be followed. Both overloads that
// apply an orientation size a second buffer, then share one pixel mover that works on any pixel
// size. Source and destination are separate buffers, so no pixel is overwritten before it is read.
struct TiffReader {
    std::span<const std::uint8_t> data;
    bool big_endian = false;

    // Subtracts rather than adding offset and size, so a huge offset can't wrap around and pass.
    // The readers below don't check for themselves: call this first.
    bool has(std::size_t offset, std::size_t size) const {
        return offset <= data.size() && size <= data.size() - offset;
    }
    std::uint16_t u16(std::size_t offset) const {
        const auto* p = data.data() + offset;
        return big_endian ? std::uint16_t(p[0] << 8 | p[1]) : std::uint16_t(p[1] << 8 | p[0]);
    }
    std::uint32_t u32(std::size_t offset) const {
        const auto* p = data.data() + offset;
        return big_endian ? std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 |
                                std::uint32_t(p[2]) << 8 | p[3]
                          : std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 |
                                std::uint32_t(p[1]) << 8 | p[0];
    }
};

}  // namespace

// Gives 1 to 8. The first orientation entry settles the result, even when its type or value is
// unusable.
int exif_orientation(std::span<const std::uint8_t> exif) {
    constexpr std::uint16_t orientation_tag = 0x0112;
    constexpr std::uint16_t type_short = 3;
    // JPEG carries "Exif\0\0" before the TIFF header; some PNG and WebP
    // writers copy it along.
    if (exif.size() >= 6 && std::memcmp(exif.data(), "Exif\0\0", 6) == 0) exif = exif.subspan(6);
    TiffReader tiff{exif};
    if (!tiff.has(0, 8)) return 1;
    if (exif[0] == 'M' && exif[1] == 'M') {
        tiff.big_endian = true;
    } else if (!(exif[0] == 'I' && exif[1] == 'I')) {
        return 1;
    }
    if (tiff.u16(2) != 42) return 1;
    // Offsets count from the TIFF header, which is why the prefix had to be cut off first.
    const std::size_t ifd = tiff.u32(4);
    if (!tiff.has(ifd, 2)) return 1;
    const std::size_t count = tiff.u16(ifd);
    for (std::size_t i = 0; i < count; ++i) {
        // An entry is 12 bytes: tag, type, count, value. With the directory at 8, entry 1 starts
        // at 8 + 2 + 12 = 22.
        const std::size_t entry = ifd + 2 + i * 12;
        if (!tiff.has(entry, 12)) return 1;
        if (tiff.u16(entry) != orientation_tag) continue;
        if (tiff.u16(entry + 2) != type_short || tiff.u32(entry + 4) < 1) return 1;
        // A short fills the first two bytes of the four-byte value field in either byte order;
        // reading all four as big-endian would give 6 as 0x60000.
        const int value = tiff.u16(entry + 8);
        return value >= 1 && value <= 8 ? value : 1;
    }
    return 1;
}

}  // namespace detail

namespace {

// Moves the pixels of `from` (w x h, `bytes` a pixel) to where the orientation
// puts them in `to`.
void turn_pixels(const std::uint8_t* from, std::size_t from_stride, std::uint32_t w,
                 std::uint32_t h, int orientation, std::size_t bytes, std::uint8_t* to,
                 std::size_t to_stride) {
    for (std::uint32_t y = 0; y < h; ++y) {
        const std::uint8_t* src = from + std::size_t(y) * from_stride;
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint32_t dx = x;
            std::uint32_t dy = y;
            // Here w and h are the source's sizes; 5 to 8 swap the axes, so the destination must
            // be h wide and w high. For 6 with a 3 x 2 source, pixel (0, 0) lands at (1, 0), the
            // top right of the 2 x 3 result.
            switch (orientation) {
                case 2:
                    dx = w - 1 - x;
                    break;
                case 3:
                    dx = w - 1 - x;
                    dy = h - 1 - y;
                    break;
                case 4:
                    dy = h - 1 - y;
                    break;
                case 5:
                    dx = y;
                    dy = x;
                    break;
                case 6:
                    dx = h - 1 - y;
                    dy = x;
                    break;
                case 7:
                    dx = h - 1 - y;
                    dy = w - 1 - x;
                    break;
                case 8:
                    dx = y;
                    dy = w - 1 - x;
                    break;
            }
            std::memcpy(to + std::size_t(dy) * to_stride + std::size_t(dx) * bytes,
                        src + std::size_t(x) * bytes, bytes);
        }
    }
}

}  // namespace

Result<Image> apply_orientation(Image image, int orientation) {
    // Value 1 and anything out of range hand the image back unchanged, without a second buffer.
    if (orientation < 2 || orientation > 8) return image;
    const bool swaps = orientation >= 5;
    auto turned = detail::allocate_image(swaps ? image.height : image.width,
                                         swaps ? image.width : image.height);
    if (!turned) return turned;
    turn_pixels(image.pixels.data(), image.stride, image.width, image.height, orientation, 4,
                turned->pixels.data(), turned->stride);
    return turned;
}

Result<DeepImage> apply_orientation(DeepImage image, int orientation) {
    if (orientation < 2 || orientation > 8) return image;
    const bool swaps = orientation >= 5;
    DeepImage turned;
    turned.width = swaps ? image.height : image.width;
    turned.height = swaps ? image.width : image.height;
    // The layout is kept, so the source's pixel size also fits the new rows.
    turned.layout = image.layout;
    turned.stride = std::size_t(turned.width) * image.pixel_bytes();
    if (!detail::try_resize(turned.pixels, turned.stride * turned.height))
        return detail::fail(ErrorKind::Memory, "Out of memory");
    turn_pixels(image.pixels.data(), image.stride, image.width, image.height, orientation,
                image.pixel_bytes(), turned.pixels.data(), turned.stride);
    return turned;
}

// The rectangle must lie within the image; the caller ensures this, as nothing is checked here.
Image crop(const Image& image, std::uint32_t x, std::uint32_t y, std::uint32_t width,
           std::uint32_t height) {
    Image out;
    out.width = width;
    out.height = height;
    out.stride = std::size_t(width) * 4;
    out.pixels.resize(out.stride * height);
    for (std::uint32_t row = 0; row < height; ++row)
        std::memcpy(out.row(row), image.row(y + row) + std::size_t(x) * 4, out.stride);
    return out;
}

}  // namespace quillex::image
