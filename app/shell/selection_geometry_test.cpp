#include "app/shell/selection_geometry.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "app/shell/scrolling_link.hpp"

namespace quillex::shell {
namespace {

const MonitorGeometry kPrimary{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0};
const MonitorGeometry kRight{{1920, 0, 1920, 1080}, {1920, 0, 1920, 1080}, 1.0};
// Tall enough for every size-limit case.
const MonitorGeometry kHuge{{0, 0, 20000, 20000}, {0, 0, 20000, 20000}, 1.0};

TEST(SelectionFit, SizeLimits) {
    struct Case {
        double width, height;
        bool ok;
    } cases[] = {
        {23, 500, false},     {24, 24, true},      {24, 23, false},
        {16383, 24, true},    {16384, 24, false},  {4000, 16000, true},
        {4000, 16001, false}, {2000, 16383, true}, {2000, 16384, false},
    };
    const std::vector<MonitorGeometry> monitors{kHuge};
    for (const Case& c : cases) {
        auto fit = rect_to_monitor_pixels({100, 100, c.width, c.height}, monitors);
        // A failure here must be about the selection, never the controls.
        if (c.ok) {
            EXPECT_TRUE(fit || fit.error() == FitFailure::controls) << c.width << "x" << c.height;
        } else {
            ASSERT_FALSE(fit) << c.width << "x" << c.height;
            EXPECT_EQ(fit.error(), FitFailure::selection) << c.width << "x" << c.height;
        }
    }
}

TEST(SelectionFit, SnapsEdgesAndToleratesTinyOverhang) {
    const std::vector<MonitorGeometry> monitors{kPrimary, kRight};
    // Right edge 0.0000005 past the first display still counts as inside it.
    auto fit = rect_to_monitor_pixels({1500, 100, 420.0000005, 200}, monitors);
    ASSERT_TRUE(fit);
    EXPECT_EQ(fit->selection, (FRect{1500, 100, 420, 200}));
    // Half pixels round away from zero; sizes come from the snapped edges.
    fit = rect_to_monitor_pixels({2000.5, 10.4, 99.9, 50.2}, monitors);
    ASSERT_TRUE(fit);
    EXPECT_EQ(fit->local, (FRect{81, 10, 99, 51}));
    EXPECT_EQ(fit->selection, (FRect{2001, 10, 99, 51}));
    EXPECT_EQ(fit->pixel_width, 99u);
    EXPECT_EQ(fit->pixel_height, 51u);
    // Across two displays: no display holds it.
    fit = rect_to_monitor_pixels({1800, 100, 300, 200}, monitors);
    ASSERT_FALSE(fit);
    EXPECT_EQ(fit.error(), FitFailure::selection);
}

TEST(ControlsPanel, PrefersBelowThenAboveThenSides) {
    // Room below and above: below wins, centred on the selection.
    auto panel = controls_panel_position({800, 400, 300, 200}, kPrimary);
    ASSERT_TRUE(panel);
    EXPECT_EQ(*panel, (PanelPlacement{778, 606, 344, 112}));
    // Selection reaching the bottom of the work area: above.
    panel = controls_panel_position({800, 700, 300, 332}, kPrimary);
    ASSERT_TRUE(panel);
    EXPECT_EQ(*panel, (PanelPlacement{778, 582, 344, 112}));
    // Full height selection on the left: to its right, vertically centred.
    panel = controls_panel_position({8, 8, 400, 1024}, kPrimary);
    ASSERT_TRUE(panel);
    EXPECT_EQ(*panel, (PanelPlacement{414, 464, 344, 112}));
    // A scale of 2 doubles the panel, margin and gap.
    const MonitorGeometry hidpi{{0, 0, 3840, 2160}, {0, 0, 3840, 2160}, 2.0};
    panel = controls_panel_position({1000, 500, 400, 400}, hidpi);
    ASSERT_TRUE(panel);
    EXPECT_EQ(*panel, (PanelPlacement{856, 912, 688, 224}));
}

TEST(ControlsPanel, FallsBackToCompactPanelWhenOnlyItFits) {
    // 300 px wide work area: the full panel (344) cannot fit, the compact one can.
    const MonitorGeometry narrow{{0, 0, 300, 1000}, {0, 0, 300, 1000}, 1.0};
    auto panel = controls_panel_position({50, 100, 200, 200}, narrow);
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->width, 204);
    EXPECT_EQ(panel->height, 174);
    EXPECT_EQ(panel->y, 306);
}

TEST(SelectionFit, WholeWorkAreaSelection) {
    const FRect whole{0, 0, 1920, 1040};
    const std::vector<MonitorGeometry> single{kPrimary};
    auto fit = rect_to_monitor_pixels(whole, single);
    ASSERT_FALSE(fit);
    EXPECT_EQ(fit.error(), FitFailure::controls);

    // The scrolling capture puts the panel over the selection, bottom-right.
    auto scrolling = fit_scrolling_selection(whole, single);
    ASSERT_TRUE(scrolling);
    EXPECT_EQ(scrolling->controls, (PanelPlacement{1564, 916, 344, 112}));
    EXPECT_EQ(scrolling->selection, whole);

    // A second display takes the controls.
    const std::vector<MonitorGeometry> two{kPrimary, kRight};
    fit = rect_to_monitor_pixels(whole, two);
    ASSERT_TRUE(fit);
    EXPECT_GE(fit->controls.x, 1920);
    EXPECT_EQ(fit->selection, whole);
}

TEST(ScrollingFit, ClipsToTheDisplayWithTheLargestShare) {
    const std::vector<MonitorGeometry> two{kPrimary, kRight};
    auto fit = fit_scrolling_selection({1800, 100, 400, 300}, two);
    ASSERT_TRUE(fit);
    EXPECT_EQ(fit->selection, (FRect{1920, 100, 280, 300}));
    // Equal shares: the later display wins.
    fit = fit_scrolling_selection({1820, 100, 200, 300}, two);
    ASSERT_TRUE(fit);
    EXPECT_EQ(fit->selection, (FRect{1920, 100, 100, 300}));
    // Off every display.
    fit = fit_scrolling_selection({5000, 100, 200, 300}, two);
    ASSERT_FALSE(fit);
    EXPECT_EQ(fit.error(), FitFailure::selection);
    // A sliver left after clipping is too small.
    fit = fit_scrolling_selection({-100, 100, 110, 300}, two);
    ASSERT_FALSE(fit);
    EXPECT_EQ(fit.error(), FitFailure::selection);
}

// The scrolling capture's own placement: clipped to the display it covers
// most, the panel over the selection when there is no room beside it, and
// the control window as large as the chosen panel.
TEST(ScrollingFit, TheScrollingCaptureIsPlacedByItsOwnFit) {
    struct Case {
        const char* what;
        scrolling::ScrollTarget target;
        std::vector<MonitorGeometry> monitors;
        std::optional<int> error;
        FRect area;
        PanelPlacement controls;
    };
    const auto target = [](double x, double y, double w, double h) {
        scrolling::ScrollTarget t;
        t.x = x, t.y = y, t.width = w, t.height = h;
        return t;
    };
    const MonitorGeometry full{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}, 1.0};
    const Case cases[] = {
        {"the whole work area",
         target(0, 0, 1920, 1040),
         {kPrimary},
         {},
         {0, 0, 1920, 1040},
         {1564, 916, 344, 112}},
        {"across two displays",
         target(1800, 100, 400, 300),
         {kPrimary, kRight},
         {},
         {1920, 100, 280, 300},
         {1920 + 8, 406, 344, 112}},
        {"room only for the compact panel",
         target(0, 0, 1700, 1080),
         {full},
         {},
         {0, 0, 1700, 1080},
         {1706, 453, 204, 174}},
        {"off every display", target(5000, 100, 200, 300), {kPrimary, kRight}, 24, {}, {}},
    };
    for (const Case& c : cases) {
        auto place = scrolling_control_place(c.target, c.monitors);
        if (c.error) {
            ASSERT_FALSE(place) << c.what;
            EXPECT_EQ(place.error(), *c.error) << c.what;
            continue;
        }
        ASSERT_TRUE(place) << c.what << ": text " << place.error();
        EXPECT_EQ((FRect{place->area.x, place->area.y, place->area.width, place->area.height}),
                  c.area)
            << c.what;
        EXPECT_EQ((PanelPlacement{place->x, place->y, place->width, place->height}), c.controls)
            << c.what;
    }
}

}  // namespace
}  // namespace quillex::shell
