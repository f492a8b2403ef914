#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "app/studio/badges.hpp"
#include "app/studio/cursor.hpp"

namespace quillex::studio {
namespace {

PointerMapping identity(double w, double h) {
    PointerMapping m;
    m.region_width = m.content_width = m.source_width = w;
    m.region_height = m.content_height = m.source_height = h;
    return m;
}

image::Image filled(std::uint32_t w, std::uint32_t h, std::uint8_t v) {
    image::Image img;
    img.width = w;
    img.height = h;
    img.stride = std::size_t(w) * 4;
    img.pixels.assign(img.stride * h, v);
    for (std::size_t i = 3; i < img.pixels.size(); i += 4) img.pixels[i] = 255;
    return img;
}

TEST(ClickRings, GrowAndFadeOverTheirLifetime) {
    const PointerMapping m = identity(1920, 1080);
    const ZoomWindow whole{0, 0, 1920, 1080};
    const std::vector<Click> clicks = {{1.0, 0.5, 0.5}};
    struct Case {
        double t;
        std::size_t count;
        double radius, opacity;
    };
    const Case cases[] = {
        {1.0, 1, 6, 0.85}, {1.225, 1, 21.75, 0.425}, {1.45, 0, 0, 0}, {0.99, 0, 0, 0}};
    for (const Case& c : cases) {
        const auto rings = active_clicks(clicks, c.t, m, whole, 1920, 1080, 1);
        ASSERT_EQ(rings.size(), c.count) << c.t;
        if (c.count == 0) continue;
        EXPECT_NEAR(rings[0].radius, c.radius, 1e-9);
        EXPECT_NEAR(rings[0].opacity, c.opacity, 1e-9);
        EXPECT_DOUBLE_EQ(rings[0].line_width, 3);
        EXPECT_DOUBLE_EQ(rings[0].cx, 960);
    }
    // Output height sets the size whatever the zoom; the zoom moves the centre.
    const auto zoomed = active_clicks(clicks, 1.0, m, {480, 270, 960, 540}, 1920, 1080, 2);
    ASSERT_EQ(zoomed.size(), 1u);
    EXPECT_DOUBLE_EQ(zoomed[0].radius, 12);
    EXPECT_DOUBLE_EQ(zoomed[0].cx, 960);
    // A click outside the crop draws no ring.
    PointerMapping crop = m;
    crop.origin_x = 1000;
    crop.region_width = 900;
    EXPECT_TRUE(active_clicks(clicks, 1.0, crop, whole, 1920, 1080, 1).empty());
}

TEST(ClickRings, PaintOnlyNearTheCircle) {
    image::Image img = filled(40, 40, 0);
    const ClickRing ring{20, 20, 10, 2, 1};
    for (std::uint32_t y = 0; y < 40; ++y)
        paint_rings_row(img.row(y), y, 40, {&ring, 1}, {255, 0, 0});
    EXPECT_EQ(img.row(19)[29 * 4], 255);  // on the circle, (29.5, 19.5)
    EXPECT_EQ(img.row(19)[19 * 4], 0);    // the centre
    EXPECT_EQ(img.row(0)[0], 0);
    EXPECT_EQ(img.row(19)[29 * 4 + 1], 0);
}

TEST(KeyBadge, SizesFollowTheOutputFrame) {
    EXPECT_FLOAT_EQ(badge_font_size(1920, 1080), 32.4f);
    EXPECT_FLOAT_EQ(badge_font_size(320, 180), 10.0f);
    EXPECT_FLOAT_EQ(badge_font_size(100, 1000), 5.0f);
}

TEST(KeyBadge, EmptyPillAtTheBottomCentreAndCutAtTheFrameEdge) {
    // 1920 x 1080: padding 19 x 13, margin 49; an empty text gives a
    // 38 x 26 pill at x 941, y 1080 - 26 - 49 = 1005.
    image::Image img = filled(1920, 1080, 200);
    BadgeCache empty;
    paint_badge(img, empty, 32.4f, KeyPosition::bottom, 1);
    auto value = [&](std::uint32_t x, std::uint32_t y) { return int(img.row(y)[x * 4]); };
    EXPECT_EQ(value(960, 1017), int(std::round(200 * 0.12 + 18 * 0.88)));
    EXPECT_EQ(value(960, 1004), 200);
    EXPECT_EQ(value(960, 1031), 200);
    EXPECT_EQ(value(940, 1017), 200);
    EXPECT_EQ(value(941, 1005), 200);  // the rounded corner
    // A badge wider than the frame starts at 0 and is cut on the right.
    image::Image narrow = filled(20, 100, 200);
    BadgeCache wide;
    wide.width = 40;
    wide.height = 4;
    wide.coverage.assign(160, 255);
    paint_badge(narrow, wide, 10, KeyPosition::top, 1);
    // py = 4, px = 6: the text starts at x 6, y = margin 4 + 4.
    EXPECT_EQ(int(narrow.row(9)[10 * 4]), 255);
    EXPECT_EQ(int(narrow.row(9)[2 * 4]), int(std::round(200 * 0.12 + 18 * 0.88)));
}

TEST(KeyBadge, FadesInAndVanishesAfterItsTime) {
    auto font_path = image_edit::default_sans_serif_font();
    if (!font_path) GTEST_SKIP() << "no sans-serif font";
    std::ifstream in(*font_path, std::ios::binary);
    auto font = image_edit::Font::parse(std::string(std::istreambuf_iterator<char>(in), {}));
    ASSERT_TRUE(font);
    const std::vector<KeyEvent> events = {{1000, "Ctrl+S"}};
    auto darkest = [&](double t) {
        image::Image img = filled(320, 180, 255);
        BadgeCache cache;
        draw_key_badge(img, events, t, KeyPosition::bottom, &*font, cache);
        int lowest = 255;
        for (std::uint32_t y = 0; y < 180; ++y)
            for (std::uint32_t x = 0; x < 320; ++x)
                lowest = std::min(lowest, int(img.row(y)[x * 4]));
        return lowest;
    };
    EXPECT_EQ(darkest(1.0), 255);
    EXPECT_EQ(darkest(1.075), int(std::round(255 * (1 - 0.44) + 18 * 0.44)));
    EXPECT_EQ(darkest(2.34), int(std::round(255 * 0.12 + 18 * 0.88)));
    EXPECT_EQ(darkest(2.35), 255);
    EXPECT_EQ(darkest(0.5), 255);
}

TEST(Cursor, DefaultArrowShape) {
    const CursorImage arrow = default_arrow();
    ASSERT_EQ(arrow.pixels.width, 24u);
    ASSERT_EQ(arrow.pixels.height, 30u);
    EXPECT_EQ(arrow.hot_x, 1);
    auto px = [&](std::uint32_t x, std::uint32_t y) {
        const std::uint8_t* p = arrow.pixels.row(y) + x * 4;
        return std::array<int, 4>{p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(px(1, 10), (std::array<int, 4>{20, 20, 20, 255}));
    EXPECT_EQ(px(5, 12), (std::array<int, 4>{255, 255, 255, 255}));
    EXPECT_EQ(px(20, 2), (std::array<int, 4>{0, 0, 0, 0}));
    EXPECT_EQ(px(0, 10), (std::array<int, 4>{0, 0, 0, 0}));
}

TEST(Cursor, PositionFadesWhenIdleAndSnapsToClicks) {
    CursorSettings idle;
    idle.hide_idle_after = 2;
    const std::vector<PointerSample> moves = {{0, 0.1, 0.1}, {1, 0.5, 0.5}, {1.02, 0.6, 0.5}};
    const PointerState state(moves, {{5.0, 0.9, 0.9}}, idle);
    EXPECT_NEAR(state.cursor_at(1.01)->x, 0.55, 1e-12);  // between two close moves
    EXPECT_DOUBLE_EQ(state.cursor_at(0.5)->x, 0.1);      // the next move is far
    EXPECT_DOUBLE_EQ(state.cursor_at(3.02)->opacity, 1);
    EXPECT_NEAR(state.cursor_at(3.12)->opacity, 0.5, 1e-9);
    EXPECT_DOUBLE_EQ(state.cursor_at(4.0)->opacity, 0);
    EXPECT_DOUBLE_EQ(state.cursor_at(4.95)->opacity, 1);  // a click is near
    EXPECT_DOUBLE_EQ(state.cursor_at(4.9995)->x, 0.9);
    EXPECT_FALSE(PointerState({}, {}, idle).cursor_at(1));

    CursorSettings smooth;
    smooth.smoothing = Smoothing::high;
    const PointerState springy({{0, 0, 0}, {1, 1, 0}}, {}, smooth);
    const double lag = springy.cursor_at(1.05)->x;
    EXPECT_GT(lag, 0);
    EXPECT_LT(lag, 1);
}

// A frame whose time is exactly a move's time (moves every 17 ms, frames
// at k / 30: frame 51 is the move at 1.7 s) takes the spring's position
// there, continuous with the times one unit in the last place around it.
TEST(Cursor, SmoothedPositionIsContinuousAtAMovesOwnTime) {
    std::vector<PointerSample> moves;
    for (int j = 0; j < 200; ++j) moves.push_back({17 * j / 1000.0, 0.2 + 0.004 * j, 0.5});
    ASSERT_EQ(51 / 30.0, moves[100].t);
    for (const Smoothing smoothing : {Smoothing::low, Smoothing::high}) {
        CursorSettings settings;
        settings.smoothing = smoothing;
        const PointerState state(moves, {}, settings);
        for (int k = 0; k <= 100; ++k) {
            const double t = k / 30.0;
            const double at = state.cursor_at(t)->x;
            const double after = state.cursor_at(std::nextafter(t, 1e9))->x;
            const double before = state.cursor_at(std::nextafter(t, -1e9))->x;
            EXPECT_NEAR(at, after, 1e-9) << "frame " << k << " smoothing " << int(smoothing);
            EXPECT_NEAR(at, before, 1e-9) << "frame " << k << " smoothing " << int(smoothing);
        }
        // The spring lags the move it reached: the raw sample is not what shows.
        EXPECT_LT(state.cursor_at(moves[100].t)->x, moves[100].x - 0.01);
    }
}

// The bounds of the click window, at their exact values: a click up to
// 0.10000000000000023 s ahead stops the smoothing, and only one less than
// 0.001 s ahead moves the cursor onto it.
TEST(Cursor, ClickWindowBoundsAreExact) {
    CursorSettings smooth;
    smooth.smoothing = Smoothing::high;
    // At t = 0 the spring still lags behind the move to x = 1 at -0.5 s.
    const std::vector<PointerSample> moves = {{-1, 0, 0}, {-0.5, 1, 0}};
    const double lagging = PointerState(moves, {}, smooth).cursor_at(0)->x;
    ASSERT_LT(lagging, 0.9999);
    struct Case {
        double click;
        double x;
    };
    const Case cases[] = {
        {0.10000000000000023, 1},        // near: unsmoothed
        {0.10000000000000024, lagging},  // one step past the bound: smoothed
        {0.001, 1},                      // near, but not yet on the click
        {0.0009999999999999998, 0.3},    // on the click
    };
    for (const Case& c : cases) {
        const PointerState state(moves, {{c.click, 0.3, 0.7}}, smooth);
        EXPECT_DOUBLE_EQ(state.cursor_at(0)->x, c.x) << c.click;
    }
}

TEST(Cursor, PlacementUsesTheShapeInForceAndTheHotSpot) {
    CursorTrack track;
    track.shapes.emplace("", default_arrow());
    track.shape_at = {{2000, "missing"}};
    const PointerState state({{0, 0.5, 0.5}}, {}, CursorSettings{});
    const PointerMapping m = identity(100, 100);
    auto placed = place_cursor(track, state, m, 2, 1.0);
    ASSERT_TRUE(placed);
    EXPECT_DOUBLE_EQ(placed->left, 50 - 2 * 1);
    EXPECT_DOUBLE_EQ(placed->top, 50);
    EXPECT_FALSE(place_cursor(track, state, m, 2, 2.5));
    PointerMapping crop = m;
    crop.origin_x = 60;
    crop.region_width = 40;
    EXPECT_FALSE(place_cursor(track, state, crop, 2, 1.0));

    // Faded at the recording's rounded edge: half coverage, half the blend.
    std::uint8_t pixel[4] = {0, 0, 0, 255};
    paint_cursor_pixel(pixel, *placed, 48 + 2 * 5.5, 50 + 2 * 12.5, 0.5);
    EXPECT_EQ(pixel[0], 128);
}

}  // namespace
}  // namespace quillex::studio
