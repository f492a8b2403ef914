/*
 * Checks how a desktop capture becomes one image in which monitor areas keep their pixels and the
 * gaps between monitors turn opaque black. The Blacken tests call the gap filling directly on
 * small white images. The SnapshotTest ones run the whole capture against a fake screen whose
 * colours encode their own coordinates, so a shifted pixel shows up as a wrong value. Afterwards
 * the fake's call counters tell which screen requests were made.
 */
#include "app/capture/desktop_snapshot.hpp"

#include <gtest/gtest.h>

#include "platform/testing/fake_screen.hpp"

namespace quillex::capture {
namespace {

using platform::Monitor;
using platform::PointerImage;
using platform::ScreenError;
using platform::testing::FakeScreen;

// White with alpha 255 differs from opaque black in the three colour bytes, so a pixel is clearly
// painted or untouched. Rows are packed: the stride is w * 4 bytes, so a 10 x 4 image holds 160.
image::Image white_image(std::uint32_t w, std::uint32_t h) {
    image::Image out;
    out.width = w;
    out.height = h;
    out.stride = w * 4;
    out.pixels.assign(out.stride * h, 255);
    return out;
}

// Alpha has to be 255: a pixel zeroed in all four bytes is transparent and does not count as
// black.
bool is_black(const image::Image& image, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = image.row(y) + x * 4;
    return p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 255;
}

// Every pixel black exactly where `expect_black` says so, else untouched.
void expect_blackened(const image::Image& image,
                      const std::function<bool(std::uint32_t, std::uint32_t)>& expect_black,
                      const char* name) {
    // Both loops stop at the fifth wrong pixel, so one misplaced rectangle does not flood the log.
    // A pixel neither black nor white fails whichever way the predicate answers.
    int wrong = 0;
    for (std::uint32_t y = 0; y < image.height && wrong < 5; ++y) {
        for (std::uint32_t x = 0; x < image.width && wrong < 5; ++x) {
            const std::uint8_t* p = image.row(y) + x * 4;
            const bool white = p[0] == 255 && p[1] == 255 && p[2] == 255 && p[3] == 255;
            const bool black = is_black(image, x, y);
            if (expect_black(x, y) ? !black : !white) {
                ADD_FAILURE() << name << ": pixel " << x << "," << y;
                ++wrong;
            }
        }
    }
}

// Rectangles are x, y, width, height in image pixels and may overlap, touch or reach beyond the
// image. For the overlap, {2, 0, 10, 3} covers columns 2 to 11 and {6, 0, 10, 3} columns 6 to 15,
// so black is expected at 0, 1 and 16 to 19. With the second monitor at lower right, the gap is
// columns 40 to 63 in rows 0 to 4.
TEST(Blacken, PaintsWhatNoRectangleCovers) {
    struct Case {
        const char* name;
        std::uint32_t w, h;
        std::vector<Rect> rects;
        std::function<bool(std::uint32_t, std::uint32_t)> black;
    } cases[] = {
        {"one monitor covering all", 64, 32, {{0, 0, 64, 32}}, [](auto, auto) { return false; }},
        {"one monitor reaching past the image",
         10,
         4,
         {{0, 0, 12, 9}},
         [](auto, auto) { return false; }},
        {"one monitor a row short",
         10,
         4,
         {{0, 0, 10, 3}},
         [](std::uint32_t, std::uint32_t y) { return y == 3; }},
        {"one monitor a column short",
         10,
         4,
         {{0, 0, 9, 4}},
         [](std::uint32_t x, std::uint32_t) { return x == 9; }},
        {"second monitor lower right",
         64,
         32,
         {{0, 0, 40, 32}, {40, 5, 24, 27}},
         [](std::uint32_t x, std::uint32_t y) { return x >= 40 && y < 5; }},
        {"no rectangles", 8, 4, {}, [](auto, auto) { return true; }},
        {"overlapping rectangles",
         20,
         3,
         {{2, 0, 10, 3}, {6, 0, 10, 3}},
         [](std::uint32_t x, std::uint32_t) { return x < 2 || x >= 16; }},
        {"touching rectangles",
         20,
         3,
         {{0, 0, 10, 3}, {10, 1, 10, 2}},
         [](std::uint32_t x, std::uint32_t y) { return x >= 10 && y == 0; }},
        {"past the right edge",
         10,
         2,
         {{4, 0, 100, 2}},
         [](std::uint32_t x, std::uint32_t) { return x < 4; }},
        {"below the last row",
         10,
         2,
         {{0, 0, 10, 1}, {0, 50, 10, 10}},
         [](std::uint32_t, std::uint32_t y) { return y == 1; }},
    };
    for (const Case& c : cases) {
        image::Image image = white_image(c.w, c.h);
        fill_outside_monitors(image, c.rects, GapFill::opaque_black);
        expect_blackened(image, c.black, c.name);
    }
}

TEST(Blacken, LeavesBytesAfterTheLastWholeRowAlone) {
    image::Image image = white_image(2, 1);
    // The 2 x 1 image needs 8 bytes; resize appends five more set to 7, a value that neither the
    // white start nor the black fill produces, so a fill running past the last row would show.
    image.pixels.resize(8 + 5, 7);
    fill_outside_monitors(image, {}, GapFill::opaque_black);
    EXPECT_TRUE(is_black(image, 0, 0));
    EXPECT_TRUE(is_black(image, 1, 0));
    for (std::size_t i = 8; i < image.pixels.size(); ++i) EXPECT_EQ(image.pixels[i], 7);
    image::Image empty;
    fill_outside_monitors(empty, {}, GapFill::opaque_black);  // a width of 0 is left alone
    EXPECT_TRUE(empty.pixels.empty());
}

class SnapshotTest : public ::testing::Test {
  protected:
    // The primary 1920 x 1080 at 0,0 and a 1280 x 1024 monitor left of it.
    void SetUp() override {
        // The left monitor spans rows 56 to 1079, so the two together bound 3200 x 1080 and the
        // sole gap is the 56 rows above it.
        screen.monitor_list = {{11, "primary", true, 0, 0, 1920, 1080},
                               {12, "left", false, -1280, 56, 1280, 1024}};
        screen.scales = {{11, 1.0f}, {12, 1.5f}};
        // Red and green hold the low byte of the desktop x and y, negative values wrapping: x = -1
        // gives 255 and x = 1919 gives 127. The framebuffer starts at the left monitor's x, not at
        // 0.
        screen.set_framebuffer(-1280, 0, 3200, 1080, [](std::int32_t x, std::int32_t y) {
            return FakeScreen::Rgb{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 200};
        });
    }
    FakeScreen screen;
};

TEST_F(SnapshotTest, MapsDesktopCoordinatesToImagePixels) {
    auto snapshot = capture_desktop_snapshot(screen, false);
    ASSERT_TRUE(snapshot) << snapshot.error();
    EXPECT_EQ(snapshot->image.width, 3200u);
    EXPECT_EQ(snapshot->image.height, 1080u);
    EXPECT_EQ(snapshot->layout.origin_x, -1280);
    EXPECT_EQ(snapshot->layout.origin_y, 0);
    EXPECT_EQ(snapshot->layout.coordinate_scale, 1.0);
    // Image rectangles are the desktop ones minus the origin (-1280, 0), in monitor list order:
    // the primary moves from x 0 to 1280, the left monitor from -1280 to 0.
    EXPECT_EQ(snapshot->layout.image_rects(),
              (std::vector<Rect>{{1280, 0, 1920, 1080}, {0, 56, 1280, 1024}}));
    EXPECT_EQ(snapshot->scale_factors, (std::vector<double>{1.0, 1.5}));
    // Desktop (-1280, 56) is image (0, 56); desktop (0, 0) is image (1280, 0).
    const std::pair<std::int32_t, std::int32_t> points[] = {
        {-1280, 56}, {0, 0}, {1919, 1079}, {-1, 1079}};
    for (auto [dx, dy] : points) {
        const std::uint8_t* p = snapshot->image.row(dy - snapshot->layout.origin_y) +
                                (dx - snapshot->layout.origin_x) * 4;
        EXPECT_EQ(p[0], static_cast<std::uint8_t>(dx)) << dx << "," << dy;
        EXPECT_EQ(p[1], static_cast<std::uint8_t>(dy));
        EXPECT_EQ(p[2], 200);
        EXPECT_EQ(p[3], 255);
    }
    // Above the left monitor lies no monitor: painted black.
    EXPECT_TRUE(is_black(snapshot->image, 0, 0));
    // The gap's last pixel: one column to the right the primary starts, one row down the left
    // monitor.
    EXPECT_TRUE(is_black(snapshot->image, 1279, 55));
    EXPECT_EQ(screen.cursor_calls, 0);
}

TEST_F(SnapshotTest, AnUnreadableScaleFactorEmptiesTheListOnly) {
    screen.scale_error = ScreenError{"XOpenDisplay", "cannot open display"};
    auto snapshot = capture_desktop_snapshot(screen, false);
    ASSERT_TRUE(snapshot) << snapshot.error();
    // The fixture still has both scales, so the empty list comes from the error: no partial list
    // is handed on, while the monitors remain.
    EXPECT_TRUE(snapshot->scale_factors.empty());
    EXPECT_EQ(snapshot->layout.monitors.size(), 2u);
}

TEST_F(SnapshotTest, DrawsThePointerOverTheBlackenedImage) {
    // A 2 x 2 opaque red pointer with its hot spot at 1,1 and the pointer at
    // desktop (-1279, 1): it covers image (0..1, 0..1), which is black.
    PointerImage shape;
    shape.width = 2;
    shape.height = 2;
    shape.hot_x = 1;
    shape.hot_y = 1;
    shape.pointer_x = -1279;
    shape.pointer_y = 1;
    shape.argb.assign(4, 0xffff0000);
    screen.pointer = std::optional<PointerImage>(shape);
    auto snapshot = capture_desktop_snapshot(screen, true);
    ASSERT_TRUE(snapshot) << snapshot.error();
    // Red here shows that the pointer is drawn after the gaps are filled; the other way round
    // these four pixels would be black. 0xffff0000 is alpha, red, green, blue and comes out as the
    // bytes 255, 0, 0, 255.
    for (std::uint32_t y = 0; y < 2; ++y) {
        for (std::uint32_t x = 0; x < 2; ++x) {
            const std::uint8_t* p = snapshot->image.row(y) + x * 4;
            EXPECT_EQ((std::vector<int>{p[0], p[1], p[2], p[3]}),
                      (std::vector<int>{255, 0, 0, 255}))
                << x << "," << y;
        }
    }
    EXPECT_TRUE(is_black(snapshot->image, 2, 0));
}

TEST_F(SnapshotTest, HiddenPointerGivesASnapshotWithoutIt) {
    // An empty optional is a successful answer without a pointer, unlike the unexpected value that
    // stands for a failed request.
    screen.pointer = std::optional<PointerImage>();
    auto with = capture_desktop_snapshot(screen, true);
    auto without = capture_desktop_snapshot(screen, false);
    ASSERT_TRUE(with);
    ASSERT_TRUE(without);
    EXPECT_EQ(with->image.pixels, without->image.pixels);
    EXPECT_EQ(screen.cursor_calls, 1);
}

TEST_F(SnapshotTest, FailuresPassTheirMessageAndNothingElse) {
    {
        // Each block alters its own copy of the screen, so an error or a counter set in one does
        // not reach the next.
        FakeScreen failing = screen;
        failing.pointer =
            std::unexpected(ScreenError{"XFixesGetCursorImage", "BadRequest (os error 1)"});
        auto snapshot = capture_desktop_snapshot(failing, true);
        ASSERT_FALSE(snapshot);
        EXPECT_EQ(snapshot.error(),
                  "Could not capture the cursor (XFixesGetCursorImage): BadRequest (os error 1)");
        // The cursor is read before the screen is grabbed, so its failure leaves the grab count at
        // 0.
        EXPECT_EQ(failing.grab_calls, 0);
    }
    {
        FakeScreen failing = screen;
        failing.grab_error =
            ScreenError{"XGetImage", "BadMatch (invalid parameter attributes) (os error 8)"};
        auto snapshot = capture_desktop_snapshot(failing, false);
        ASSERT_FALSE(snapshot);
        EXPECT_EQ(snapshot.error(),
                  "Could not capture the screen (XGetImage): BadMatch (invalid parameter "
                  "attributes) (os error 8)");
    }
    {
        FakeScreen failing = screen;
        failing.monitor_list.clear();
        auto snapshot = capture_desktop_snapshot(failing, true);
        ASSERT_FALSE(snapshot);
        EXPECT_EQ(snapshot.error(), "No display found.");
        // An empty monitor list ends the capture before either request, even though the pointer
        // was asked for.
        EXPECT_EQ(failing.grab_calls, 0);
        EXPECT_EQ(failing.cursor_calls, 0);
    }
}

}  // namespace
}  // namespace quillex::capture
