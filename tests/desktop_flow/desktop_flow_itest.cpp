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

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/settings/settings.hpp"
#include "app/uploads/loopback_server_testing.hpp"
#include "platform/linux/gui/tray_itest_bus.hpp"
#include "platform/testing/waiting.hpp"
#include "quillex/platform/environment.hpp"
#include "quillex/platform/files.hpp"
#include "quillex/platform/process.hpp"
#include "shared/image/image.hpp"
#include "shared/json/json.hpp"
#include "shared/ocr/testing/render_text.hpp"
#include "tests/flow_support/cli_run_itest_support.hpp"

// X11 last: its macros clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "tests/desktop_flow/running_app.hpp"
#include "tests/desktop_flow/stored_settings.hpp"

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

bool pixel_is_black(Display* display, int x, int y) {
    XImage* shot = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
    if (shot == nullptr) return false;
    const bool black = (XGetPixel(shot, 0, 0) & 0xffffff) == 0;
    XDestroyImage(shot);
    return black;
}

// The PNG file at `path`, decoded.
auto decode_png_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
    return image::decode_image(bytes, image::Format::Png);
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
        image::Image picture{static_cast<std::uint32_t>(area.width),
                             static_cast<std::uint32_t>(area.height),
                             static_cast<std::size_t>(area.width) * 4,
                             {}};
        picture.pixels.resize(picture.stride * picture.height);
        for (int y = 0; y < area.height; ++y)
            for (int x = 0; x < area.width; ++x) {
                const auto c = pattern_pixel(x, y);
                std::uint8_t* out = picture.row(static_cast<std::uint32_t>(y)) + x * 4;
                out[0] = c[0];
                out[1] = c[1];
                out[2] = c[2];
                out[3] = 255;
            }
        show_picture(area, picture);
        ASSERT_TRUE(
            wait_until([&] { return screen_shows_pattern(display, area, area.x, area.y); }, 10s))
            << "the pattern window never showed";
    }

    // The same window showing `picture` (the size of `area`).
    void show_picture(Rect area, const image::Image& picture) {
        Window root = DefaultRootWindow(display);
        const int screen = DefaultScreen(display);
        ASSERT_EQ(DefaultDepth(display, screen), 24);
        Pixmap pixmap = XCreatePixmap(display, root, static_cast<unsigned>(area.width),
                                      static_cast<unsigned>(area.height), 24);
        XImage* shown = XCreateImage(display, DefaultVisual(display, screen), 24, ZPixmap, 0,
                                     nullptr, static_cast<unsigned>(area.width),
                                     static_cast<unsigned>(area.height), 32, 0);
        shown->data = static_cast<char*>(
            std::malloc(static_cast<std::size_t>(shown->bytes_per_line) * area.height));
        for (int y = 0; y < area.height; ++y)
            for (int x = 0; x < area.width; ++x) {
                const std::uint8_t* c = picture.row(static_cast<std::uint32_t>(y)) + x * 4;
                XPutPixel(shown, x, y,
                          (static_cast<unsigned long>(c[0]) << 16) | (c[1] << 8) | c[2]);
            }
        GC gc = XCreateGC(display, pixmap, 0, nullptr);
        XPutImage(display, pixmap, gc, shown, 0, 0, 0, 0, static_cast<unsigned>(area.width),
                  static_cast<unsigned>(area.height));
        XFreeGC(display, gc);
        XDestroyImage(shown);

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

    // The colours of a grab of `area` once its page has loaded and laid out
    // (a blank page is one or two colours), or of the last grab.
    std::size_t drawn_colours(Rect area, const std::string& file) {
        std::size_t colours = 0;
        wait_until(
            [&] {
                colours = grab_screen(display, area, file).colours;
                return colours > 16;
            },
            15s);
        return colours;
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
    EXPECT_GT(drawn_colours(*main, "desktop-main-window.png"), 16u)
        << "the main window looks blank";
    EXPECT_TRUE(app.running());
    // The pages' local storage (the recording choice, the editor's
    // preferences) is kept in the data folder, to outlast the run; a web
    // engine that keeps it only in memory writes nothing there.
    const fs::path storage = app.root() / "data/com.tevran.quillex/webview/storage";
    EXPECT_TRUE(wait_until([&] { return fs::is_directory(storage); }, 30s))
        << "the pages' storage is not kept in the data folder (" << storage << ")";
}

// A second start that the running instance does not answer (it is
// stopped) fails and says so, rather than ending as if it was handed over.
TEST_F(DesktopFlow, ASecondStartThatIsNotAnsweredFails) {
    RunningApp app({});
    ASSERT_GT(app.pid(), 0);
    ASSERT_TRUE(wait_until(
        [&] {
            return window_of(app.pid(), [](const Rect& r) { return r.width >= 700; }).has_value() ||
                   !app.running();
        },
        30s))
        << "the main window never showed";
    ASSERT_TRUE(app.running());
    ASSERT_EQ(::kill(app.pid(), SIGSTOP), 0);
    struct Resume {
        pid_t pid;
        ~Resume() { ::kill(pid, SIGCONT); }
    } resume{app.pid()};
    platform::SpawnOptions second;
    second.program = QUILLEX_APP_BINARY;
    second.environment_mode = platform::EnvironmentMode::replace;
    for (const std::string& line : app.environment()) {
        const std::size_t equals = line.find('=');
        second.environment.emplace_back(line.substr(0, equals), line.substr(equals + 1));
    }
    auto run = platform::run_captured(second, 60s);
    ASSERT_TRUE(run) << run.error().text();
    EXPECT_EQ(run->exit, (platform::ChildExit{platform::ChildExit::Kind::exited, 1})) << run->err;
    // Stopped, its socket still takes the connection but nothing answers
    // it: "did not answer" or "did not take the start", as far as it got.
    EXPECT_NE(run->err.find("Quillex single instance: The running instance did not "),
              std::string::npos)
        << run->err;
}

// A first start whose Shift+Print is taken by another client: the setup
// shows with the start-up error in the status line, and the setup's Next
// button (the one mint button) shows whole above that line, not under it.
TEST_F(DesktopFlow, TheStartupErrorLeavesTheSetupsNextButtonInView) {
    const KeyCode print = XKeysymToKeycode(display, XK_Print);
    const Window root = DefaultRootWindow(display);
    XGrabKey(display, print, ShiftMask, root, True, GrabModeAsync, GrabModeAsync);
    XSync(display, False);
    RunningApp app({});
    ASSERT_GT(app.pid(), 0);
    const auto shown_main = quillex::testing::wait_for_main_window(display, app);
    ASSERT_TRUE(shown_main) << "the main window never showed";
    const Rect main = shown_main->rect;

    const auto near = [](const std::uint8_t* p, int r, int g, int b) {
        return std::abs(p[0] - r) <= 4 && std::abs(p[1] - g) <= 4 && std::abs(p[2] - b) <= 4;
    };
    // The setup names the refused shortcut once, in its own red line above
    // Next; the main window's status line does not repeat it.
    int mint = 0, mint_bottom = -1, status_top = -1, error_top = -1;
    const bool shown = wait_until(
        [&] {
            const image::Image picture =
                grab_screen(display, main, "setup-with-startup-error.png").picture;
            mint = 0, mint_bottom = -1, status_top = -1, error_top = -1;
            for (std::uint32_t y = 0; y < picture.height; ++y) {
                int status = 0, error = 0;
                for (std::uint32_t x = 0; x < picture.width; ++x) {
                    const std::uint8_t* p = picture.row(y) + x * 4;
                    if (near(p, 101, 226, 135)) {  // the primary button's mint
                        ++mint;
                        mint_bottom = static_cast<int>(y);
                    }
                    if (near(p, 255, 237, 235)) ++status;  // the error line's ground
                    if (near(p, 192, 57, 43)) ++error;     // the setup's error text
                }
                if (status > 200 && status_top < 0) status_top = static_cast<int>(y);
                if (error > 20 && error_top < 0) error_top = static_cast<int>(y);
            }
            return error_top >= 0 && mint > 800 && error_top < mint_bottom && status_top < 0;
        },
        30s, 200ms);
    XUngrabKey(display, print, ShiftMask, root);
    XSync(display, False);
    EXPECT_TRUE(shown) << "setup error from row " << error_top << "; status line from row "
                       << status_top << "; " << mint << " mint pixels down to row " << mint_bottom
                       << "; see setup-with-startup-error.png";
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
    // The frozen screen shows before the overlay's page is up, and only the
    // page takes the pointer and the keys: it is up once its mask tints the
    // black desktop (here the middle of the screen, far from the pattern).
    const int middle_x = DisplayWidth(display, 0) / 2, middle_y = DisplayHeight(display, 0) / 2;
    ASSERT_TRUE(wait_until([&] { return !pixel_is_black(display, middle_x, middle_y); }, 20s, 50ms))
        << "the overlay's page never painted over the frozen screen";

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

    auto decoded = decode_png_file(saved.front());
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

// "Capture document" over a plain document window: the chooser shows the
// window's routes with the first one focused, and Enter takes it (an
// automatic scrolling capture), which closes the chooser.
TEST_F(DesktopFlow, TheDocumentChoosersEnterTakesTheRecommendedRoute) {
    RunningApp app({});
    ASSERT_GT(app.pid(), 0);
    ASSERT_TRUE(quillex::testing::wait_for_main_window(display, app)) << "no main window";
    const Window root = DefaultRootWindow(display);
    const Window notes = XCreateSimpleWindow(display, root, 100, 100, 900, 700, 0, 0, 0xf0f0f0);
    XClassHint hint{const_cast<char*>("xmessage"), const_cast<char*>("Xmessage")};
    XSetClassHint(display, notes, &hint);
    XStoreName(display, notes, "Notes");
    XMapRaised(display, notes);
    XFlush(display);
    ASSERT_TRUE(wait_until(
        [&] {
            XWindowAttributes shown{};
            return XGetWindowAttributes(display, notes, &shown) && shown.map_state == IsViewable;
        },
        10s));

    cli_testing::Outcome asked;
    std::thread capture([&] { asked = run_cli_of(app, {"document", "capture"}); });
    auto chooser_shown = [&] {
        return window_of(app.pid(),
                         [](const Rect& r) { return r.width == 420 && r.height == 390; });
    };
    std::optional<Rect> chooser;
    const bool opened = wait_until([&] { return (chooser = chooser_shown()).has_value(); }, 30s);
    capture.join();
    ASSERT_TRUE(opened) << "the chooser never showed: " << asked.out << asked.err;
    ASSERT_GT(drawn_colours(*chooser, "document-chooser.png"), 16u) << "the chooser looks blank";

    // The key is pressed again while the chooser stays: a key can come
    // before the page takes input.
    const bool taken = wait_until(
        [&] {
            if (chooser_shown()) press_key(XK_Return);
            return wait_until([&] { return !chooser_shown().has_value(); }, 2s);
        },
        20s);
    EXPECT_TRUE(taken) << "Enter left the chooser open";
    std::string scrolling;
    EXPECT_TRUE(wait_until(
        [&] {
            scrolling = run_cli_of(app, {"scroll", "status"}).out;
            return scrolling.find(R"("active":true)") != std::string::npos;
        },
        15s))
        << "no scrolling capture started: " << scrolling;
    run_cli_of(app, {"scroll", "cancel"});
    XDestroyWindow(display, notes);
    XFlush(display);
}

// Whether `png` holds exactly the pattern from (`left`, `top`) on.
int pixels_off_pattern(std::string_view png, int left, int top) {
    auto decoded = image::decode_image(
        std::span(reinterpret_cast<const std::uint8_t*>(png.data()), png.size()),
        image::Format::Png);
    if (!decoded) return -1;
    int wrong = 0;
    for (std::uint32_t y = 0; y < decoded->height; ++y)
        for (std::uint32_t x = 0; x < decoded->width; ++x) {
            const auto want = pattern_pixel(left + static_cast<int>(x), top + static_cast<int>(y));
            const std::uint8_t* got = decoded->row(y) + x * 4;
            if (got[0] != want[0] || got[1] != want[1] || got[2] != want[2]) ++wrong;
        }
    return wrong;
}

class AreaToolsFlow : public DesktopFlow {
  protected:
    // Until the app serves its socket, a command would start another one.
    void wait_until_serving(const RunningApp& app) {
        const auto runtime =
            platform::fixed_environment({{"XDG_RUNTIME_DIR", (app.root() / "runtime").string()}});
        auto socket = cli_ipc::endpoint_path(runtime, ::getuid(),
                                             app.root() / "data/com.tevran.quillex", false);
        ASSERT_TRUE(socket.has_value());
        ASSERT_TRUE(wait_until([&] { return cli_testing::app_serving(*socket) == app.pid(); }, 30s))
            << "the app never served its socket";
    }
    bool overlay_closes(const RunningApp& app) {
        return wait_until(
            [&] { return !window_of(app.pid(), [&](const Rect& r) { return covers_screen(r); }); },
            10s);
    }
    bool pattern_shows_again(const Rect& pattern) {
        XMapRaised(display, pattern_window);
        XSync(display, False);
        return wait_until(
            [&] { return screen_shows_pattern(display, pattern, pattern.x, pattern.y); }, 10s);
    }
    std::string shown_windows(const RunningApp& app) {
        std::string seen;
        for (const Rect& r : shown_windows_of(display, app.pid()))
            seen += fmt::format("{}x{}+{}+{} ", r.width, r.height, r.x, r.y);
        return seen;
    }
    bool covers_screen(const Rect& r) const {
        return r.width >= DisplayWidth(display, DefaultScreen(display)) &&
               r.height >= DisplayHeight(display, DefaultScreen(display));
    }
    // The overlay once it shows the frozen screen (of at least `colours`
    // colours: the test pattern has many).
    std::optional<Rect> wait_for_overlay(const RunningApp& app, std::size_t colours = 1000) {
        std::optional<Rect> overlay;
        if (!wait_until(
                [&] {
                    return (overlay = window_of(app.pid(),
                                                [&](const Rect& r) { return covers_screen(r); }))
                        .has_value();
                },
                30s))
            return std::nullopt;
        if (!wait_until(
                [&] {
                    return grab_screen(display, *overlay, "area-overlay.png").colours > colours;
                },
                15s, 100ms))
            return std::nullopt;
        return overlay;
    }
    // The shortcut works once the app has grabbed it; until then the key
    // press goes nowhere, so it is pressed again until the overlay shows.
    std::optional<Rect> press_until_overlay(const RunningApp& app, KeySym key,
                                            std::size_t colours = 1000) {
        std::optional<Rect> overlay;
        wait_until(
            [&] {
                if (!app.running()) return true;
                press_key(key);
                return wait_until(
                    [&] {
                        return (overlay = window_of(
                                    app.pid(), [&](const Rect& r) { return covers_screen(r); }))
                            .has_value();
                    },
                    1500ms);
            },
            45s);
        return overlay ? wait_for_overlay(app, colours) : std::nullopt;
    }
    void drag(int x0, int y0, int dx, int dy) {
        move_pointer(x0, y0);
        XTestFakeButtonEvent(display, 1, True, 0);
        XFlush(display);
        for (int step = 1; step <= 10; ++step)
            move_pointer(x0 + step * dx / 10, y0 + step * dy / 10);
        XTestFakeButtonEvent(display, 1, False, 0);
        XFlush(display);
    }
};

TEST_F(AreaToolsFlow, SelectPrintsTheDraggedAreaAndEscapeCancels) {
    const Rect pattern{50, 650, 240, 240};
    show_pattern(pattern);
    RunningApp app({"--background"});
    ASSERT_GT(app.pid(), 0);
    wait_until_serving(app);

    cli_testing::Outcome selected;
    std::thread select;
    std::optional<Rect> overlay;
    // An overlay that takes longer than the app allows it to open ends the
    // selection with "did not open"; a loaded machine may need another go.
    for (int attempt = 0; attempt < 3 && !overlay; ++attempt) {
        select = std::thread([&] { selected = run_cli_of(app, {"select"}); });
        overlay = wait_for_overlay(app);
        if (overlay) break;
        press_key(XK_Escape);
        select.join();
        if ((selected.out + selected.err).find("The selection overlay did not open.") ==
            std::string::npos)
            break;
    }
    if (!overlay)
        FAIL() << "the selection overlay never showed (" << shown_windows(app)
               << "): " << selected.status << " " << selected.out << selected.err;
    XUnmapWindow(display, pattern_window);
    XSync(display, False);
    const int x0 = pattern.x + 40, y0 = pattern.y + 60;
    drag(x0, y0, 160, 100);
    select.join();
    ASSERT_EQ(selected.status, 0) << selected.out << selected.err;
    EXPECT_EQ(json::write_compact(*json::parse(selected.out)),
              fmt::format(R"({{"height":100,"width":160,"x":{},"y":{}}})", x0, y0));
    EXPECT_TRUE(overlay_closes(app)) << "the overlay stayed open";

    // The frozen screen of the next overlay shows the pattern again.
    ASSERT_TRUE(pattern_shows_again(pattern));
    cli_testing::Outcome cancelled;
    std::thread again([&] { cancelled = run_cli_of(app, {"select"}); });
    const auto second = wait_for_overlay(app);
    press_key(XK_Escape);
    again.join();
    ASSERT_TRUE(second) << cancelled.out << cancelled.err;
    EXPECT_EQ(cancelled.status, 2) << cancelled.out << cancelled.err;
    EXPECT_NE(cancelled.err.find("Selection cancelled."), std::string::npos) << cancelled.err;
    EXPECT_TRUE(app.running());
}

TEST_F(AreaToolsFlow, LastRegionScreenshotGrabsTheAreaOfTheRegionCapture) {
    const Rect pattern{50, 650, 240, 240};
    show_pattern(pattern);
    RunningApp app({"--background"});
    ASSERT_GT(app.pid(), 0);
    wait_until_serving(app);
    ASSERT_EQ(run_cli_of(app, {"settings", "set", "rememberRegion", "true"}).status, 0);
    const fs::path last_region = app.root() / "data/com.tevran.quillex/last-region.json";

    ASSERT_TRUE(press_until_overlay(app, XK_Print));
    XUnmapWindow(display, pattern_window);
    XSync(display, False);
    const int x0 = pattern.x + 30, y0 = pattern.y + 50;
    drag(x0, y0, 120, 80);
    // The overlay reports the drawn area as soon as the drag ends.
    ASSERT_TRUE(wait_until([&] { return fs::exists(last_region); }, 15s))
        << "no last-region.json was written";
    press_key(XK_Escape);
    EXPECT_TRUE(overlay_closes(app)) << "the overlay stayed open";

    ASSERT_TRUE(pattern_shows_again(pattern));
    const std::string shot = (app.root() / "last.png").string();
    const auto taken = run_cli_of(app, {"screenshot", "--last-region", "--output", shot});
    ASSERT_EQ(taken.status, 0) << taken.out << taken.err;
    std::ifstream in(shot, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(pixels_off_pattern(bytes, 30, 50), 0);
    const auto parsed = json::parse(taken.out);
    ASSERT_TRUE(parsed) << taken.out;
    EXPECT_EQ(parsed->find("width")->as_u64(), 120u);
    EXPECT_EQ(parsed->find("height")->as_u64(), 80u);
}

// A tray host (a panel) that starts after the app still gets the app's icon,
// also from an app that the tool started for a request (its tray comes
// after the request). The icon is the application's own, the logo its main
// window shows, as a file the host can read.
TEST_F(AreaToolsFlow, ATrayHostThatStartsAfterTheAppGetsItsIcon) {
    const auto logo =
        platform::read_file(fs::path(QUILLEX_SOURCE_ROOT) / "web/public/brand/quillex-mark.png");
    ASSERT_TRUE(logo) << "the logo is part of the sources";
    const std::vector<std::string> starts[] = {{"--background"},
                                               {"--background", "--cli-request", "request-none"}};
    for (const std::vector<std::string>& arguments : starts) {
        SCOPED_TRACE(arguments.back());
        RunningApp app(arguments);
        ASSERT_GT(app.pid(), 0);
        wait_until_serving(app);
        platform::testing::FakeWatcher watcher;
        ASSERT_TRUE(watcher.owns_name());
        ASSERT_TRUE(wait_until([&] { return !watcher.items().empty(); }, 20s))
            << "the app's icon never registered with the tray host";
        const auto item = watcher.items().front();
        EXPECT_EQ(platform::testing::read_item_property(item, "Id"), "main-tray");
        EXPECT_EQ(platform::testing::read_item_property(item, "Title"), "quillex - Screen capture");
        const std::string name = platform::testing::read_item_property(item, "IconName");
        const fs::path folder = platform::testing::read_item_property(item, "IconThemePath");
        EXPECT_FALSE(name.empty() || folder.empty()) << "icon " << name << " in " << folder;
        EXPECT_TRUE(platform::read_file(folder / (name + ".png")).value_or("") == *logo)
            << "the tray's icon " << (folder / (name + ".png")) << " is not the app's logo";
        EXPECT_TRUE(app.running());
    }
}

// The main window carries the application's icon, the logo it shows, for
// the window manager and the taskbar: the icon list's first image is the
// logo's 256 × 256.
TEST_F(AreaToolsFlow, TheMainWindowCarriesTheApplicationsIcon) {
    RunningApp app({});
    ASSERT_GT(app.pid(), 0);
    const auto main = quillex::testing::wait_for_main_window(display, app);
    ASSERT_TRUE(main) << "no main window";
    const Atom icon = XInternAtom(display, "_NET_WM_ICON", False);
    std::pair<long, long> size{0, 0};
    EXPECT_TRUE(wait_until(
        [&] {
            Atom type = 0;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(display, main->id, icon, 0, 2, False, XA_CARDINAL, &type,
                                   &format, &count, &after, &data) == Success &&
                data != nullptr) {
                if (format == 32 && count == 2) {
                    const long* values = reinterpret_cast<long*>(data);
                    size = {values[0], values[1]};
                }
                XFree(data);
            }
            return size.first > 0;
        },
        10s))
        << "the main window has no icon";
    EXPECT_EQ(size, (std::pair<long, long>{256, 256}));
}

// The text capture: its shortcut opens the overlay, and the area dragged
// over a window of known words puts those words on the clipboard.
TEST_F(AreaToolsFlow, TextCaptureCopiesTheWordsOfTheSelectedArea) {
    const std::string words = "Quillex copies this text";
    auto drawn = ocr::testing::render_text(460, 90, {{words, 16, 58, 34}});
    ASSERT_TRUE(drawn) << drawn.error();
    const Rect shown{60, 600, 460, 90};
    show_picture(shown, drawn->image);
    RunningApp app({"--background"}, {}, [&](const fs::path& root) {
        settings::Settings values = settings::default_settings();
        values.shortcuts["captureText"] = {"F9"};
        ASSERT_TRUE(quillex::testing::store_settings(root, values));
    });
    ASSERT_GT(app.pid(), 0);
    wait_until_serving(app);
    // Words on white over a black root: a few dozen colours, dimmed.
    ASSERT_TRUE(press_until_overlay(app, XK_F9, 16))
        << "the text capture overlay never showed: " << shown_windows(app);
    XUnmapWindow(display, pattern_window);
    XSync(display, False);

    drag(shown.x + 6, shown.y + 6, shown.width - 12, shown.height - 12);
    std::string copied;
    const bool read = wait_until(
        [&] { return (copied = testing::clipboard_text(QUILLEX_GUI_PROBE)) == words; }, 60s, 250ms);
    EXPECT_TRUE(read) << "the clipboard holds \"" << copied << "\"";
    EXPECT_TRUE(overlay_closes(app)) << "the overlay stayed open";
    EXPECT_TRUE(app.running());
}

// The editor in the overlay: strokes drawn on the selected area, undone by
// key, and exported with the area.
class OverlayEditorFlow : public AreaToolsFlow {
  protected:
    std::array<std::uint8_t, 3> screen_pixel(int x, int y) {
        XImage* shot =
            XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
        if (shot == nullptr) return {0, 0, 0};
        const unsigned long value = XGetPixel(shot, 0, 0);
        XDestroyImage(shot);
        return {static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
                static_cast<std::uint8_t>(value)};
    }
    // Whether the screen shows the first swatch, the editor's default colour.
    bool shows_stroke(int x, int y) { return screen_pixel(x, y) == kStroke; }
    void press_with_control(KeySym key) {
        const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
        XTestFakeKeyEvent(display, control, True, 0);
        press_key(key);
        XTestFakeKeyEvent(display, control, False, 0);
        XFlush(display);
    }
    std::optional<Rect> open_region_overlay(const RunningApp& app) {
        return press_until_overlay(app, XK_Print);
    }
    // The region overlay over the pattern, with the area (x0, y0) 160 x 100
    // selected in it.
    void select_in_overlay(const RunningApp& app) {
        show_pattern(pattern);
        ASSERT_TRUE(open_region_overlay(app))
            << "the capture overlay never showed: " << shown_windows(app);
        XUnmapWindow(display, pattern_window);
        XSync(display, False);
        drag(x0, y0, 160, 100);
        const Rect inside{x0 + 20, y0 + 35, 120, 50};
        ASSERT_TRUE(wait_until(
            [&] { return screen_shows_pattern(display, inside, pattern.x, pattern.y); }, 15s, 50ms))
            << "the overlay never showed the selection";
        ASSERT_TRUE(wait_until([&] { return toolbar_shown(); }, 15s, 50ms))
            << "the toolbar never showed under the area";
    }
    // The toolbar's band under the selected area, clear of the pattern.
    std::vector<std::uint32_t> toolbar_band() {
        return band_pixels({320, y0 + 100 + 4, 1280, 110});
    }
    std::vector<std::uint32_t> band_pixels(const Rect& band) {
        XImage* shot = XGetImage(display, DefaultRootWindow(display), band.x, band.y,
                                 static_cast<unsigned>(band.width),
                                 static_cast<unsigned>(band.height), AllPlanes, ZPixmap);
        std::vector<std::uint32_t> pixels;
        if (shot == nullptr) return pixels;
        for (int y = 0; y < band.height; ++y)
            for (int x = 0; x < band.width; ++x)
                pixels.push_back(static_cast<std::uint32_t>(XGetPixel(shot, x, y) & 0xffffff));
        XDestroyImage(shot);
        return pixels;
    }
    // Whether the toolbar's labels show: it comes up once the area is selected
    // and the overlay takes the editor's keys.
    bool toolbar_shown() { return shows_labels({320, y0 + 100 + 4, 1280, 110}); }
    // Whether light labels show in `band` of the dimmed screen.
    bool shows_labels(const Rect& band) {
        std::size_t bright = 0;
        for (std::uint32_t p : band_pixels(band))
            if (((p >> 16) & 0xff) > 140 || ((p >> 8) & 0xff) > 140 || (p & 0xff) > 140) ++bright;
        return bright > 200;
    }
    // Presses a tool's key until the toolbar shows the tool taken (its button
    // and its options change), so a busy machine's late key cannot turn the
    // next drag into a move of the area.
    bool take_tool(KeySym key) {
        const auto before = toolbar_band();
        return wait_until(
            [&] {
                press_key(key);
                return wait_until([&] { return toolbar_band() != before; }, 2s, 50ms);
            },
            20s);
    }
    static constexpr std::array<std::uint8_t, 3> kStroke{0xfa, 0x5f, 0x55};
    static constexpr Rect pattern{50, 650, 240, 240};
    static constexpr int x0 = pattern.x + 40, y0 = pattern.y + 60;
};

TEST_F(OverlayEditorFlow, ARectangleDrawnOnTheAreaIsSavedAndUndoRemovesTheLastShape) {
    RunningApp app({"--background"});
    ASSERT_GT(app.pid(), 0);
    ASSERT_NO_FATAL_FAILURE(select_in_overlay(app));

    // R takes the rectangle tool; a drag inside the area draws one.
    ASSERT_TRUE(take_tool(XK_r)) << "R never took the rectangle tool";
    drag(x0 + 30, y0 + 30, 60, 40);
    ASSERT_TRUE(wait_until([&] { return shows_stroke(x0 + 60, y0 + 30); }, 15s, 50ms))
        << "the rectangle never showed";
    drag(x0 + 110, y0 + 20, 40, 60);
    ASSERT_TRUE(wait_until([&] { return shows_stroke(x0 + 130, y0 + 20); }, 15s, 50ms))
        << "the second rectangle never showed";
    grab_screen(display, {0, 0, DisplayWidth(display, 0), DisplayHeight(display, 0)},
                "overlay-editor-two-rectangles.png");
    press_with_control(XK_z);
    ASSERT_TRUE(wait_until([&] { return !shows_stroke(x0 + 130, y0 + 20); }, 15s, 50ms))
        << "Ctrl+Z left the second rectangle";
    EXPECT_TRUE(shows_stroke(x0 + 60, y0 + 30)) << "Ctrl+Z also took the first rectangle";
    press_key(XK_Return);

    std::vector<fs::path> saved;
    ASSERT_TRUE(wait_until([&] { return !(saved = app.saved_pictures()).empty(); }, 20s))
        << "no PNG was saved in the app's home";
    ASSERT_EQ(saved.size(), 1u);
    auto decoded = decode_png_file(saved.front());
    ASSERT_TRUE(decoded) << decoded.error().message;
    ASSERT_EQ(decoded->width, 160u);
    ASSERT_EQ(decoded->height, 100u);
    const auto at = [&](int x, int y) {
        const std::uint8_t* p = decoded->row(static_cast<std::uint32_t>(y)) + x * 4;
        return std::array<std::uint8_t, 3>{p[0], p[1], p[2]};
    };
    // The outline of the first rectangle, from (30, 30) to (90, 70) of the area.
    for (const auto& [x, y] :
         std::vector<std::pair<int, int>>{{60, 30}, {30, 50}, {90, 50}, {60, 70}})
        EXPECT_EQ(at(x, y), kStroke) << "no stroke at " << x << "," << y;
    // Everything off that outline is the pattern: the undone rectangle is gone.
    const auto near_outline = [](int x, int y) {
        const bool within = x >= 26 && x <= 94 && y >= 26 && y <= 74;
        const bool inner = x >= 34 && x <= 86 && y >= 34 && y <= 66;
        return within && !inner;
    };
    int wrong = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 160; ++x)
            if (!near_outline(x, y) && at(x, y) != pattern_pixel(40 + x, 60 + y)) ++wrong;
    EXPECT_EQ(wrong, 0) << "pixels off the rectangle differ from the pattern";
}

// The note dialog that the text tool opens over the area: its field and its
// Cancel and Add buttons are drawn on the overlay's dark ground, so nothing
// in it is white (the overlay's ink is near white, never pure white).
TEST_F(OverlayEditorFlow, TheNoteDialogsButtonsAreDarkNotWhite) {
    RunningApp app({"--background"});
    ASSERT_GT(app.pid(), 0);
    ASSERT_NO_FATAL_FAILURE(select_in_overlay(app));

    // The dialog: 420 px wide, centred, a fifth down the monitor.
    const int width = DisplayWidth(display, 0), height = DisplayHeight(display, 0);
    const Rect dialog{width / 2 - 200, height / 5 + 4, 400, 320};
    const image::Image before = grab_screen(display, dialog, "overlay-note-before.png").picture;
    ASSERT_TRUE(take_tool(XK_t)) << "T never took the note tool";
    drag(x0 + 30, y0 + 30, 40, 20);
    const auto changed = [&](const image::Image& now) {
        std::size_t differ = 0;
        for (std::size_t i = 0; i < now.pixels.size(); i += 4)
            if (now.pixels[i] != before.pixels[i] || now.pixels[i + 1] != before.pixels[i + 1] ||
                now.pixels[i + 2] != before.pixels[i + 2])
                ++differ;
        return differ > 40000;
    };
    image::Image shown;
    ASSERT_TRUE(wait_until(
        [&] {
            image::Image now = grab_screen(display, dialog, "overlay-note-dialog.png").picture;
            const bool settled = changed(now) && now.pixels == shown.pixels;
            shown = std::move(now);
            return settled;
        },
        20s, 200ms))
        << "the note dialog never showed";
    int white = 0;
    for (std::size_t i = 0; i < shown.pixels.size(); i += 4)
        if (shown.pixels[i] >= 250 && shown.pixels[i + 1] >= 250 && shown.pixels[i + 2] >= 250)
            ++white;
    EXPECT_EQ(white, 0) << "white grounds in the dialog; see overlay-note-dialog.png";
    press_key(XK_Escape);
}

// The dock's buttons answer clicks once the overlay has loaded, and its
// "More tools" menu stays on the monitor: with the area low on the screen the
// dock sits above it and the menu opens upward, whole.
TEST_F(OverlayEditorFlow, TheDocksButtonsTakeClicksAndItsMenuStaysOnTheMonitor) {
    RunningApp app({"--background"});
    ASSERT_GT(app.pid(), 0);
    show_pattern(pattern);
    ASSERT_TRUE(open_region_overlay(app))
        << "the capture overlay never showed: " << shown_windows(app);
    XUnmapWindow(display, pattern_window);
    XSync(display, False);
    const int width = DisplayWidth(display, 0), height = DisplayHeight(display, 0);
    drag(100, height - 150, 160, 100);
    // The dock above the area: its row of buttons from 878 to 918 (no
    // second row while the tool has no options).
    const Rect dock_row{320, height - 200, 1280, 36};
    ASSERT_TRUE(wait_until([&] { return shows_labels(dock_row); }, 15s, 50ms))
        << "the dock never showed above the area" << [&] {
               grab_screen(display, {0, 0, width, height}, "overlay-dock-missing.png");
               return "";
           }();
    const image::Image before =
        grab_screen(display, {0, 0, width, height}, "overlay-dock.png").picture;

    // "More tools", the ninth button of the row.
    quillex::testing::click_at(display, 861, height - 182);
    Rect menu;
    const auto menu_shown = [&] {
        const image::Image now =
            grab_screen(display, {0, 0, width, height}, "overlay-dock-menu.png").picture;
        int top = height, bottom = -1, left = width, right = -1;
        std::size_t changed = 0;
        for (int y = 0; y < height; ++y) {
            if (y >= dock_row.y - 8 && y < dock_row.y + 90) continue;  // the dock itself
            const std::uint8_t* a = before.row(static_cast<std::uint32_t>(y));
            const std::uint8_t* b = now.row(static_cast<std::uint32_t>(y));
            for (int x = 0; x < width; ++x)
                if (std::memcmp(a + x * 4, b + x * 4, 3) != 0) {
                    ++changed;
                    top = std::min(top, y), bottom = std::max(bottom, y);
                    left = std::min(left, x), right = std::max(right, x);
                }
        }
        menu = {left, top, right - left + 1, bottom - top + 1};
        return changed > 3000;
    };
    ASSERT_TRUE(wait_until(menu_shown, 15s, 100ms))
        << "a click on More tools opened no menu; see overlay-dock-menu.png";
    grab_screen(display, {0, 0, width, height}, "overlay-dock-menu-open.png");
    EXPECT_GT(menu.y, 0) << "the menu runs off the top";
    EXPECT_LT(menu.y + menu.height, dock_row.y) << "the menu opened downward, under the dock";
    EXPECT_GT(menu.height, 150) << "the menu is cut short";
    EXPECT_GE(menu.x, 0);
    EXPECT_LE(menu.x + menu.width, width);

    // Escape closes the menu, then a click on Cancel closes the overlay.
    press_key(XK_Escape);
    ASSERT_TRUE(wait_until([&] { return !menu_shown(); }, 15s, 100ms)) << "the menu stayed open";
    quillex::testing::click_at(display, 1568, height - 182);
    EXPECT_TRUE(overlay_closes(app)) << "a click on Cancel left the overlay open";
}

// The arrow tool's options in the dock: the Arrowheads list and the other
// fields take the dark ground, so no control shows as white on white.
TEST_F(OverlayEditorFlow, TheArrowOptionsAreDarkNotWhite) {
    RunningApp app({"--background"});
    ASSERT_GT(app.pid(), 0);
    ASSERT_NO_FATAL_FAILURE(select_in_overlay(app));
    ASSERT_TRUE(take_tool(XK_a)) << "A never took the arrow tool";
    const Rect options{0, y0 + 100 + 4, DisplayWidth(display, 0), 110};
    image::Image shown;
    ASSERT_TRUE(wait_until(
        [&] {
            image::Image now = grab_screen(display, options, "overlay-arrow-options.png").picture;
            const bool settled = now.pixels == shown.pixels;
            shown = std::move(now);
            return settled;
        },
        10s, 200ms));
    // A light ground is a block of near-white at least 60 x 10 pixels; the
    // slider's knob, the check boxes and the colour well are smaller light
    // marks on the dark ground.
    const int w = static_cast<int>(shown.width), h = static_cast<int>(shown.height);
    std::vector<int> sum(static_cast<std::size_t>((w + 1) * (h + 1)), 0);
    const auto at = [&](int x, int y) -> int& {
        return sum[static_cast<std::size_t>(y * (w + 1) + x)];
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint8_t* p = shown.row(static_cast<std::uint32_t>(y)) + x * 4;
            const int light = p[0] >= 225 && p[1] >= 225 && p[2] >= 225;
            at(x + 1, y + 1) = light + at(x, y + 1) + at(x + 1, y) - at(x, y);
        }
    std::optional<std::pair<int, int>> ground;
    for (int y = 0; y + 10 <= h && !ground; ++y)
        for (int x = 0; x + 60 <= w && !ground; ++x)
            if (at(x + 60, y + 10) - at(x, y + 10) - at(x + 60, y) + at(x, y) == 60 * 10)
                ground = std::pair{x, y};
    EXPECT_FALSE(ground) << "a light ground at " << ground->first << "," << ground->second
                         << " of the options; see overlay-arrow-options.png";
}

// The full-screen shortcut set to upload: the share confirmation comes up,
// and confirming it sends the whole screen to the loopback HTTPS server.
class OverlayUploadFlow : public OverlayEditorFlow {
  protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(server.start_https("quillex-overlay-upload"))
            << "the test server did not start";
    }
    static void TearDownTestSuite() { server.stop(); }

    static inline uploads::testing::LoopbackServer server;
};

TEST_F(OverlayUploadFlow, AFullScreenUploadAsksFirstThenSendsTheScreenAndCopiesTheLink) {
    const int width = DisplayWidth(display, 0), height = DisplayHeight(display, 0);
    // Where the confirmation comes up: centred on the monitor; the pattern's
    // top lies above it.
    const Rect pattern{width / 2 - 120, height / 2 - 180, 240, 240};
    show_pattern(pattern);
    RunningApp app({"--background"}, {}, [&](const fs::path& root) {
        settings::Settings values = settings::default_settings();
        const auto destination =
            server.destination("0b7c4d2e-1f3a-4c5b-9d6e-7f8a9b0c1d2e", "/upload");
        values.upload.destinations = {destination};
        values.upload.default_destination = destination.id;
        values.auto_copy_link = true;
        values.close_after_upload = false;
        values.shortcuts["region"] = {"CommandOrControl+Shift+S"};
        values.shortcuts["fullscreenUpload"] = {"PrintScreen"};
        ASSERT_TRUE(quillex::testing::store_settings(root, values));
    });
    ASSERT_GT(app.pid(), 0);
    ASSERT_TRUE(open_region_overlay(app))
        << "the capture overlay never showed: " << shown_windows(app);
    XUnmapWindow(display, pattern_window);
    XSync(display, False);

    // The frozen screen shows above the dialog (clear of its shadow), and the
    // dialog covers the rest.
    const Rect above{pattern.x + 10, pattern.y + 2, 220, 10};
    const Rect dialog{pattern.x + 70, pattern.y + 70, 100, 20};
    ASSERT_TRUE(wait_until(
        [&] {
            return screen_shows_pattern(display, above, pattern.x, pattern.y) &&
                   !screen_shows_pattern(display, dialog, pattern.x, pattern.y);
        },
        20s, 50ms))
        << "the share confirmation never showed" << [&] {
               grab_screen(display, {0, 0, width, height}, "overlay-share-missing.png");
               return "";
           }();
    grab_screen(display, {0, 0, width, height}, "overlay-share-confirmation.png");
    EXPECT_TRUE(app.saved_pictures().empty());
    // Cancel has the focus; the next button uploads.
    press_key(XK_Tab);
    press_key(XK_Return);

    const fs::path stored = server.folder / "stored-1";
    ASSERT_TRUE(wait_until(
        [&] { return fs::exists(stored) && !testing::clipboard_text(QUILLEX_GUI_PROBE).empty(); },
        30s))
        << "nothing was uploaded";
    grab_screen(display, {0, 0, width, height}, "overlay-share-link.png");
    const std::string link = testing::clipboard_text(QUILLEX_GUI_PROBE);
    EXPECT_EQ(link, server.base() + "/f/1");
    const std::string bytes = platform::read_file(stored, 64 << 20).value_or("");
    auto decoded = image::decode_image(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
        image::Format::Png);
    ASSERT_TRUE(decoded) << "the stored bytes are no PNG";
    EXPECT_EQ(decoded->width, static_cast<std::uint32_t>(width));
    EXPECT_EQ(decoded->height, static_cast<std::uint32_t>(height));
    int wrong = 0;
    for (int y = 0; y < pattern.height; ++y)
        for (int x = 0; x < pattern.width; ++x) {
            const std::uint8_t* got =
                decoded->row(static_cast<std::uint32_t>(pattern.y + y)) + (pattern.x + x) * 4;
            const auto want = pattern_pixel(x, y);
            if (got[0] != want[0] || got[1] != want[1] || got[2] != want[2]) ++wrong;
        }
    EXPECT_EQ(wrong, 0) << "the uploaded screen differs from the pattern that was on it";
    // The destination's own upload answer keeps the overlay open with its link.
    EXPECT_TRUE(window_of(app.pid(), [&](const Rect& r) { return covers_screen(r); }).has_value());
}

// Every flow that hides the main window brings it back when it ends, however
// it ends: on this desktop no tray icon could. Each case starts from the shown
// main window, opens its overlay by shortcut and ends it one way.
class MainWindowReturn : public AreaToolsFlow {
  protected:
    struct Case {
        const char* name;
        KeySym shortcut;
        // Ends the flow; the main window must be mapped again afterwards.
        std::function<void(const RunningApp&)> end;
    };

    struct Started {
        std::unique_ptr<RunningApp> app;
        std::optional<quillex::testing::ShownWindow> main;
    };
    // The app with its main window shown and the shortcuts bound (action, key).
    Started start_shown(const std::vector<std::pair<std::string, std::string>>& keys) {
        Started started;
        started.app = std::make_unique<RunningApp>(
            std::vector<std::string>{}, std::vector<std::string>{}, [&](const fs::path& root) {
                settings::Settings values = settings::default_settings();
                for (const auto& [action, key] : keys) values.shortcuts[action] = {key};
                EXPECT_TRUE(quillex::testing::store_settings(root, values));
            });
        if (started.app->pid() > 0)
            started.main = quillex::testing::wait_for_main_window(display, *started.app);
        return started;
    }
    bool mapped(Window window) {
        XWindowAttributes a{};
        return XGetWindowAttributes(display, window, &a) && a.map_state == IsViewable;
    }
    // A scrolling capture of the dragged area runs.
    bool scrolling_runs(const RunningApp& app) {
        return wait_until(
            [&] {
                return run_cli_of(app, {"scroll", "status"}).out.find(R"("active":true)") !=
                       std::string::npos;
            },
            30s, 100ms);
    }
    bool scrolling_ended(const RunningApp& app) {
        return wait_until(
            [&] {
                return run_cli_of(app, {"scroll", "status"}).out.find(R"("active":false)") !=
                       std::string::npos;
            },
            30s, 100ms);
    }

    void run(const Case& c) {
        SCOPED_TRACE(c.name);
        auto started = start_shown({{"captureText", "F9"}, {"captureScrolling", "F8"}});
        ASSERT_TRUE(started.main) << "no main window";
        const RunningApp& app = *started.app;
        const auto& main = started.main;
        wait_until_serving(app);
        ASSERT_TRUE(press_until_overlay(app, c.shortcut, 16))
            << "the overlay never showed: " << shown_windows(app);
        ASSERT_TRUE(wait_until([&] { return !mapped(main->id); }, 10s))
            << "the main window stayed over the overlay";
        c.end(app);
        if (HasFatalFailure()) return;
        EXPECT_TRUE(wait_until([&] { return mapped(main->id); }, 30s))
            << "the main window never came back: " << shown_windows(app);
        EXPECT_TRUE(app.running());
    }
};

TEST_F(MainWindowReturn, EveryEndingOfAFlowThatHidItShowsTheMainWindowAgain) {
    const Case cases[] = {
        {"area capture cancelled", XK_Print,
         [this](const RunningApp& app) {
             press_key(XK_Escape);
             EXPECT_TRUE(overlay_closes(app));
         }},
        {"text capture done", XK_F9,
         [this](const RunningApp& app) {
             drag(300, 300, 400, 200);
             EXPECT_TRUE(overlay_closes(app)) << "the overlay stayed open";
         }},
        {"scrolling capture cancelled", XK_F8,
         [this](const RunningApp& app) {
             drag(300, 300, 600, 400);
             ASSERT_TRUE(scrolling_runs(app)) << "no scrolling capture started";
             EXPECT_EQ(run_cli_of(app, {"scroll", "cancel"}).status, 0);
             EXPECT_TRUE(scrolling_ended(app));
         }},
        {"scrolling capture stopped", XK_F8,
         [this](const RunningApp& app) {
             drag(300, 300, 600, 400);
             ASSERT_TRUE(scrolling_runs(app)) << "no scrolling capture started";
             const std::string out = (app.root() / "scrolled.png").string();
             // A stop before the first frame is taken is refused; it is
             // asked again until it takes one.
             cli_testing::Outcome stopped;
             EXPECT_TRUE(wait_until(
                 [&] {
                     stopped = run_cli_of(app, {"scroll", "stop", "--output", out});
                     return stopped.status == 0;
                 },
                 60s, 250ms))
                 << stopped.out << stopped.err;
             EXPECT_TRUE(scrolling_ended(app));
         }},
        // A document capture asked for meanwhile is refused, and the
        // selection still ends as the user says.
        {"document capture refused during an area selection", XK_Print,
         [this](const RunningApp& app) {
             const auto asked = run_cli_of(app, {"document", "capture"});
             EXPECT_NE(asked.status, 0) << asked.out;
             EXPECT_NE((asked.out + asked.err).find("Finish the screenshot selection first."),
                       std::string::npos)
                 << asked.out << asked.err;
             EXPECT_TRUE(window_of(app.pid(), [&](const Rect& r) { return covers_screen(r); }))
                 << "the overlay went";
             press_key(XK_Escape);
             EXPECT_TRUE(overlay_closes(app));
         }},
    };
    for (const Case& c : cases) run(c);
}

}  // namespace
}  // namespace quillex
