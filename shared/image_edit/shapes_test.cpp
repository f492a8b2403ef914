#include "shared/image_edit/shapes.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <set>
#include <tuple>

#include "shared/image_edit/test_images.hpp"

namespace quillex::image_edit {
namespace {

using testing::at;
using testing::canvas;
using testing::count_not;

TEST(BlendOver, StraightAlphaTruncatesAndKeepsOpaquePixelsOpaque) {
    struct Case {
        Colour pixel, colour, expected;
    };
    const Case cases[] = {
        // alpha 0 leaves the pixel, 255 replaces it
        {{1, 2, 3, 4}, {200, 100, 50, 0}, {1, 2, 3, 4}},
        {{1, 2, 3, 4}, {200, 100, 50, 255}, {200, 100, 50, 255}},
        // 10 x 100 / 255 = 3.92 and 100 x 155 / 255 = 60.78 are truncated
        {{0, 0, 100, 255}, {10, 200, 0, 100}, {3, 78, 60, 255}},
        // half over half: alpha 191.75, red 133.5, blue 66.5, all truncated
        {{0, 0, 200, 128}, {200, 0, 0, 128}, {133, 0, 66, 191}},
        // nothing under a transparent pixel: the colour itself
        {{0, 0, 0, 0}, {90, 60, 30, 77}, {90, 60, 30, 77}},
    };
    for (const Case& c : cases) {
        std::array<std::uint8_t, 4> p{c.pixel.r, c.pixel.g, c.pixel.b, c.pixel.a};
        blend_over(p.data(), c.colour);
        EXPECT_EQ((Colour{p[0], p[1], p[2], p[3]}), c.expected)
            << int(c.colour.r) << "," << int(c.colour.a) << " over " << int(c.pixel.a);
    }
    // Every alpha over an opaque pixel stays opaque.
    for (int a = 1; a < 255; ++a) {
        std::array<std::uint8_t, 4> p{0, 0, 0, 255};
        blend_over(p.data(), {255, 255, 255, static_cast<std::uint8_t>(a)});
        ASSERT_EQ(p[3], 255) << a;
    }
}

TEST(Saturate, NegativeNanAndHugeValues) {
    EXPECT_EQ(saturate_u32(-3.0f), 0u);
    EXPECT_EQ(saturate_u32(std::nanf("")), 0u);
    EXPECT_EQ(saturate_u32(7.0f), 7u);
    EXPECT_EQ(saturate_u32(1e20f), UINT32_MAX);
}

TEST(StampSegment, ZeroLengthIsADiscOfHalfTheWidth) {
    image::Image image = canvas(21, 21);
    SpanMask mask(21, 21);
    stamp_segment(mask, 4.0f, 10.5f, 10.5f, 10.5f, 10.5f);
    compose_span_mask(mask, image, {0, 0, 0, 255});
    // Integer offsets within distance 2: the centre, 4 at 1, 4 at sqrt 2, 4 at 2.
    EXPECT_EQ(count_not(image, {255, 255, 255, 255}), 13u);
    EXPECT_EQ(at(image, 12, 10), (Colour{0, 0, 0, 255}));
    EXPECT_EQ(at(image, 12, 11), (Colour{255, 255, 255, 255}));
}

TEST(StampSegment, ClipsToTheImageAndDrawsNothingOutsideIt) {
    image::Image image = canvas(10, 10);
    SpanMask mask(10, 10);
    stamp_segment(mask, 2.0f, -50.0f, -50.0f, -20.0f, -30.0f);
    stamp_segment(mask, 2.0f, 30.0f, 5.0f, 60.0f, 5.0f);
    compose_span_mask(mask, image, {0, 0, 0, 255});
    EXPECT_EQ(count_not(image, {255, 255, 255, 255}), 0u);

    // From outside on the left to the middle: the visible part only.
    stamp_segment(mask, 2.0f, -5.0f, 5.0f, 4.5f, 5.0f);
    compose_span_mask(mask, image, {0, 0, 0, 255});
    EXPECT_EQ(at(image, 0, 4), (Colour{0, 0, 0, 255}));
    EXPECT_EQ(at(image, 4, 4), (Colour{0, 0, 0, 255}));
    // The round end at 4.5: the centre (5.5, 4.5) lies sqrt 1.25 away.
    EXPECT_EQ(at(image, 5, 4), (Colour{255, 255, 255, 255}));
}

TEST(ComposeSpanMask, OverlappingSpansBlendEachPixelOnce) {
    image::Image image = canvas(10, 1);
    SpanMask mask(10, 1);
    mask.row(0).push_back({4, 8});
    mask.row(0).push_back({2, 6});
    mask.row(0).push_back({5, 7});
    const Colour half{0, 0, 0, 128};
    compose_span_mask(mask, image, half);
    std::array<std::uint8_t, 4> once{255, 255, 255, 255};
    blend_over(once.data(), half);
    const Colour expected{once[0], once[1], once[2], once[3]};
    for (std::uint32_t x = 0; x < 10; ++x)
        EXPECT_EQ(at(image, x, 0), (x >= 2 && x < 8) ? expected : (Colour{255, 255, 255, 255}))
            << x;
    EXPECT_TRUE(mask.row(0).empty());
}

TEST(Strokes, JointsDashesAndHeadsOfAHalfTransparentStrokeBlendOnce) {
    const Colour half{255, 0, 0, 128};
    std::array<std::uint8_t, 4> once{255, 255, 255, 255};
    blend_over(once.data(), half);
    const Colour expected{once[0], once[1], once[2], once[3]};
    const Colour white{255, 255, 255, 255};
    auto colours_in = [](const image::Image& image) {
        std::set<std::tuple<int, int, int, int>> seen;
        for (std::uint32_t y = 0; y < image.height; ++y)
            for (std::uint32_t x = 0; x < image.width; ++x) {
                const Colour c = at(image, x, y);
                seen.insert({c.r, c.g, c.b, c.a});
            }
        return seen;
    };
    const std::set<std::tuple<int, int, int, int>> two = {
        {255, 255, 255, 255}, {expected.r, expected.g, expected.b, expected.a}};

    image::Image zigzag = canvas(60, 40);
    const PixelPoint points[] = {{5, 5}, {50, 30}, {8, 30}, {40, 4}};
    draw_freehand(zigzag, points, {6.0f, half});
    EXPECT_EQ(colours_in(zigzag), two);

    image::Image arrow = canvas(60, 40);
    draw_line(arrow, 5.5f, 20.5f, 50.5f, 20.5f, {5.0f, half}, true, Arrowheads::double_, true);
    EXPECT_EQ(colours_in(arrow), two);
    EXPECT_NE(count_not(arrow, white), 0u);
}

TEST(StrokePolyline, DashPhaseRunsOnAcrossCorners) {
    // Width 4: dashes of 16 and gaps of 12 from (10, 10) clockwise. The top
    // edge (40 long) ends 12 into a dash, so the right edge starts with 4 more
    // of it, a gap from y 14 to 26, then a dash again.
    image::Image image = canvas(70, 60);
    draw_shape(image, {10, 10, 40, 30}, {false, true, Fill::outline}, {4.0f, {0, 0, 0, 255}},
               false);
    struct Probe {
        std::uint32_t x, y;
        bool drawn;
    };
    const Probe probes[] = {
        {20, 10, true},   // first dash on the top edge
        {32, 10, false},  // the gap from x 26 to 38
        {44, 10, true},   // the dash that reaches the corner
        {49, 12, true},   // its rest on the right edge
        {49, 20, false},  // the gap; a restarted pattern would draw here
        {49, 30, true},   // the next dash
    };
    for (const Probe& p : probes)
        EXPECT_EQ(at(image, p.x, p.y) != (Colour{255, 255, 255, 255}), p.drawn)
            << p.x << "," << p.y;
}

TEST(DrawLine, ArrowHeadsOpenAtZeroPointFourFiveRadiansAndTwelvePixels) {
    const Colour black{0, 0, 0, 255};
    const Colour white{255, 255, 255, 255};
    image::Image image = canvas(60, 40);
    draw_line(image, 10.5f, 20.5f, 40.5f, 20.5f, {2.0f, black}, false, Arrowheads::single, true);
    // Head ends at 40.5 - 12 cos 0.45 = 29.7 and 20.5 -/+ 12 sin 0.45 = 15.3 / 25.7.
    EXPECT_EQ(at(image, 29, 15), black);
    EXPECT_EQ(at(image, 29, 25), black);
    EXPECT_EQ(at(image, 27, 14), white);  // past the end of the head
    EXPECT_EQ(at(image, 11, 15), white);  // single: no head at the start

    image::Image both = canvas(60, 40);
    draw_line(both, 10.5f, 20.5f, 40.5f, 20.5f, {2.0f, black}, false, Arrowheads::double_, true);
    EXPECT_EQ(at(both, 21, 15), black);  // start head: 10.5 + 10.8

    // Half a pixel long or less: no head at all, the same pixels as a line.
    image::Image tiny_arrow = canvas(30, 30);
    image::Image tiny_line = canvas(30, 30);
    draw_line(tiny_arrow, 10.5f, 10.5f, 11.0f, 10.5f, {3.0f, black}, false, std::nullopt, true);
    draw_line(tiny_line, 10.5f, 10.5f, 11.0f, 10.5f, {3.0f, black}, false, std::nullopt, false);
    EXPECT_EQ(tiny_arrow.pixels, tiny_line.pixels);
    EXPECT_LT(count_not(tiny_arrow, white), 12u);
}

TEST(DrawShape, RoundedRectangleFillFollowsTheCornerArc) {
    // 100 x 50 at (0, 0): corner radius 10.
    const Colour blue{0, 0, 255, 255};
    image::Image image = canvas(100, 50);
    draw_shape(image, {0, 0, 100, 50}, {true, false, Fill::filled}, {4.0f, blue}, false);
    EXPECT_NE(at(image, 0, 0), blue);
    EXPECT_NE(at(image, 2, 2), blue);  // 0.6 outside the arc
    EXPECT_EQ(at(image, 3, 3), blue);  // 0.8 inside it
    EXPECT_EQ(at(image, 10, 0), blue);
    EXPECT_NE(at(image, 99, 49), blue);
    EXPECT_EQ(at(image, 50, 25), blue);
}

TEST(DrawShape, TranslucentFillUsesRoundedThirtyTwoPercentAlpha) {
    EXPECT_EQ(translucent_alpha(255), 82);
    EXPECT_EQ(translucent_alpha(128), 41);
    EXPECT_EQ(translucent_alpha(1), 0);

    image::Image faint = canvas(8, 8, {0, 0, 0, 0});
    draw_shape(faint, {0, 0, 8, 8}, {false, false, Fill::translucent}, {4.0f, {255, 0, 0, 1}},
               false);
    EXPECT_EQ(count_not(faint, {0, 0, 0, 0}), 0u);

    image::Image solid = canvas(8, 8, {0, 0, 0, 0});
    draw_shape(solid, {0, 0, 8, 8}, {false, false, Fill::translucent}, {4.0f, {255, 0, 0, 255}},
               true);
    EXPECT_EQ(at(solid, 4, 4), (Colour{255, 0, 0, 82}));
    EXPECT_EQ(at(solid, 0, 0), (Colour{0, 0, 0, 0}));  // outside the ellipse
}

TEST(DrawShape, OutlineIsCentredOnTheEdge) {
    const Colour black{0, 0, 0, 255};
    const Colour white{255, 255, 255, 255};
    image::Image image = canvas(40, 40);
    draw_shape(image, {10, 10, 20, 20}, {}, {2.0f, black}, false);
    EXPECT_EQ(at(image, 9, 20), black);   // outside half of the left edge
    EXPECT_EQ(at(image, 10, 20), black);  // inside half
    EXPECT_EQ(at(image, 8, 20), white);
    EXPECT_EQ(at(image, 11, 20), white);
    EXPECT_EQ(at(image, 20, 20), white);

    image::Image ring = canvas(40, 40);
    draw_shape(ring, {10, 10, 20, 20}, {}, {2.0f, black}, true);
    EXPECT_EQ(at(ring, 20, 10), black);  // top of the circle
    EXPECT_EQ(at(ring, 20, 20), white);  // centre
    EXPECT_EQ(at(ring, 10, 10), white);  // the box corner is off the circle
}

TEST(ContrastText, LightColoursGetBlackAndDarkOnesWhite) {
    EXPECT_EQ(contrast_text_colour({255, 255, 0, 255}), (Colour{0, 0, 0, 255}));
    EXPECT_EQ(contrast_text_colour({0, 0, 255, 255}), (Colour{255, 255, 255, 255}));
    // The default marker blue is just light enough (0.194) for black digits;
    // its alpha plays no part.
    EXPECT_EQ(contrast_text_colour({0x14, 0x75, 0xF4, 0}), (Colour{0, 0, 0, 255}));
    EXPECT_EQ(contrast_text_colour({0x27, 0x32, 0x4a, 255}), (Colour{255, 255, 255, 255}));
}

}  // namespace
}  // namespace quillex::image_edit
