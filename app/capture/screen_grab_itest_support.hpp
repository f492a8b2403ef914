// Helpers for the capture integration tests on a real X server: known test
// patterns on the root window and in a window of another process, and a
// private X server for monitor layouts the shared desktop does not have.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/waiting.hpp"
#include "shared/image/image.hpp"
// Before X11: the JSON records it pulls in name a type Status.
#include "shared/json/record.hpp"

// X11 last: its macros (None, Bool, Status, ...) clash with names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace quillex::capture::itest {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

inline std::ostream& operator<<(std::ostream& out, const Rgb& c) {
    return out << "(" << int(c.r) << "," << int(c.g) << "," << int(c.b) << ")";
}

// Different at every pixel of a 256 x 256 block and never uniform, so a
// shifted, mirrored or swapped-channel grab cannot match.
inline Rgb root_pattern(int x, int y) {
    return {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y),
            static_cast<std::uint8_t>((x >> 8) * 16 + (y >> 8) * 64 + 7)};
}
inline Rgb window_pattern(int x, int y) {
    return {static_cast<std::uint8_t>(255 - x), static_cast<std::uint8_t>(x ^ y),
            static_cast<std::uint8_t>(y * 3)};
}

inline Rgb pixel(const image::Image& image, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = image.row(y) + std::size_t{x} * 4;
    return {p[0], p[1], p[2]};
}
inline std::uint8_t alpha(const image::Image& image, std::uint32_t x, std::uint32_t y) {
    return image.row(y)[std::size_t{x} * 4 + 3];
}

// Compares a block of `image` (from image_x, image_y) with `expected` of the
// matching desktop or window coordinates; reports the first few misses.
inline ::testing::AssertionResult matches(const image::Image& image, std::uint32_t image_x,
                                          std::uint32_t image_y, std::uint32_t width,
                                          std::uint32_t height,
                                          const std::function<Rgb(int, int)>& expected,
                                          int pattern_x, int pattern_y) {
    int misses = 0;
    std::string report;
    for (std::uint32_t row = 0; row < height; ++row) {
        for (std::uint32_t col = 0; col < width; ++col) {
            const Rgb want =
                expected(pattern_x + static_cast<int>(col), pattern_y + static_cast<int>(row));
            const Rgb got = pixel(image, image_x + col, image_y + row);
            if (got != want || alpha(image, image_x + col, image_y + row) != 255) {
                if (++misses <= 5) {
                    std::ostringstream line;
                    line << " at " << image_x + col << "," << image_y + row << " got " << got
                         << " want " << want << " alpha "
                         << int(alpha(image, image_x + col, image_y + row)) << ";";
                    report += line.str();
                }
            }
        }
    }
    if (misses == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << misses << " pixels differ:" << report;
}

using platform::testing::wait_until;

// The client area's top-left corner of a window, in desktop coordinates.
inline std::pair<int, int> client_origin(std::uint32_t id) {
    Display* d = XOpenDisplay(nullptr);
    int x = 0;
    int y = 0;
    Window child = 0;
    XTranslateCoordinates(d, id, DefaultRootWindow(d), 0, 0, &x, &y, &child);
    XCloseDisplay(d);
    return {x, y};
}

// An image in the server's 24-bit TrueColor layout (32 bits per pixel).
inline XImage* pattern_image(Display* display, int width, int height,
                             const std::function<Rgb(int, int)>& colour) {
    const int screen = DefaultScreen(display);
    auto* data = static_cast<char*>(std::malloc(std::size_t(width) * height * 4));
    XImage* image =
        XCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen),
                     ZPixmap, 0, data, width, height, 32, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Rgb c = colour(x, y);
            XPutPixel(image, x, y, (unsigned long)c.r << 16 | (unsigned long)c.g << 8 | c.b);
        }
    }
    return image;  // XDestroyImage frees `data` too
}

// Paints root_pattern as the root window's background for as long as it
// lives, then gives the root its default background back.
class RootPattern {
  public:
    explicit RootPattern(const char* display_name = nullptr)
        : display_(XOpenDisplay(display_name)) {
        if (display_ == nullptr) return;
        const int screen = DefaultScreen(display_);
        const int w = DisplayWidth(display_, screen);
        const int h = DisplayHeight(display_, screen);
        Window root = DefaultRootWindow(display_);
        Pixmap pixmap = XCreatePixmap(display_, root, w, h, DefaultDepth(display_, screen));
        XImage* image = pattern_image(display_, w, h, root_pattern);
        GC gc = XCreateGC(display_, pixmap, 0, nullptr);
        XPutImage(display_, pixmap, gc, image, 0, 0, 0, 0, w, h);
        XFreeGC(display_, gc);
        XDestroyImage(image);
        XSetWindowBackgroundPixmap(display_, root, pixmap);
        XFreePixmap(display_, pixmap);
        XClearWindow(display_, root);
        XSync(display_, False);
    }
    ~RootPattern() {
        if (display_ == nullptr) return;
        XSetWindowBackgroundPixmap(display_, DefaultRootWindow(display_),
                                   0 /* the default background */);
        XClearWindow(display_, DefaultRootWindow(display_));
        XCloseDisplay(display_);
    }
    RootPattern(const RootPattern&) = delete;
    RootPattern& operator=(const RootPattern&) = delete;
    bool ok() const { return display_ != nullptr; }

  private:
    Display* display_;
};

// A top-level window of `width` x `height` showing window_pattern, owned by
// a child process so that it counts as another program's window. The child
// answers Expose and takes commands over a pipe.
class TestWindowProcess {
  public:
    struct Options {
        int width = 320;
        int height = 200;
        std::string title = "Quillex test window \xc3\xbc";  // "ü" as UTF-8
        std::string wm_class = "QuillexItest";
        bool dock = false;
        std::string display;       // empty: $DISPLAY
        bool managed = true;       // wait for a window manager's frame
        std::optional<Rgb> solid;  // one colour instead of window_pattern
    };

    explicit TestWindowProcess(Options options) : options_(std::move(options)) {
        int to_child[2];
        int from_child[2];
        if (pipe(to_child) != 0 || pipe(from_child) != 0) return;
        // The window runs in a fresh copy of this program, not in the forked
        // one: a lock another thread of the test (GTK, Xlib) held at the
        // fork would stay held in the child for ever, and the window would
        // never show. Everything the exec needs is made before the fork.
        std::string spec = std::string(kChildVariable) + "=" + encode(to_child[0], from_child[1]);
        std::vector<char*> envp;
        for (char** e = environ; *e != nullptr; ++e)
            if (std::strncmp(*e, kChildVariable, std::strlen(kChildVariable)) != 0)
                envp.push_back(*e);
        envp.push_back(spec.data());
        envp.push_back(nullptr);
        char self[] = "/proc/self/exe";
        char* argv[] = {self, nullptr};
        pid_ = fork();
        if (pid_ == 0) {
            close(to_child[1]);
            close(from_child[0]);
            execve(self, argv, envp.data());
            _exit(127);
        }
        close(to_child[0]);
        close(from_child[1]);
        commands_ = to_child[1];
        replies_ = from_child[0];
        std::uint32_t id = 0;
        if (read_reply(&id, sizeof id, std::chrono::seconds(10))) id_ = id;
    }
    ~TestWindowProcess() {
        if (pid_ <= 0) return;
        send('q');
        close(commands_);
        close(replies_);
        if (!wait_until([&] { return waitpid(pid_, nullptr, WNOHANG) == pid_; },
                        std::chrono::seconds(3))) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    TestWindowProcess(const TestWindowProcess&) = delete;
    TestWindowProcess& operator=(const TestWindowProcess&) = delete;

    // The client window's id once it is mapped, framed and painted.
    std::optional<std::uint32_t> id() const { return id_; }
    pid_t pid() const { return pid_; }

    // Minimizes the window (ICCCM iconify) and waits for the child's answer.
    bool iconify() {
        send('i');
        char ok = 0;
        return read_reply(&ok, 1, std::chrono::seconds(5)) && ok == 'i';
    }

  private:
    void send(char command) {
        if (commands_ >= 0) (void)!write(commands_, &command, 1);
    }

    bool read_reply(void* out, std::size_t size, std::chrono::milliseconds timeout) {
        pollfd p{replies_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(timeout.count())) != 1) return false;
        return read(replies_, out, size) == static_cast<ssize_t>(size);
    }

    static constexpr const char* kChildVariable = "QUILLEX_TEST_WINDOW_CHILD";
    static constexpr char kSeparator = '\x1f';

    std::string encode(int commands, int replies) const {
        std::string out;
        for (const std::string& part :
             {std::to_string(commands), std::to_string(replies), std::to_string(options_.width),
              std::to_string(options_.height), options_.title, options_.wm_class,
              std::string(options_.dock ? "1" : "0"), options_.display,
              std::string(options_.managed ? "1" : "0"),
              options_.solid ? fmt_rgb(*options_.solid) : std::string()}) {
            out += part;
            out += kSeparator;
        }
        return out;
    }
    static std::string fmt_rgb(const Rgb& c) {
        return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
    }

  public:
    // Run before main in every program that includes this: a copy started
    // as a test window shows its window and ends, never reaching the tests.
    static bool run_if_asked() {
        const char* spec = std::getenv(kChildVariable);
        if (spec == nullptr) return false;
        std::vector<std::string> parts;
        std::string part;
        for (const char* c = spec; *c != '\0'; ++c) {
            if (*c == kSeparator) {
                parts.push_back(std::move(part));
                part.clear();
            } else {
                part += *c;
            }
        }
        unsetenv(kChildVariable);
        if (parts.size() != 10) _exit(2);
        Options options;
        options.width = std::atoi(parts[2].c_str());
        options.height = std::atoi(parts[3].c_str());
        options.title = parts[4];
        options.wm_class = parts[5];
        options.dock = parts[6] == "1";
        options.display = parts[7];
        options.managed = parts[8] == "1";
        if (!parts[9].empty()) {
            int r = 0, g = 0, b = 0;
            if (std::sscanf(parts[9].c_str(), "%d,%d,%d", &r, &g, &b) == 3)
                options.solid = Rgb{std::uint8_t(r), std::uint8_t(g), std::uint8_t(b)};
        }
        _exit(run_child(options, std::atoi(parts[0].c_str()), std::atoi(parts[1].c_str())));
    }

  private:
    static int run_child(const Options& options_, int commands, int replies) {
        Display* d = XOpenDisplay(options_.display.empty() ? nullptr : options_.display.c_str());
        if (d == nullptr) return 1;
        const int screen = DefaultScreen(d);
        Window root = DefaultRootWindow(d);
        XSetWindowAttributes attributes{};
        attributes.background_pixmap = 0;  // painted on Expose only
        attributes.event_mask = ExposureMask | StructureNotifyMask | PropertyChangeMask;
        Window w = XCreateWindow(d, root, 0, 0, options_.width, options_.height, 0,
                                 DefaultDepth(d, screen), InputOutput, DefaultVisual(d, screen),
                                 CWBackPixmap | CWEventMask, &attributes);
        XClassHint hint{const_cast<char*>("quillex-itest"),
                        const_cast<char*>(options_.wm_class.c_str())};
        XSetClassHint(d, w, &hint);
        XStoreName(d, w, "Quillex test window");
        const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
        XChangeProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(options_.title.data()),
                        static_cast<int>(options_.title.size()));
        const long pid = getpid();
        XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
        char host[256] = {};
        gethostname(host, sizeof host - 1);
        XChangeProperty(d, w, XA_WM_CLIENT_MACHINE, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(host),
                        static_cast<int>(std::strlen(host)));
        if (options_.dock) {
            const Atom dock = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DOCK", False);
            XChangeProperty(d, w, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                            PropModeReplace, reinterpret_cast<const unsigned char*>(&dock), 1);
        }
        const std::optional<Rgb> solid = options_.solid;
        XImage* image = pattern_image(d, options_.width, options_.height, [&](int x, int y) {
            return solid ? *solid : window_pattern(x, y);
        });
        GC gc = XCreateGC(d, w, 0, nullptr);
        XMapWindow(d, w);

        const Atom extents = XInternAtom(d, "_NET_FRAME_EXTENTS", False);
        bool mapped = false;
        bool painted = false;
        bool announced = false;
        const int xfd = ConnectionNumber(d);
        for (;;) {
            while (XPending(d) > 0) {
                XEvent event;
                XNextEvent(d, &event);
                if (event.type == MapNotify) mapped = true;
                if (event.type == Expose) {
                    XPutImage(d, w, gc, image, 0, 0, 0, 0, options_.width, options_.height);
                    painted = true;
                }
            }
            if (!announced && mapped && painted) {
                // Framed by the window manager (or there is none to wait for).
                Atom type = 0;
                int format = 0;
                unsigned long count = 0, after = 0;
                unsigned char* data = nullptr;
                XGetWindowProperty(d, w, extents, 0, 4, False, XA_CARDINAL, &type, &format, &count,
                                   &after, &data);
                if (data != nullptr) XFree(data);
                XWindowAttributes a{};
                XGetWindowAttributes(d, w, &a);
                if ((count == 4 || !options_.managed) && a.map_state == IsViewable) {
                    XSync(d, False);
                    const auto id = static_cast<std::uint32_t>(w);
                    (void)!write(replies, &id, sizeof id);
                    announced = true;
                }
            }
            pollfd fds[2] = {{xfd, POLLIN, 0}, {commands, POLLIN, 0}};
            XFlush(d);
            if (poll(fds, 2, announced ? 200 : 20) < 0) break;
            if (fds[1].revents != 0) {
                char command = 0;
                if (read(commands, &command, 1) != 1 || command == 'q') break;
                if (command == 'i') {
                    XIconifyWindow(d, w, screen);
                    XSync(d, False);
                    (void)!write(replies, &command, 1);
                }
            }
        }
        XDestroyImage(image);
        XFreeGC(d, gc);
        XDestroyWindow(d, w);
        XCloseDisplay(d);
        return 0;
    }

    Options options_;
    pid_t pid_ = -1;
    int commands_ = -1;
    int replies_ = -1;
    std::optional<std::uint32_t> id_;
};

inline const bool kRunsAsTestWindow = TestWindowProcess::run_if_asked();

// A private Xvfb of the given screen size, for layouts the shared desktop
// does not have; it keeps its state when clients leave (-noreset). `name()`
// is empty when it could not start.
class PrivateServer {
  public:
    explicit PrivateServer(const std::string& screen = "3200x1200x24") {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            // Its notes about display numbers already taken are not ours.
            if (int null = open("/dev/null", O_WRONLY); null >= 0) dup2(null, STDERR_FILENO);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
                   "-nolisten", "tcp", "-noreset", "+extension", "RANDR",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        while (poll(&p, 1, 10000) == 1) {
            char c = 0;
            if (read(fds[0], &c, 1) != 1 || c == '\n') break;
            number.push_back(c);
        }
        close(fds[0]);
        if (!number.empty()) name_ = ":" + number;
    }
    ~PrivateServer() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    PrivateServer(const PrivateServer&) = delete;
    PrivateServer& operator=(const PrivateServer&) = delete;
    const std::string& name() const { return name_; }

  private:
    pid_t pid_ = -1;
    std::string name_;
};

inline bool shared_display_available() {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') return false;
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return false;
    XCloseDisplay(d);
    return true;
}

#define QUILLEX_REQUIRE_DISPLAY()                                      \
    ASSERT_TRUE(::quillex::capture::itest::shared_display_available()) \
        << "run under scripts/with-desktop"

}  // namespace quillex::capture::itest
