// Pixels of an X image (any TrueColor layout of 16, 24 or 32 bits) turned
// into RGBA with opaque alpha. Kept free of Xlib so unit tests reach it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quillex::platform::x11 {

struct PixelFormat {
    int bits_per_pixel = 32;
    bool msb_first = false;  // the image's byte order (MSBFirst)
    std::uint32_t red_mask = 0xff0000;
    std::uint32_t green_mask = 0x00ff00;
    std::uint32_t blue_mask = 0x0000ff;
};

// 16, 24 or 32 bits per pixel with three non-empty, contiguous masks of at
// most 16 bits each that fit in the pixel.
bool is_supported(const PixelFormat& format);

// Converts `height` rows of `width` pixels, `src_stride` bytes apart, into
// R, G, B, 255 at `dst`, rows `dst_stride` bytes apart. Channels narrower or
// wider than 8 bits are scaled to 0..255 with rounding. The format must be
// supported.
void convert_to_rgba(const PixelFormat& format, const std::uint8_t* src, std::size_t src_stride,
                     std::uint32_t width, std::uint32_t height, std::uint8_t* dst,
                     std::size_t dst_stride);

}  // namespace quillex::platform::x11
