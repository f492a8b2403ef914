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

TEST(SnapshotOnX, TwoMonitorsMapDesktopCoordinatesToImagePixels) {
    itest::PrivateServer server("3200x1200x24");
    ASSERT_FALSE(server.name().empty()) << "Xvfb did not start";
    ASSERT_TRUE(define_two_monitors(server.name()));
    itest::RootPattern pattern(server.name().c_str());
    ASSERT_TRUE(pattern.ok());

    auto screen = platform::open_screen(server.name());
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

}  // namespace
}  // namespace quillex::capture
