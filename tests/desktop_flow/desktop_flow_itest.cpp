// The real desktop app under the test's X display, with its own home and
// data folders: the main window renders from the embedded front end, and a
// region capture runs from the capture shortcut through the overlay to the
// saved PNG, whose pixels must be the test pattern that was on screen.
// Screenshots are kept under <build>/test-artifacts.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/testing/waiting.hpp"
#include "shared/image/image.hpp"

// X11 last: its macros clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "tests/desktop_flow/running_app.hpp"

extern char** environ;

namespace quillex {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using platform::testing::wait_until;
using quillex::testing::artifact_folder;
using quillex::testing::Grab;
using quillex::testing::grab_screen;
using quillex::testing::Rect;
using quillex::testing::RunningApp;
using quillex::testing::shown_windows_of;
using quillex::testing::window_pid;

// The pattern shown on screen before the capture (at most 256 pixels a
// side): every pixel differs from its neighbours, so an offset or a scaled
// copy shows, and it has no sharp edge inside for the selection to snap to.
std::array<std::uint8_t, 3> pattern_pixel(int x, int y) {
    return {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y),
            static_cast<std::uint8_t>((x + y) / 2)};
}

// Whether every pixel of `area` on screen is the pattern pixel at its place
// in the pattern, which starts at `origin` on screen.
bool screen_shows_pattern(Display* display, Rect area, int origin_x, int origin_y) {
    XImage* shot = XGetImage(display, DefaultRootWindow(display), area.x, area.y,
                             static_cast<unsigned>(area.width), static_cast<unsigned>(area.height),
                             AllPlanes, ZPixmap);
    if (shot == nullptr) return false;
    bool same = true;
    for (int y = 0; y < area.height && same; ++y)
        for (int x = 0; x < area.width && same; ++x) {
            const auto want = pattern_pixel(area.x + x - origin_x, area.y + y - origin_y);
            const unsigned long value = XGetPixel(shot, x, y);
            same = ((value >> 16) & 0xff) == want[0] && ((value >> 8) & 0xff) == want[1] &&
                   (value & 0xff) == want[2];
        }
    XDestroyImage(shot);
    return same;
}

class DesktopFlow : public ::testing::Test {
  protected:
    void SetUp() override {
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr) << "no X display; run under scripts/with-desktop";
        // The app's windows come and go while the tree is read; a window gone
        // between two requests is simply not one of them.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    void TearDown() override {
        if (pattern_window) XDestroyWindow(display, pattern_window);
        if (display) XCloseDisplay(display);
    }

    // An undecorated window at `area` painted with the test pattern by the
    // server itself (its background), so it needs no event handling.
    void show_pattern(Rect area) {
        Window root = DefaultRootWindow(display);
        const int screen = DefaultScreen(display);
        ASSERT_EQ(DefaultDepth(display, screen), 24);
        Pixmap pixmap = XCreatePixmap(display, root, static_cast<unsigned>(area.width),
                                      static_cast<unsigned>(area.height), 24);
        XImage* picture = XCreateImage(display, DefaultVisual(display, screen), 24, ZPixmap, 0,
                                       nullptr, static_cast<unsigned>(area.width),
                                       static_cast<unsigned>(area.height), 32, 0);
        picture->data = static_cast<char*>(
            std::malloc(static_cast<std::size_t>(picture->bytes_per_line) * area.height));
        for (int y = 0; y < area.height; ++y)
            for (int x = 0; x < area.width; ++x) {
                const auto c = pattern_pixel(x, y);
                XPutPixel(picture, x, y,
                          (static_cast<unsigned long>(c[0]) << 16) | (c[1] << 8) | c[2]);
            }
        GC gc = XCreateGC(display, pixmap, 0, nullptr);
        XPutImage(display, pixmap, gc, picture, 0, 0, 0, 0, static_cast<unsigned>(area.width),
                  static_cast<unsigned>(area.height));
        XFreeGC(display, gc);
        XDestroyImage(picture);

        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixmap = pixmap;
        pattern_window = XCreateWindow(
            display, root, area.x, area.y, static_cast<unsigned>(area.width),
            static_cast<unsigned>(area.height), 0, 24, InputOutput, DefaultVisual(display, screen),
            CWOverrideRedirect | CWBackPixmap, &attributes);
        XFreePixmap(display, pixmap);
        XMapRaised(display, pattern_window);
        XSync(display, False);
        ASSERT_TRUE(
            wait_until([&] { return screen_shows_pattern(display, area, area.x, area.y); }, 10s))
            << "the pattern window never showed";
    }

    // Returns once the server has moved the pointer.
    void move_pointer(int x, int y) {
        XTestFakeMotionEvent(display, -1, x, y, 0);
        XFlush(display);
        EXPECT_TRUE(wait_until(
            [&] {
                Window root = 0, child = 0;
                int root_x = -1, root_y = -1, win_x = 0, win_y = 0;
                unsigned mask = 0;
                XQueryPointer(display, DefaultRootWindow(display), &root, &child, &root_x, &root_y,
                              &win_x, &win_y, &mask);
                return root_x == x && root_y == y;
            },
            5s))
            << "the pointer did not reach " << x << "," << y;
    }

    void press_key(KeySym key) {
        const KeyCode code = XKeysymToKeycode(display, key);
        ASSERT_NE(code, 0) << "the key is not on this keyboard map";
        XTestFakeKeyEvent(display, code, True, 0);
        XTestFakeKeyEvent(display, code, False, 0);
        XFlush(display);
    }

    std::optional<Rect> window_of(pid_t pid, const std::function<bool(const Rect&)>& wanted) {
        for (const Rect& r : shown_windows_of(display, pid))
            if (wanted(r)) return r;
        return std::nullopt;
    }

    Display* display = nullptr;
    Window pattern_window = 0;
};

TEST_F(DesktopFlow, MainWindowShowsTheEmbeddedFrontEnd) {
    RunningApp app({});
    ASSERT_GT(app.pid(), 0);
    std::optional<Rect> main;
    ASSERT_TRUE(wait_until(
        [&] {
            main = window_of(app.pid(),
                             [](const Rect& r) { return r.width >= 700 && r.height >= 520; });
            return main.has_value() || !app.running();
        },
        30s))
        << "the main window never showed";
    ASSERT_TRUE(main) << "quillex ended before showing its main window";
    EXPECT_EQ(main->width, 980);
    EXPECT_EQ(main->height, 680);
    // Let the page load and lay out; a blank page is one or two colours.
    std::size_t colours = 0;
    wait_until(
        [&] {
            colours = grab_screen(display, *main, "desktop-main-window.png").colours;
            return colours > 16;
        },
        15s);
    EXPECT_GT(colours, 16u) << "the main window looks blank";
    EXPECT_TRUE(app.running());
}

TEST_F(DesktopFlow, ShortcutRegionCaptureSavesTheSelectedPixels) {
    // Left of where the window manager puts the main window, so an error
    // shown there stays readable in the failure screenshot.
    const Rect pattern{50, 650, 240, 240};
    show_pattern(pattern);
    RunningApp app({"--background"});
    ASSERT_GT(app.pid(), 0);

    // The shortcut works once the app has grabbed it; until then the key
    // press goes nowhere, so it is pressed again until the overlay shows.
    const auto covers_screen = [&](const Rect& r) {
        return r.width >= DisplayWidth(display, DefaultScreen(display)) &&
               r.height >= DisplayHeight(display, DefaultScreen(display));
    };
    std::optional<Rect> overlay;
    ASSERT_TRUE(wait_until(
        [&] {
            if (!app.running()) return true;
            press_key(XK_Print);
            return wait_until(
                [&] { return (overlay = window_of(app.pid(), covers_screen)).has_value(); },
                1500ms);
        },
        45s))
        << "the capture overlay never showed; shown windows: " << [&] {
               grab_screen(display, {0, 0, DisplayWidth(display, 0), DisplayHeight(display, 0)},
                           "desktop-capture-failed.png");
               std::string seen;
               for (const Rect& r : shown_windows_of(display, app.pid()))
                   seen += fmt::format("{}x{}+{}+{} ", r.width, r.height, r.x, r.y);
               return seen;
           }();
    ASSERT_TRUE(overlay) << "quillex ended before the capture";
    // The overlay shows the frozen screen; the pattern window may go.
    XUnmapWindow(display, pattern_window);
    XSync(display, False);
    std::size_t colours = 0;
    wait_until(
        [&] {
            return (colours =
                        grab_screen(display, *overlay, "desktop-capture-overlay.png").colours) >
                   1000;
        },
        15s, 100ms);
    ASSERT_GT(colours, 1000u) << "the overlay does not show the frozen screen";

    // Drag well inside the pattern, away from its edges (edge snapping) and
    // below the guide bar at the top of the screen, then confirm.
    const int x0 = pattern.x + 40, y0 = pattern.y + 60;
    move_pointer(x0, y0);
    XTestFakeButtonEvent(display, 1, True, 0);
    XFlush(display);
    for (int step = 1; step <= 10; ++step) move_pointer(x0 + step * 16, y0 + step * 10);
    XTestFakeButtonEvent(display, 1, False, 0);
    XFlush(display);
    // The overlay dims all but the selection: once the middle of the
    // selected area (clear of its frame, its size label at the top and the
    // shadow of the action bar below) shows the pattern as it was, the
    // selection is made.
    const Rect inside{x0 + 20, y0 + 35, 120, 50};
    const bool selected = wait_until(
        [&] { return screen_shows_pattern(display, inside, pattern.x, pattern.y); }, 15s, 50ms);
    grab_screen(display, *overlay, "desktop-capture-overlay-selected.png");
    ASSERT_TRUE(selected) << "the overlay never showed the selection";
    press_key(XK_Return);

    std::vector<fs::path> saved;
    ASSERT_TRUE(wait_until([&] { return !(saved = app.saved_pictures()).empty(); }, 20s))
        << "no PNG was saved in the app's home";
    ASSERT_EQ(saved.size(), 1u);
    // The file is written before the session closes the overlay.
    EXPECT_TRUE(wait_until([&] { return !window_of(app.pid(), covers_screen); }, 10s))
        << "the overlay stayed open after saving";

    std::ifstream in(saved.front(), std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
    auto decoded = image::decode_image(bytes, image::Format::Png);
    ASSERT_TRUE(decoded) << decoded.error().message;
    ASSERT_EQ(decoded->width, 160u);
    ASSERT_EQ(decoded->height, 100u);
    int wrong = 0;
    for (std::uint32_t y = 0; y < decoded->height; ++y)
        for (std::uint32_t x = 0; x < decoded->width; ++x) {
            const auto want = pattern_pixel(40 + static_cast<int>(x), 60 + static_cast<int>(y));
            const std::uint8_t* got = decoded->row(y) + x * 4;
            if (got[0] != want[0] || got[1] != want[1] || got[2] != want[2]) ++wrong;
        }
    EXPECT_EQ(wrong, 0) << "the saved pixels differ from the pattern on screen";
    EXPECT_TRUE(app.running());
}

}  // namespace
}  // namespace quillex
