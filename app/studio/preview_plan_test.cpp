/*
 * Decodes the plan's bytes at computed offsets and compares them with the layout and the tracks
 * they were built from. The offsets restate the format by hand: 88 header bytes, 16 per frame for
 * the camera, then 12 per frame for the cursor. A change of the format therefore has to be made
 * here as well as in the writer.
 */
#include "app/studio/preview_plan.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace quillex::studio {
namespace {

// Copies the bytes out instead of casting the pointer, which avoids alignment and aliasing
// trouble. The offset is not checked, so the tests assert the plan's size first or derive offsets
// from the frame count.
template <class T>
T at(const std::vector<std::uint8_t>& plan, std::size_t offset) {
    T v{};
    std::memcpy(&v, plan.data() + offset, sizeof v);
    return v;
}

// A 200x100 recording on a solid plate with its padding and shadow.
ComposeInput input() {
    ComposeInput in;
    in.project.look.kind = LookKind::solid;
    in.source_width = 200;
    in.source_height = 100;
    in.layout = compute_canvas_layout(200, 100, in.project.look, in.project.output.long_edge);
    // Maps the full 200 x 100 source onto the content box of the layout computed just above, so
    // the layout has to be set first.
    in.mapping = {0,
                  0,
                  200,
                  100,
                  in.layout.content_x,
                  in.layout.content_y,
                  in.layout.content_width,
                  in.layout.content_height,
                  200,
                  100};
    return in;
}

TEST(PreviewPlan, FrameCountFollowsTheCoveredTime) {
    const double inf = std::numeric_limits<double>::infinity();
    // 0.05 s gives floor(1.5) + 1 = 2 frames. 14,400 s gives exactly the limit of 432,001, and
    // 20,000 s would give 600,001 and is cut to it.
    const struct {
        double covered;
        std::uint64_t frames;
    } cases[] = {{0, 1},    {-2, 1},           {inf, 1},          {std::nan(""), 1}, {10, 301},
                 {0.05, 2}, {20'000, 432'001}, {14'400, 432'001}, {1e300, 432'001}};
    for (const auto& c : cases) EXPECT_EQ(preview_frame_count(c.covered), c.frames) << c.covered;
}

TEST(PreviewPlan, HeaderGivesTheLayoutAndTheCameraTheWholeCanvasWithoutZoom) {
    const ComposeInput in = input();
    const auto plan = studio_preview_plan(in, 10);
    ASSERT_EQ(plan.size(), 88u + 16u * 301u);
    const CanvasLayout& l = in.layout;
    const double want[] = {30,
                           l.canvas_width,
                           l.canvas_height,
                           l.content_x,
                           l.content_y,
                           l.content_width,
                           l.content_height,
                           double(l.output_width),
                           double(l.output_height),
                           301,
                           0};
    for (std::size_t i = 0; i < std::size(want); ++i)
        EXPECT_EQ(at<double>(plan, i * 8), want[i]) << i;
    EXPECT_GT(l.canvas_width, 200);  // the look's margins are in the canvas
    // First, middle and last of the 301 frames.
    for (std::size_t frame : {0u, 150u, 300u}) {
        const std::size_t o = 88 + frame * 16;
        EXPECT_EQ(at<float>(plan, o), 0.0f);
        EXPECT_EQ(at<float>(plan, o + 4), 0.0f);
        EXPECT_EQ(at<float>(plan, o + 8), float(l.canvas_width));
        EXPECT_EQ(at<float>(plan, o + 12), float(l.canvas_height));
    }
}

TEST(PreviewPlan, ZoomNarrowsTheViewportAndTheCursorSectionFollowsThePointer) {
    ComposeInput in = input();
    // The zoom runs from second 1 to second 4 at scale 2, so frame 0 lies before it and frame 90,
    // at 90 / 30 = 3 s, inside it.
    in.project.zoom = {ZoomSegment{std::pair{0.5, 0.5}, 1, 4, 2, false}};
    in.cursor = CursorTrack{};
    const auto plan = studio_preview_plan(in, 5);
    ASSERT_EQ(plan.size(), 88u + 28u * 151u);
    EXPECT_EQ(at<double>(plan, 80), 1.0);
    const float full = float(in.layout.canvas_width);
    EXPECT_EQ(at<float>(plan, 88 + 8), full);                    // t = 0
    EXPECT_LT(at<float>(plan, 88 + 90 * 16 + 8), full * 0.6f);   // t = 3, well inside
    EXPECT_GT(at<float>(plan, 88 + 90 * 16 + 8), full * 0.45f);  // about half at scale 2
    // Rounded to three decimals before narrowing.
    for (std::size_t frame = 0; frame < 151; ++frame)
        for (int k = 0; k < 4; ++k) {
            // A float cannot hold most three-decimal values exactly, so the tolerance grows with
            // the value.
            const double v = at<float>(plan, 88 + frame * 16 + k * 4);
            EXPECT_NEAR(v * 1000, std::round(v * 1000), 0.01 * std::max(1.0, v)) << frame;
        }
    // No pointer samples: every cursor entry is the quiet NaN pattern.
    const std::size_t cursor = 88 + 16 * 151;
    for (std::size_t i = 0; i < 151 * 3; ++i)
        ASSERT_EQ(at<std::uint32_t>(plan, cursor + i * 4), 0x7FC00000u) << i;

    // A single sample at time 0 is enough for a position. One second gives 31 frames, so the
    // cursor section starts at 88 + 16 x 31 = 584.
    in.moves = {{0, 0.25, 0.75}};
    const auto moved = studio_preview_plan(in, 1);
    const std::size_t c1 = 88 + 16 * 31;
    EXPECT_FLOAT_EQ(at<float>(moved, c1), 0.25f);
    EXPECT_FLOAT_EQ(at<float>(moved, c1 + 4), 0.75f);
    EXPECT_FLOAT_EQ(at<float>(moved, c1 + 8), 1.0f);
}

}  // namespace
}  // namespace quillex::studio
