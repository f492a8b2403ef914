/*
 * Holds overlapping_spans, quiet_row_bands and crop_to_gray to tables of exact results, and the
 * first two also to general rules, such as ranges that meet without a gap. The band cases draw
 * their images with inked_rows, whose checkerboard ink and stepped ground decide which rows count
 * as quiet. The grey cases fill one row of a small RGBA image by hand, then read that row, a part
 * of it and an empty area.
 */
#include "shared/ocr/gray_tiles.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace quillex::ocr {
namespace {

TEST(OverlappingSpans, CutsAnAxisIntoTilesWhoseKeepRangesMeet) {
    struct Case {
        std::uint32_t length, tile, overlap;
        std::vector<TileSpan> expected;
    };
    // With an overlap of 240, the first tile keeps up to 1920 + 120 - 240 = 1800, and the second
    // starts at 1680 and keeps from 1680 + 120 = 1800. The last tile stops at the axis end, so it
    // may be short: 241 pixels for a length of 1921.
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

// Rows of "ink" (each differing from the row above by far more than a
// shade) on a ground that lightens by `shade` grey levels every four rows.
GrayImage inked_rows(std::uint32_t height, std::vector<std::pair<std::uint32_t, std::uint32_t>> ink,
                     int shade) {
    const std::uint32_t width = 24;
    GrayImage g{std::vector<std::uint8_t>(std::size_t{width} * height), width, height};
    for (std::uint32_t y = 0; y < height; ++y) {
        const bool inked =
            std::ranges::any_of(ink, [y](auto r) { return r.first <= y && y < r.second; });
        // Ink alternates 0 and 200 and swaps them on each row. The ground stays within 40 to 219,
        // at least 100 from one of the two, so the first row of a gap below ink is not quiet: a
        // gap of n rows yields at most n - 1 quiet rows.
        for (std::uint32_t x = 0; x < width; ++x)
            g.pixels[std::size_t{y} * width + x] =
                inked ? static_cast<std::uint8_t>((x + y) % 2 ? 0 : 200)
                      : static_cast<std::uint8_t>(40 + shade * int(y) / 4 % 180);
    }
    return g;
}

TEST(QuietRowBands, CutsInTheMiddleOfTheGapsBetweenLines) {
    using Ink = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    struct Case {
        const char* name;
        std::uint32_t height;
        Ink ink;
        int shade;  // ground change per four rows
        std::size_t count;
        std::vector<std::uint32_t> cuts;
    };
    // Here a cut may move about 12 rows, so the window around row 50 is [39, 62). Rows 41 to 45
    // are a quiet run of 5, cut at 41 + 5 / 2 = 43. A shade of 40 steps 10 levels a row, within
    // the limit of 12; 60 steps 15.
    const Case cases[] = {
        {"a gap of rows 40 to 45", 100, {{0, 40}, {46, 100}}, 0, 2, {43}},
        {"on a shaded ground", 100, {{0, 40}, {46, 100}}, 40, 2, {43}},
        {"a ground shaded too steeply is no gap", 100, {{0, 40}, {46, 100}}, 60, 2, {}},
        {"no gap near the middle", 100, {{0, 90}, {96, 100}}, 0, 2, {}},
        {"a gap of two rows is too short", 100, {{0, 48}, {50, 100}}, 0, 2, {}},
        {"a gap of three rows", 100, {{0, 48}, {51, 100}}, 0, 2, {50}},
        {"the longer of two gaps, then the nearer of two equal ones",
         200,
         {{0, 40}, {43, 47}, {53, 95}, {99, 106}, {110, 145}, {149, 200}},
         0,
         4,
         {50, 97, 147}},
        {"a missing cut joins two bands", 200, {{0, 45}, {48, 200}}, 0, 4, {47}},
        {"one band", 100, {{0, 40}, {46, 100}}, 0, 1, {}},
        {"no ink at all", 100, {}, 0, 2, {50}},
    };
    for (const auto& c : cases) {
        const auto bands = quiet_row_bands(inked_rows(c.height, c.ink, c.shade), c.count);
        // An empty result must end the test here, as bands.back() below needs an element.
        ASSERT_FALSE(bands.empty()) << c.name;
        std::vector<std::uint32_t> cuts;
        for (std::size_t i = 0; i < bands.size(); ++i) {
            const TileSpan& b = bands[i];
            EXPECT_EQ(b.start, i == 0 ? 0u : bands[i - 1].end) << c.name;
            EXPECT_LT(b.start, b.end) << c.name;
            EXPECT_EQ(b.keep_start, b.start) << c.name;
            EXPECT_EQ(b.keep_end, b.end) << c.name;
            // A cut is the start of a band after the first, so one left out shortens this list.
            if (i > 0) cuts.push_back(b.start);
        }
        EXPECT_EQ(bands.back().end, c.height) << c.name;
        EXPECT_EQ(cuts, c.cuts) << c.name;
    }
}

TEST(CropToGray, UsesRec709LumaOverWhite) {
    struct Case {
        std::uint8_t r, g, b, a, expected;
    };
    // Integer division drops the fraction: pure red gives 2126 * 255 / 10000 = 54.
    const Case cases[] = {
        {0, 0, 0, 0, 255},     {0, 0, 0, 255, 0},    {255, 0, 0, 255, 54},
        {0, 255, 0, 255, 182}, {0, 0, 255, 255, 18}, {255, 255, 255, 128, 255},
        {0, 0, 0, 128, 127},
    };
    // The filler 9 in row 0 would come out as grey 246, which no case expects, so reading the
    // wrong row shows.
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
    // Equal column bounds are allowed and give no pixels, though two rows are asked for.
    const GrayImage empty = crop_to_gray(img, 3, 3, 0, 2);
    EXPECT_EQ(empty.width, 0u);
    EXPECT_TRUE(empty.pixels.empty());
}

}  // namespace
}  // namespace quillex::ocr
