#include "app/quick_access/card_icons.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace quillex::quick_access {
namespace {

struct Canvas {
    static constexpr int kSize = 48;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kSize, kSize);
    cairo_t* cr = cairo_create(surface);
    Canvas() {
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_paint(cr);
    }
    ~Canvas() {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    // The green channel at a point of the icon's 24-unit box.
    int at(double x, double y) {
        cairo_surface_flush(surface);
        const int px = int(std::lround(x * 2)), py = int(std::lround(y * 2));
        const auto* row =
            cairo_image_surface_get_data(surface) + py * cairo_image_surface_get_stride(surface);
        return (reinterpret_cast<const std::uint32_t*>(row)[px] >> 8) & 0xFF;
    }
};

struct Point {
    double x, y;
};
struct Case {
    const char* name;
    std::uint32_t action;
    std::vector<Point> inked;
    std::vector<Point> blank;
};

// Points on each icon's lines and points its lines leave open, in the
// 24-unit box, so a fallback glyph or a box in place of the icon fails.
TEST(CardIcons, EachButtonDrawsItsOwnLines) {
    const std::vector<Case> cases = {
        {"close", action::close, {{12, 12}, {7, 7}, {17, 17}}, {{12, 4}, {4, 12}}},
        {"more", action::more, {{5, 12}, {12, 12}, {19, 12}}, {{8.5, 12}, {12, 6}}},
        {"pin", action::pin, {{12, 20}, {9, 7}, {15, 7}}, {{12, 7}, {3, 3}}},
        {"annotate", action::annotate, {{10.25, 9.75}, {7.5, 20.5}}, {{20, 20}, {4, 4}}},
        {"save", action::save, {{12, 8}, {12, 21}, {7, 10}}, {{3, 8}, {20, 8}}},
        {"copy", action::copy, {{9, 15}, {8, 2}, {22, 15}}, {{15.5, 15.5}, {6, 8}}},
        {"placeholder", kPlaceholderIcon, {{4, 12}, {20, 14}}, {{12, 14}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas;
        ASSERT_TRUE(draw_card_icon(canvas.cr, c.action, {0, 0, Canvas::kSize, Canvas::kSize},
                                   Canvas::kSize, 250));
        for (const Point& p : c.inked) EXPECT_GT(canvas.at(p.x, p.y), 120) << p.x << "," << p.y;
        for (const Point& p : c.blank) EXPECT_LT(canvas.at(p.x, p.y), 30) << p.x << "," << p.y;
    }
}

TEST(CardIcons, IsCentredInItsBoxAndInTheGivenGrey) {
    Canvas canvas;
    // a 24 px icon in the middle of the 48 px box: its centre cross at 24,24
    ASSERT_TRUE(draw_card_icon(canvas.cr, action::close, {0, 0, 48, 48}, 24, 200));
    EXPECT_GT(canvas.at(12, 12), 100);
    EXPECT_LE(canvas.at(12, 12), 200);
    // nothing outside the inner 24 px square
    EXPECT_EQ(canvas.at(4, 4), 0);
    EXPECT_EQ(canvas.at(20, 20), 0);
}

TEST(CardIcons, ActionsWithoutAnIconDrawNothing) {
    for (std::uint32_t code : {action::upload, action::remove, action::retry}) {
        Canvas canvas;
        EXPECT_FALSE(draw_card_icon(canvas.cr, code, {0, 0, 48, 48}, 48, 250));
        EXPECT_TRUE(card_icon_svg(code, 250).empty());
    }
}

}  // namespace
}  // namespace quillex::quick_access
