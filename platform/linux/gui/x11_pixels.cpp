/*
 * Converts rows of packed pixels to R, G, B, 255 bytes. is_supported() has to accept a format
 * first: the shifts and table sizes rely on its limits, and convert_to_rgba() does not check them
 * again. The usual B, G, R, X layout takes a direct path that only moves bytes; other layouts look
 * each channel up in a table built for that call.
 */
#include "platform/linux/gui/x11_pixels.hpp"

#include <bit>
#include <cstring>
#include <vector>

namespace quillex::platform::x11 {
namespace {

struct Channel {
    int shift = 0;
    int bits = 0;
    std::uint32_t mask = 0;
};

// For example, 0x07e0 gives shift 5 and 6 bits.
Channel channel_of(std::uint32_t mask) {
    Channel c;
    c.mask = mask;
    c.shift = std::countr_zero(mask);
    c.bits = std::popcount(mask);
    return c;
}

// A run of ones moved down to bit 0 shares no bit with itself plus one: 0x07e0 becomes 0x3f, and
// 0x3f & 0x40 is 0. The split 0xf0f000 becomes 0xf0f, and 0xf0f & 0xf10 is not 0. Zero is refused
// first because its shift would be 32, which is undefined.
bool contiguous(std::uint32_t mask) {
    if (mask == 0) return false;
    std::uint32_t shifted = mask >> std::countr_zero(mask);
    return (shifted & (shifted + 1)) == 0;
}

// 0..2^bits-1 onto 0..255, rounded.
std::vector<std::uint8_t> scale_table(int bits) {
    // With 1 to 16 bits the table has 2 to 65536 entries and v * 255 fits in 32 bits; 0 bits would
    // divide by zero. Adding half of max rounds to nearest: 16 of 31 gives (4080 + 15) / 31 = 132.
    std::vector<std::uint8_t> table(std::size_t{1} << bits);
    const std::uint32_t max = (1u << bits) - 1;
    for (std::uint32_t v = 0; v <= max; ++v)
        table[v] = static_cast<std::uint8_t>((v * 255 + max / 2) / max);
    return table;
}

// Bytes 3, 2, 1 read least significant first give 0x010203.
std::uint32_t read_pixel(const std::uint8_t* p, int bytes, bool msb_first) {
    std::uint32_t v = 0;
    if (msb_first) {
        for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
    } else {
        for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    }
    return v;
}

// The layout of nearly every X server: 32-bit little-endian B, G, R, X.
bool is_bgrx(const PixelFormat& f) {
    return f.bits_per_pixel == 32 && !f.msb_first && f.red_mask == 0xff0000 &&
           f.green_mask == 0xff00 && f.blue_mask == 0xff;
}

// Swaps red and blue and forces alpha: 0x09010203 becomes 0xff030201, which little-endian memory
// holds as 1, 2, 3, 255.
std::uint32_t bgrx_to_rgba(std::uint32_t v) {
    return ((v >> 16) & 0xff) | (v & 0xff00) | ((v & 0xff) << 16) | 0xff000000u;
}

void convert_bgrx_rows(const std::uint8_t* src, std::size_t src_stride, std::uint32_t width,
                       std::uint32_t height, std::uint8_t* dst, std::size_t dst_stride) {
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* s = src + y * src_stride;
        std::uint8_t* d = dst + y * dst_stride;
        if constexpr (std::endian::native == std::endian::little) {
            // Blocks of a fixed size, so that the compiler vectorizes them
            // without a cost model that would need to know the width.
            constexpr std::uint32_t block = 16;
            std::uint32_t x = 0;
            for (; x + block <= width; x += block) {
                std::uint32_t pixels[block];
                std::memcpy(pixels, s + 4 * x, sizeof pixels);
                for (std::uint32_t& p : pixels) p = bgrx_to_rgba(p);
                std::memcpy(d + 4 * x, pixels, sizeof pixels);
            }
            // Takes the up to 15 pixels left over: a width of 35 is two blocks and three single
            // pixels. memcpy is used because the rows need not be aligned to 4 bytes.
            for (; x < width; ++x) {
                std::uint32_t p;
                std::memcpy(&p, s + 4 * x, 4);
                p = bgrx_to_rgba(p);
                std::memcpy(d + 4 * x, &p, 4);
            }
        } else {
            for (std::uint32_t x = 0; x < width; ++x) {
                d[4 * x + 0] = s[4 * x + 2];
                d[4 * x + 1] = s[4 * x + 1];
                d[4 * x + 2] = s[4 * x + 0];
                d[4 * x + 3] = 255;
            }
        }
    }
}

}  // namespace

bool is_supported(const PixelFormat& f) {
    if (f.bits_per_pixel != 16 && f.bits_per_pixel != 24 && f.bits_per_pixel != 32) return false;
    // Computed in 64 bits, since shifting a 32-bit one by 32 is undefined.
    const std::uint64_t limit = (std::uint64_t{1} << f.bits_per_pixel) - 1;
    for (std::uint32_t mask : {f.red_mask, f.green_mask, f.blue_mask}) {
        if (!contiguous(mask) || mask > limit || std::popcount(mask) > 16) return false;
    }
    return true;
}

void convert_to_rgba(const PixelFormat& f, const std::uint8_t* src, std::size_t src_stride,
                     std::uint32_t width, std::uint32_t height, std::uint8_t* dst,
                     std::size_t dst_stride) {
    if (is_bgrx(f)) {
        convert_bgrx_rows(src, src_stride, width, height, dst, dst_stride);
        return;
    }
    const Channel channels[3] = {channel_of(f.red_mask), channel_of(f.green_mask),
                                 channel_of(f.blue_mask)};
    std::vector<std::uint8_t> tables[3];
    for (int i = 0; i < 3; ++i) tables[i] = scale_table(channels[i].bits);
    const int bytes = f.bits_per_pixel / 8;
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* s = src + y * src_stride;
        std::uint8_t* d = dst + y * dst_stride;
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint32_t v = read_pixel(s + std::size_t{x} * bytes, bytes, f.msb_first);
            for (int i = 0; i < 3; ++i) {
                // The masked, shifted value is at most 2^bits - 1, so it stays inside its table.
                d[4 * x + i] = tables[i][(v & channels[i].mask) >> channels[i].shift];
            }
            d[4 * x + 3] = 255;
        }
    }
}

}  // namespace quillex::platform::x11
