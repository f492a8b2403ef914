/*
 * Checks how a mouse pointer is read, scaled and drawn into an image, with pixel values worked out
 * by hand. Small builders make flat-coloured images, raw pointer shapes and finished cursors, and
 * `at` reads single pixels back. The capture tests put a shape or an error into a FakeScreen and
 * read it through capture_system_cursor; the others hand a SystemCursor straight to the scaling,
 * compositing and overlay functions. Expected colours are in R, G, B, A order with straight alpha,
 * while pointer shapes go in as premultiplied ARGB words. The invert mask runs beside the pixels,
 * one byte for each, row by row.
 */
#include "app/capture/cursor_capture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/testing/fake_screen.hpp"

namespace quillex::capture {
namespace {

using platform::PointerImage;
using platform::testing::FakeScreen;

// The defaults make `{}` transparent black, which is what `filled(w, h, {})` relies on.
struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

// GoogleTest prints failed comparisons through this. The casts to int matter: a std::uint8_t would
// be streamed as a character, not as a number.
std::ostream& operator<<(std::ostream& out, const Rgba& p) {
    return out << "(" << int(p.r) << "," << int(p.g) << "," << int(p.b) << "," << int(p.a) << ")";
}

// Goes through `row(y)` instead of computing the offset from the width. The caller keeps x and y
// inside the image; nothing is checked here.
Rgba at(const image::Image& image, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = image.row(y) + x * 4;
    return {p[0], p[1], p[2], p[3]};
}

// Rows are packed with no padding, so `pixels` of two such images can be compared whole. A size of
// 0 x 0 gives an empty buffer and the loop does not run.
image::Image filled(std::uint32_t w, std::uint32_t h, Rgba colour) {
    image::Image out;
    out.width = w;
    out.height = h;
    out.stride = w * 4;
    out.pixels.resize(out.stride * h);
    for (std::size_t i = 0; i < out.pixels.size(); i += 4) {
        out.pixels[i] = colour.r;
        out.pixels[i + 1] = colour.g;
        out.pixels[i + 2] = colour.b;
        out.pixels[i + 3] = colour.a;
    }
    return out;
}

// A pointer image of w x h with every pixel `argb` (premultiplied), at
// pointer position px, py with hot spot hx, hy.
PointerImage pointer_shape(std::uint32_t w, std::uint32_t h, std::uint32_t argb,
                           std::int32_t px = 100, std::int32_t py = 50, std::uint32_t hx = 0,
                           std::uint32_t hy = 0) {
    // The position stored is that of the pointer itself, not of the shape's top-left: the capture
    // has to subtract the hot spot. A size of 0 x 0 leaves `argb` empty.
    PointerImage p;
    p.width = w;
    p.height = h;
    p.hot_x = hx;
    p.hot_y = hy;
    p.pointer_x = px;
    p.pointer_y = py;
    p.argb.assign(std::size_t{w} * h, argb);
    return p;
}

// Unlike pointer_shape, x and y here are the top-left of the sprite, so the pointer falls at x +
// hot_x, y + hot_y. No pixel inverts until a test sets its mask byte.
SystemCursor cursor_of(image::Image image, double x, double y, double hot_x = 0, double hot_y = 0) {
    SystemCursor c;
    // Sized from `image` before the next line moves it away.
    c.invert_mask.assign(std::size_t{image.width} * image.height, 0);
    c.image = std::move(image);
    c.x = x;
    c.y = y;
    c.hot_x = hot_x;
    c.hot_y = hot_y;
    return c;
}

// The same pointer drawn over black and over white tells its alpha: 255 minus the rise from black
// to white. The shadow rises by 128, so its alpha is 127. The half-alpha red rises by 191 - 64 =
// 127, giving alpha 128, and its straight red is 64 * 255 / 128, rounded to 128. A channel that
// gets darker over white cannot come from blending, so that pixel is marked as inverting and left
// transparent.
TEST(CursorRenders, ColourAlphaAndInversionFromTheTwoDrawings) {
    struct Case {
        const char* name;
        std::uint8_t black[4];  // B, G, R, X
        std::uint8_t white[4];
        Rgba want;
        std::uint8_t mask;
    } cases[] = {
        {"opaque black outline", {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 255}, 0},
        {"opaque white fill", {255, 255, 255, 0}, {255, 255, 255, 0}, {255, 255, 255, 255}, 0},
        {"opaque colour", {30, 20, 200, 0}, {30, 20, 200, 0}, {200, 20, 30, 255}, 0},
        {"transparent", {0, 0, 0, 0}, {255, 255, 255, 0}, {0, 0, 0, 0}, 0},
        {"half-transparent shadow", {0, 0, 0, 0}, {128, 128, 128, 0}, {0, 0, 0, 127}, 0},
        {"premultiplied red at half alpha", {0, 0, 64, 0}, {127, 127, 191, 0}, {128, 0, 0, 128}, 0},
        {"inverting", {255, 255, 255, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, 1},
        {"inverting in one channel only", {10, 10, 10, 0}, {10, 9, 255, 0}, {0, 0, 0, 0}, 1},
    };
    // The inputs are in B, G, R order and the result is in R, G, B, A, so the coloured cases would
    // also show swapped channels. In the last case only green falls, from 10 to 9, and that alone
    // must set the mask.
    for (const Case& c : cases) {
        auto out = cursor_image_from_renders(c.black, c.white, 1, 1);
        EXPECT_EQ(at(out.image, 0, 0), c.want) << c.name;
        // Stops the test before index 0 is read from a mask that might be empty.
        ASSERT_EQ(out.invert_mask.size(), 1u);
        EXPECT_EQ(out.invert_mask[0], c.mask) << c.name;
    }
}

TEST(CursorCapture, PremultipliedPointerComesBackWithStraightAlphaAndItsPosition) {
    FakeScreen screen;
    // Opaque blue, half-transparent red (premultiplied 0x80 of 0x80), transparent.
    PointerImage shape = pointer_shape(3, 1, 0xff0000ff, 640, 360, 1, 0);
    // Red 0x80 at alpha 0x80 is full red once the alpha is divided out: 128 * 255 / 128 = 255.
    shape.argb[1] = 0x80800000;
    shape.argb[2] = 0x00000000;
    screen.pointer = std::optional<PointerImage>(shape);
    auto cursor = capture_system_cursor(screen);
    ASSERT_TRUE(cursor) << cursor.error();
    ASSERT_TRUE(cursor->has_value());
    const SystemCursor& c = **cursor;
    EXPECT_EQ(at(c.image, 0, 0), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(at(c.image, 1, 0), (Rgba{255, 0, 0, 128}));
    EXPECT_EQ(at(c.image, 2, 0), (Rgba{0, 0, 0, 0}));
    EXPECT_EQ(c.invert_mask, (std::vector<std::uint8_t>{0, 0, 0}));
    // The pointer is at 640 with hot spot 1, so the sprite's left edge is 639; in y the hot spot
    // is 0 and 360 stays.
    EXPECT_EQ(c.x, 639.0);
    EXPECT_EQ(c.y, 360.0);
    EXPECT_EQ(c.hot_x, 1.0);
    EXPECT_EQ(c.hot_y, 0.0);
    EXPECT_EQ(c.scale, 1.0);
}

// Two layers have to be told apart: the outer result says whether the read worked, the inner
// optional whether there is a pointer to show. Here the read works and the inner one is empty.
TEST(CursorCapture, HiddenPointerIsNoPointerAndNoError) {
    FakeScreen screen;
    screen.pointer = std::optional<PointerImage>();
    auto cursor = capture_system_cursor(screen);
    ASSERT_TRUE(cursor);
    EXPECT_FALSE(cursor->has_value());
}

// Each failure must come back as its exact text. A read error joins the failed call and its reason
// into one message, while shapes of unusable size share another.
TEST(CursorCapture, Failures) {
    PointerImage too_wide = pointer_shape(1, 1, 0);
    // One past the largest accepted side of 4096.
    too_wide.width = 4097;
    too_wide.argb.clear();  // the screen gives no pixels for such a shape
    PointerImage empty = pointer_shape(0, 0, 0);
    struct Case {
        const char* name;
        std::expected<std::optional<PointerImage>, platform::ScreenError> pointer;
        const char* message;
    } cases[] = {
        {"read failure",
         std::unexpected(platform::ScreenError{"XFixesGetCursorImage", "BadRequest (os error 1)"}),
         "Could not capture the cursor (XFixesGetCursorImage): BadRequest (os error 1)"},
        {"wider than 4096", std::optional<PointerImage>(too_wide), "Invalid system cursor size."},
        {"empty", std::optional<PointerImage>(empty), "Invalid system cursor size."},
    };
    for (const Case& c : cases) {
        FakeScreen screen;
        screen.pointer = c.pointer;
        auto cursor = capture_system_cursor(screen);
        ASSERT_FALSE(cursor) << c.name;
        EXPECT_EQ(cursor.error(), c.message) << c.name;
    }
}

// The sprite can only sit on whole pixels, so the position is rounded and the remainder moves into
// the hot spot. In x, 10.25 becomes 10 and the hot spot 2 becomes 2.25; in y, 20.75 becomes 21 and
// 3 becomes 2.75.
TEST(CursorScale, ScaleOneKeepsTheSizeAndKeepsTheFractionInTheHotSpot) {
    SystemCursor c = cursor_of(filled(4, 6, {1, 2, 3, 255}), 10.25, 20.75, 2, 3);
    auto scaled = scale_cursor_for_capture(c, 0.0, 0.0, 1.0);
    ASSERT_TRUE(scaled);
    EXPECT_EQ(scaled->image.width, 4u);
    EXPECT_EQ(scaled->image.height, 6u);
    EXPECT_EQ(scaled->image.pixels, c.image.pixels);
    EXPECT_EQ(scaled->x, 10);
    EXPECT_EQ(scaled->y, 21);
    EXPECT_DOUBLE_EQ(scaled->hot_x, 2.25);
    EXPECT_DOUBLE_EQ(scaled->hot_y, 2.75);
    // x + hot x is exactly where the pointer falls.
    EXPECT_DOUBLE_EQ(scaled->x + scaled->hot_x, c.x + c.hot_x);
    EXPECT_DOUBLE_EQ(scaled->y + scaled->hot_y, c.y + c.hot_y);
}

TEST(CursorScale, HalfScaleIsLinearUnlessThePointerInverts) {
    // Columns alternate opaque white and opaque black: a linear filter gives
    // grey, nearest neighbour keeps one of the two.
    image::Image stripes = filled(4, 4, {255, 255, 255, 255});
    // Blackens columns 1 and 3. Only three bytes of each pixel are cleared, so alpha stays 255 and
    // the sprite remains opaque.
    for (std::uint32_t y = 0; y < 4; ++y) {
        for (std::uint32_t x = 1; x < 4; x += 2) std::fill_n(stripes.row(y) + x * 4, 3, 0);
    }
    SystemCursor plain = cursor_of(stripes, 0, 0);
    auto linear = scale_cursor_for_capture(plain, 0, 0, 0.5);
    ASSERT_TRUE(linear);
    ASSERT_EQ(linear->image.width, 2u);
    ASSERT_EQ(linear->image.height, 2u);
    EXPECT_DOUBLE_EQ(linear->scale, 0.5);
    const Rgba grey = at(linear->image, 0, 0);
    // The bounds are wide on purpose: they accept different linear filter weights but neither pure
    // black nor pure white.
    EXPECT_GT(grey.r, 60);
    EXPECT_LT(grey.r, 195);
    EXPECT_EQ(grey.a, 255);

    SystemCursor inverting = cursor_of(stripes, 0, 0);
    // The last pixel of the 4 x 4 sprite. One inverting pixel is enough to switch the filter for
    // the whole sprite, so all four results must be pure black or white.
    inverting.invert_mask[15] = 1;
    auto nearest = scale_cursor_for_capture(inverting, 0, 0, 0.5);
    ASSERT_TRUE(nearest);
    for (std::uint32_t y = 0; y < 2; ++y) {
        for (std::uint32_t x = 0; x < 2; ++x) {
            const Rgba p = at(nearest->image, x, y);
            EXPECT_TRUE(p.r == 0 || p.r == 255) << p;
        }
    }
}

// Zero, negative, infinite and NaN scales are refused, and so is 1e9, which would make a 2 x 2
// sprite two thousand million pixels wide. An empty image is refused even at scale 1.
TEST(CursorScale, UnusableScalesGiveNothing) {
    SystemCursor c = cursor_of(filled(2, 2, {9, 9, 9, 255}), 5, 5);
    const double scales[] = {0.0, -1.0, std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN(), 1e9};
    for (double s : scales) EXPECT_FALSE(scale_cursor_for_capture(c, 0, 0, s)) << s;
    SystemCursor empty = cursor_of(filled(0, 0, {}), 5, 5);
    EXPECT_FALSE(scale_cursor_for_capture(empty, 0, 0, 1.0));
}

TEST(CursorComposite, BlendsAtTheHotSpotAndInvertsMaskedPixels) {
    // 2 x 1 pointer: an opaque red pixel and an inverting one, hot spot at
    // the red pixel; the pointer is at desktop 105, 53 over a target whose
    // top-left is desktop 100, 50.
    image::Image sprite = filled(2, 1, {255, 0, 0, 255});
    SystemCursor c = cursor_of(sprite, 105, 53);
    c.invert_mask[1] = 1;
    image::Image target = filled(10, 10, {10, 100, 200, 255});
    // The red pixel lands at 105 - 100, 53 - 50, which is 5, 3. The inverting pixel beside it
    // ignores its own red and turns 10, 100, 200 into 245, 155, 55.
    composite_cursor(c, target, 100, 50, 1.0);
    EXPECT_EQ(at(target, 5, 3), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(at(target, 6, 3), (Rgba{245, 155, 55, 255}));
    EXPECT_EQ(at(target, 4, 3), (Rgba{10, 100, 200, 255}));
    EXPECT_EQ(at(target, 5, 2), (Rgba{10, 100, 200, 255}));
}

// White at alpha 128 over opaque black gives 128 grey and stays opaque. Over a clear target the
// colour must stay 255 with alpha 128, not be darkened by the alpha. When the result is wholly
// transparent, the target's leftover colour is cleared to zero as well.
TEST(CursorComposite, StraightAlphaOverOpaqueAndOverTransparentTargets) {
    SystemCursor c = cursor_of(filled(1, 1, {255, 255, 255, 128}), 0, 0);
    image::Image opaque = filled(1, 1, {0, 0, 0, 255});
    composite_cursor(c, opaque, 0, 0, 1.0);
    EXPECT_EQ(at(opaque, 0, 0), (Rgba{128, 128, 128, 255}));
    image::Image clear = filled(1, 1, {0, 0, 0, 0});
    composite_cursor(c, clear, 0, 0, 1.0);
    EXPECT_EQ(at(clear, 0, 0), (Rgba{255, 255, 255, 128}));
    SystemCursor invisible = cursor_of(filled(1, 1, {255, 255, 255, 0}), 0, 0);
    image::Image still_clear = filled(1, 1, {50, 60, 70, 0});
    composite_cursor(invisible, still_clear, 0, 0, 1.0);
    EXPECT_EQ(at(still_clear, 0, 0), (Rgba{0, 0, 0, 0}));
}

// The 4 x 4 sprite starts at -2, -2, so only its last two columns and rows reach the target, at 0
// and 1. A scale of 0 must leave the target's bytes as they were.
TEST(CursorComposite, ClipsAtTheTargetEdgesAndDrawsNothingForABadScale) {
    SystemCursor c = cursor_of(filled(4, 4, {0, 255, 0, 255}), -2, -2);
    image::Image target = filled(3, 3, {0, 0, 0, 255});
    composite_cursor(c, target, 0, 0, 1.0);
    for (std::uint32_t y = 0; y < 3; ++y) {
        for (std::uint32_t x = 0; x < 3; ++x) {
            const Rgba want = (x < 2 && y < 2) ? Rgba{0, 255, 0, 255} : Rgba{0, 0, 0, 255};
            EXPECT_EQ(at(target, x, y), want) << x << "," << y;
        }
    }
    image::Image untouched = filled(3, 3, {0, 0, 0, 255});
    composite_cursor(cursor_of(filled(2, 2, {255, 255, 255, 255}), 0, 0), untouched, 0, 0, 0.0);
    EXPECT_EQ(untouched.pixels, filled(3, 3, {0, 0, 0, 255}).pixels);
}

// The sprite covers columns 8 to 10 of a screenshot 10 wide. Column 8 keeps its own colour and
// alpha, column 9 becomes the opaque inverse of 10, 20, 30, and column 10 has nothing to invert,
// so it turns transparent.
TEST(CursorOverlaySprite, InvertingPixelsTakeTheInverseOfTheScreenshot) {
    image::Image sprite = filled(3, 1, {1, 2, 3, 200});
    SystemCursor c = cursor_of(sprite, 8, 0);
    c.invert_mask[1] = 1;
    c.invert_mask[2] = 1;  // lies past the screenshot's right edge
    image::Image screenshot = filled(10, 2, {10, 20, 30, 255});
    auto overlay = capture_cursor_overlay(c, screenshot, 0, 0, 1.0);
    ASSERT_TRUE(overlay);
    EXPECT_TRUE(overlay->inverted);
    EXPECT_EQ(overlay->x, 8);
    EXPECT_EQ(overlay->y, 0);
    EXPECT_EQ(overlay->scale, 1.0);
    EXPECT_EQ(at(overlay->image, 0, 0), (Rgba{1, 2, 3, 200}));
    EXPECT_EQ(at(overlay->image, 1, 0), (Rgba{245, 235, 225, 255}));
    EXPECT_EQ(at(overlay->image, 2, 0), (Rgba{0, 0, 0, 0}));

    SystemCursor plain = cursor_of(filled(1, 1, {1, 2, 3, 255}), 2, 1);
    auto sprite_only = capture_cursor_overlay(plain, screenshot, 0, 0, 1.0);
    ASSERT_TRUE(sprite_only);
    EXPECT_FALSE(sprite_only->inverted);
}

// scale_cursor_for_capture gives nothing for an empty image, but the overlay still reports a
// place: 10.4 rounds to 10 with 0.4 left in the hot spot, and 3.6 to 4 with -0.4. A NaN scale
// still gives no overlay.
TEST(CursorOverlaySprite, AnEmptyPointerGivesAnEmptySpriteAtItsPlace) {
    SystemCursor empty = cursor_of(filled(0, 0, {}), 10.4, 3.6);
    image::Image screenshot = filled(4, 4, {});
    auto overlay = capture_cursor_overlay(empty, screenshot, 0, 0, 1.0);
    ASSERT_TRUE(overlay);
    EXPECT_EQ(overlay->image.width, 0u);
    EXPECT_EQ(overlay->x, 10);
    EXPECT_EQ(overlay->y, 4);
    EXPECT_NEAR(overlay->hot_x, 0.4, 1e-9);
    EXPECT_NEAR(overlay->hot_y, -0.4, 1e-9);
    EXPECT_FALSE(overlay->inverted);
    EXPECT_FALSE(capture_cursor_overlay(empty, screenshot, 0, 0, std::nan("")));
}

}  // namespace
}  // namespace quillex::capture
