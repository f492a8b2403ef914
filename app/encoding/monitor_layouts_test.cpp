/*
 * Runs the layout listing against a fake screen with three monitors and injects failures at each
 * of its two queries. Each case starts from the same screen, so only the injected errors differ.
 */
#include "app/encoding/monitor_layouts.hpp"

#include <gtest/gtest.h>

#include "platform/testing/fake_screen.hpp"

namespace quillex::encoding {
namespace {

using platform::ScreenError;

// Two monitors beside a third one left of the first: their rectangles in
// desktop pixels and each one's scale, in the order the screen lists them.
platform::testing::FakeScreen three_monitors() {
    platform::testing::FakeScreen screen;
    // The rectangles touch without overlapping: LEFT spans x 0 to 1280, where MAIN begins, and TOP
    // spans y 0 to 120, right above MAIN.
    screen.monitor_list = {{11, "MAIN", true, 1280, 120, 1920, 1080},
                           {12, "LEFT", false, 0, 176, 1280, 1024},
                           {13, "TOP", false, 1280, 0, 800, 120}};
    // Monitor 12 has no entry here, and the first case expects 1.0 for it.
    screen.scales = {{11, 1.5f}, {13, 2.0f}};
    return screen;
}

TEST(MonitorLayouts, EveryReadableMonitorInTheScreensOrder) {
    const ScreenError refused{"XOpenDisplay", "Connection refused (os error 111)"};
    // scale_errors fails single monitors by id, while the two optional errors fail every scale or
    // the listing itself.
    struct Case {
        const char* what;
        std::map<std::uint32_t, ScreenError> scale_errors;
        std::optional<ScreenError> every_scale_fails;
        std::optional<ScreenError> listing_fails;
        std::vector<MonitorLayout> want;
    };
    const Case cases[] = {
        {"all read",
         {},
         std::nullopt,
         std::nullopt,
         {{1.5, 1280, 120, 1920, 1080}, {1.0, 0, 176, 1280, 1024}, {2.0, 1280, 0, 800, 120}}},
        {"the middle one's scale cannot be read",
         {{12, refused}},
         std::nullopt,
         std::nullopt,
         {{1.5, 1280, 120, 1920, 1080}, {2.0, 1280, 0, 800, 120}}},
        {"no scale can be read", {}, refused, std::nullopt, {}},
        {"the monitors cannot be listed", {}, std::nullopt, refused, {}},
    };
    for (const Case& c : cases) {
        // A fresh copy keeps one case's errors out of the next.
        platform::testing::FakeScreen screen = three_monitors();
        screen.scale_errors = c.scale_errors;
        screen.scale_error = c.every_scale_fails;
        screen.monitors_error = c.listing_fails;
        EXPECT_EQ(list_monitor_layouts(screen), c.want) << c.what;
    }
}

}  // namespace
}  // namespace quillex::encoding
