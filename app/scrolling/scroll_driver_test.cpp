#include "app/scrolling/scroll_driver.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace quillex::scrolling {
namespace {

TEST(WheelDelta, NotchMapping) {
    struct Case {
        double fraction;
        double dpi;
        std::int32_t delta;
    };
    // A capture height of 800 pixels.
    for (Case c :
         {Case{0.25, 96, -240}, Case{0.001, 96, -1}, Case{-0.25, 96, 240}, Case{4, 96, -3600},
          Case{-4, 96, 3600}, Case{0.25, 0, -240}, Case{0.25, 192, -120}, Case{0, 96, 0}}) {
        EXPECT_EQ(wheel_delta(c.fraction, 800, c.dpi), c.delta) << c.fraction << " @ " << c.dpi;
    }
}

TEST(WheelDelta, ClicksAreWholeNotchesAndNeverNone) {
    struct Case {
        std::int32_t delta;
        int clicks;
    };
    for (Case c : {Case{-240, -2}, Case{-1, -1}, Case{240, 2}, Case{2400, 20}, Case{-3600, -30},
                   Case{-179, -1}, Case{-180, -2}}) {
        EXPECT_EQ(wheel_clicks(c.delta), c.clicks) << c.delta;
    }
}

struct FakeInput : ScrollInput {
    std::optional<std::uint32_t> under = 7;
    bool exists = true;
    std::uint32_t pid = 400;
    std::vector<int> turns;
    std::optional<std::uint32_t> window_at(ScreenPoint) override { return under; }
    bool window_exists(std::uint32_t) override { return exists; }
    std::uint32_t window_process(std::uint32_t) override { return pid; }
    std::uint32_t own_process() override { return 100; }
    bool turn_wheel(ScreenPoint, int clicks) override {
        turns.push_back(clicks);
        return true;
    }
};

TEST(WheelDriver, RefusesToMakeADriverWithoutAForeignTarget) {
    struct Case {
        std::string name;
        std::optional<std::uint32_t> under;
        std::uint32_t pid;
        std::optional<DriverRefusal> refusal;
    };
    for (const Case& c : {Case{"no window", std::nullopt, 400, DriverRefusal::NoTarget},
                          Case{"unknown process", 7, 0, DriverRefusal::NoTarget},
                          Case{"our own window", 7, 100, DriverRefusal::OwnWindow},
                          Case{"another app", 7, 400, std::nullopt}}) {
        SCOPED_TRACE(c.name);
        FakeInput input;
        input.under = c.under;
        input.pid = c.pid;
        auto driver = create_wheel_driver(input, {10, 10}, 800);
        if (c.refusal) {
            ASSERT_FALSE(driver);
            EXPECT_EQ(driver.error(), *c.refusal);
        } else {
            EXPECT_TRUE(driver);
        }
    }
}

TEST(WheelDriver, SendsWheelClicksOnlyIntoTheTarget) {
    FakeInput input;
    auto driver = create_wheel_driver(input, {10, 10}, 800);
    ASSERT_TRUE(driver);
    ScrollDriver& d = **driver;
    EXPECT_EQ(d.scroll_by(0.25), StepResult::Done);
    EXPECT_EQ(d.scroll_to_top(), StepResult::Done);
    EXPECT_EQ(input.turns, (std::vector<int>{-2, 20}));
    EXPECT_FALSE(d.scroll_position());
    EXPECT_FALSE(d.drop_scroll_pattern());

    input.under = 8;  // another window moved over the point
    EXPECT_EQ(d.check_target(), TargetCheck::Lost);
    EXPECT_EQ(d.scroll_by(0.25), StepResult::Refused);
    input.under = 7;
    input.exists = false;  // the target was closed
    EXPECT_EQ(d.check_target(), TargetCheck::Lost);
    EXPECT_EQ(d.scroll_to_top(), StepResult::Refused);
    EXPECT_EQ(input.turns.size(), 2u);
}

}  // namespace
}  // namespace quillex::scrolling
