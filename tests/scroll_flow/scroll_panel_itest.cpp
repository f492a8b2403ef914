// A scrolling capture's controls keep clear of a desktop panel: with a dock
// along the bottom of the screen, an area that ends just above the dock
// gets its controls above it, neither over the dock nor over the area.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <optional>

#include "platform/testing/scoped_temp_dir.hpp"
#include "platform/testing/waiting.hpp"
#include "shared/image/image.hpp"
#include "tests/flow_support/cli_run_itest_support.hpp"
// Last: Xlib's macros clash with the names above.
#include "tests/desktop_flow/running_app.hpp"

namespace quillex {
namespace {

using namespace std::chrono_literals;
using platform::testing::wait_until;

constexpr int kDock = 60;

class ScrollPanel : public ::testing::Test {
  protected:
    void SetUp() override {
        display = XOpenDisplay(nullptr);
        if (display == nullptr) GTEST_SKIP() << "needs an X display";
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        width = DisplayWidth(display, DefaultScreen(display));
        height = DisplayHeight(display, DefaultScreen(display));
    }
    void TearDown() override {
        if (display == nullptr) return;
        (void)app.run_cli({"scroll", "cancel"}, 30s);
        EXPECT_TRUE(app.stop_app()) << "the app did not end on SIGTERM";
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        if (dock) XDestroyWindow(display, dock);
        XCloseDisplay(display);
    }

    // A dock along the bottom edge that reserves kDock rows.
    void add_dock() {
        const Window root = DefaultRootWindow(display);
        XSetWindowAttributes attributes{};
        dock = XCreateWindow(display, root, 0, height - kDock, unsigned(width), kDock, 0,
                             CopyFromParent, InputOutput, CopyFromParent, 0, &attributes);
        const Atom type = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
        Atom dock_type = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DOCK", False);
        XChangeProperty(display, dock, type, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&dock_type), 1);
        long strut[12] = {0, 0, 0, kDock, 0, 0, 0, 0, 0, 0, 0, width - 1};
        XChangeProperty(display, dock, XInternAtom(display, "_NET_WM_STRUT_PARTIAL", False),
                        XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(strut),
                        12);
        XChangeProperty(display, dock, XInternAtom(display, "_NET_WM_STRUT", False), XA_CARDINAL,
                        32, PropModeReplace, reinterpret_cast<unsigned char*>(strut), 4);
        XMapWindow(display, dock);
        XFlush(display);
    }

    // The height of the desktop's work area, from _NET_WORKAREA.
    std::optional<long> work_area_height() {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::optional<long> out;
        if (XGetWindowProperty(display, DefaultRootWindow(display),
                               XInternAtom(display, "_NET_WORKAREA", False), 0, 4, False,
                               XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
            data != nullptr && count >= 4)
            out = reinterpret_cast<long*>(data)[3];
        if (data) XFree(data);
        return out;
    }

    // The app's shown window of the controls' size.
    std::optional<testing::ShownWindow> controls() {
        const std::optional<pid_t> pid = app.app_pid();
        if (!pid) return std::nullopt;
        for (const testing::ShownWindow& w : testing::shown_client_windows_of(display, *pid))
            if (w.rect.width == 344 && w.rect.height == 112) return w;
        return std::nullopt;
    }

    Display* display = nullptr;
    Window dock = 0;
    int width = 0, height = 0;
    platform::testing::ScopedTempDir dir;
    cli_testing::AppFolders app{dir.path()};
};

TEST_F(ScrollPanel, TheControlsKeepClearOfADock) {
    add_dock();
    ASSERT_TRUE(wait_until(
        [&] {
            const auto h = work_area_height();
            return h && *h == height - kDock;
        },
        10s, 50ms))
        << "the window manager did not take the dock's strut";
    // The area ends 90 rows above the dock: below it the controls (112 rows,
    // 6 apart, 8 from the edge) fit on the screen, but not inside the work
    // area.
    const int bottom = height - kDock - 90;
    const std::string region = "100," + std::to_string(bottom - 400) + ",400,400";
    const cli_testing::Outcome started = app.run_cli({"scroll", "start", "--region", region}, 90s);
    ASSERT_EQ(started.status, 0) << started.out << started.err;
    std::optional<testing::ShownWindow> shown;
    ASSERT_TRUE(wait_until([&] { return (shown = controls()).has_value(); }, 20s, 50ms))
        << "the controls did not come up";
    const int top = bottom - 400;
    const auto& r = shown->rect;
    // Placed below the area by the screen's edge, the window manager would
    // push them up off the dock and onto the area being captured.
    EXPECT_TRUE(r.y + r.height <= top || r.y >= bottom)
        << "the controls at y " << r.y << " cover the captured area " << top << ".." << bottom;
    EXPECT_LE(r.y + r.height, height - kDock) << "the controls lie over the dock at y " << r.y;
}

}  // namespace
}  // namespace quillex
