/*
 * Checks the pixel conversion with small images worked out by hand: channel order and scaling one
 * pixel at a time, then row strides, then the layouts is_supported() must refuse.
 */
#include "platform/linux/gui/x11_pixels.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace quillex::platform::x11 {
namespace {

TEST(X11Pixels, EveryTrueColourLayoutGivesTheSameRgba) {
    // The 5-6-5 pixel e0 ff reads as 0xffe0: red 31 of 31, green 63 of 63, blue 0. The 10-10-10
    // pixel reads as 0x3ff80000: red 1023 of 1023, and green 512 of 1023, which rounds to 128.
    struct Case {
        const char* name;
        PixelFormat format;
        std::vector<std::uint8_t> pixel;  // one source pixel
        std::uint8_t r, g, b;
    } cases[] = {
        {"32-bit B G R X", {32, false, 0xff0000, 0xff00, 0xff}, {3, 2, 1, 9}, 1, 2, 3},
        {"32-bit big-endian X R G B", {32, true, 0xff0000, 0xff00, 0xff}, {9, 1, 2, 3}, 1, 2, 3},
        {"32-bit R G B X", {32, false, 0xff, 0xff00, 0xff0000}, {1, 2, 3, 9}, 1, 2, 3},
        {"24-bit packed", {24, false, 0xff0000, 0xff00, 0xff}, {3, 2, 1}, 1, 2, 3},
        {"16-bit 5-6-5 full red and green",
         {16, false, 0xf800, 0x07e0, 0x001f},
         {0xe0, 0xff},
         255,
         255,
         0},
        {"16-bit 5-6-5 half red", {16, false, 0xf800, 0x07e0, 0x001f}, {0x00, 0x80}, 132, 0, 0},
        {"30-bit 10-10-10",
         {32, false, 0x3ff00000, 0x000ffc00, 0x000003ff},
         {0x00, 0x00, 0xf8, 0x3f},
         255,
         128,
         0},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(is_supported(c.format)) << c.name;
        std::uint8_t out[4] = {};
        convert_to_rgba(c.format, c.pixel.data(), c.pixel.size(), 1, 1, out, 4);
        EXPECT_EQ(out[0], c.r) << c.name;
        EXPECT_EQ(out[1], c.g) << c.name;
        EXPECT_EQ(out[2], c.b) << c.name;
        EXPECT_EQ(out[3], 255) << c.name;
    }
}

TEST(X11Pixels, RowsFollowBothStridesAndTouchNothingBesides) {
    // 2 x 2 pixels, each source row padded to 12 bytes, written into the
    // middle of a 4-pixel-wide target.
    const std::uint8_t src[] = {10, 20, 30, 0, 11, 21, 31, 0, 0xee, 0xee, 0xee, 0xee,
                                12, 22, 32, 0, 13, 23, 33, 0, 0xee, 0xee, 0xee, 0xee};
    std::vector<std::uint8_t> target(4 * 4 * 2, 7);
    // The default format is B, G, R, X, so this runs the direct path, and two pixels are too few
    // for a block of 16. Starting 4 bytes in with a stride of 16 fills pixels 1, 2, 5 and 6; the
    // others must keep their 7s, and no 0xee padding may show up.
    convert_to_rgba({}, src, 12, 2, 2, target.data() + 4, 16);
    const std::vector<std::uint8_t> want = {7,   7,   7,  7,  30, 20,  10, 255, 31, 21, 11,
                                            255, 7,   7,  7,  7,  7,   7,  7,   7,  32, 22,
                                            12,  255, 33, 23, 13, 255, 7,  7,   7,  7};
    EXPECT_EQ(target, want);
}

TEST(X11Pixels, UnsupportedLayouts) {
    // Each entry fails for its own reason. The last mask has 17 bits but is contiguous and fits in
    // the pixel, so only the width limit refuses it.
    const PixelFormat cases[] = {
        {8, false, 0xe0, 0x1c, 0x03},           // palette-sized pixels
        {32, false, 0xff0000, 0, 0xff},         // a missing channel
        {32, false, 0xf0f000, 0xff00, 0xff},    // a split mask
        {16, false, 0x1f0000, 0x07e0, 0x001f},  // a mask outside the pixel
        {32, false, 0xffff8000, 0x7f00, 0xff},  // a channel wider than 16 bits
    };
    for (const PixelFormat& f : cases)
        EXPECT_FALSE(is_supported(f)) << f.bits_per_pixel << " " << f.red_mask;
}

}  // namespace
}  // namespace quillex::platform::x11
