/*
 * Composes small synthetic frames with FrameCompositor and checks the output bytes. Each test
 * paints a source picture from a colour function, puts a project with its layout and pointer
 * mapping into a ComposeInput, composes at chosen times and reads pixels back. The earlier tests
 * expect values worked out by hand from the geometry; the last one compares the two ComposePath
 * values with each other instead. The font is null throughout, so no key badges are drawn.
 */
#include "app/studio/compose.hpp"

#include <gtest/gtest.h>

namespace quillex::studio {
namespace {

// Rows are packed, with a stride of exactly four bytes per pixel, so a test can compare whole
// pixel vectors without meeting padding bytes.
image::Image make(std::uint32_t w, std::uint32_t h, auto colour) {
    image::Image img;
    img.width = w;
    img.height = h;
    img.stride = std::size_t(w) * 4;
    img.pixels.resize(img.stride * h);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::array<std::uint8_t, 4> c = colour(x, y);
            std::copy(c.begin(), c.end(), img.row(y) + x * 4);
        }
    return img;
}

// Widens the bytes to int, so that a failed expectation prints numbers rather than characters.
std::array<int, 4> at(const image::Image& img, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = img.row(y) + x * 4;
    return {p[0], p[1], p[2], p[3]};
}

// The look must be final when this is called, because the layout is computed from it here and does
// not follow later changes. The mapping covers the whole w x h picture; a test with a crop has to
// overwrite its origin and source size.
std::shared_ptr<ComposeInput> input_for(std::uint32_t w, std::uint32_t h, StudioProject project,
                                        std::uint32_t long_edge = 1920) {
    auto in = std::make_shared<ComposeInput>();
    in->project = std::move(project);
    in->source_width = w;
    in->source_height = h;
    in->layout = compute_canvas_layout(w, h, in->project.look, long_edge);
    in->mapping = {
        0,         0,         double(w), double(h), in->layout.content_x, in->layout.content_y,
        double(w), double(h), double(w), double(h)};
    return in;
}

TEST(Compose, WithoutALookTheFramePassesThroughUnchanged) {
    const image::Image source = make(6, 4, [](std::uint32_t x, std::uint32_t y) {
        return std::array<std::uint8_t, 4>{std::uint8_t(x * 40), std::uint8_t(y * 60), 7, 255};
    });
    FrameCompositor compositor(input_for(6, 4, {}), nullptr);
    image::Image out;
    ASSERT_TRUE(compositor.compose_frame(source, 0, out));
    ASSERT_EQ(out.width, 6u);
    ASSERT_EQ(out.height, 4u);
    EXPECT_EQ(out.pixels, source.pixels);
}

TEST(Compose, RecordingSitsOnThePlateWithItsPadding) {
    StudioProject project;
    project.look.kind = LookKind::solid;
    project.look.color = "#0000ff";
    // Padding counts on both sides: 4 + 2 x 2 = 8 pixels of output width, with the recording
    // starting at (2, 2).
    project.look.padding = 2;
    // With a shadow, pixel (0, 0) might not be the pure plate colour expected below.
    project.look.shadow = 0;
    project.look.radius = 1;
    const image::Image source = make(4, 4, [](auto, auto) {
        return std::array<std::uint8_t, 4>{255, 0, 0, 255};
    });
    FrameCompositor compositor(input_for(4, 4, project), nullptr);
    image::Image out;
    ASSERT_TRUE(compositor.compose_frame(source, 0, out));
    ASSERT_EQ(out.width, 8u);
    EXPECT_EQ(at(out, 0, 0), (std::array<int, 4>{0, 0, 255, 255}));
    EXPECT_EQ(at(out, 3, 3), (std::array<int, 4>{255, 0, 0, 255}));
    // The rounded corner (radius 1) leaves the corner pixel partly plate:
    // sdf at (2.5, 2.5) is sqrt(0.5) - 1, c = 0.793, round(c x 256) = 203.
    const int w = 203 * 255 / 255;
    // Red is (203 x 255 + 128) / 256 = 202 and blue, from the remaining weight of 53, is (53 x 255
    // + 128) / 256 = 53.
    EXPECT_EQ(at(out, 2, 2),
              (std::array<int, 4>{(w * 255 + 128) / 256, 0, ((256 - w) * 255 + 128) / 256, 255}));
}

TEST(Compose, StrongReductionsSampleHalfSizeLevels) {
    // A one-pixel checkerboard shown at a quarter of its size is grey, not
    // whichever pixels a sparse sample would hit.
    const image::Image source = make(16, 16, [](std::uint32_t x, std::uint32_t y) {
        const std::uint8_t v = (x + y) % 2 ? 255 : 0;
        return std::array<std::uint8_t, 4>{v, v, v, 255};
    });
    FrameCompositor compositor(input_for(16, 16, {}, 4), nullptr);
    image::Image out;
    ASSERT_TRUE(compositor.compose_frame(source, 0, out));
    ASSERT_EQ(out.width, 4u);
    // Every 2 x 2 block holds two black and two white pixels, a mean of 127.5 that has to round up
    // to 128. Averaging again changes nothing after that.
    for (std::uint32_t y = 0; y < 4; ++y)
        for (std::uint32_t x = 0; x < 4; ++x) EXPECT_EQ(at(out, x, y)[0], 128) << x << "," << y;
}

TEST(Compose, RedactionsBlackOutAndPixelateInBlocks) {
    StudioProject project;
    // Both redactions run from 1 to 2 s, with rectangles given as fractions of the frame. On 40 x
    // 40 pixels this one covers columns 0-19 and rows 0-9, the next one all of rows 20-39.
    project.redactions.push_back({1, 2, 0, 0, 0.5, 0.25, RedactionMode::blackout});
    project.redactions.push_back({1, 2, 0, 0.5, 1, 0.5, RedactionMode::pixelate});
    const image::Image source = make(40, 40, [](std::uint32_t x, auto) {
        return std::array<std::uint8_t, 4>{std::uint8_t(x), 200, 200, 255};
    });
    FrameCompositor compositor(input_for(40, 40, project), nullptr);
    image::Image out;
    // At 0.5 s neither redaction has started, so the frame must come through untouched.
    ASSERT_TRUE(compositor.compose_frame(source, 0.5, out));
    EXPECT_EQ(out.pixels, source.pixels);
    ASSERT_TRUE(compositor.compose_frame(source, 1.5, out));
    EXPECT_EQ(at(out, 19, 9), (std::array<int, 4>{0, 0, 0, 255}));
    EXPECT_EQ(at(out, 20, 9), (std::array<int, 4>{20, 200, 200, 255}));
    // Blocks of 12, the last one 16 wide: columns 0-11 average 5, 24-39 31.
    EXPECT_EQ(at(out, 3, 30)[0], 5);
    // Block means are cut down, not rounded: columns 12-23 average 17.5 and give 17, just as 5.5
    // gives 5 and 31.5 gives 31.
    EXPECT_EQ(at(out, 23, 39)[0], 17);
    EXPECT_EQ(at(out, 39, 20)[0], 31);
    // Row 19 is the last one above the pixelated half and keeps its own value.
    EXPECT_EQ(at(out, 39, 19)[0], 39);
}

TEST(Compose, ClickRingsAndTheCursorMoveWithTheZoom) {
    StudioProject project;
    ZoomSegment zoom;
    // The segment is long so that t = 50 lies far from both ends, where the zoom is expected at
    // its full scale.
    zoom.start = 0;
    zoom.end = 100;
    zoom.scale = 2;
    zoom.focus = std::pair{0.25, 0.25};
    project.zoom = {zoom};
    project.clicks.show = true;
    project.clicks.color = "#00ff00";
    auto in = input_for(200, 200, project);
    // The click is 0.1 s old at t = 50. It gives a ring still growing, and it counts as pointer
    // activity, so the cursor is not faded out although its only move is at 0 s.
    in->clicks = {{49.9, 0.25, 0.25}};
    in->moves = {{0, 0.25, 0.25}};
    in->cursor.emplace();
    // At twice its size with the hot spot (1, 0) on (100, 100), the arrow starts at (98, 100).
    // Output pixel (101, 110) then reads arrow pixel (1, 5), which is inside the outer polygon but
    // left of the inner one.
    in->cursor->shapes.emplace("", default_arrow());
    const image::Image source = make(200, 200, [](auto, auto) {
        return std::array<std::uint8_t, 4>{0, 0, 0, 255};
    });
    FrameCompositor compositor(in, nullptr);
    image::Image out;
    ASSERT_TRUE(compositor.compose_frame(source, 50, out));
    // Zoomed 2x on (50, 50): the click point lands at output (100, 100)
    // and the ring of radius about 6 + 18 x (1 - 0.78^3) lies around it.
    int green = 0;
    // Takes the strongest green along the row, so the test does not depend on the exact radius.
    // Row 98 lies above the arrow's top at 100, so the cursor cannot hide the ring.
    for (std::uint32_t x = 100; x < 200; ++x) green = std::max(green, at(out, x, 98)[1]);
    EXPECT_GT(green, 100);
    // The arrow at twice its size: its dark outline just right of the hot spot.
    EXPECT_EQ(at(out, 101, 110), (std::array<int, 4>{20, 20, 20, 255}));

    // Half the width declared in the input: a source of the wrong size has to be refused with an
    // error.
    image::Image wrong = make(100, 200, [](auto, auto) { return std::array<std::uint8_t, 4>{}; });
    auto failed = compositor.compose_frame(wrong, 51, out);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "studio_export_failed");
}

// The fast path draws each region with less work (the plate only where
// content is not opaque, coverage only near the edge, plain rows copied);
// its frames must equal those of the full per-pixel path.
TEST(Compose, TheFastPathDrawsWhatTheGeneralPathDraws) {
    struct Case {
        const char* name;
        std::uint32_t w, h;
        LookKind kind;
        std::uint32_t radius, padding, shadow, long_edge;
        bool zoom, cursor, crop, redact;
        std::vector<double> times;
    };
    // The times fall before, inside and after the zoom segment. A radius of 45 on a height of 90
    // makes the rounded corners meet, and a long edge of 50 forces a reduction.
    const Case cases[] = {
        {"gradient, zoom in and out, cursor",
         97,
         61,
         LookKind::gradient,
         12,
         16,
         32,
         1920,
         true,
         true,
         false,
         false,
         {0, 0.4, 1.3, 2.2, 3.7}},
        {"plain with a cursor",
         64,
         40,
         LookKind::none,
         12,
         64,
         32,
         1920,
         false,
         true,
         false,
         false,
         {0, 1}},
        {"large corners, reduced output",
         120,
         90,
         LookKind::solid,
         45,
         8,
         0,
         50,
         false,
         false,
         false,
         false,
         {0}},
        {"crop, zoom and redactions",
         90,
         70,
         LookKind::solid,
         6,
         10,
         20,
         1920,
         true,
         true,
         true,
         true,
         {1.5, 2.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StudioProject project;
        project.look.kind = c.kind;
        project.look.gradient = 3;
        project.look.color = "#336699";
        project.look.radius = c.radius;
        project.look.padding = c.padding;
        project.look.shadow = c.shadow;
        project.clicks.show = c.cursor;
        if (c.zoom) {
            ZoomSegment zoom;
            zoom.start = 0.2;
            zoom.end = 3;
            zoom.scale = 2.5;
            zoom.focus = std::pair{0.3, 0.6};
            project.zoom = {zoom};
        }
        if (c.redact)
            project.redactions.push_back({1, 2, 0.1, 0.1, 0.3, 0.4, RedactionMode::pixelate});
        const std::uint32_t cw = c.crop ? c.w - 20 : c.w, ch = c.crop ? c.h - 14 : c.h;
        // The layout comes from the cropped size, while the source size set next is that of the
        // full frame. Passing c.w and c.h here would lay out the uncropped picture.
        auto in = input_for(cw, ch, project, c.long_edge);
        in->source_width = c.w;
        in->source_height = c.h;
        if (c.crop) {
            // The margins differ on all four sides (13 left, 7 right, 5 top, 9 bottom), so a
            // mixed-up offset would move the picture visibly.
            in->crop = image::ImageRect{13, 5, cw, ch};
            in->mapping.origin_x = 13;
            in->mapping.origin_y = 5;
            in->mapping.source_width = c.w;
            in->mapping.source_height = c.h;
        }
        if (c.cursor) {
            in->moves = {{0, 0.3, 0.6}, {4, 0.5, 0.5}};
            // The cropped case composes at 1.5 s, 0.1 s before the second click, where the cursor
            // leaves its smoothed path for the recorded one.
            in->clicks = {{0.5, 0.3, 0.6}, {1.6, 0.4, 0.55}};
            in->cursor.emplace();
            in->cursor->shapes.emplace("", default_arrow());
        }
        // A busy picture with a translucent patch, so that the plate shows
        // through inside the content too.
        const image::Image source = make(c.w, c.h, [](std::uint32_t x, std::uint32_t y) {
            // Alpha in the patch stays below 255 and jumps, for example from 252 in column 39 to
            // 10 in column 40.
            const bool patch = x > 30 && x < 50 && y > 10 && y < 30;
            return std::array<std::uint8_t, 4>{std::uint8_t(x * 37 + y * 11),
                                               std::uint8_t(x * 5 ^ y * 23), std::uint8_t(x * y),
                                               std::uint8_t(patch ? (x * 13) % 255 : 255)};
        });
        // The same two compositors serve all times of a case, so state kept from one frame to the
        // next is compared too.
        FrameCompositor fast(in, nullptr, ComposePath::fast);
        FrameCompositor general(in, nullptr, ComposePath::general);
        for (double t : c.times) {
            image::Image a, b;
            ASSERT_TRUE(fast.compose_frame(source, t, a));
            ASSERT_TRUE(general.compose_frame(source, t, b));
            ASSERT_EQ(a.width, b.width);
            ASSERT_EQ(a.height, b.height);
            // Counts the differing bytes, so a mismatch gives one failure per frame instead of one
            // per byte.
            std::size_t differing = 0;
            for (std::size_t k = 0; k < a.pixels.size(); ++k)
                differing += a.pixels[k] != b.pixels[k];
            EXPECT_EQ(differing, 0u) << "at t = " << t;
        }
    }
}

}  // namespace
}  // namespace quillex::studio
