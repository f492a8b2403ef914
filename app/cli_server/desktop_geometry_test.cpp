/*
 * Checks how monitors and windows given in desktop coordinates become pixel rectangles of the
 * desktop image, and how both are written as JSON. The layouts are built from plain numbers
 * through layout_of, so no display is needed. The tests share two_monitors, whose origin of -1280
 * adds 1280 to every x: the monitor at x 0 lands on pixel 1280.
 */
#include "app/cli_server/desktop_geometry.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace quillex::cli_server {
namespace {

capture::DesktopLayout layout_of(std::vector<platform::Monitor> monitors, std::int32_t origin_x,
                                 std::int32_t origin_y, double scale) {
    capture::DesktopBounds bounds;
    bounds.monitors = std::move(monitors);
    bounds.origin_x = origin_x;
    bounds.origin_y = origin_y;
    bounds.coordinate_scale = scale;
    return capture::desktop_layout(bounds);
}

capture::DesktopLayout two_monitors() {
    // A 1920×1080 monitor, and a 1280×1024 one to its left and 200 lower.
    return layout_of(
        {{7, "HDMI-1", true, 0, 0, 1920, 1080}, {9, "DP-1", false, -1280, 200, 1280, 1024}}, -1280,
        0, 1.0);
}

// With the origin at (0, 0), only scaling, rounding and clamping can change the rectangle.
Rect first_monitor(std::vector<platform::Monitor> monitors, double scale) {
    return to_request_rect(layout_of(std::move(monitors), 0, 0, scale).monitors[0].image_rect);
}

// Edges are rounded, not sizes: the 1×1 monitor at (1, 1) scaled by 2.5 runs from 2.5 to 5, so
// from 3 to 5. Its width is 2, where rounding 2.5 itself would give 3.
TEST(DesktopGeometry, DisplaysOnThePixelGrid) {
    EXPECT_EQ(first_monitor({{1, "a", true, 0, 0, 1280, 720}}, 1.5), (Rect{0, 0, 1920, 1080}));
    const capture::DesktopLayout layout = two_monitors();
    EXPECT_EQ(to_request_rect(layout.monitors[0].image_rect), (Rect{1280, 0, 1920, 1080}));
    EXPECT_EQ(to_request_rect(layout.monitors[1].image_rect), (Rect{0, 200, 1280, 1024}));
    // Halves round away from zero; edges left of the origin clamp to 0.
    EXPECT_EQ(first_monitor({{1, "a", true, 1, 1, 1, 1}}, 2.5), (Rect{3, 3, 2, 2}));
    // The left edge -10 becomes 0 but the right edge stays at -10 + 20 = 10, so the width shrinks
    // to 10.
    EXPECT_EQ(first_monitor({{1, "a", true, -10, 0, 20, 5}}, 1.0), (Rect{0, 0, 10, 5}));
}

TEST(DesktopGeometry, WindowBounds) {
    const capture::DesktopLayout layout = two_monitors();
    struct Case {
        // In desktop coordinates, while `expected` is in image pixels.
        double x, y, w, h;
        std::optional<Rect> expected;
    };
    const double nan = std::nan("");
    // For the straddling window, y runs from 1000 to 1300, but the left monitor ends at 200 + 1024
    // = 1224, lower than the right one's 1080. The box is therefore 224 high, and its x is -200 +
    // 1280 = 1080.
    const Case cases[] = {
        {100, 100, 800, 600, Rect{1380, 100, 800, 600}},
        // Straddles both monitors: the box around its two visible parts.
        {-200, 1000, 400, 300, Rect{1080, 1000, 400, 224}},
        // Only above the left monitor's top: the part there has no height.
        {-1000, 0, 300, 200, std::nullopt},
        {5000, 5000, 10, 10, std::nullopt},
        {0, 0, 0, 100, std::nullopt},
        {nan, 0, 10, 10, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << "," << c.y << " " << c.w << "x" << c.h);
        EXPECT_EQ(window_pixel_bounds(c.x, c.y, c.w, c.h, layout), c.expected);
    }
}

TEST(DesktopGeometry, RequestData) {
    const capture::DesktopLayout layout = two_monitors();
    EXPECT_EQ(
        json::write_compact(monitors_data(layout)),
        R"({"monitors":[{"id":7,"name":"HDMI-1","rect":{"height":1080,"width":1920,"x":1280,"y":0}},)"
        R"({"id":9,"name":"DP-1","rect":{"height":1024,"width":1280,"x":0,"y":200}}]})");
    // Window 13 is off screen without being minimized, so neither list holds it. Window 12 is
    // listed only on request, at (0, 0) because it has no visible place, with its size rounded to
    // 640×481.
    const ListedWindow windows[] = {
        {11, "editor", "Notes", 10, 20, 300, 200, false},
        {12, "viewer", "Hidden", 9000, 9000, 640.4, 480.6, true},
        {13, "ghost", "Off screen", 9000, 9000, 100, 100, false},
    };
    EXPECT_EQ(
        json::write_compact(windows_data(windows, layout, false)),
        R"({"windows":[{"appName":"editor","id":11,"rect":{"height":200,"width":300,"x":1290,"y":20},"title":"Notes"}]})");
    EXPECT_EQ(
        json::write_compact(windows_data(windows, layout, true)),
        R"({"windows":[{"appName":"editor","id":11,"rect":{"height":200,"width":300,"x":1290,"y":20},"title":"Notes"},)"
        R"({"appName":"viewer","id":12,"minimized":true,"rect":{"height":481,"width":640,"x":0,"y":0},"title":"Hidden"}]})");
    // The recording setup's list is the same records written in their own
    // order; the command line's answer above sorts its keys.
    EXPECT_EQ(
        json::to_text(window_entries(windows, layout, true)),
        R"([{"id":11,"appName":"editor","title":"Notes","rect":{"x":1290,"y":20,"width":300,"height":200}},)"
        R"({"id":12,"appName":"viewer","title":"Hidden","rect":{"x":0,"y":0,"width":640,"height":481},"minimized":true}])");
}

}  // namespace
}  // namespace quillex::cli_server
