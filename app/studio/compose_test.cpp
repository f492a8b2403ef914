#include "app/studio/compose.hpp"

#include <gtest/gtest.h>

namespace quillex::studio {
namespace {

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

std::array<int, 4> at(const image::Image& img, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = img.row(y) + x * 4;
    return {p[0], p[1], p[2], p[3]};
}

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
    project.look.padding = 2;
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
    for (std::uint32_t y = 0; y < 4; ++y)
        for (std::uint32_t x = 0; x < 4; ++x) EXPECT_EQ(at(out, x, y)[0], 128) << x << "," << y;
}

TEST(Compose, RedactionsBlackOutAndPixelateInBlocks) {
    StudioProject project;
    project.redactions.push_back({1, 2, 0, 0, 0.5, 0.25, RedactionMode::blackout});
    project.redactions.push_back({1, 2, 0, 0.5, 1, 0.5, RedactionMode::pixelate});
    const image::Image source = make(40, 40, [](std::uint32_t x, auto) {
        return std::array<std::uint8_t, 4>{std::uint8_t(x), 200, 200, 255};
    });
    FrameCompositor compositor(input_for(40, 40, project), nullptr);
    image::Image out;
    ASSERT_TRUE(compositor.compose_frame(source, 0.5, out));
    EXPECT_EQ(out.pixels, source.pixels);
    ASSERT_TRUE(compositor.compose_frame(source, 1.5, out));
    EXPECT_EQ(at(out, 19, 9), (std::array<int, 4>{0, 0, 0, 255}));
    EXPECT_EQ(at(out, 20, 9), (std::array<int, 4>{20, 200, 200, 255}));
    // Blocks of 12, the last one 16 wide: columns 0-11 average 5, 24-39 31.
    EXPECT_EQ(at(out, 3, 30)[0], 5);
    EXPECT_EQ(at(out, 23, 39)[0], 17);
    EXPECT_EQ(at(out, 39, 20)[0], 31);
    EXPECT_EQ(at(out, 39, 19)[0], 39);
}

TEST(Compose, ClickRingsAndTheCursorMoveWithTheZoom) {
    StudioProject project;
    ZoomSegment zoom;
    zoom.start = 0;
    zoom.end = 100;
    zoom.scale = 2;
    zoom.focus = std::pair{0.25, 0.25};
    project.zoom = {zoom};
    project.clicks.show = true;
    project.clicks.color = "#00ff00";
    auto in = input_for(200, 200, project);
    in->clicks = {{49.9, 0.25, 0.25}};
    in->moves = {{0, 0.25, 0.25}};
    in->cursor.emplace();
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
    for (std::uint32_t x = 100; x < 200; ++x) green = std::max(green, at(out, x, 98)[1]);
    EXPECT_GT(green, 100);
    // The arrow at twice its size: its dark outline just right of the hot spot.
    EXPECT_EQ(at(out, 101, 110), (std::array<int, 4>{20, 20, 20, 255}));

    image::Image wrong = make(100, 200, [](auto, auto) { return std::array<std::uint8_t, 4>{}; });
    auto failed = compositor.compose_frame(wrong, 51, out);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "studio_export_failed");
}

}  // namespace
}  // namespace quillex::studio
