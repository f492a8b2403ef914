/*
 * Checks the parts of the badge code that need no real window: the placement arithmetic, the
 * creation options and the JSON text sent to the page.
 */
#include "app/countdown/badge_window.hpp"

#include <gtest/gtest.h>

namespace quillex::countdown {
namespace {

TEST(BadgePlacement, CentredInTheWorkAreaSixteenScaledPixelsBelowItsTop) {
    struct Case {
        const char* name;
        platform::ScreenRect work_area;
        double scale;
        std::uint32_t outer_width;
        platform::ScreenPoint expected;
    };
    // The third case has an offset of 16 × 1.28125 = 20.5, which rounds to 21, and an odd spare of
    // 845, which halves to 422. In the fourth, 1155 / 2 = 577 is added to -1280, giving -703. The
    // last has no spare width, so x stays at 100.
    const Case cases[] = {
        {"primary", {0, 0, 1920, 1040}, 1.0, 124, {898, 16}},
        {"second monitor with a panel on top", {1920, 28, 2560, 1412}, 1.5, 186, {3107, 52}},
        {"half-pixel offset rounds away from zero", {0, 0, 1000, 800}, 1.28125, 155, {422, 21}},
        {"monitor left of the primary", {-1280, 0, 1280, 1024}, 1.0, 125, {-703, 16}},
        {"work area narrower than the badge", {100, 0, 80, 600}, 1.0, 124, {100, 16}},
    };
    for (const Case& c : cases) {
        platform::MonitorInfo monitor;
        monitor.work_area = c.work_area;
        monitor.scale_factor = c.scale;
        EXPECT_EQ(badge_position(monitor, c.outer_width), c.expected) << c.name;
    }
}

TEST(BadgeWindowOptions, NeverTakesTheFocusAndStartsHidden) {
    const platform::WindowOptions o = badge_window_options();
    EXPECT_EQ(o.label, "countdown-badge");
    EXPECT_EQ(o.url, "countdown.html");
    EXPECT_EQ(o.inner_size, (platform::ScreenSize{124, 46}));
    EXPECT_FALSE(o.visible);
    EXPECT_FALSE(o.focused);
    EXPECT_FALSE(o.focusable);
    EXPECT_FALSE(o.decorations);
    EXPECT_TRUE(o.always_on_top);
    EXPECT_TRUE(o.skip_taskbar);
}

// The quotes in the cancel text check that values are escaped.
TEST(BadgeContentTest, WrittenWithItsKeysInOrder) {
    EXPECT_EQ(write_badge_content({"3 s", "Cancel \"now\""}),
              R"({"remaining":"3 s","cancel":"Cancel \"now\""})");
}

}  // namespace
}  // namespace quillex::countdown
