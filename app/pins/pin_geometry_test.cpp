/*
 * Checks the pin rules, mostly as tables of inputs and expected values run over a fresh PinView
 * for each case. The pinch test is the exception: its steps share one view and one previous
 * distance, so their order matters. Picture tests compare whole pixel words with values worked out
 * by plain division, apart from the shift arithmetic under test. Results that pass through inexact
 * factors are compared with a tolerance, while sizes, positions and pixels must match exactly.
 */
#include "app/pins/pin_geometry.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace quillex::pins {
namespace {

PinView view_of(double width, double height, double zoom = 1.0) {
    PinView view;
    view.base_width = width;
    view.base_height = height;
    view.zoom = zoom;
    return view;
}

// Zooms in or out until the zoom stops changing; the steps taken and the limit.
std::pair<int, double> zoom_to_limit(PinView& view, double factor) {
    int steps = 0;
    for (;;) {
        const double before = view.zoom;
        zoom_at(view, factor, 0, 0);
        // Exact comparison works because std::clamp returns the limit itself, and a further step
        // gives the same double again. The step that lands on the limit is counted; the one
        // without effect is not.
        if (view.zoom == before) return {steps, view.zoom};
        ++steps;
    }
}

TEST(PinZoom, StopsAtTheLimitsOfTheBaseSize) {
    // The last three rows each let another lower bound win: 0.48 against 0.05 and 0.01, then 0.1
    // against 0.05 and 0.0048, then 0.05 against 0.025 and 0.0048.
    struct Case {
        double width, height, factor, limit;
    } cases[] = {
        {1000, 500, 1.12, 4.0},            // 4,096 / 1,000 would allow 4.096
        {3000, 500, 1.12, 4096.0 / 3000},  // the long side caps it
        {5000, 500, 1.12, 1.0},            // never below 1
        {100, 100, 1 / 1.12, 0.48},        // 48 pixels on the long side
        {10000, 10, 1 / 1.12, 0.1},        // 1 pixel on the short side
        {10000, 40, 1 / 1.12, 0.05},       // 5 % of the base size
    };
    for (const Case& c : cases) {
        PinView view = view_of(c.width, c.height);
        const auto [steps, limit] = zoom_to_limit(view, c.factor);
        EXPECT_NEAR(limit, c.limit, 1e-12) << c.width << "x" << c.height;
    }
    PinView view = view_of(1000, 500);
    // 1.12 ^ 12 is about 3.90 and 1.12 ^ 13 about 4.36, so the thirteenth step is the one cut to
    // 4.
    EXPECT_EQ(zoom_to_limit(view, 1.12).first, 13);
}

TEST(PinZoom, KeepsThePointUnderTheCursorAndClearsTheThumbnail) {
    PinView view = view_of(1000, 500);
    view.x = 100;
    view.y = 50;
    view.thumbnail = true;
    // The point lies 500 and 250 pixels from the corner. These grow to 560 and 280, which puts the
    // corner at 40, 20.
    zoom_at(view, 1.12, 600, 300);
    EXPECT_DOUBLE_EQ(view.zoom, 1.12);
    EXPECT_DOUBLE_EQ(view.x, 600 - 500 * 1.12);
    EXPECT_DOUBLE_EQ(view.y, 300 - 250 * 1.12);
    EXPECT_FALSE(view.thumbnail);
}

TEST(PinZoom, IgnoresFactorsAndPointsThatAreNotUsable) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The smallest subnormal is finite and above 0, so only the isnormal check turns it away. The
    // last two rows have a good factor and therefore test the point alone.
    struct Case {
        double factor, x, y;
    } cases[] = {{0, 0, 0},
                 {-1.5, 0, 0},
                 {nan, 0, 0},
                 {inf, 0, 0},
                 {std::numeric_limits<double>::denorm_min(), 0, 0},
                 {1.12, nan, 0},
                 {1.12, 0, inf}};
    for (const Case& c : cases) {
        PinView view = view_of(400, 300);
        view.thumbnail = true;
        zoom_at(view, c.factor, c.x, c.y);
        EXPECT_EQ(view.zoom, 1.0) << c.factor;
        // zoom_at clears the flag as its last act, so a flag still set shows that it returned
        // early, which an unchanged zoom alone would not prove.
        EXPECT_TRUE(view.thumbnail) << c.factor;
    }
}

TEST(PinZoom, WheelStepsAreOneAndAHalfNotches) {
    EXPECT_DOUBLE_EQ(wheel_zoom_factor(1), 1.12);
    EXPECT_DOUBLE_EQ(wheel_zoom_factor(0.5), std::sqrt(1.12));
    EXPECT_DOUBLE_EQ(wheel_zoom_factor(-1), 1 / 1.12);
}

// A pinch gesture as the window reports it: each step zooms by the ratio
// of the finger distance to the one before; the start only remembers.
TEST(PinZoom, PinchStepsZoomByTheRatioOfFingerDistances) {
    struct Step {
        double distance;
        bool begin;
        std::optional<double> factor;
        double zoom_after;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // In the second "begin" row the distance falls from 2.4 to 1.0. Without the flag that would
    // count as a pinch and shrink the pin.
    const Step steps[] = {
        {1.0, true, std::nullopt, 1.0},    // gesture starts
        {1.5, false, 1.5, 1.5},            // fingers spread
        {1.5, false, 1.0, 1.5},            // no change
        {0.75, false, 0.5, 0.75},          // pinched together
        {nan, false, std::nullopt, 0.75},  // unusable reading ends the chain
        {1.2, false, std::nullopt, 0.75},  // no previous distance
        {2.4, false, 2.0, 1.5},
        {1.0, true, std::nullopt, 1.5},  // a new gesture starts afresh
        {0.5, false, 0.5, 0.75},
    };
    // At this base size the zoom may run from 0.12 to 4, so no step is clamped and zoom_after is
    // the plain product of the factors.
    PinView view = view_of(400, 300);
    double previous = 0;
    int index = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(index++);
        const auto factor = pinch_zoom_factor(previous, step.distance, step.begin);
        // This has to be an ASSERT, since a mismatch would let the lines below read an optional
        // without a value.
        ASSERT_EQ(factor.has_value(), step.factor.has_value());
        if (factor) {
            EXPECT_DOUBLE_EQ(*factor, *step.factor);
            zoom_at(view, *factor, 0, 0);
        }
        EXPECT_DOUBLE_EQ(view.zoom, step.zoom_after);
    }
}

TEST(PinThumbnail, TogglesBetweenASmallSizeAndZoomOne) {
    // The first row is fitted to 160 pixels on the long side; the second would need 0.8 for that
    // and is held at one half.
    struct Case {
        double width, height, thumbnail;
    } cases[] = {{800, 600, 0.2}, {200, 100, 0.5}};
    for (const Case& c : cases) {
        PinView view = view_of(c.width, c.height);
        toggle_thumbnail(view, 0, 0);
        EXPECT_DOUBLE_EQ(view.zoom, c.thumbnail);
        EXPECT_TRUE(view.thumbnail);
        toggle_thumbnail(view, 0, 0);
        EXPECT_DOUBLE_EQ(view.zoom, 1.0);
        EXPECT_FALSE(view.thumbnail);
    }
    // Starts away from zoom 1 and from the origin, because reset_size takes no point and must
    // leave the corner where it is.
    PinView view = view_of(800, 600, 2.0);
    view.x = 10;
    view.y = 20;
    reset_size(view);
    EXPECT_EQ(view.zoom, 1.0);
    EXPECT_EQ(view.x, 10);
    EXPECT_EQ(view.y, 20);
}

TEST(PinOpacity, StaysWithinItsRange) {
    struct Case {
        // Twenty notches down from 0.5 would give -0.5, so the last row shows the clamp after a
        // large jump and not only at the edge.
        double start, notches, expected;
    } cases[] = {{0.2, -1, 0.2}, {0.5, 1, 0.55}, {1.0, 3, 1.0}, {0.5, -20, 0.2}};
    for (const Case& c : cases) {
        PinView view;
        view.opacity = c.start;
        change_opacity(view, c.notches);
        EXPECT_NEAR(view.opacity, c.expected, 1e-12) << c.start << " " << c.notches;
    }
    PinView view;
    set_opacity(view, 0.25);
    EXPECT_DOUBLE_EQ(view.opacity, 0.25);
}

TEST(PinPlacement, CentresOnTheCursorInsideTheWorkArea) {
    // In the third row centring asks for 1810, 980, but the pin fits only up to 1920 - 200 = 1720
    // and 1040 - 100 = 940. In the last row the right-hand bound would be -2080, so the left edge
    // wins.
    const WorkArea work{0, 0, 1920, 1040};
    struct Case {
        double cx, cy, w, h, x, y;
    } cases[] = {
        {500, 400, 200, 100, 400, 350},     // centred
        {10, 5, 200, 100, 0, 0},            // pushed in at the top-left edge
        {1910, 1030, 200, 100, 1720, 940},  // and at the bottom-right edge
        {900, 500, 4000, 3000, 0, 0},       // larger than the area: its corner
    };
    for (const Case& c : cases) {
        const auto [x, y] = initial_position(c.cx, c.cy, c.w, c.h, work);
        EXPECT_EQ(x, c.x) << c.cx;
        EXPECT_EQ(y, c.y) << c.cy;
    }
}

TEST(PinDisplay, SizeRoundsAndNeverGoesBelowOnePixel) {
    EXPECT_EQ(display_size(view_of(200, 150)), (std::pair<std::int32_t, std::int32_t>{200, 150}));
    EXPECT_EQ(display_size(view_of(400 / 2.0, 300 / 2.0)),
              (std::pair<std::int32_t, std::int32_t>{200, 150}));
    // The height of 0.1 rounds to 0 and is raised to 1. Zooms this small do occur: the thumbnail
    // of such a pin has zoom 0.016, below the limit that zoom_at keeps.
    EXPECT_EQ(display_size(view_of(10000, 10, 0.01)),
              (std::pair<std::int32_t, std::int32_t>{100, 1}));
}

TEST(PinCloseButton, IsHitOnlyInTheTopRightCornerOfAHoveredPin) {
    PinView view = view_of(200, 100);
    view.x = 10;
    view.y = 20;
    view.hovered = true;
    // The button covers x from 186 to 209 and y from 20 to 43. The four checks take its first and
    // last pixels and the nearest ones outside.
    EXPECT_TRUE(hit_close_button(view, 10 + 200 - 24, 20));
    EXPECT_TRUE(hit_close_button(view, 10 + 199, 20 + 23));
    EXPECT_FALSE(hit_close_button(view, 10 + 200 - 25, 20));
    EXPECT_FALSE(hit_close_button(view, 10 + 199, 20 + 24));
    view.hovered = false;
    EXPECT_FALSE(hit_close_button(view, 10 + 199, 20));
    EXPECT_EQ(close_button_side(10, 300), 10);
}

TEST(PinPicture, IsScaledByNearestNeighbourAndPremultiplied) {
    // 2 x 1: a half-transparent red and a fully transparent white.
    const std::vector<std::uint8_t> rgba = {255, 0, 0, 128, 255, 255, 255, 0};
    const auto scaled = scale_premultiplied(rgba, 2, 1, 4, 2);
    ASSERT_EQ(scaled.size(), 8u);
    // 255 * 128 + 127 is 32767, and divided by 255 this gives 128, so the red word is 0x80800000.
    const std::uint32_t red = (128u << 24) | (((255 * 128 + 127) / 255) << 16);
    const std::uint32_t clear = 1u << 24;  // keeps alpha 1 to take the pointer
    EXPECT_EQ(scaled, (std::vector<std::uint32_t>{red, red, clear, clear, red, red, clear, clear}));
}

TEST(PinPicture, LargePicturesSplitOverThreadsMissNoRow) {
    // Big enough to be split; every output pixel is checked against its
    // nearest source pixel, so a lost, doubled or shifted band shows.
    const struct {
        std::uint32_t w, h;
        std::int32_t out_w, out_h;
    } cases[] = {{1920, 1080, 1920, 1080}, {1000, 1201, 2101, 1500}, {3001, 1999, 1500, 1001}};
    // The sizes cover a copy at equal size, an enlargement and a reduction, the last two with
    // ratios that are not whole numbers.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.w << "x" << c.h << " to " << c.out_w << "x" << c.out_h);
        std::vector<std::uint8_t> rgba(std::size_t{c.w} * c.h * 4);
        // The multiplication scatters the byte values. In a flat or slowly changing picture a
        // shifted row could still match.
        for (std::size_t i = 0; i < rgba.size(); ++i)
            rgba[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
        const auto scaled = scale_premultiplied(rgba, c.w, c.h, c.out_w, c.out_h);
        ASSERT_EQ(scaled.size(), std::size_t(c.out_w) * std::size_t(c.out_h));
        // Mismatches are counted and checked once per picture, since a lost band would otherwise
        // print a failure for each of its many pixels.
        std::size_t wrong = 0;
        for (std::int32_t y = 0; y < c.out_h; ++y) {
            const std::uint64_t sy = std::uint64_t(y) * c.h / std::uint64_t(c.out_h);
            for (std::int32_t x = 0; x < c.out_w; ++x) {
                const std::uint64_t sx = std::uint64_t(x) * c.w / std::uint64_t(c.out_w);
                const std::uint8_t* p = rgba.data() + (sy * c.w + sx) * 4;
                const std::uint32_t a = p[3];
                const std::uint32_t expected =
                    (std::max<std::uint32_t>(a, 1) << 24) | (((p[0] * a + 127) / 255) << 16) |
                    (((p[1] * a + 127) / 255) << 8) | ((p[2] * a + 127) / 255);
                if (scaled[std::size_t(y) * std::size_t(c.out_w) + std::size_t(x)] != expected)
                    ++wrong;
            }
        }
        EXPECT_EQ(wrong, 0u);
    }
}

TEST(PinPicture, PremultipliesLikeTheExactDivisionForEveryByte) {
    // The loops run through all 65,536 products of two bytes, which is the whole range div255 is
    // meant for.
    for (std::uint32_t v = 0; v < 256; ++v)
        for (std::uint32_t a = 0; a < 256; ++a)
            ASSERT_EQ(div255(v * a), (v * a + 127) / 255) << v << " " << a;
}

TEST(PinPicture, CloseButtonIsAnOpaqueDiscWithAWhiteCross) {
    std::vector<std::uint32_t> pixels(30 * 30, 0x80000000u);
    draw_close_button(pixels, 30, 30);
    auto at = [&](int x, int y) { return pixels[static_cast<std::size_t>(y) * 30 + x]; };
    const int c = 30 - 24 + 11;              // centre column of the 24-pixel button
    // The button starts at column 6, so this pixel is 0.5 from its centre both ways and lies on
    // the cross. Row 3 is 8.5 above the centre, past the arms but inside the radius of 11.28. The
    // button's corner is about 16.3 away and keeps its old value.
    EXPECT_EQ(at(c, 11), 0xffffffffu);       // the cross
    EXPECT_EQ(at(c, 3), 0xff1c1c1cu);        // the disc
    EXPECT_EQ(at(30 - 24, 0), 0x80000000u);  // the corner outside the disc
    EXPECT_EQ(at(0, 0), 0x80000000u);        // the rest of the picture
}

}  // namespace
}  // namespace quillex::pins
