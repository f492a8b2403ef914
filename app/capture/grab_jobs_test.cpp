/*
 * Runs the blocking grab jobs against a host with a fake screen and a fake clock, so monitor
 * layout, pixels and session id are known in advance. The fixture sets up two monitors of
 * different height, and each test either grabs one of them directly or grabs the whole desktop. In
 * the desktop tests the result of the grab is the input of the session job, so its checks on the
 * overlay work on real grab data. The rounding test needs no host.
 */
#include "app/capture/grab_jobs.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/capture/capture_session_test_host.hpp"

namespace quillex::capture {
namespace {

using testing::TestHost;

// The default origin matches neither monitor of the fixture, so the pointer decides. The request's
// own default of (0, 0) would match the first monitor and win over the pointer.
ScreenGrabRequest at_pointer(double x, double y,
                             std::pair<std::int32_t, std::int32_t> origin = {999, 999}) {
    ScreenGrabRequest r;
    r.action = CaptureAction::fullscreen_save;
    r.pointer = {x, y};
    r.monitor_origin = origin;
    return r;
}

// The monitors cover x 0..39, y 0..29 and x 40..59, y 0..9. Their bounding rectangle is 60x30,
// which leaves a gap without a screen at x 40..59, y 10..29.
class GrabJobsTest : public ::testing::Test {
  protected:
    TestHost host;
    void SetUp() override {
        host.add_monitor(0, 0, 40, 30);
        host.add_monitor(40, 0, 20, 10, false);
    }
};

TEST_F(GrabJobsTest, ActiveScreenIsChosenByOriginThenByPointer) {
    struct Case {
        ScreenGrabRequest request;
        std::optional<std::uint32_t> width;  // of the monitor taken; nullopt: none
    };
    // Monitor areas are half open: 39.5 is still on the first monitor, 40 is already on the
    // second. At (45, 10) the second monitor has ended (y 0..9) and the first does not reach that
    // far right.
    const Case cases[] = {
        {at_pointer(5, 5, {40, 0}), 20},  // the origin wins over the pointer
        {at_pointer(5, 5), 40},
        {at_pointer(39.5, 5), 40},
        {at_pointer(40, 5), 20},             // the right edge belongs to the next monitor
        {at_pointer(45, 10), std::nullopt},  // the bottom edge is outside
        {at_pointer(-1, 0), std::nullopt},
    };
    for (const auto& c : cases) {
        auto session = capture_screens_blocking(host.fake_screen, host.fake_clock, c.request);
        if (!c.width) {
            ASSERT_FALSE(session.has_value());
            EXPECT_EQ(session.error(), i18n::interface_text(kActiveScreenMissing));
            continue;
        }
        ASSERT_TRUE(session.has_value()) << session.error();
        EXPECT_EQ(session->width, *c.width);
        EXPECT_EQ(session->image->width, *c.width);
    }
}

TEST_F(GrabJobsTest, ActiveScreenSessionKeepsTheRequestedOriginAndTheGrabbedMapping) {
    // The monitors moved: the pointer decides, the origin stays as asked.
    auto session =
        capture_screens_blocking(host.fake_screen, host.fake_clock, at_pointer(50, 5, {7, 7}));
    ASSERT_TRUE(session.has_value());
    EXPECT_EQ(session->target.x, 7);
    EXPECT_EQ(session->target.y, 7);
    EXPECT_EQ(session->map_origin_x, 40);
    EXPECT_EQ(session->source, (CaptureSource{"monitor", "OUT-2", 2}));
    EXPECT_EQ(session->id, "1700000000000000000");
    EXPECT_TRUE(session->monitors.empty());
    // Byte 4 of a row is the first channel of pixel 1 at four bytes per pixel. The expected value
    // is desktop x plus y: 41 + 2 = 43.
    EXPECT_FALSE(session->selection_only);
    // Pixel (1, 2) of the second monitor is desktop (41, 2).
    EXPECT_EQ(session->image->row(2)[4], 43);
}

TEST_F(GrabJobsTest, ScaleListNeedsAPositiveFiniteFactor) {
    // NaN is in the list because it fails every ordered comparison, so a plain test for `<= 0`
    // would let it through. A bad factor leaves the list empty but does not fail the grab.
    for (double scale : {0.0, std::numeric_limits<double>::quiet_NaN(), -1.0}) {
        auto request = at_pointer(5, 5);
        request.scale_factor = scale;
        auto session = capture_screens_blocking(host.fake_screen, host.fake_clock, request);
        ASSERT_TRUE(session.has_value());
        EXPECT_TRUE(session->point_scales.empty()) << scale;
    }
    auto request = at_pointer(5, 5);
    request.scale_factor = 1.25;
    EXPECT_EQ(capture_screens_blocking(host.fake_screen, host.fake_clock, request)->point_scales,
              std::vector<double>{1.25});
}

TEST_F(GrabJobsTest, DesktopGrabBlackensTheGapAndMapsMonitors) {
    auto grab = grab_desktop_job(host.fake_screen, nullptr, host.fake_clock, std::nullopt, true);
    ASSERT_TRUE(grab.has_value()) << grab.error();
    EXPECT_EQ(grab->desktop, (platform::ScreenRect{0, 0, 60, 30}));
    EXPECT_EQ(grab->monitor_areas, (std::vector<Rect>{{0, 0, 40, 30}, {40, 0, 20, 10}}));
    // Below the small monitor lies no screen.
    const std::uint8_t* gap = grab->image.row(20) + 50 * 4;
    // The alpha of 255 matters: a buffer that was merely zeroed would be transparent here.
    EXPECT_EQ(std::vector<std::uint8_t>(gap, gap + 4), (std::vector<std::uint8_t>{0, 0, 0, 255}));
    const std::uint8_t* seen = grab->image.row(5) + 50 * 4;
    // Again x plus y of the desktop pixel, 50 + 5, which shows that the second monitor's pixels
    // landed at their desktop place.
    EXPECT_EQ(seen[0], 55);
    ASSERT_TRUE(grab->layout.has_value());
    EXPECT_EQ(grab->layout->monitors.size(), 2u);
}

TEST_F(GrabJobsTest, UnreadableScaleCostsTheLayoutNotTheGrab) {
    host.fake_screen.scale_error = platform::ScreenError{"scale", "no answer"};
    // The layout is asked for, so its absence below comes from the scale error and not from the
    // request.
    auto grab = grab_desktop_job(host.fake_screen, nullptr, host.fake_clock, std::nullopt, true);
    ASSERT_TRUE(grab.has_value());
    EXPECT_TRUE(grab->point_scales.empty());
    EXPECT_FALSE(grab->layout.has_value());
}

TEST_F(GrabJobsTest, DesktopSessionNeedsTheOverlayOnTheDesktop) {
    auto grab = grab_desktop_job(host.fake_screen, nullptr, host.fake_clock, std::nullopt, false);
    ASSERT_TRUE(grab.has_value());
    DesktopSessionChoices choices;
    choices.action = CaptureAction::capture_text;
    // One pixel row short of the 60x30 desktop is enough for a refusal.
    choices.overlay = {0, 0, 60, 29};
    // The grab is passed as a copy here because the second call below still needs it.
    EXPECT_EQ(build_desktop_session_job(*grab, choices).error(),
              i18n::interface_text(kDesktopWindowMisaligned));

    choices.overlay = {0, 0, 60, 30};
    choices.active_monitor = 1;
    choices.pointer = {45, 3};
    auto session = build_desktop_session_job(std::move(*grab), choices);
    ASSERT_TRUE(session.has_value());
    // `selection_only` was left false in the choices; the session of a text capture sets it all
    // the same.
    EXPECT_TRUE(session->selection_only);
    EXPECT_EQ(session->monitors.size(), 2u);
    EXPECT_EQ(session->initial_pointer, (std::pair<double, double>{45, 3}));
    EXPECT_EQ(session->target, (platform::ScreenRect{0, 0, 60, 30}));
    // The desktop's size, in which a selection or a remembered area is given.
    EXPECT_EQ(session->desktop_geometry, (PixelSize{60, 30}));
}

TEST(GrabJobRounding, HalvesGoAwayFromZeroAndClampToU32) {
    struct Case {
        double in;
        std::uint32_t out;
    };
    // 2.5 tells this rounding from round-half-to-even, which would give 2. The last three must be
    // clamped before the conversion, since converting a double that is out of range or NaN to an
    // integer is undefined behaviour.
    const Case cases[] = {{0.5, 1},
                          {1.49, 1},
                          {2.5, 3},
                          {-3.7, 0},
                          {std::numeric_limits<double>::quiet_NaN(), 0},
                          {5e12, 4294967295u}};
    for (const auto& c : cases) EXPECT_EQ(round_to_u32(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace quillex::capture
