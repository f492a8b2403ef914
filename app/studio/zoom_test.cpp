/*
 * Checks how ZoomCurve turns zoom segments and pointer samples into a view window for a given
 * time, and how auto_zoom_segments turns clicks into segments. The helpers mapping and segment fix
 * one simple geometry, so the expected numbers can be worked out by hand: scale 2 on the 1100 x
 * 600 canvas means a 550 x 300 window. Times are in seconds; focus and pointer positions are
 * fractions of the source.
 */
#include "app/studio/zoom.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace quillex::studio {
namespace {

// A 1000 x 500 recording on a 1100 x 600 canvas, 50 units of padding.
PointerMapping mapping() {
    // Region and content have the same size, so one source pixel is one canvas unit: a fraction
    // (u, v) lands at (50 + 1000u, 50 + 500v).
    PointerMapping m;
    m.region_width = 1000;
    m.region_height = 500;
    m.content_x = 50;
    m.content_y = 50;
    m.content_width = 1000;
    m.content_height = 500;
    m.source_width = 1000;
    m.source_height = 500;
    return m;
}

ZoomSegment segment(double start, double end, double scale,
                    std::optional<std::pair<double, double>> focus = std::nullopt) {
    ZoomSegment s;
    s.start = start;
    s.end = end;
    s.scale = scale;
    s.focus = focus;
    return s;
}

TEST(ZoomCurve, WithoutSegmentsTheWindowIsTheWholeCanvas) {
    ZoomCurve curve(1100, 600, mapping(), {}, false, {});
    for (double t : {0.0, 1.0, 37.5, -3.0, double(NAN)}) {
        const ZoomWindow w = curve.window_at(t);
        EXPECT_EQ(w.x, 0);
        EXPECT_EQ(w.y, 0);
        EXPECT_EQ(w.width, 1100);
        EXPECT_EQ(w.height, 600);
    }
}

TEST(ZoomCurve, FixedFocusEasesInAndBackOutWithoutAJump) {
    ZoomCurve curve(1100, 600, mapping(), {segment(1, 4, 2, std::pair{0.5, 0.5})}, false, {});
    EXPECT_NEAR(curve.window_at(1 + 1.0 / 120).width, 1100, 5);
    EXPECT_NEAR(curve.window_at(3.9).width, 550, 1);
    // Centred on the source centre (canvas 550, 300).
    const ZoomWindow inside = curve.window_at(3.95);
    EXPECT_NEAR(inside.x + inside.width / 2, 550, 0.5);
    EXPECT_NEAR(inside.y + inside.height / 2, 300, 0.5);
    double previous = curve.window_at(4.0).width;
    // From the segment's end the window may only widen, rounding aside, and by less than 40 units
    // per 1/60 second, so a snap back over the whole 550 units would fail.
    for (double t = 4.0 + 1.0 / 60; t < 5; t += 1.0 / 60) {
        const double width = curve.window_at(t).width;
        EXPECT_GE(width, previous - 1e-9);
        EXPECT_LT(width - previous, 40) << t;
        previous = width;
    }
    EXPECT_NEAR(curve.window_at(8).width, 1100, 0.01);
}

// Halfway between scales 1 and 2 is 1.5, so the light window settles at 1100 / 1.5, about 733
// units.
TEST(ZoomCurve, LightMotionAimsHalfwayAndMovesSlower) {
    ZoomCurve normal(1100, 600, mapping(), {segment(0, 10, 2, std::pair{0.5, 0.5})}, false, {});
    ZoomCurve light(1100, 600, mapping(), {segment(0, 10, 2, std::pair{0.5, 0.5})}, true, {});
    EXPECT_LT(normal.window_at(0.2).width, light.window_at(0.2).width);
    EXPECT_NEAR(light.window_at(9.9).width, 1100 / 1.5, 0.5);
}

TEST(ZoomCurve, FocusNearTheEdgeKeepsTheWindowInsideTheCanvas) {
    ZoomCurve curve(1100, 600, mapping(), {segment(0, 5, 4, std::pair{1.0, 0.0})}, false, {});
    // The focus maps to canvas (1050, 50). A 275 x 150 window centred there would span x 912.5 to
    // 1187.5 and y -25 to 125, so it is pushed back to x 825 and y 0.
    const ZoomWindow w = curve.window_at(4.9);
    EXPECT_NEAR(w.width, 275, 0.5);
    EXPECT_NEAR(w.x + w.width, 1100, 1e-9);
    EXPECT_EQ(w.y, 0);
}

TEST(ZoomCurve, PointerInsideTheMiddleHalfDoesNotMoveTheCamera) {
    // The pointer rests, then moves a little (inside the dead zone), then
    // far to the right along x only.
    const std::vector<PointerSample> moves = {
        {0, 0.5, 0.5}, {2, 0.5, 0.5}, {2.5, 0.55, 0.5}, {4, 0.55, 0.5}, {4.1, 0.95, 0.5}};
    ZoomCurve curve(1100, 600, mapping(), {segment(0, 8, 2)}, false, moves);
    // At scale 2 the window spans x 275 to 825, and its middle half 412.5 to 687.5. The step to
    // 0.55 puts the pointer at 600, inside it; the step to 0.95 puts it at 1000, which must drag
    // the window along.
    const ZoomWindow rest = curve.window_at(2);
    const ZoomWindow small = curve.window_at(3.9);
    EXPECT_NEAR(small.x, rest.x, 0.5);
    EXPECT_NEAR(small.y, rest.y, 0.5);
    const ZoomWindow far = curve.window_at(6);
    EXPECT_GT(far.x, rest.x + 100);
    EXPECT_NEAR(far.y, rest.y, 0.5);
}

// Of two samples at the same time the later one is the pointer, also at
// the time of the first sample.
TEST(ZoomCurve, OfTwoSamplesAtOneTimeTheLaterOneCounts) {
    const std::vector<PointerSample> twice = {{0, 0.3, 0.5}, {0, 0.7, 0.5}, {10, 0.7, 0.5}};
    const std::vector<PointerSample> once = {{0, 0.7, 0.5}, {10, 0.7, 0.5}};
    ZoomCurve a(1100, 600, mapping(), {segment(0, 8, 2)}, false, twice);
    ZoomCurve b(1100, 600, mapping(), {segment(0, 8, 2)}, false, once);
    for (const double t : {0.5, 3.0}) {
        const ZoomWindow wa = a.window_at(t), wb = b.window_at(t);
        EXPECT_EQ(wa.x, wb.x) << t;
        EXPECT_EQ(wa.y, wb.y) << t;
    }
}

TEST(ZoomCurve, AnswersDoNotDependOnTheQueryOrder) {
    const std::vector<PointerSample> moves = {{0, 0.1, 0.2}, {3, 0.9, 0.8}, {5, 5.0, 0.1}};
    ZoomCurve first(1100, 600, mapping(), {segment(1, 6, 2.5)}, false, moves);
    ZoomCurve second(1100, 600, mapping(), {segment(1, 6, 2.5)}, false, moves);
    // Asking for a late time first would expose any state that leaks into the earlier answer,
    // which must equal a fresh curve's exactly.
    first.window_at(5);
    const ZoomWindow replayed = first.window_at(2.003);
    const ZoomWindow direct = second.window_at(2.003);
    EXPECT_EQ(replayed.x, direct.x);
    EXPECT_EQ(replayed.width, direct.width);
    EXPECT_EQ(first.window_at(-3).width, 1100);
}

TEST(ZoomCurve, MapsSourcePointsClampedToTheContent) {
    PointerMapping m = mapping();
    m.origin_x = 100;
    m.region_width = 500;  // a crop of 500 source pixels spread over 1000 units
    const CanvasPoint p = map_to_canvas(m, 0.35, 0.5);
    // 0.35 of 1000 pixels is 350, which is 250 past the crop's left edge, and each pixel spans 2
    // units.
    EXPECT_DOUBLE_EQ(p.x, 50 + (350 - 100) * 2.0);
    EXPECT_DOUBLE_EQ(p.y, 300);
    EXPECT_DOUBLE_EQ(map_to_canvas(m, 0.0, 2.0).x, 50);
    EXPECT_DOUBLE_EQ(map_to_canvas(m, 0.0, 2.0).y, 550);
    // An empty region gives no scale to divide by, so x falls back to the content's middle, 50 +
    // 1000 / 2.
    m.region_width = 0;
    EXPECT_DOUBLE_EQ(map_to_canvas(m, 0.9, 0.5).x, 550);
}

TEST(AutoZoom, SegmentsFollowTheClusters) {
    struct Case {
        const char* name;
        std::vector<Click> clicks;
        double duration;
        std::vector<std::pair<double, double>> want;
    };
    // The wanted times show a click at t covering t - 0.6 to t + 1.6, cut at 0 and at 0.3 before
    // the end: 8.5 of 10 would reach 10.1 and stops at 9.7. Clicks at 10 and 13.1 give 9.4 to 11.6
    // and 12.5 to 14.7, and the 0.9 gap between them is closed.
    const Case cases[] = {
        {"single click", {{5, 0.5, 0.5}}, 60, {{4.4, 6.6}}},
        {"early click", {{0.2, 0.5, 0.5}}, 60, {{0, 1.8}}},
        {"two clusters in time merge", {{10, 0.5, 0.5}, {13.1, 0.5, 0.5}}, 60, {{9.4, 14.7}}},
        {"opposite corners merge", {{10, 0, 0}, {10.5, 1, 1}}, 60, {{9.4, 12.1}}},
        {"far apart", {{2, 0.5, 0.5}, {20, 0.5, 0.5}}, 60, {{1.4, 3.6}, {19.4, 21.6}}},
        {"end capped by the limit", {{8.5, 0.5, 0.5}}, 10, {{7.9, 9.7}}},
        {"click in the last second", {{9.5, 0.5, 0.5}}, 10, {}},
        {"outside the frame", {{5, 1.5, 0.5}, {6, 0.5, double(NAN)}}, 60, {}},
        {"too short", {{0.1, 0.5, 0.5}}, 1.2, {}},
    };
    for (const Case& c : cases) {
        const auto got = auto_zoom_segments(c.clicks, 1920, 1080, c.duration, 2);
        ASSERT_EQ(got.size(), c.want.size()) << c.name;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].start, c.want[i].first, 1e-9) << c.name;
            EXPECT_NEAR(got[i].end, c.want[i].second, 1e-9) << c.name;
            EXPECT_EQ(got[i].scale, 2);
            EXPECT_TRUE(got[i].auto_made);
            EXPECT_FALSE(got[i].focus);
        }
    }
    EXPECT_TRUE(auto_zoom_segments({}, 1920, 1080, double(INFINITY), 2).empty());
}

}  // namespace
}  // namespace quillex::studio
