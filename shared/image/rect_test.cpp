/*
 * Pins down the rectangle arithmetic with tables of worked cases: mapping a desktop area into an
 * image, the fit check, rescaling, and the JSON form. The mapping cases run desktop_to_image and
 * clamp_edges as a pair, so an expected rectangle is what is left after rounding and cutting. Edge
 * values such as not-a-number, 1e300 and 2^32-1 are there to show saturation where plain
 * arithmetic would wrap. The tests share only the two constant monitors below and can run in any
 * order.
 */
#include "shared/image/rect.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "shared/json/record.hpp"

namespace quillex::image {
namespace {

// A desktop of two monitors: 1280 x 720 left of a 1920 x 1080 primary.
constexpr DesktopRect left_monitor{-1280, 200, 1280, 720};
// Starts at x 0, exactly where left_monitor ends (-1280 + 1280), which the gap test relies on.
constexpr DesktopRect primary{0, 0, 1920, 1080};

TEST(DesktopToImage, MapsThroughOriginAndScaleAndClampsIntoTheImage) {
    struct Case {
        const char* name;
        double x, y, width, height;
        DesktopMapping mapping;
        std::uint32_t max_x, max_y;
        // The rectangle after both steps, so its width can be smaller than the input width times
        // the scale.
        ImageRect expected;
    };
    // Worked through for the window hanging off the left: -1400 + 1280 = -120 and -120 + 300 =
    // 180, so the edges -120 and 180 are cut to 0 and 180. For the one wholly outside, 150 and 170
    // both become 100, which leaves width 0 while the height keeps its 20.
    const Case cases[] = {
        {"scale 1, one monitor", 0, 0, 1920, 1080, {0, 0, 1.0}, 1920, 1080, {0, 0, 1920, 1080}},
        {"scale 1, monitor left of the primary",
         -1280,
         200,
         1280,
         720,
         {-1280, 0, 1.0},
         3200,
         1080,
         {0, 200, 1280, 720}},
        {"scale 1, the primary right of it",
         0,
         0,
         1920,
         1080,
         {-1280, 0, 1.0},
         3200,
         1080,
         {1280, 0, 1920, 1080}},
        {"scale 1.25, the primary",
         0,
         0,
         1920,
         1080,
         {-1280, 0, 1.25},
         4000,
         1350,
         {1600, 0, 2400, 1350}},
        // 1279.6 x 1.25 = 1599.5 rounds away from zero; 0.4 x 1.25 = 0.5 too.
        {"scale 1.25, fractional edges round half away",
         -0.4,
         0.4,
         100,
         100,
         {-1280, 0, 1.25},
         4000,
         1350,
         {1600, 1, 125, 125}},
        {"scale 2, negative top", 10, -5, 3, 3, {0, -10, 2.0}, 100, 100, {20, 10, 6, 6}},
        {"a window hanging off the left and top",
         -1400,
         -50,
         300,
         100,
         {-1280, 0, 1.0},
         3200,
         1080,
         {0, 0, 180, 50}},
        {"a window past the right and bottom",
         90,
         70,
         40,
         25,
         {0, 0, 1.0},
         100,
         80,
         {90, 70, 10, 10}},
        {"wholly outside the image", 150, 10, 20, 20, {0, 0, 1.0}, 100, 80, {100, 10, 0, 20}},
        {"not a number gives 0", std::nan(""), 0, 10, 10, {0, 0, 1.0}, 100, 80, {0, 0, 0, 10}},
    };
    for (const Case& c : cases) {
        const ImageRect got =
            clamp_edges(desktop_to_image(c.x, c.y, c.width, c.height, c.mapping), c.max_x, c.max_y);
        // The name and the JSON text identify the failing row, since all rows share this one line.
        EXPECT_EQ(got, c.expected) << c.name << ": got " << json::to_text(got);
    }
}

// Compares raw edges before any clamping, so that a cut at the image border cannot hide a
// mismatch.
TEST(DesktopToImage, NeighbouringMonitorsMeetWithoutAGap) {
    const auto edges = [](const DesktopRect& r, const DesktopMapping& m) {
        return desktop_to_image(r.x, r.y, r.width, r.height, m);
    };
    // The two monitors meet without a gap or an overlap at every scale.
    for (double scale : {1.0, 1.25, 1.5, 2.0}) {
        const DesktopMapping m{-1280, 0, scale};
        // The right edge of one and the left edge of the other come from the same desktop x, 0. At
        // scale 1.25 both are 1280 x 1.25 = 1600.
        EXPECT_EQ(edges(left_monitor, m).right, edges(primary, m).left) << scale;
    }
}

TEST(DesktopToImage, HugeValuesSaturateInsteadOfWrapping) {
    // Doubling 1e300 stays a finite double but is far beyond 64 bits, so the saturation in the
    // rounding step is what gets tested.
    const ImageEdges e = desktop_to_image(1e300, -1e300, 1e300, 1, {0, 0, 2.0});
    EXPECT_EQ(e.left, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(e.top, std::numeric_limits<std::int64_t>::min());
    // Left and right both saturate high and are cut to 100; top and bottom both saturate low and
    // are cut to 0. Hence both sides are 0.
    EXPECT_EQ(clamp_edges(e, 100, 100), (ImageRect{100, 0, 0, 0}));
    // The sum is 2147483647 + 4294967295 = 6442450942, more than 32 bits hold, so right() has to
    // widen before it adds.
    constexpr DesktopRect far{std::numeric_limits<std::int32_t>::max(), 0,
                              std::numeric_limits<std::uint32_t>::max(), 1};
    EXPECT_EQ(far.right(), std::int64_t{std::numeric_limits<std::int32_t>::max()} +
                               std::numeric_limits<std::uint32_t>::max());
}

TEST(ImageRectFits, SaturatesAtTheEdges) {
    constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
    struct Case {
        ImageRect rect;
        std::uint32_t width = 4, height = 3;
        bool fits;
    };
    // In the 4 x 3 image, origin (3, 2) leaves room for 1 x 1: a width of 1 fits there and a width
    // of 2 does not. On the 1920 wide screen, x 1900 leaves 20, so 21 is refused.
    const Case cases[] = {
        {{0, 0, 4, 3}, 4, 3, true},
        {{3, 2, 1, 1}, 4, 3, true},
        {{3, 2, 2, 1}, 4, 3, false},
        {{0, 0, 0, 3}, 4, 3, false},
        {{0, 0, 4, 0}, 4, 3, false},
        {{9, 0, 1, 1}, 4, 3, false},
        {{0, 4, 1, 1}, 4, 3, false},
        {{4294967295u, 0, 1, 1}, 4, 3, false},
        // An origin on the far edge leaves no room.
        {{4, 0, 1, 1}, 4, 3, false},
        {{0, 3, 1, 1}, 4, 3, false},
        // x + width wraps to 0 in 32 bits; the rectangle still reaches past.
        {{1, 0, kMax, 1}, 4, 3, false},
        {{0, 1, 1, kMax}, 4, 3, false},
        {{kMax, kMax, 1, 1}, kMax, kMax, false},
        // An empty image holds nothing, not even an empty rectangle.
        {{0, 0, 1, 1}, 0, 0, false},
        {{0, 0, 0, 0}, 0, 0, false},
        {{0, 0, kMax, kMax}, kMax, kMax, true},
        {{kMax - 1, kMax - 1, 1, 1}, kMax, kMax, true},
        // The screen sizes the command-line tools check against.
        {{0, 0, 1920, 1080}, 1920, 1080, true},
        {{1900, 1060, 20, 20}, 1920, 1080, true},
        {{1900, 0, 21, 10}, 1920, 1080, false},
        {{0, 0, 1921, 100}, 1920, 1080, false},
        {{2000, 0, 1, 1}, 1920, 1080, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fits_image(c.rect, c.width, c.height), c.fits)
            << json::to_text(c.rect) << " in " << c.width << " x " << c.height;
}

TEST(ImageRectFits, TheRefusalNamesTheImageSize) {
    EXPECT_EQ(does_not_fit_message(1920, 1080),
              "Region must fit within the 1920 \u00D7 1080 image.");
    // The largest 32-bit value must print unsigned and without digit grouping.
    EXPECT_EQ(does_not_fit_message(0, 4294967295u),
              "Region must fit within the 0 \u00D7 4294967295 image.");
}

TEST(RectJson, KeepsTheWireFieldNames) {
    // Compares exact text, so the order in which json_record lists the fields counts as well as
    // their names.
    EXPECT_EQ(json::to_text(ImageRect{1, 2, 3, 4}), R"({"x":1,"y":2,"width":3,"height":4})");
    EXPECT_EQ(json::to_text(left_monitor), R"({"x":-1280,"y":200,"width":1280,"height":720})");
    auto desktop = json::from_text<DesktopRect>(R"({"x":-5,"y":-6,"width":7,"height":8,"z":1})");
    // Stops the test on a failed parse, because the next line dereferences the result.
    ASSERT_TRUE(desktop) << desktop.error().to_string();
    EXPECT_EQ(*desktop, (DesktopRect{-5, -6, 7, 8}));
    // An image rectangle has no negative origin.
    EXPECT_FALSE(json::from_text<ImageRect>(R"({"x":-1,"y":0,"width":1,"height":1})"));
    // Width and height are unsigned in both rectangles, so a negative width is refused even where
    // a negative origin is allowed.
    EXPECT_FALSE(json::from_text<DesktopRect>(R"({"x":0,"y":0,"width":-1,"height":1})"));
}

TEST(ScaleOptionalRect, EdgesRoundHalfAwayFromZeroAndHoldTo32Bits) {
    struct Case {
        ImageRect rect;
        double fx, fy;
        ImageRect scaled;
    };
    // The scaled width is a difference of edges: 10 and 20 times 1.5 give 15 and 30, so 15. With
    // factor -1 both edges are negative and held to 0. From 4,000,000,000 doubled, both edges are
    // held to 4294967295 and the width becomes 0.
    const Case cases[] = {
        {{10, 0, 10, 4}, 1.5, 1.0, {15, 0, 15, 4}},
        {{1, 1, 1, 1}, 2.5, 0.5, {3, 1, 2, 0}},  // 2.5 -> 3, 5 -> 5; 0.5 -> 1, 1 -> 1
        {{5, 5, 5, 5}, -1, 1, {0, 5, 0, 5}},
        {{4'000'000'000u, 0, 100, 1}, 2, 1, {4'294'967'295u, 0, 0, 1}},
        {{1, 1, 1, 1}, std::nan(""), 1, {0, 1, 0, 1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(scale_optional_rect(c.rect, c.fx, c.fy), c.scaled) << c.rect.x << " " << c.fx;
    // An absent rectangle must stay absent and not turn into an empty one at the origin.
    EXPECT_EQ(scale_optional_rect(std::nullopt, 2, 2), std::nullopt);
}

}  // namespace
}  // namespace quillex::image
