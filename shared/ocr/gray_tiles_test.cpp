#include "shared/ocr/gray_tiles.hpp"

#include <gtest/gtest.h>

namespace quillex::ocr {
namespace {

TEST(OverlappingSpans, CutsAnAxisIntoTilesWhoseKeepRangesMeet) {
    struct Case {
        std::uint32_t length, tile, overlap;
        std::vector<TileSpan> expected;
    };
    const Case cases[] = {
        {5000, 1920, 240, {{0, 1920, 0, 1800}, {1680, 3600, 1800, 3480}, {3360, 5000, 3480, 5000}}},
        {9000, 4000, 256, {{0, 4000, 0, 3872}, {3744, 7744, 3872, 7616}, {7488, 9000, 7616, 9000}}},
        {1920, 1920, 240, {{0, 1920, 0, 1920}}},
        {1, 1920, 240, {{0, 1, 0, 1}}},
        {1921, 1920, 240, {{0, 1920, 0, 1800}, {1680, 1921, 1800, 1921}}},
        // an odd overlap: the keep end is end - 128, the next keep start start + 127
        {3000, 2000, 255, {{0, 2000, 0, 1872}, {1745, 3000, 1872, 3000}}},
    };
    for (const auto& c : cases) {
        const auto spans = overlapping_spans(c.length, c.tile, c.overlap);
        EXPECT_EQ(spans, c.expected) << c.length << "/" << c.tile << "/" << c.overlap;
        for (std::size_t i = 0; i + 1 < spans.size(); ++i)
            EXPECT_EQ(spans[i].keep_end, spans[i + 1].keep_start);
        for (const auto& s : spans) EXPECT_LE(s.end - s.start, c.tile);
    }
}

TEST(CropToGray, UsesRec709LumaOverWhite) {
    struct Case {
        std::uint8_t r, g, b, a, expected;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 255},     {0, 0, 0, 255, 0},    {255, 0, 0, 255, 54},
        {0, 255, 0, 255, 182}, {0, 0, 255, 255, 18}, {255, 255, 255, 128, 255},
        {0, 0, 0, 128, 127},
    };
    image::Image img{static_cast<std::uint32_t>(std::size(cases)), 2, std::size(cases) * 4,
                     std::vector<std::uint8_t>(std::size(cases) * 8, 9)};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        std::uint8_t* p = img.row(1) + i * 4;
        p[0] = cases[i].r, p[1] = cases[i].g, p[2] = cases[i].b, p[3] = cases[i].a;
    }
    const GrayImage gray = crop_to_gray(img, 0, img.width, 1, 2);
    ASSERT_EQ(gray.width, img.width);
    ASSERT_EQ(gray.height, 1u);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(gray.pixels[i], cases[i].expected) << i;

    const GrayImage part = crop_to_gray(img, 2, 4, 1, 2);
    EXPECT_EQ(part.pixels, (std::vector<std::uint8_t>{54, 182}));
    const GrayImage empty = crop_to_gray(img, 3, 3, 0, 2);
    EXPECT_EQ(empty.width, 0u);
    EXPECT_TRUE(empty.pixels.empty());
}

}  // namespace
}  // namespace quillex::ocr
