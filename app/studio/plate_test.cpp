/*
 * Checks the canvas geometry and the background plate against numbers worked out by hand. Most
 * plate tests follow the path an export takes: a Look goes through compute_canvas_layout, the
 * resulting layout goes to build_plate with a small synthetic frame, and single pixels of the
 * finished levels are compared. The frame's content matters only to the auto colour, so the other
 * tests pass a plain one. Expected colours are exact bytes, so a change in rounding or in the
 * order of blending shows up here.
 */
#include "app/studio/plate.hpp"

#include <gtest/gtest.h>

namespace quillex::studio {
namespace {

Look look_of(LookKind kind) {
    Look look;
    look.kind = kind;
    return look;
}

TEST(CanvasLayout, WorkedExamples) {
    struct Case {
        const char* name;
        std::uint32_t sw, sh;
        Look look;
        std::uint32_t long_edge;
        // Filled by position in the table, so the initialisers depend on the declaration order of
        // CanvasLayout: content box, canvas size, radius, inset, border, shadow blur and offset,
        // output size.
        CanvasLayout want;  // the fields compared below
    };
    // The default padding adds 64 units on each side: 1920 + 128 = 2048 and 1080 + 128 = 1208.
    // Scaling the long edge to 1920 gives a height of 1208 x 1920 / 2048 = 1132.5, which comes out
    // as 1132.
    Look plain = look_of(LookKind::solid);
    Look square = plain;
    // A square canvas grows to the longer side, 2048. Balanced, the content is centred at (2048 -
    // 1080) / 2 = 484; with balance off it stays at the top margin of 64.
    square.ratio = Ratio::square;
    Look square_left = square;
    square_left.balance = false;
    // The kind none ignores padding and ratio, so the 200 and the square set here must leave no
    // trace. Only the one-unit border widens the canvas: 300 + 2 = 302 and 200 + 2 = 202.
    Look none_border = look_of(LookKind::none);
    none_border.border = true;
    none_border.padding = 200;
    none_border.ratio = Ratio::square;
    Look round = plain;
    // A radius of 256 is cut to half the shorter content side, 200 / 2 = 100. The same case asks
    // for a long edge of 3840 and still gets 428, the canvas's own width.
    round.radius = 256;
    // With this fixed ratio the spare width is 1337 - 1000 = 337, and half of it, 168.5, comes out
    // as a whole 168. The output height is 700 x 1280 / 1337, about 670.2, hence 670.
    Look og = plain;
    og.ratio = Ratio::og;
    og.inset = 10;
    og.border = true;
    const Case cases[] = {
        {"1080p free",
         1920,
         1080,
         plain,
         1920,
         {64, 64, 1920, 1080, 2048, 1208, 12, 0, 0, 16, 5, 1920, 1132}},
        {"1080p square balanced",
         1920,
         1080,
         square,
         1920,
         {64, 484, 1920, 1080, 2048, 2048, 12, 0, 0, 16, 5, 1920, 1920}},
        {"1080p square unbalanced",
         1920,
         1080,
         square_left,
         1920,
         {64, 64, 1920, 1080, 2048, 2048, 12, 0, 0, 16, 5, 1920, 1920}},
        {"none with border",
         300,
         200,
         none_border,
         1920,
         {1, 1, 300, 200, 302, 202, 0, 0, 1, 0, 0, 302, 202}},
        {"radius clamped, never enlarged",
         300,
         200,
         round,
         3840,
         {64, 64, 300, 200, 428, 328, 100, 0, 0, 16, 5, 428, 328}},
        {"og with inset and border",
         1000,
         500,
         og,
         1280,
         {// m = max(1 + 16 + 5, 64 + 1 + 10) = 75; 1150 x 650 -> k = 7 -> 1337 x 700
          168, 100, 1000, 500, 1337, 700, 12, 10, 1, 16, 5, 1280, 670}},
    };
    for (const Case& c : cases) {
        const CanvasLayout l = compute_canvas_layout(c.sw, c.sh, c.look, c.long_edge);
        EXPECT_EQ(l.content_x, c.want.content_x) << c.name;
        EXPECT_EQ(l.content_y, c.want.content_y) << c.name;
        EXPECT_EQ(l.canvas_width, c.want.canvas_width) << c.name;
        EXPECT_EQ(l.canvas_height, c.want.canvas_height) << c.name;
        EXPECT_EQ(l.corner_radius, c.want.corner_radius) << c.name;
        EXPECT_EQ(l.inset, c.want.inset) << c.name;
        EXPECT_EQ(l.border, c.want.border) << c.name;
        EXPECT_EQ(l.shadow_blur, c.want.shadow_blur) << c.name;
        EXPECT_EQ(l.shadow_offset, c.want.shadow_offset) << c.name;
        EXPECT_EQ(l.output_width, c.want.output_width) << c.name;
        EXPECT_EQ(l.output_height, c.want.output_height) << c.name;
    }
    // 904 units of background lie below the unbalanced square canvas.
    const CanvasLayout l = compute_canvas_layout(1920, 1080, square_left, 1920);
    EXPECT_EQ(l.canvas_height - l.content_y - l.content_height, 904);
}

// Builds a tightly packed image of one RGBA colour. The stride equals four bytes per pixel times
// the width, so appending the pixels in sequence fills the rows without gaps.
image::Image frame(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> rgba) {
    image::Image img;
    img.width = w;
    img.height = h;
    img.stride = std::size_t(w) * 4;
    for (std::uint32_t i = 0; i < w * h; ++i)
        img.pixels.insert(img.pixels.end(), rgba.begin(), rgba.end());
    return img;
}

// Widens the four channels to int so that a failed comparison prints numbers instead of
// characters. The coordinates are not checked and have to lie inside the image.
std::array<int, 4> pixel(const image::Image& img, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = img.row(y) + x * 4;
    return {p[0], p[1], p[2], p[3]};
}

TEST(Plate, NoneWithBorderIsBlackInsideAOneUnitFrame) {
    Look look = look_of(LookKind::none);
    look.border = true;
    // The 20 x 10 content gains one unit per side, giving 22 x 12. The grey 9 of the frame must
    // not appear, because the plate is drawn under the content and is black there.
    const CanvasLayout layout = compute_canvas_layout(20, 10, look, 1920);
    const Plate plate =
        build_plate(layout, look, {}, false, frame(20, 10, {9, 9, 9, 255}), 0, 0, 20, 10);
    ASSERT_EQ(plate.levels.size(), 1u);
    const image::Image& p = plate.levels[0];
    ASSERT_EQ(p.width, 22u);
    ASSERT_EQ(p.height, 12u);
    EXPECT_EQ(pixel(p, 0, 0), (std::array<int, 4>{39, 50, 74, 255}));
    EXPECT_EQ(pixel(p, 21, 5), (std::array<int, 4>{39, 50, 74, 255}));
    EXPECT_EQ(pixel(p, 1, 1), (std::array<int, 4>{0, 0, 0, 255}));
    EXPECT_EQ(pixel(p, 11, 6), (std::array<int, 4>{0, 0, 0, 255}));
}

TEST(Plate, GradientRunsAlongTheDiagonal) {
    Look look = look_of(LookKind::gradient);
    look.gradient = 3;  // #2d3452 -> #7d60a6
    // Without a shadow the pixels show the gradient alone, and the padding alone sets the margin:
    // 2 + 2 x 4 = 10 units. At t = 0.05 red is 45 + 0.05 x 80 = 49.
    look.shadow = 0;
    look.padding = 4;
    const CanvasLayout layout = compute_canvas_layout(2, 2, look, 1920);
    ASSERT_EQ(layout.canvas_width, 10);
    const Plate plate =
        build_plate(layout, look, {}, false, frame(2, 2, {0, 0, 0, 255}), 0, 0, 2, 2);
    const image::Image& p = plate.levels[0];
    // Pixel (0, 0): centre (0.5, 0.5), t = (5 + 5) / 200 = 0.05.
    EXPECT_EQ(pixel(p, 0, 0), (std::array<int, 4>{49, 54, 86, 255}));
    // Pixel (9, 9): t = 0.95.
    EXPECT_EQ(pixel(p, 9, 9), (std::array<int, 4>{121, 94, 162, 255}));
    // The middle: t = 0.5 on the anti-diagonal pixel (4, 5).
    EXPECT_EQ(pixel(p, 4, 5), (std::array<int, 4>{85, 74, 124, 255}));
}

TEST(Plate, InsetRingLightensAndShadowDarkensBelowTheContent) {
    Look look = look_of(LookKind::solid);
    look.color = "#808080";
    look.padding = 20;
    look.inset = 4;
    // Square corners keep the expected ring and shadow values free of any rounding of the outline.
    look.radius = 0;
    look.shadow = 50;  // blur 24, offset 8
    const CanvasLayout layout = compute_canvas_layout(40, 40, look, 1920);
    // m = max(24 + 8, 20 + 4) = 32: a 104-unit canvas, content 32..72.
    ASSERT_EQ(layout.canvas_width, 104);
    ASSERT_EQ(layout.content_x, 32);
    const Plate plate =
        build_plate(layout, look, {}, false, frame(40, 40, {0, 0, 0, 255}), 0, 0, 40, 40);
    // At scale 1 a pixel index is also a canvas coordinate, which the positions below rely on. The
    // ring covers the 4 units around the content, 28 to 76, and its colour is 128 + 127 / 4 =
    // 159.75.
    ASSERT_EQ(plate.scale, 1);
    const image::Image& p = plate.levels[0];
    // The corner is 32 units from the content on both axes, out of reach of the ring and the
    // shadow, so it keeps the plain background colour.
    EXPECT_EQ(pixel(p, 0, 0), (std::array<int, 4>{128, 128, 128, 255}));
    // Above the content: the ring (159.75) under the faint top of the shadow.
    EXPECT_EQ(pixel(p, 50, 30)[0], 146);
    // Left of the content: the ring under a darker part of the shadow.
    EXPECT_EQ(pixel(p, 30, 50)[0], 128);
    // Below the content, inside the lowered shadow rectangle: no ring.
    EXPECT_EQ(pixel(p, 50, 78), (std::array<int, 4>{98, 98, 98, 255}));
}

TEST(Plate, AutoColourTakesTheFullestBinAndFallsBackWhenTransparent) {
    // Columns 0 to 3 are overwritten with blue, leaving 60 red pixels against 40 blue ones. Red
    // wins over the whole frame, while a crop of the first four columns holds blue only.
    image::Image img = frame(10, 10, {200, 10, 10, 255});
    for (std::uint32_t x = 0; x < 4; ++x)
        for (std::uint32_t y = 0; y < 10; ++y)
            std::copy_n("\x10\x20\xf0\xff", 4, img.row(y) + x * 4);
    auto colour = sample_auto_colour(img, 0, 0, 10, 10);
    ASSERT_TRUE(colour);
    EXPECT_EQ(*colour, (std::array<std::uint8_t, 3>{200, 10, 10}));
    // The crop area alone decides.
    colour = sample_auto_colour(img, 0, 0, 4, 10);
    ASSERT_TRUE(colour);
    EXPECT_EQ(*colour, (std::array<std::uint8_t, 3>{16, 32, 240}));
    EXPECT_FALSE(sample_auto_colour(frame(5, 5, {1, 2, 3, 0}), 0, 0, 5, 5));

    // The same transparent frame through the whole path: with no colour to sample, build_plate
    // falls back to a fixed one instead of failing.
    const Look look = look_of(LookKind::auto_);
    const CanvasLayout layout = compute_canvas_layout(5, 5, look, 1920);
    const Plate plate = build_plate(layout, look, {}, false, frame(5, 5, {1, 2, 3, 0}), 0, 0, 5, 5);
    EXPECT_EQ(pixel(plate.levels[0], 0, 0), (std::array<int, 4>{39, 50, 74, 255}));
}

TEST(Plate, ScaleFollowsTheStrongestZoomAndAddsHalfSizeLevels) {
    Look look = look_of(LookKind::solid);
    // With 64 units of padding per side the canvas is 3968 wide, so the base scale is 1280 / 3968,
    // about 0.32 plate pixels per unit.
    const CanvasLayout layout = compute_canvas_layout(3840, 2160, look, 1280);
    ASSERT_EQ(layout.output_width, 1280u);
    ZoomSegment zoom;
    zoom.scale = 4;
    const double base = 1280.0 / layout.canvas_width;
    EXPECT_DOUBLE_EQ(plate_scale_for(layout, {}, false).scale, base);
    // Four times the base is about 1.29, above one pixel per unit, so the cap of 1 applies. Light
    // motion limits the same zoom to 2.5, and 0.81 stays under the cap.
    EXPECT_DOUBLE_EQ(plate_scale_for(layout, {zoom}, false).scale, std::min(1.0, base * 4));
    EXPECT_DOUBLE_EQ(plate_scale_for(layout, {zoom}, true).scale, base * 2.5);

    const Plate plate =
        build_plate(layout, look, {zoom}, false, frame(4, 4, {0, 0, 0, 255}), 0, 0, 4, 4);
    // The plate is capped at one pixel per unit, about 3.1 times the output
    // scale: one half-size level below the full one.
    ASSERT_EQ(plate.levels.size(), 2u);
    EXPECT_EQ(plate.levels[1].width, (plate.levels[0].width + 1) / 2);
    // Without zoom an output pixel spans 3.1 units, so the half-size level still has more than one
    // pixel for it. At zoom 4 it spans about 0.78 units, and only the full level is fine enough.
    const PlateLevel zoomed_out = plate_level_for(plate, layout.canvas_width / 1280);
    // The returned level points into the plate's own vector, so the plate has to outlive it and
    // its levels must not be reallocated meanwhile.
    EXPECT_EQ(zoomed_out.image, &plate.levels[1]);
    EXPECT_DOUBLE_EQ(zoomed_out.scale, plate.scale / 2);
    EXPECT_EQ(plate_level_for(plate, layout.canvas_width / 1280 / 4).image, &plate.levels[0]);
}

TEST(HalfSizeLevel, AveragesTwoByTwoAndRepeatsTheLastColumn) {
    image::Image img = frame(3, 2, {0, 0, 0, 255});
    // Only red is set. The first block sums to 101 and gives (101 + 2) / 4 = 25; the odd third
    // column is counted twice and gives 602 / 4 = 150.
    const std::uint8_t values[2][3] = {{10, 20, 200}, {30, 41, 100}};
    for (std::uint32_t y = 0; y < 2; ++y)
        for (std::uint32_t x = 0; x < 3; ++x) img.row(y)[x * 4] = values[y][x];
    const image::Image half = half_size_level(img, 0, 0, 3, 2);
    ASSERT_EQ(half.width, 2u);
    ASSERT_EQ(half.height, 1u);
    EXPECT_EQ(pixel(half, 0, 0)[0], (10 + 20 + 30 + 41 + 2) / 4);
    EXPECT_EQ(pixel(half, 1, 0)[0], (200 + 200 + 100 + 100 + 2) / 4);
}

}  // namespace
}  // namespace quillex::studio
