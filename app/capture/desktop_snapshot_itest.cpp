#include <gtest/gtest.h>

#include "app/capture/desktop_snapshot.hpp"
#include "app/capture/screen_grab.hpp"
#include "app/capture/screen_grab_itest_support.hpp"
#include "quillex/platform/screen.hpp"

// X11 last: its macros clash with names in the headers above.
// clang-format off
#include <X11/extensions/Xrandr.h>
// clang-format on

namespace quillex::capture {
namespace {

using itest::matches;
using itest::root_pattern;

void set_monitor(Display* d, const char* name, int x, int y, int width, int height, bool primary,
                 std::optional<RROutput> output) {
    XRRMonitorInfo* m = XRRAllocateMonitor(d, output ? 1 : 0);
    m->name = XInternAtom(d, name, False);
    m->primary = primary;
    m->x = x;
    m->y = y;
    m->width = width;
    m->height = height;
    m->mwidth = width / 4;  // any physical size will do
    m->mheight = height / 4;
    if (output) m->outputs[0] = *output;
    XRRSetMonitor(d, DefaultRootWindow(d), m);
    XFree(m);
}

// Two RandR monitors on one 3200 x 1200 screen: the primary 1920 x 1080 at
// 1280, 120, and a 1280 x 1024 one left of it and lower, at 0, 176.
bool define_two_monitors(const std::string& name) {
    Display* d = XOpenDisplay(name.c_str());
    if (d == nullptr) return false;
    XRRScreenResources* resources = XRRGetScreenResources(d, DefaultRootWindow(d));
    const bool ok = resources != nullptr && resources->noutput >= 1;
    if (ok) {
        // The left monitor takes over the screen's one output, so the server
        // drops its automatic whole-screen monitor.
        set_monitor(d, "LEFT", 0, 176, 1280, 1024, false, resources->outputs[0]);
        set_monitor(d, "MAIN", 1280, 120, 1920, 1080, true, std::nullopt);
        XSync(d, False);
    }
    if (resources != nullptr) XRRFreeScreenResources(resources);
    XCloseDisplay(d);
    return ok;
}

// A private server with the two monitors and the root pattern.
class TwoMonitorsOnX : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(server.name().empty()) << "Xvfb did not start";
        ASSERT_TRUE(define_two_monitors(server.name()));
        pattern.emplace(server.name().c_str());
        ASSERT_TRUE(pattern->ok());
        screen = platform::open_screen(server.name());
    }
    itest::PrivateServer server{"3200x1200x24"};
    std::optional<itest::RootPattern> pattern;
    std::unique_ptr<platform::ScreenCapture> screen;
};

TEST_F(TwoMonitorsOnX, MapDesktopCoordinatesToImagePixels) {
    auto bounds = virtual_desktop_bounds(*screen);
    ASSERT_TRUE(bounds) << bounds.error();
    ASSERT_EQ(bounds->monitors.size(), 2u);
    EXPECT_EQ(bounds->monitors[0].name, "MAIN");
    EXPECT_TRUE(bounds->monitors[0].primary);
    EXPECT_EQ(bounds->monitors[1].name, "LEFT");
    EXPECT_EQ(bounds->rects,
              (std::vector<MonitorRect>{{1280, 120, 1920, 1080}, {0, 176, 1280, 1024}}));

    auto snapshot = capture_desktop_snapshot(*screen, false);
    ASSERT_TRUE(snapshot) << snapshot.error();
    EXPECT_EQ(snapshot->layout.origin_x, 0);
    EXPECT_EQ(snapshot->layout.origin_y, 120);
    EXPECT_EQ(snapshot->image.width, 3200u);
    EXPECT_EQ(snapshot->image.height, 1080u);
    EXPECT_EQ(snapshot->layout.image_rects(),
              (std::vector<Rect>{{1280, 0, 1920, 1080}, {0, 56, 1280, 1024}}));
    EXPECT_EQ(snapshot->scale_factors, (std::vector<double>{1.0, 1.0}));
    // Image pixel = desktop pixel - origin, on both monitors.
    EXPECT_TRUE(matches(snapshot->image, 1280, 0, 1920, 1080, root_pattern, 1280, 120));
    EXPECT_TRUE(matches(snapshot->image, 0, 56, 1280, 1024, root_pattern, 0, 176));
    // Above the left monitor lies no monitor, whatever the screen holds there.
    EXPECT_TRUE(matches(
        snapshot->image, 0, 0, 1280, 56, [](int, int) { return itest::Rgb{}; }, 0, 0));

    // A grab on the left monitor alone, in desktop coordinates.
    auto grab = gdi_capture_screen_rect(*screen, 10, 200, 64, 48);
    ASSERT_TRUE(grab) << grab.error();
    EXPECT_TRUE(matches(*grab, 0, 0, 64, 48, root_pattern, 10, 200));
}

// A desktop grab rides on the monitor query once the layout is known, and
// only while the monitors span what they spanned the time before.
TEST_F(TwoMonitorsOnX, TheDesktopComesWithTheMonitorQueryWhileTheSpanStands) {
    auto first = virtual_desktop_with_pixels(*screen);
    ASSERT_TRUE(first) << first.error();
    EXPECT_FALSE(first->pixels) << "nothing was known of the layout";
    EXPECT_EQ(first->bounds.monitors.size(), 2u);

    auto second = virtual_desktop_with_pixels(*screen);
    ASSERT_TRUE(second) << second.error();
    ASSERT_TRUE(second->pixels);
    EXPECT_EQ(second->bounds.origin_y, 120);
    ASSERT_EQ(second->pixels->width, 3200u);
    ASSERT_EQ(second->pixels->height, 1080u);
    EXPECT_TRUE(matches(*second->pixels, 0, 0, 3200, 1080, root_pattern, 0, 120));

    // The main monitor moves up: the union grows to the whole screen.
    Display* d = XOpenDisplay(server.name().c_str());
    ASSERT_NE(d, nullptr);
    XRRDeleteMonitor(d, DefaultRootWindow(d), XInternAtom(d, "MAIN", False));
    set_monitor(d, "MAIN", 1280, 0, 1920, 1080, true, std::nullopt);
    XSync(d, False);
    XCloseDisplay(d);

    auto moved = virtual_desktop_with_pixels(*screen);
    ASSERT_TRUE(moved) << moved.error();
    EXPECT_FALSE(moved->pixels) << "the grab was of the old union";
    EXPECT_EQ(moved->bounds.origin_y, 0);
    EXPECT_EQ(moved->bounds.height, 1200u);

    auto snapshot = capture_desktop_snapshot(*screen, false);
    ASSERT_TRUE(snapshot) << snapshot.error();
    ASSERT_EQ(snapshot->image.height, 1200u);
    EXPECT_EQ(snapshot->layout.image_rects(),
              (std::vector<Rect>{{1280, 0, 1920, 1080}, {0, 176, 1280, 1024}}));
    EXPECT_TRUE(matches(snapshot->image, 1280, 0, 1920, 1080, root_pattern, 1280, 0));
    EXPECT_TRUE(matches(snapshot->image, 0, 176, 1280, 1024, root_pattern, 0, 176));
    EXPECT_TRUE(matches(
        snapshot->image, 0, 0, 1280, 176, [](int, int) { return itest::Rgb{}; }, 0, 0));
}

// The screen shrinks under a connection that was kept between grabs: the
// grab of the span seen the time before reaches past it, and the capture
// still comes back, of the desktop as it is now.
TEST_F(TwoMonitorsOnX, AScreenThatShrankStillGivesTheDesktop) {
    ASSERT_TRUE(virtual_desktop_with_pixels(*screen));
    auto guessed = virtual_desktop_with_pixels(*screen);
    ASSERT_TRUE(guessed) << guessed.error();
    ASSERT_TRUE(guessed->pixels);

    Display* d = XOpenDisplay(server.name().c_str());
    ASSERT_NE(d, nullptr);
    XRRDeleteMonitor(d, DefaultRootWindow(d), XInternAtom(d, "MAIN", False));
    XRRDeleteMonitor(d, DefaultRootWindow(d), XInternAtom(d, "LEFT", False));
    // The screen's one CRTC is let go first: a screen cannot shrink under it.
    XRRScreenResources* resources = XRRGetScreenResources(d, DefaultRootWindow(d));
    ASSERT_NE(resources, nullptr);
    ASSERT_GE(resources->ncrtc, 1);
    XRRSetCrtcConfig(d, resources, resources->crtcs[0], CurrentTime, 0, 0, None, RR_Rotate_0,
                     nullptr, 0);
    XRRFreeScreenResources(resources);
    XRRSetScreenSize(d, DefaultRootWindow(d), 1280, 1024, 1280 / 4, 1024 / 4);
    set_monitor(d, "ONLY", 0, 0, 1280, 1024, true, std::nullopt);
    XSync(d, False);
    XCloseDisplay(d);
    d = XOpenDisplay(server.name().c_str());
    ASSERT_NE(d, nullptr);
    const int now_wide = DisplayWidth(d, DefaultScreen(d));
    XCloseDisplay(d);
    ASSERT_EQ(now_wide, 1280) << "the server kept its size";

    auto shrunk = virtual_desktop_with_pixels(*screen);
    ASSERT_TRUE(shrunk) << shrunk.error();
    EXPECT_EQ(shrunk->bounds.width, 1280u);
    EXPECT_EQ(shrunk->bounds.height, 1024u);
    auto snapshot = capture_desktop_snapshot(*screen, false);
    ASSERT_TRUE(snapshot) << snapshot.error();
    EXPECT_EQ(snapshot->image.width, 1280u);
    EXPECT_TRUE(matches(snapshot->image, 0, 0, 1280, 1024, root_pattern, 0, 0));
}

}  // namespace
}  // namespace quillex::capture
