/*
 * Checks the scroll arithmetic on its own, then the pattern search and the driver against fakes of
 * the desktop and the accessibility tree. FakeInput records the wheel clicks it receives, and
 * FakeTree serves a chain of links as elements while counting how many are made. The patterns it
 * hands out share one state, so a test can change readings or make calls fail after the driver has
 * taken its pattern. Window 7 of process 400 is the usual target, and process 100 stands for the
 * program itself.
 */
#include "app/scrolling/scroll_driver.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace quillex::scrolling {
namespace {

// At 96 dpi a quarter of 800 pixels is two notches, hence -240, and a dpi of 0 counts as 96. The
// fraction 0.001 is 0.8 pixels, or -0.96, which rounds to -1. Four captures would be 32 notches
// and stop at 30.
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

// The pair -179 and -180 sits on either side of one and a half notches, where the count changes
// from one to two. A delta of -1 would round to none and is raised to one click.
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

// The window, its existence and its process are plain fields, so a test can make the target vanish
// or be covered between two calls. turn_wheel reports success whatever it is given; a refusal seen
// by a test therefore comes from the driver's own checks.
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
        // Empty when a driver is expected.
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
        // The null tree skips the pattern search, which leaves the wheel as the route.
        auto driver = create_scroll_driver(input, nullptr, {10, 10}, 800);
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
    auto driver = create_scroll_driver(input, nullptr, {10, 10}, 800);
    ASSERT_TRUE(driver);
    ScrollDriver& d = **driver;
    EXPECT_EQ(d.scroll_by(0.25), StepResult::Done);
    EXPECT_EQ(d.scroll_to_top(), StepResult::Done);
    // 200 pixels down are two clicks with a negative sign; the jump to the top is 2400 / 120 = 20
    // clicks up.
    EXPECT_EQ(input.turns, (std::vector<int>{-2, 20}));
    EXPECT_FALSE(d.scroll_position());
    EXPECT_FALSE(d.drop_scroll_pattern());

    input.under = 8;  // another window moved over the point
    // Window 7 still exists here, so this exercises the comparison with the window under the
    // point. The later case keeps 7 under the point and fails on existence instead.
    EXPECT_EQ(d.check_target(), TargetCheck::Lost);
    EXPECT_EQ(d.scroll_by(0.25), StepResult::Refused);
    input.under = 7;
    input.exists = false;  // the target was closed
    EXPECT_EQ(d.check_target(), TargetCheck::Lost);
    EXPECT_EQ(d.scroll_to_top(), StepResult::Refused);
    // Still the two turns from the start: neither refused step reached the wheel.
    EXPECT_EQ(input.turns.size(), 2u);
}

// With a quarter visible in 800 pixels, 2400 are hidden. Half a capture of 800 moves 400 of them,
// which is 50/3 percent; half a capture of 400 moves 200, which is 25/3. The last three cases hit
// the guard that returns the percent unchanged.
TEST(PatternScroll, TargetPercentForAMove) {
    struct Case {
        std::string name;
        double percent, view, fraction, capture, element;
        double target;
    };
    for (const Case& c : {
             Case{"a quarter of the content visible", 40, 25, 0.5, 800, 800, 40 + 50.0 / 3},
             Case{"past the end is the end", 90, 25, 0.5, 800, 800, 100},
             Case{"before the start is the start", 10, 25, -0.5, 800, 800, 0},
             Case{"element twice the capture", 40, 25, 0.5, 400, 800, 40 + 25.0 / 3},
             Case{"everything visible leaves it", 40, 100, 0.5, 800, 800, 40},
             Case{"no view size leaves it", 40, 0, 0.5, 800, 800, 40},
             Case{"no element height leaves it", 40, 25, 0.5, 800, 0, 40},
         }) {
        EXPECT_NEAR(pattern_scroll_target(c.percent, c.view, c.fraction, c.capture, c.element),
                    c.target, 1e-9)
            << c.name;
    }
}

TEST(PatternScroll, ScrollBarValuesAsPositions) {
    struct Case {
        std::string name;
        double minimum, maximum, current;
        double percent;
    };
    // The offset range shows that the minimum is subtracted first: (150 - 100) / (300 - 100) is 25
    // %.
    for (const Case& c :
         {Case{"a quarter down", 0, 1200, 300, 25}, Case{"offset range", 100, 300, 150, 25},
          Case{"at the end", 0, 1200, 1200, 100}, Case{"no range does not scroll", 0, 0, 0, -1},
          Case{"inverted range does not scroll", 10, 5, 7, -1}}) {
        EXPECT_DOUBLE_EQ(value_percent(c.minimum, c.maximum, c.current), c.percent) << c.name;
    }
    // The page counts as part of the content: 300 of 1200 + 300. With no range or no page, the
    // whole content is taken as visible.
    EXPECT_DOUBLE_EQ(value_view_size(0, 1200, 300), 20);
    EXPECT_DOUBLE_EQ(value_view_size(0, 0, 300), 100);
    EXPECT_DOUBLE_EQ(value_view_size(0, 1200, 0), 100);
    // The ends are hit exactly, so the last rows are really on screen.
    EXPECT_EQ(value_for_percent(7, 1207, 100), 1207);
    EXPECT_EQ(value_for_percent(7, 1207, 250), 1207);
    EXPECT_EQ(value_for_percent(7, 1207, 0), 7);
    EXPECT_EQ(value_for_percent(7, 1207, -3), 7);
    EXPECT_DOUBLE_EQ(value_for_percent(0, 1200, 50), 600);
    // With the visible height standing in for the page, a move of a
    // fraction of the capture moves the value by that many pixels.
    const double target = pattern_scroll_target(value_percent(0, 1200, 300),
                                                value_view_size(0, 1200, 300), 0.25, 300, 300);
    // The position starts at 25 % with 20 % visible, so 4 * 300 = 1200 pixels are hidden. A
    // quarter of 300 is 75 pixels, or 6.25 %, and 31.25 % of 1200 is 375: the old value of 300
    // plus 75.
    EXPECT_NEAR(value_for_percent(0, 1200, target), 375, 1e-9);
}

// A chain of elements from the one under the point up to the root.
struct FakeLink {
    // Empty stands for an element whose process cannot be read.
    std::optional<std::uint32_t> pid = 400;
    bool root = false;
    bool has_pattern = false;
    bool scrollable = true;
    std::optional<double> height = 500;
};

struct FakePattern : ScrollPattern {
    struct State {
        double percent = 40;
        double view = 25;
        bool set_fails = false;
        bool reads_fail = false;
        std::vector<double> sets;
    };
    // Keeps a reference to the tree's state, so patterns made from the same tree see each other's
    // changes and must not outlive it.
    FakePattern(State& state, bool scrollable) : state(state), scrollable(scrollable) {}
    bool vertically_scrollable() override { return scrollable; }
    std::optional<double> vertical_percent() override {
        if (state.reads_fail) return std::nullopt;
        return state.percent;
    }
    std::optional<double> vertical_view_size() override { return state.view; }
    bool set_vertical_percent(double percent) override {
        // Recorded before the failure check, so sets also lists attempts that were turned down.
        state.sets.push_back(percent);
        if (state.set_fails) return false;
        state.percent = percent;
        return true;
    }
    State& state;
    bool scrollable;
};

struct FakeTree : Accessibility {
    std::vector<FakeLink> chain;
    FakePattern::State state;
    // Counts elements constructed, not questions asked, which is why fetching a parent raises it
    // even if the search ends there.
    int visited = 0;

    struct Element : AccessibleElement {
        FakeTree& tree;
        std::size_t index;
        Element(FakeTree& t, std::size_t i) : tree(t), index(i) { ++tree.visited; }
        const FakeLink& link() { return tree.chain[index]; }
        bool is_root() override { return link().root; }
        std::optional<std::uint32_t> process_id() override { return link().pid; }
        std::unique_ptr<AccessibleElement> parent() override {
            // The end of the chain gives null, like an element without a parent.
            if (index + 1 >= tree.chain.size()) return nullptr;
            return std::make_unique<Element>(tree, index + 1);
        }
        std::unique_ptr<ScrollPattern> scroll_pattern() override {
            if (!link().has_pattern) return nullptr;
            return std::make_unique<FakePattern>(tree.state, link().scrollable);
        }
        std::optional<double> height() override { return link().height; }
    };

    std::unique_ptr<AccessibleElement> element_at(ScreenPoint, std::uint32_t pid) override {
        // A search started for any other process fails the test here.
        EXPECT_EQ(pid, 400u);
        if (chain.empty()) return nullptr;
        return std::make_unique<Element>(*this, 0);
    }
};

TEST(PatternSearch, StopRules) {
    const FakeLink plain{};
    FakeLink scroller{};
    scroller.has_pattern = true;
    // Differs from the default height of 500, so the found height shows which link the pattern
    // came from.
    scroller.height = 640;
    FakeLink flat = scroller;
    flat.scrollable = false;
    FakeLink no_height = scroller;
    no_height.height = 0;
    FakeLink unknown_height = scroller;
    unknown_height.height.reset();
    FakeLink root{};
    root.root = true;
    // The root offers a scrollable pattern and a height, so what stops the search can only be its
    // being the root.
    root.has_pattern = true;
    FakeLink foreign = plain;
    foreign.pid = 401;
    FakeLink unreadable = plain;
    unreadable.pid.reset();
    // Puts the scroller behind the given number of plain links: 31 make it the 32nd element, the
    // last one inside max_pattern_search, and 32 put it just outside.
    auto deep = [&](std::size_t plain_links) {
        std::vector<FakeLink> chain(plain_links, plain);
        chain.push_back(scroller);
        return chain;
    };

    struct Case {
        std::string name;
        std::vector<FakeLink> chain;
        bool found;
        int visited;
    };
    for (const Case& c : {
             Case{"the element itself", {scroller, plain}, true, 1},
             Case{"a parent", {plain, plain, scroller, root}, true, 3},
             Case{"not vertically scrollable is passed", {flat, scroller}, true, 2},
             Case{"a zero height is passed", {no_height, scroller}, true, 2},
             Case{"an unknown height is passed", {unknown_height, scroller}, true, 2},
             Case{"the root ends the search", {plain, root, scroller}, false, 2},
             Case{"another program ends the search", {plain, foreign, scroller}, false, 2},
             Case{"an unreadable program ends the search", {unreadable, scroller}, false, 1},
             Case{"no parent left", {plain, flat}, false, 2},
             Case{"nothing under the point", {}, false, 0},
             Case{"the 32nd element is looked at", deep(31), true, 32},
             Case{"the 33rd is not", deep(32), false, 33},
         }) {
        SCOPED_TRACE(c.name);
        FakeTree tree;
        tree.chain = c.chain;
        // Uses the same process id as the links' default, so only the foreign and unreadable links
        // fail the ownership test.
        auto found = find_scroll_pattern(tree, {10, 10}, 400);
        EXPECT_EQ(found.has_value(), c.found);
        if (found) {
            EXPECT_EQ(found->element_height, 640);
        }
        // A 33rd element may be made as the 32nd's parent, never asked.
        EXPECT_EQ(tree.visited, c.visited);
    }
}

TEST(PatternDriver, SetsTheScrollPercentAndFallsBackToTheWheel) {
    FakeInput input;
    auto tree = std::make_unique<FakeTree>();
    FakeLink pane{};
    pane.has_pattern = true;
    pane.height = 800;  // the capture height
    // The plain link lies under the point and the pane is its parent, so the search has to climb
    // one step.
    tree->chain = {FakeLink{}, pane};
    // Taken before the tree is moved away; it stays valid as long as the driver that owns the
    // tree.
    FakeTree& fake = *tree;
    auto driver = create_scroll_driver(input, std::move(tree), {10, 10}, 800);
    ASSERT_TRUE(driver);
    ScrollDriver& d = **driver;

    ASSERT_EQ(d.scroll_by(0.5), StepResult::Done);
    ASSERT_EQ(fake.state.sets.size(), 1u);
    // From 40 %, half a capture adds 400 / 2400, or 16.6667 %.
    EXPECT_NEAR(fake.state.sets.back(), 56.6667, 1e-4);
    fake.state.percent = 90;
    EXPECT_EQ(d.scroll_by(0.5), StepResult::Done);
    // 90 + 16.67 is clamped, and the end is hit exactly.
    EXPECT_EQ(fake.state.sets.back(), 100);
    auto position = d.scroll_position();
    ASSERT_TRUE(position);
    EXPECT_EQ(position->percent, 100);
    EXPECT_EQ(position->view_size, 25);
    EXPECT_EQ(d.scroll_to_top(), StepResult::Done);
    EXPECT_EQ(fake.state.sets.back(), 0);

    // No vertical scrolling: Failed, and nothing is set.
    fake.state.percent = -1;
    // Remembered so that the failed step can be shown to have set nothing, not merely to have
    // reported a failure.
    const std::size_t sets = fake.state.sets.size();
    EXPECT_EQ(d.scroll_by(0.5), StepResult::Failed);
    EXPECT_FALSE(d.scroll_position());
    EXPECT_EQ(fake.state.sets.size(), sets);
    fake.state.percent = 40;
    fake.state.reads_fail = true;
    EXPECT_EQ(d.scroll_by(0.5), StepResult::Failed);
    fake.state.reads_fail = false;
    // Now the readings succeed and the setting itself is refused, which must also come back as
    // Failed.
    fake.state.set_fails = true;
    EXPECT_EQ(d.scroll_by(0.5), StepResult::Failed);
    EXPECT_EQ(d.scroll_to_top(), StepResult::Failed);
    // Failures of the pattern do not reach for the wheel; that takes an explicit drop.
    EXPECT_TRUE(input.turns.empty());

    // Dropped, the driver turns the wheel.
    EXPECT_TRUE(d.drop_scroll_pattern());
    // The second drop finds nothing left and says so.
    EXPECT_FALSE(d.drop_scroll_pattern());
    EXPECT_EQ(d.scroll_by(0.25), StepResult::Done);
    EXPECT_EQ(input.turns, (std::vector<int>{-2}));
    EXPECT_FALSE(d.scroll_position());
}

// In the first half a search would pass process 100 to element_at and trip the check in FakeTree,
// so the refusal is shown to come first. In the second half neither link has a pattern, and the
// driver is still made but turns the wheel.
TEST(PatternDriver, RefusalsComeBeforeTheSearchAndNoPatternMeansTheWheel) {
    FakeInput input;
    input.pid = 100;  // our own window
    auto tree = std::make_unique<FakeTree>();
    FakeLink pane{};
    pane.has_pattern = true;
    tree->chain = {pane};
    auto own = create_scroll_driver(input, std::move(tree), {10, 10}, 800);
    ASSERT_FALSE(own);
    EXPECT_EQ(own.error(), DriverRefusal::OwnWindow);

    input.pid = 400;
    auto plain_tree = std::make_unique<FakeTree>();
    plain_tree->chain = {FakeLink{}, FakeLink{}};
    auto wheel = create_scroll_driver(input, std::move(plain_tree), {10, 10}, 800);
    ASSERT_TRUE(wheel);
    // False tells that the search came back empty, since a found pattern would be there to drop.
    EXPECT_FALSE((*wheel)->drop_scroll_pattern());
    EXPECT_EQ((*wheel)->scroll_by(0.25), StepResult::Done);
    EXPECT_EQ(input.turns, (std::vector<int>{-2}));
}

}  // namespace
}  // namespace quillex::scrolling
