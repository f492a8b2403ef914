/*
 * Checks screen grabbing, desktop bounds and rectangle placement against a FakeScreen, so no real
 * display is needed. The grab tests put a framebuffer or an error into the fake, call
 * gdi_capture_screen_rect and compare pixels, error text or the number of grabs made. The bounds
 * tests feed monitor lists to virtual_desktop_bounds. The placement test needs no screen, because
 * place_rect_in_monitor works on plain rectangles.
 */
#include "app/capture/screen_grab.hpp"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/testing/fake_screen.hpp"
#include "shared/image/limits.hpp"

namespace quillex::capture {
namespace {

using platform::Monitor;
using platform::ScreenError;
using platform::testing::FakeScreen;

// Gives each channel its own formula, so a shifted row or column or a swapped channel shows up in
// the bytes. The casts wrap modulo 256, for negative x too: at (-1280, 5) red is -8957 mod 256 =
// 3, green is 26 and blue is 5.
FakeScreen::Rgb pattern(std::int32_t x, std::int32_t y) {
    return {static_cast<std::uint8_t>(x * 7 + 3), static_cast<std::uint8_t>(y * 5 + 1),
            static_cast<std::uint8_t>((x ^ y) & 0xff)};
}

Monitor monitor(std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h,
                std::uint32_t id = 1) {
    return {id, "m", false, x, y, w, h};
}

TEST(ScreenGrab, SizesBelowOneAreRefusedBeforeTheScreenIsTouched) {
    const std::pair<int, int> sizes[] = {{0, 10}, {10, 0}, {-1, 10}, {10, -5}, {0, 0}};
    for (auto [w, h] : sizes) {
        // A new fake for each size keeps the grab count of one case out of the next.
        FakeScreen screen;
        auto result = gdi_capture_screen_rect(screen, 0, 0, w, h);
        ASSERT_FALSE(result) << w << "x" << h;
        EXPECT_EQ(result.error(), "Invalid screen size.");
        EXPECT_EQ(screen.grab_calls, 0);
    }
}

TEST(ScreenGrab, SizesBeyondTheImageLimitReserveNothing) {
    FakeScreen screen;
    // 8000 x 8001 is 64,008,000 pixels, just over the 64 million limit, while neither side is
    // extreme. The refusal must come from the product, before a grab is tried.
    auto result = gdi_capture_screen_rect(screen, 0, 0, 8000, 8001);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), image::limit_message);
    EXPECT_EQ(screen.grab_calls, 0);
}

TEST(ScreenGrab, ReturnsTheRectangleAtNegativeCoordinatesWithOpaqueAlpha) {
    FakeScreen screen;
    screen.set_framebuffer(-1280, 0, 3200, 40, pattern);
    // Covers columns -1282 to -1277 and rows 5 to 7. The framebuffer starts at x = -1280, so four
    // of the six columns hold the pattern.
    auto result = gdi_capture_screen_rect(screen, -1282, 5, 6, 3);
    ASSERT_TRUE(result) << result.error();
    ASSERT_EQ(result->width, 6u);
    ASSERT_EQ(result->height, 3u);
    // 72 bytes means tightly packed RGBA rows without padding. It is an ASSERT because the loop
    // below reads through raw pointers and must not run on a shorter buffer.
    ASSERT_EQ(result->pixels.size(), 6u * 3 * 4);
    for (std::uint32_t row = 0; row < 3; ++row) {
        for (std::uint32_t col = 0; col < 6; ++col) {
            const std::uint8_t* p = result->row(row) + col * 4;
            const int x = -1282 + static_cast<int>(col);
            const int y = 5 + static_cast<int>(row);
            // The first two columns lie off the framebuffer: black.
            const FakeScreen::Rgb want = x < -1280 ? FakeScreen::Rgb{} : pattern(x, y);
            EXPECT_EQ(p[0], want.r) << col << "," << row;
            EXPECT_EQ(p[1], want.g);
            EXPECT_EQ(p[2], want.b);
            // Alpha must be 255 in the black columns as well, not only where the framebuffer
            // supplied a colour.
            EXPECT_EQ(p[3], 255);
        }
    }
}

TEST(ScreenGrab, ScreenFailuresBecomeTheGrabMessages) {
    // An ordinary error names the failed call and its detail. With the third field set to true, as
    // in the malloc case, both are dropped in favour of the plain memory message.
    struct Case {
        ScreenError error;
        const char* message;
    } cases[] = {
        {{"XGetImage", "BadMatch (invalid parameter attributes) (os error 8)"},
         "Could not capture the screen (XGetImage): BadMatch (invalid parameter attributes) (os "
         "error 8)"},
        {{"XOpenDisplay", "cannot open display \":9\""},
         "Could not capture the screen (XOpenDisplay): cannot open display \":9\""},
        {{"malloc", "out of memory", true}, "Not enough memory for the screenshot."},
    };
    for (const Case& c : cases) {
        FakeScreen screen;
        screen.grab_error = c.error;
        auto result = gdi_capture_screen_rect(screen, 0, 0, 4, 4);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.message);
    }
}

TEST(ScreenGrab, LastOsErrorMessageNamesTheCallAndErrno) {
    // Set directly before the call, since other library calls may change errno. ENOENT is the 2 in
    // the expected text.
    errno = ENOENT;
    EXPECT_EQ(last_os_error_message("open"),
              "Could not capture the screen (open): No such file or directory (os error 2)");
}

TEST(DesktopBounds, UnionOfTheMonitors) {
    // The bounds are the smallest box around all monitors. For "above the primary" the top is -900
    // and the bottom 1080, which gives a height of 1980. The last two cases sit exactly on the
    // limits, 64,000,000 pixels and 32,768 columns, and must still pass.
    struct Case {
        const char* name;
        std::vector<Monitor> monitors;
        std::int32_t origin_x, origin_y;
        std::uint32_t width, height;
    } cases[] = {
        {"one monitor", {monitor(0, 0, 1920, 1080)}, 0, 0, 1920, 1080},
        {"second monitor lower right",
         {monitor(0, 0, 1920, 1080), monitor(1920, 56, 1280, 1024)},
         0,
         0,
         3200,
         1080},
        {"left of the primary",
         {monitor(0, 0, 1920, 1080), monitor(-1280, 0, 1280, 1024)},
         -1280,
         0,
         3200,
         1080},
        {"above the primary",
         {monitor(0, 0, 1920, 1080), monitor(100, -900, 1600, 900)},
         0,
         -900,
         1920,
         1980},
        {"exactly 64 million pixels", {monitor(0, 0, 8000, 8000)}, 0, 0, 8000, 8000},
        {"32,768 wide",
         {monitor(0, 0, 16384, 100), monitor(16384, 0, 16384, 100)},
         0,
         0,
         32768,
         100},
    };
    for (const Case& c : cases) {
        FakeScreen screen;
        screen.monitor_list = c.monitors;
        auto bounds = virtual_desktop_bounds(screen);
        ASSERT_TRUE(bounds) << c.name << ": " << bounds.error();
        EXPECT_EQ(bounds->origin_x, c.origin_x) << c.name;
        EXPECT_EQ(bounds->origin_y, c.origin_y) << c.name;
        EXPECT_EQ(bounds->width, c.width) << c.name;
        EXPECT_EQ(bounds->height, c.height) << c.name;
        EXPECT_EQ(bounds->coordinate_scale, 1.0);
        ASSERT_EQ(bounds->rects.size(), c.monitors.size());
        ASSERT_EQ(bounds->monitors.size(), c.monitors.size());
        for (std::size_t i = 0; i < c.monitors.size(); ++i) {
            const Monitor& m = c.monitors[i];
            // Rectangles keep the listing order and their desktop coordinates. They are not
            // shifted to the origin, so a monitor left of the primary stays at x = -1280.
            EXPECT_EQ(bounds->rects[i], (MonitorRect{m.x, m.y, m.width, m.height})) << c.name;
        }
    }
}

TEST(DesktopBounds, RefusedLayouts) {
    // One empty monitor refuses the whole layout, even beside a usable one. In the last case the
    // box is 32669 + 100 = 32,769 wide but has only 3,276,900 pixels, so the side length alone
    // refuses it. The gap between the monitors counts towards that width.
    struct Case {
        const char* name;
        std::vector<Monitor> monitors;
        const char* message;
    } cases[] = {
        {"no monitor", {}, "No display found."},
        {"empty width",
         {monitor(0, 0, 1920, 1080), monitor(1920, 0, 0, 1080)},
         "Invalid screen size."},
        {"empty height", {monitor(0, 0, 1920, 0)}, "Invalid screen size."},
        {"8000 x 8001",
         {monitor(0, 0, 8000, 8001)},
         "The combined image of all displays is too large (at most 64 million pixels)."},
        {"union 32,769 wide with a small area",
         {monitor(0, 0, 100, 100), monitor(32669, 0, 100, 100)},
         "The combined image of all displays is too large (at most 64 million pixels)."},
    };
    for (const Case& c : cases) {
        FakeScreen screen;
        screen.monitor_list = c.monitors;
        auto bounds = virtual_desktop_bounds(screen);
        ASSERT_FALSE(bounds) << c.name;
        EXPECT_EQ(bounds.error(), c.message) << c.name;
    }
}

TEST(DesktopBounds, AFailedMonitorListingPassesItsText) {
    FakeScreen screen;
    screen.monitors_error = ScreenError{"XOpenDisplay", "cannot open display \":9\""};
    auto bounds = virtual_desktop_bounds(screen);
    ASSERT_FALSE(bounds);
    EXPECT_EQ(bounds.error(), "XOpenDisplay: cannot open display \":9\"");
}

TEST(PlaceRect, MovesOntoAMonitor) {
    const std::vector<MonitorRect> two = {{0, 0, 1920, 1080}, {1920, 0, 1920, 1080}};
    // Two monitors whose centres lie at the same distance from (-1000, 500).
    const std::vector<MonitorRect> stacked = {{0, -1080, 1920, 1080}, {0, 1080, 1920, 1080}};
    // The larger overlap picks the monitor, then the rectangle is pushed inside it: at x = 1800 it
    // covers 120 columns of the first and 80 of the second, so x becomes 1920 - 200 = 1720.
    // Without overlap the centres decide: (-1000, 515) at 200 x 50 has its centre at (-900, 540),
    // 1080 rows from both stacked centres, and the later monitor wins.
    struct Case {
        const char* name;
        std::int32_t x, y;
        std::uint32_t w, h;
        std::vector<MonitorRect> monitors;
        Position want;
    } cases[] = {
        {"no monitors: unchanged", -5000, -5000, 200, 50, {}, {-5000, -5000}},
        {"inside the first", 100, 100, 200, 50, two, {100, 100}},
        {"inside the second, overlapping the first too",
         1950,
         10,
         200,
         50,
         {{0, 0, 2000, 1080}, {1920, 0, 1920, 1080}},
         {1950, 10}},
        {"straddling: the larger overlap wins", 1800, 100, 200, 50, two, {1720, 100}},
        {"straddling mostly the second", 1900, 100, 200, 50, two, {1920, 100}},
        {"off screen: nearest centre", -1000, 500, 200, 50, two, {0, 500}},
        {"off screen at equal distance: the later monitor",
         -1000,
         515,
         200,
         50,
         stacked,
         {0, 1080}},
        {"larger than the monitor: left and top edges",
         50,
         50,
         4000,
         3000,
         {{0, 0, 1920, 1080}},
         {0, 0}},
        {"below the bottom edge", 100, 1070, 200, 50, {{0, 0, 1920, 1080}}, {100, 1030}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(place_rect_in_monitor(c.x, c.y, c.w, c.h, c.monitors), c.want) << c.name;
    }
}

}  // namespace
}  // namespace quillex::capture
