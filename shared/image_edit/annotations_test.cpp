/*
 * Exercises the colour parser and the mark renderer, first through refusals and then through
 * pixels. The check-only tests pass no image and compare the returned message, while the drawing
 * tests render onto a small canvas and probe chosen pixels or count the changed ones. Expected
 * positions follow from the geometry of the shape, so a change to a stroke formula shows up as a
 * wrong pixel. Tests that draw glyphs share one font loaded from the system and avoid exact glyph
 * shapes.
 */
#include "shared/image_edit/annotations.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "shared/image_edit/test_images.hpp"

namespace quillex::image_edit {
namespace {

using namespace marks;
using testing::at;
using testing::canvas;
using testing::count_not;

// The background canvas gives when no colour is named, so a pixel that differs from it has been
// drawn on.
constexpr Colour white{255, 255, 255, 255};
// Spelled out in full instead of looked up by id, so that a wrong text id in the renderer makes
// the comparison fail.
constexpr std::string_view style_refused =
    "This style is unavailable for the selected annotation tool.";
constexpr std::string_view marker_refused =
    "Use a positive marker number and a single-line label of up to 40 characters.";

// The static local loads and parses the font on first use, and later calls return the same object.
// The machine running the tests therefore needs a sans-serif font that fontconfig can find.
const Font& test_font() {
    static const Font font = [] {
        const auto path = default_sans_serif_font();
        EXPECT_TRUE(path.has_value()) << "fontconfig finds no sans-serif font";
        std::ifstream in(path.value_or(""), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        auto parsed = Font::parse(std::move(bytes));
        EXPECT_TRUE(parsed.has_value());
        return std::move(*parsed);
    }();
    return font;
}

// Folds the result into one string so that a table row can hold either "ok" or the exact message.
// With both pointers null, only the checks run.
std::string check(const Mark& mark, std::uint32_t w = 50, std::uint32_t h = 40) {
    auto result = render_edit_annotations(nullptr, w, h, mark, nullptr);
    return result ? "ok" : result.error();
}

TEST(ParseAnnotationColor, AcceptsSixOrEightDigitsWithAnOptionalHash) {
    const Colour blue{0x14, 0x75, 0xF4, 255};
    for (const char* text : {"#1475f4", "1475F4", "#1475F4FF"})
        EXPECT_EQ(parse_annotation_color(std::string(text), {}).value(), blue) << text;
    // The last pair is the alpha: 0x80 is 8 * 16 = 128.
    EXPECT_EQ(parse_annotation_color(std::string("#FF000080"), {}).value(),
              (Colour{255, 0, 0, 128}));
    EXPECT_EQ(parse_annotation_color(std::nullopt, blue).value(), blue);
    // Each text breaks the rule differently: the three-digit short form, a lone hash, an empty
    // string that must not count as absent, seven digits, a right length with a bad digit, and a
    // second hash.
    for (const char* text : {"#abc", "#", "", "#1475f4f", "#12345g", "##1475f4"})
        EXPECT_EQ(parse_annotation_color(std::string(text), {}).error(),
                  "Annotation color must use #RRGGBB or #RRGGBBAA.")
            << text;
}

// Each style below sets a single key, so a refusal can be traced to that key alone.
TEST(RenderEditAnnotations, ChecksEachKindInItsOrder) {
    // An outline asks for no filling, yet a line must refuse it because the key is present; a
    // rectangle accepts it.
    Style fill_outline;
    fill_outline.fill = Fill::outline;
    // Holds false on purpose: an ellipse has to refuse the key itself, whatever its value.
    Style rounded_false;
    rounded_false.rounded = false;
    Style arrowheads;
    arrowheads.arrowheads = Arrowheads::single;
    Style dashed;
    dashed.dashed = true;
    // One above the limit of 64.
    Style wide;
    wide.width = 65;
    Style bad_colour;
    bad_colour.color = "red";
    // Names the default size of check(); changing one means changing the other.
    const std::string region = "Region must fit within the 50 \u00D7 40 image.";
    const std::string text_rule =
        "Text needs 1 to 4,096 characters and a size from 6 to 512 pixels.";
    struct Case {
        Mark mark;
        std::string expected;
    };
    // Rows sit on either side of a limit where they can. A rectangle 50 wide fits at x 0 but not
    // at x 1, where it would end at 51, and a label of 40 characters passes where 41 fails. The
    // padded label shows that trimming comes before counting. The last bad path has its fault in
    // the third point, at y 40, the first row outside the image.
    const Case cases[] = {
        {Rectangle{{0, 0, 50, 40}, {}}, "ok"},
        {Rectangle{{1, 0, 50, 40}, {}}, region},
        {Rectangle{{0, 0, 0, 5}, {}}, region},
        {Rectangle{{50, 0, 1, 1}, {}}, region},
        {Rectangle{{0, 0, 5, 5}, wide}, "Annotation width must be between 1 and 64 pixels."},
        {Rectangle{{0, 0, 5, 5}, bad_colour}, "Annotation color must use #RRGGBB or #RRGGBBAA."},
        {Rectangle{{0, 0, 5, 5}, arrowheads}, std::string(style_refused)},
        {Rectangle{{0, 0, 5, 5}, fill_outline}, "ok"},
        {Ellipse{{0, 0, 5, 5}, rounded_false}, std::string(style_refused)},
        {Line{{0, 0}, {5, 5}, fill_outline}, std::string(style_refused)},
        {Line{{0, 0}, {5, 5}, arrowheads}, std::string(style_refused)},
        {Arrow{{0, 0}, {5, 5}, arrowheads}, "ok"},
        {Arrow{{0, 0}, {50, 5}, {}}, region},
        {Highlight{{0, 0, 5, 5}, "#zz0000"}, "Annotation color must use #RRGGBB or #RRGGBBAA."},
        {Redaction{{0, 0, 5, 5}, RedactionStyle::blur, 0, std::nullopt},
         "Redaction width must be between 1 and 64 pixels."},
        {Redaction{{0, 0, 5, 5}, RedactionStyle::blur, std::nullopt, 0.0},
         "Redaction scale must be a positive, finite number."},
        {Redaction{{0, 0, 5, 5}, RedactionStyle::blur, std::nullopt, -1.0},
         "Redaction scale must be a positive, finite number."},
        {Redaction{{0, 0, 5, 5}, RedactionStyle::blur, std::nullopt, 1.0 / 0.0},
         "Redaction scale must be a positive, finite number."},
        {Redaction{{0, 0, 5, 5}, RedactionStyle::blur, std::nullopt, 0.25}, "ok"},
        {Text{{49, 39}, "Hi", std::nullopt, std::nullopt}, "ok"},
        {Text{{50, 0}, "Hi", std::nullopt, std::nullopt}, region},
        {Text{{0, 0}, "", std::nullopt, std::nullopt}, text_rule},
        {Text{{0, 0}, std::string(4096, 'a'), std::nullopt, std::nullopt}, "ok"},
        {Text{{0, 0}, std::string(4097, 'a'), std::nullopt, std::nullopt}, text_rule},
        {Text{{0, 0}, "\u00E9\u00E9", std::nullopt, 5}, text_rule},
        {Text{{0, 0}, "a", std::nullopt, 513}, text_rule},
        {Text{{0, 0}, "a", std::nullopt, 512}, "ok"},
        {Marker{{0, 0}, 0, std::nullopt, {}}, std::string(marker_refused)},
        {Marker{{0, 0}, 1, std::string(40, 'x'), {}}, "ok"},
        {Marker{{0, 0}, 1, std::string(41, 'x'), {}}, std::string(marker_refused)},
        {Marker{{0, 0}, 1, "A\nB", {}}, std::string(marker_refused)},
        {Marker{{0, 0}, 1, "  " + std::string(40, 'x') + "\n", {}}, "ok"},
        {Marker{{0, 0}, 1, std::nullopt, dashed}, std::string(style_refused)},
        {Freehand{{{0, 0}}, {}}, "Freehand path needs 2 to 4,096 points."},
        {Freehand{std::vector<Point>(4097), {}}, "Freehand path needs 2 to 4,096 points."},
        {Freehand{{{0, 0}, {3, 3}, {0, 40}}, {}}, region},
        {Freehand{{{0, 0}, {3, 3}}, dashed}, std::string(style_refused)},
    };
    // The index printed on failure is the kind of mark within the variant, not the row of the
    // table.
    for (const Case& c : cases) EXPECT_EQ(check(c.mark), c.expected) << c.mark.index();
}

TEST(RenderEditAnnotations, TextAndMarkersNeedAFontOnlyToDraw) {
    image::Image image = canvas(30, 30);
    const Mark text = Text{{1, 1}, "Hi", std::nullopt, std::nullopt};
    const Mark marker = Marker{{10, 10}, 2, std::nullopt, {}};
    // The same text without a font passes here and fails below; the only difference is that there
    // is now an image to draw on.
    EXPECT_TRUE(render_edit_annotations(nullptr, 30, 30, text, nullptr).has_value());
    EXPECT_EQ(render_edit_annotations(&image, 30, 30, text, nullptr).error(),
              "No annotation font available.");
    EXPECT_EQ(render_edit_annotations(&image, 30, 30, marker, nullptr).error(),
              "No annotation font available.");
    // Neither refusal may have touched the canvas.
    EXPECT_EQ(count_not(image, white), 0u);
}

TEST(RenderEditAnnotations, PlainFrameLiesInsideTheRectangle) {
    struct Case {
        Rect rect;
        std::size_t drawn;
    };
    // Width 4: a 6 x 6 rectangle comes out filled, 20 x 10 keeps a 12 x 2 hole.
    for (const Case& c : {Case{{2, 2, 6, 6}, 36}, Case{{2, 2, 20, 10}, 176}}) {
        image::Image image = canvas(30, 20);
        ASSERT_TRUE(render_edit_annotations(&image, 30, 20, Rectangle{c.rect, {}}, nullptr));
        // The count gives away gaps and spills at once: 6 * 6 = 36 when the bands meet, and 20 *
        // 10 less the hole of 12 * 2 = 176 otherwise.
        EXPECT_EQ(count_not(image, white), c.drawn);
        // The default stroke is opaque, so the blended corner equals the stroke colour exactly.
        EXPECT_EQ(at(image, c.rect.x, c.rect.y), (Colour{0x14, 0x75, 0xF4, 255}));
    }
    image::Image image = canvas(30, 20);
    ASSERT_TRUE(render_edit_annotations(&image, 30, 20, Rectangle{{2, 2, 20, 10}, {}}, nullptr));
    // The rectangle starts at x 2, so a band of 4 covers columns 2 to 5 and the right one starts
    // at 2 + 16 = 18. That leaves columns 6 to 17 and rows 6 and 7 untouched.
    EXPECT_EQ(at(image, 6, 6), white);   // first column of the hole
    EXPECT_NE(at(image, 5, 6), white);   // last of the left band
    EXPECT_EQ(at(image, 17, 7), white);  // last column of the hole
    EXPECT_NE(at(image, 18, 7), white);
}

TEST(RenderEditAnnotations, PlainRingIsSolidWhenTheStrokeReachesTheCentre) {
    Style wide;
    wide.width = 4;
    image::Image solid = canvas(10, 10);
    // Radii of 4 less a stroke of 4 leave an inner radius of 0, the exact limit at which the ring
    // turns solid.
    ASSERT_TRUE(render_edit_annotations(&solid, 10, 10, Ellipse{{1, 1, 8, 8}, wide}, nullptr));
    EXPECT_NE(at(solid, 5, 5), white);
    Style thin;
    thin.width = 2;
    image::Image ring = canvas(30, 30);
    // The outer radius is 15 and the inner one 13, both measured from (15, 15).
    ASSERT_TRUE(render_edit_annotations(&ring, 30, 30, Ellipse{{0, 0, 30, 30}, thin}, nullptr));
    EXPECT_EQ(at(ring, 15, 15), white);
    EXPECT_NE(at(ring, 15, 0), white);
    // The centre of row 1 lies 13.5 above the middle, still outside the inner radius of 13. Row 2
    // lies at 12.5 and so belongs to the hole.
    EXPECT_NE(at(ring, 15, 1), white);
    EXPECT_EQ(at(ring, 15, 2), white);
    // The corner is inside the rectangle but outside the ellipse.
    EXPECT_EQ(at(ring, 0, 0), white);
}

TEST(RenderEditAnnotations, HighlightAlphas) {
    struct Case {
        Mark mark;
        Colour expected;
    };
    // The block rows give 255 * 0.32 = 81.6, rounded to 82, and 128 * 0.32 = 40.96, rounded to 41.
    // The plain highlight keeps its alpha as given.
    const Case cases[] = {
        {Highlight{{0, 0, 2, 2}, "#FF0000"}, {255, 0, 0, 255}},
        {BlockHighlight{{0, 0, 2, 2}, "#FF0000"}, {255, 0, 0, 82}},
        {BlockHighlight{{0, 0, 2, 2}, "#FF000080"}, {255, 0, 0, 41}},
        {Highlight{{0, 0, 2, 2}, std::nullopt}, {0xFF, 0xDA, 0x3A, 100}},
    };
    for (const Case& c : cases) {
        // Over a fully transparent canvas the blend leaves the source colour and alpha readable in
        // the pixel; an opaque background would mix them.
        image::Image image = canvas(2, 2, {0, 0, 0, 0});
        ASSERT_TRUE(render_edit_annotations(&image, 2, 2, c.mark, nullptr));
        EXPECT_EQ(at(image, 1, 1), c.expected) << c.mark.index();
    }
}

TEST(RenderEditAnnotations, PlainArrowHeadsAreCutToTheArrowLength) {
    Style thin;
    thin.width = 1;
    // 5 pixels long: heads of 5 pixels at +-0.55 rad reach behind x 12.
    image::Image plain = canvas(30, 30);
    ASSERT_TRUE(render_edit_annotations(&plain, 30, 30, Arrow{{10, 10}, {15, 10}, thin}, nullptr));
    // The lower barb runs from the tip at (15.5, 10.5) back to about (11.2, 13.1) and passes
    // through this pixel.
    EXPECT_NE(at(plain, 11, 12), white);
    // Lies on the path of the longer, narrower barb drawn below, so it stays white only if this
    // arrow took the plain route.
    EXPECT_EQ(at(plain, 6, 14), white);
    // Through the shape drawing the heads are 12 long at +-0.45 rad.
    Style single = thin;
    // Setting the key is enough to send the arrow through the shape drawing, although a single
    // head is also what the plain arrow shows.
    single.arrowheads = Arrowheads::single;
    image::Image shaped = canvas(30, 30);
    ASSERT_TRUE(
        render_edit_annotations(&shaped, 30, 30, Arrow{{10, 10}, {15, 10}, single}, nullptr));
    // The longer barb ends near (4.7, 15.7), inside this pixel, which the cut barbs above cannot
    // reach.
    EXPECT_NE(at(shaped, 4, 15), white);
}

// With no length, the shaft and both barbs shrink to the same point, and each is blended there in
// turn.
TEST(RenderEditAnnotations, ArrowWithCoincidentEndsIsADiscBlendedThreeTimes) {
    Style style;
    style.width = 4;
    style.color = "#00000080";
    image::Image image = canvas(20, 20);
    ASSERT_TRUE(render_edit_annotations(&image, 20, 20, Arrow{{10, 10}, {10, 10}, style}, nullptr));
    // A width of 4 gives a radius of 2, and 13 pixel offsets have squares that add up to at most
    // 4.
    EXPECT_EQ(count_not(image, white), 13u);
    // Built with the same blend_over the renderer uses, so the rounding of three successive blends
    // need not be written out by hand.
    std::uint8_t thrice[4] = {255, 255, 255, 255};
    for (int i = 0; i < 3; ++i) blend_over(thrice, {0, 0, 0, 128});
    EXPECT_EQ(at(image, 10, 10), (Colour{thrice[0], thrice[1], thrice[2], thrice[3]}));
}

TEST(RenderEditAnnotations, TextIsDrawnFromItsTopLeftAndClipped) {
    // Black, because text without a colour is drawn in white and would not show on the usual
    // canvas.
    image::Image image = canvas(60, 40, {0, 0, 0, 255});
    ASSERT_TRUE(render_edit_annotations(&image, 60, 40, Text{{10, 8}, "H", std::nullopt, 24},
                                        &test_font()));
    std::size_t lit = 0;
    for (std::uint32_t y = 0; y < 40; ++y)
        for (std::uint32_t x = 0; x < 60; ++x)
            if (at(image, x, y) != Colour{0, 0, 0, 255}) {
                ++lit;
                EXPECT_GE(x, 10u);
                EXPECT_GE(y, 8u);
            }
    // A loose lower bound, since the number of lit pixels depends on which font the system
    // supplies.
    EXPECT_GT(lit, 20u);
    // Anchored on the last pixel with letters far larger than the space left, so nearly everything
    // falls outside. The call must still succeed.
    image::Image corner = canvas(20, 20, {0, 0, 0, 255});
    EXPECT_TRUE(render_edit_annotations(&corner, 20, 20, Text{{19, 19}, "WWW", std::nullopt, 40},
                                        &test_font()));
}

TEST(RenderEditAnnotations, MarkerBadgeWithContrastingDigits) {
    struct Case {
        const char* colour;
        Colour digits;
    };
    // A light and a dark badge, which call for black and white digits in turn.
    for (const Case& c : {Case{"#FFFF00", {0, 0, 0, 255}}, Case{"#0000FF", {255, 255, 255, 255}}}) {
        Style style;
        style.width = 1;  // the badge radius stays 14
        style.color = c.colour;
        image::Image image = canvas(60, 60);
        ASSERT_TRUE(render_edit_annotations(
            &image, 60, 60, Marker{{30, 30}, 1234, std::nullopt, style}, &test_font()));
        const Colour badge = parse_annotation_color(std::string(c.colour), {}).value();
        EXPECT_EQ(at(image, 30, 17), badge);  // 13.5 above the centre
        EXPECT_EQ(at(image, 30, 15), white);  // 15.5 above: outside
        // Digits (mostly partial coverage) in the contrasting colour, centred.
        auto near_digits = [&](Colour p) {
            // The wide tolerance accepts edge pixels where the digit colour is mixed with the
            // badge.
            return std::abs(p.r - c.digits.r) < 90 && std::abs(p.g - c.digits.g) < 90 &&
                   std::abs(p.b - c.digits.b) < 90;
        };
        // Starting with left beyond right means that finding no matching pixel fails the assertion
        // after the loop.
        std::uint32_t left = 60, right = 0;
        for (std::uint32_t y = 20; y < 41; ++y)
            for (std::uint32_t x = 10; x < 51; ++x)
                if (near_digits(at(image, x, y))) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        ASSERT_LT(left, right) << c.colour;
        // For digits centred on column 30, left + right is 60; a difference of 2 allows the middle
        // to be off by one pixel.
        EXPECT_LE(std::abs(int(left + right) - 60), 2) << left << ".." << right;
    }
}

}  // namespace
}  // namespace quillex::image_edit
