// The real desktop app under the test's X display, for tests that drive it
// from outside: one run with home, data, config and runtime folders of its
// own, the windows it shows, and screenshots kept under
// <build>/test-artifacts. Include it last, with shared/image/image.hpp
// included before any X11 header: Xlib's macros clash with its names.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/processes.hpp"
#include "platform/testing/waiting.hpp"
#include "quillex/platform/accessibility.hpp"
#include "quillex/platform/process.hpp"
#include "shared/image/image.hpp"
#include "tests/flow_support/cli_run_itest_support.hpp"

extern char** environ;

namespace quillex::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::testing::wait_until;

inline fs::path artifact_folder() {
    fs::path folder = fs::path(QUILLEX_BUILD_DIR) / "test-artifacts";
    fs::create_directories(folder);
    return folder;
}

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
};

struct Grab {
    image::Image picture;
    std::size_t colours = 0;
};

// A grab of a screen area, kept as an artifact; the colour count tells a
// drawn window from a blank one.
inline Grab grab_screen(Display* display, Rect area, const std::string& file) {
    Grab grab;
    XImage* shot = XGetImage(display, DefaultRootWindow(display), area.x, area.y,
                             static_cast<unsigned>(area.width), static_cast<unsigned>(area.height),
                             AllPlanes, ZPixmap);
    if (shot == nullptr) return grab;
    grab.picture.width = static_cast<std::uint32_t>(area.width);
    grab.picture.height = static_cast<std::uint32_t>(area.height);
    grab.picture.stride = grab.picture.width * 4u;
    grab.picture.pixels.resize(grab.picture.stride * grab.picture.height);
    std::set<std::uint32_t> colours;
    for (int y = 0; y < area.height; ++y)
        for (int x = 0; x < area.width; ++x) {
            const unsigned long value = XGetPixel(shot, x, y);
            std::uint8_t* out = grab.picture.row(static_cast<std::uint32_t>(y)) + x * 4;
            out[0] = static_cast<std::uint8_t>((value >> 16) & 0xff);
            out[1] = static_cast<std::uint8_t>((value >> 8) & 0xff);
            out[2] = static_cast<std::uint8_t>(value & 0xff);
            out[3] = 255;
            colours.insert(static_cast<std::uint32_t>(value & 0xffffff));
        }
    XDestroyImage(shot);
    grab.colours = colours.size();
    if (auto png = image::encode_png(image::view_of(grab.picture))) {
        std::ofstream out(artifact_folder() / file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(png->data()),
                  static_cast<std::streamsize>(png->size()));
    }
    return grab;
}

// The middle of the `index`-th run of pixels that differ from the row's
// right end, runs closer than 14 pixels counting as one.
inline std::optional<int> nth_drawn_group(const image::Image& picture, std::uint32_t y, int index) {
    const std::uint8_t* row = picture.row(y);
    const std::uint8_t* background = row + (picture.width - 4) * 4;
    auto drawn = [&](std::uint32_t x) {
        for (int k = 0; k < 3; ++k)
            if (std::abs(row[x * 4 + k] - background[k]) > 30) return true;
        return false;
    };
    int group = -1;
    std::optional<std::uint32_t> start, last;
    for (std::uint32_t x = 0; x < picture.width; ++x) {
        if (!drawn(x)) continue;
        if (!last || x - *last >= 14) {
            if (group == index) return static_cast<int>((*start + *last) / 2);
            ++group;
            start = x;
        }
        last = x;
    }
    if (group == index && start) return static_cast<int>((*start + *last) / 2);
    return std::nullopt;
}

inline std::optional<long> window_pid(Display* display, Window window) {
    const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) != Success ||
        data == nullptr)
        return std::nullopt;
    std::optional<long> pid;
    if (format == 32 && count == 1) pid = *reinterpret_cast<long*>(data);
    XFree(data);
    return pid;
}

// What assistive tools read for the top-level window of the program `pid`
// that covers exactly `rect`; empty when none does or the accessibility bus
// does not answer.
inline std::string accessible_window_name(long pid, const Rect& rect) {
    auto bus = platform::AccessibilityBus::connect(10s);
    if (!bus) return {};
    for (const platform::AccessibleNode& window : bus->windows_of(std::uint32_t(pid))) {
        const auto box = bus->extents(window);
        if (box && *box == platform::AccessibleExtents{rect.x, rect.y, rect.width, rect.height})
            return bus->name(window).value_or("");
    }
    return {};
}

// The window's _NET_WM_NAME; empty when it has none.
inline std::string window_title(Display* display, Window window) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string name;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), 0, 256,
                           False, XInternAtom(display, "UTF8_STRING", False), &type, &format,
                           &count, &after, &data) == Success &&
        data != nullptr) {
        name.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    return name;
}

struct ShownWindow {
    Window id = 0;
    Rect rect;
};

// The shown windows of one process, in screen coordinates, found through
// the whole tree (the window manager reparents its clients into frames).
inline std::vector<ShownWindow> shown_client_windows_of(Display* display, pid_t pid) {
    std::vector<ShownWindow> found;
    std::function<void(Window, int)> walk = [&](Window window, int depth) {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, window, &root, &parent, &children, &count)) return;
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes attributes;
            if (!XGetWindowAttributes(display, children[i], &attributes) ||
                attributes.map_state != IsViewable)
                continue;
            if (window_pid(display, children[i]) == pid) {
                int x = 0, y = 0;
                Window child = 0;
                XTranslateCoordinates(display, children[i], root, 0, 0, &x, &y, &child);
                found.push_back({children[i], {x, y, attributes.width, attributes.height}});
            } else if (depth < 3) {
                walk(children[i], depth + 1);
            }
        }
        if (children) XFree(children);
    };
    walk(DefaultRootWindow(display), 0);
    return found;
}

inline std::vector<Rect> shown_windows_of(Display* display, pid_t pid) {
    std::vector<Rect> found;
    for (const ShownWindow& w : shown_client_windows_of(display, pid)) found.push_back(w.rect);
    return found;
}

// One run of the real program with a home, data, config and runtime folder
// of its own, so it meets no other instance and no user settings.
class RunningApp {
  public:
    // `prepare` runs once the folders exist, before the app starts (to write its settings).
    explicit RunningApp(std::vector<std::string> arguments,
                        std::vector<std::string> extra_environment = {},
                        const std::function<void(const fs::path& root)>& prepare = {}) {
        char pattern[] = "/tmp/quillex-flow-XXXXXX";
        root_ = ::mkdtemp(pattern);
        for (const char* folder : {"home", "data", "config", "cache", "runtime"})
            fs::create_directories(root_ / folder);
        fs::permissions(root_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
        if (prepare) prepare(root_);

        std::vector<std::string> environment;
        const std::set<std::string> replaced = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME",
                                                "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"};
        for (char** entry = environ; *entry; ++entry) {
            const std::string line = *entry;
            if (!replaced.contains(line.substr(0, line.find('=')))) environment.push_back(line);
        }
        environment.push_back("HOME=" + (root_ / "home").string());
        environment.push_back("XDG_DATA_HOME=" + (root_ / "data").string());
        environment.push_back("XDG_CONFIG_HOME=" + (root_ / "config").string());
        environment.push_back("XDG_CACHE_HOME=" + (root_ / "cache").string());
        environment.push_back("XDG_RUNTIME_DIR=" + (root_ / "runtime").string());
        for (auto& line : extra_environment) {
            const std::string name = line.substr(0, line.find('='));
            std::erase_if(environment,
                          [&](const std::string& e) { return e.substr(0, e.find('=')) == name; });
            environment.push_back(std::move(line));
        }

        environment_ = environment;
        arguments.insert(arguments.begin(), QUILLEX_APP_BINARY);
        std::vector<char*> argv, envp;
        for (auto& a : arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        if (::posix_spawn(&pid_, QUILLEX_APP_BINARY, nullptr, nullptr, argv.data(), envp.data()) !=
            0)
            pid_ = -1;
    }

    ~RunningApp() {
        if (pid_ > 0) platform::testing::end_program(pid_);
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    pid_t pid() const { return pid_; }
    // The app's settings file in its data folder.
    fs::path settings_file() const {
        return root_ / "data" / "com.tevran.quillex" / "settings.json";
    }
    bool running() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }
    const fs::path& root() const { return root_; }
    // The app's environment, for other programs that should meet this run.
    const std::vector<std::string>& environment() const { return environment_; }

    // PNG files written anywhere in its home (the data folder lies outside).
    std::vector<fs::path> saved_pictures() const {
        std::vector<fs::path> found;
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(root_ / "home", error);
             it != fs::recursive_directory_iterator(); it.increment(error))
            if (it->is_regular_file() && it->path().extension() == ".png")
                found.push_back(it->path());
        return found;
    }

  private:
    fs::path root_;
    std::vector<std::string> environment_;
    pid_t pid_ = -1;
};

// quillex-cli against the app of `app`, with its folders.
inline cli_testing::Outcome run_cli_of(const RunningApp& app, std::vector<std::string> args) {
    platform::SpawnOptions options;
    args.insert(args.begin(), {"--app=" QUILLEX_PROGRAM_DIR "/quillex", "--json"});
    options.arguments = std::move(args);
    options.environment_mode = platform::EnvironmentMode::add;
    options.environment = {{"HOME", (app.root() / "home").string()},
                           {"XDG_DATA_HOME", (app.root() / "data").string()},
                           {"XDG_CONFIG_HOME", (app.root() / "config").string()},
                           {"XDG_RUNTIME_DIR", (app.root() / "runtime").string()}};
    return cli_testing::run_quillex_cli(std::move(options), 120s);
}

// An opaque picture of one colour, written as a PNG file.
inline void write_solid_png(const fs::path& path, std::uint32_t width, std::uint32_t height,
                            std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    image::Image picture{width, height, width * 4u, {}};
    picture.pixels.resize(picture.stride * height);
    for (std::size_t i = 0; i < picture.pixels.size(); i += 4) {
        picture.pixels[i] = r;
        picture.pixels[i + 1] = g;
        picture.pixels[i + 2] = b;
        picture.pixels[i + 3] = 255;
    }
    auto png = image::encode_png(image::view_of(picture));
    ASSERT_TRUE(png.has_value());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(png->data()),
              static_cast<std::streamsize>(png->size()));
}

// The app's main window (at least 700 x 520) once it shows; none when the
// app ended first or 30 s passed.
inline std::optional<ShownWindow> wait_for_main_window(Display* display, const RunningApp& app) {
    std::optional<ShownWindow> main;
    wait_until(
        [&] {
            for (const auto& w : shown_client_windows_of(display, app.pid()))
                if (w.rect.width >= 700 && w.rect.height >= 520) main = w;
            return main.has_value() || !app.running();
        },
        30s);
    return main;
}

// The x, within the main window, of the header's `index`-th button (0 is
// the brand, then capture, record, gallery, settings), once the header is
// drawn with all five; the header is kept as the artifact `file`.
inline std::optional<int> header_button(Display* display, const ShownWindow& main, int index,
                                        const std::string& file) {
    std::optional<int> button;
    wait_until(
        [&] {
            const auto header =
                grab_screen(display, {main.rect.x, main.rect.y, main.rect.width, 52}, file).picture;
            button = nth_drawn_group(header, 26, index);
            return button && nth_drawn_group(header, 26, 4);
        },
        30s);
    return button;
}

inline void click_at(Display* display, int x, int y) {
    XTestFakeMotionEvent(display, -1, x, y, 0);
    XTestFakeButtonEvent(display, 1, True, 0);
    XTestFakeButtonEvent(display, 1, False, 0);
    XFlush(display);
}

// Gives `window` the keyboard focus, waiting up to 2 s for the server to say so.
inline void focus_window(Display* display, Window window) {
    XRaiseWindow(display, window);
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);
    wait_until(
        [&] {
            Window focused = 0;
            int revert = 0;
            XGetInputFocus(display, &focused, &revert);
            return focused == window;
        },
        2s);
}

// One key with the given modifiers held, pressed and released through XTest.
inline void press_key(Display* display, KeySym symbol, std::vector<KeySym> modifiers = {}) {
    std::vector<KeyCode> held;
    for (KeySym m : modifiers) held.push_back(XKeysymToKeycode(display, m));
    const KeyCode code = XKeysymToKeycode(display, symbol);
    ASSERT_NE(code, 0) << "the key is not on this keyboard map";
    for (KeyCode m : held) XTestFakeKeyEvent(display, m, True, 0);
    XTestFakeKeyEvent(display, code, True, 0);
    XTestFakeKeyEvent(display, code, False, 0);
    for (auto m = held.rbegin(); m != held.rend(); ++m) XTestFakeKeyEvent(display, *m, False, 0);
    XSync(display, False);
    // The receiving window handles each key before the next arrives.
    std::this_thread::sleep_for(60ms);
}

// Types `text` (letters, digits, "/", "-", "_", ".") key by key.
inline void type_text(Display* display, const std::string& text) {
    for (char c : text) {
        if (c == '/')
            press_key(display, XK_slash);
        else if (c == '-')
            press_key(display, XK_minus);
        else if (c == '_')
            press_key(display, XK_underscore, {XK_Shift_L});
        else if (c == '.')
            press_key(display, XK_period);
        else if (c == '~')
            press_key(display, XK_asciitilde, {XK_Shift_L});
        else if (std::isupper(static_cast<unsigned char>(c)))
            press_key(display,
                      XStringToKeysym(std::string(1, static_cast<char>(std::tolower(c))).c_str()),
                      {XK_Shift_L});
        else
            press_key(display, XStringToKeysym(std::string(1, c).c_str()));
    }
}

// A test with its own connection to the display.
class DisplayTest : public ::testing::Test {
  protected:
    void SetUp() override {
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr) << "no X display; run under scripts/with-desktop";
        // The app's windows come and go while the tree is read; a window gone
        // between two requests is simply not one of them.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    void TearDown() override {
        if (display) XCloseDisplay(display);
    }

    Display* display = nullptr;
};

// The text on the display's clipboard, read by the GUI probe at `probe`.
inline std::string clipboard_text(const char* probe) {
    platform::SpawnOptions options;
    options.program = probe;
    options.arguments = {"clipboard-read", "UTF8_STRING"};
    auto read = platform::run_captured(options, std::chrono::seconds(20));
    return read && read->exit.success() ? read->out : std::string();
}

// The real app started by quillex-cli (see cli_testing::CliAppTest) with a
// connection of the test's own to the display, for XTest input and reading
// the app's windows.
class XTestAppTest : public cli_testing::CliAppTest {
  protected:
    void SetUp() override {
        CliAppTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        int event = 0, error = 0, major = 0, minor = 0;
        ASSERT_TRUE(XTestQueryExtension(display, &event, &error, &major, &minor));
    }
    void TearDown() override {
        CliAppTest::TearDown();
        if (display) XCloseDisplay(display);
    }

    Display* display = nullptr;
};

}  // namespace quillex::testing
