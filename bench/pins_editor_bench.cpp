// Pins and the editor's export, as the user meets them:
// - `quillex-cli pin FILE` of a 1920 x 1080 PNG, from the tool's start to
//   the X server's map of the pin window (the app runs already), median of
//   15; target under 150 ms. Needs a display: run it under
//   scripts/with-desktop (make bench does).
// - the decode of that PNG in the app, for context (no target);
// - the editor's export of a 3840 x 2160 picture to a PNG file on disk
//   through the fast PNG path and the capture file writer; target under
//   120 ms.
// The run fails when a median misses its target.
#include <benchmark/benchmark.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>

#include "app/capture/capture_save.hpp"
#include "bench/screenshot_like.hpp"
#include "platform/testing/scoped_temp_dir.hpp"
#include "quillex/platform/process.hpp"
#include "shared/image/limits.hpp"
// Xlib's macros clash with the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

namespace fs = std::filesystem;
namespace image = quillex::image;
namespace platform = quillex::platform;
using namespace std::chrono_literals;

// One sample in milliseconds per completed iteration, appended by the benchmark bodies and read by
// main after the runs. A benchmark that stops early leaves its vector short, and one that was
// filtered out leaves it empty.
std::vector<double> g_pin_ms;
std::vector<double> g_export_ms;

// Takes a copy, so the sort leaves the caller's samples in run order. Of 15 values it returns
// index 7, the eighth smallest; of an even count, the upper of the two middle ones. Empty input
// gives 0, which would pass a time limit, so main tests for emptiness itself.
double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

class CliApp {
  public:
    CliApp() {
        for (const char* folder : {"data", "run", "home"})
            fs::create_directories(dir_.path() / folder);
        // The XDG rules ask for a runtime folder that only its owner can enter; create_directories
        // leaves the mode to the umask.
        fs::permissions(dir_.path() / "run", fs::perms::owner_all, fs::perm_options::replace);
    }
    bool run(std::vector<std::string> arguments) {
        platform::SpawnOptions options;
        options.program = QUILLEX_PROGRAM_DIR "/quillex-cli";
        // Goes in front of the caller's words: {"pin", "--list"} becomes --app=..., pin, --list.
        arguments.insert(arguments.begin(), "--app=" QUILLEX_PROGRAM_DIR "/quillex");
        options.arguments = std::move(arguments);
        options.environment_mode = platform::EnvironmentMode::add;
        options.environment = {{"XDG_DATA_HOME", (dir_.path() / "data").string()},
                               {"XDG_RUNTIME_DIR", (dir_.path() / "run").string()},
                               {"HOME", (dir_.path() / "home").string()}};
        options.stdout_mode = platform::StdioMode::null;
        options.stderr_mode = platform::StdioMode::null;
        auto child = platform::spawn(options);
        // False stands for a failed spawn, no exit within 60 s, or an unsuccessful exit; callers
        // can't tell these apart.
        if (!child) return false;
        auto ended = child->wait_for(60s);
        return ended && ended->success();
    }
    const fs::path& folder() const { return dir_.path(); }

  private:
    platform::testing::ScopedTempDir dir_;
};

std::optional<long> window_pid(Display* display, Window window) {
    const Atom atom = XInternAtom(display, "_NET_WM_PID", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, atom, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                           &after, &data) != Success ||
        data == nullptr)
        return std::nullopt;
    std::optional<long> pid;
    // Xlib hands out format 32 data as an array of C long, 8 bytes each on 64-bit Linux, so the
    // value is read through long and not a 32-bit type.
    if (format == 32 && count == 1) pid = *reinterpret_cast<long*>(data);
    XFree(data);
    return pid;
}

// Waits for the map of a window of `width` x `height`; its id, or 0.
Window wait_for_map(Display* display, int width, int height,
                    std::chrono::steady_clock::time_point deadline) {
    // Empties Xlib's own queue before sleeping: events already read from the socket would not make
    // it readable again. The sleep is capped at 5 ms, so the deadline is checked even when no
    // event comes.
    while (std::chrono::steady_clock::now() < deadline) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != MapNotify) continue;
            XWindowAttributes attributes;
            // The size tells the awaited window from others mapped meanwhile. A window that is
            // already gone makes the query return 0 and is passed over.
            if (XGetWindowAttributes(display, event.xmap.window, &attributes) &&
                attributes.width == width && attributes.height == height)
                return event.xmap.window;
        }
        const int fd = ConnectionNumber(display);
        fd_set set;
        FD_ZERO(&set);
        FD_SET(fd, &set);
        // Set anew on each pass, because Linux's select overwrites it with the time left.
        timeval step{0, 5000};
        ::select(fd + 1, &set, nullptr, nullptr, &step);
    }
    return 0;
}

void BM_PinToMapped(benchmark::State& state) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        state.SkipWithError("no X display; run under scripts/with-desktop");
        return;
    }
    // Xlib's default handler ends the process on an error such as BadWindow, which a window closed
    // between its map event and the attribute query would cause. With errors ignored, the query's
    // return value decides.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    CliApp app;
    const image::Image picture = quillex::bench::screenshot_like();
    const auto png = image::encode_png(image::view_of(picture), image::fast_png_options);
    const fs::path file = app.folder() / "pin.png";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
    if (!app.run({"pin", "--list"})) {  // starts the app
        state.SkipWithError("the app did not start");
        XCloseDisplay(display);
        return;
    }
    // Map events of the root's direct children arrive on this connection from here on.
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    std::optional<long> app_pid;
    for (auto _ : state) {
        // The round trip also makes sure the server has handled the event selection before the
        // tool starts. A leftover map event of the previous pin, which has the same size, would
        // otherwise end the wait at once.
        XSync(display, True);  // drop earlier events
        const auto start = std::chrono::steady_clock::now();
        // The tool runs on its own thread so that this one can watch for the map meanwhile. The
        // clock stops before the join, so the tool's exit is not part of the sample.
        std::thread cli([&] { (void)app.run({"pin", file.string()}); });
        const Window pin = wait_for_map(display, 1920, 1080, start + 20s);
        const auto mapped = std::chrono::steady_clock::now();
        // Must come before the break below: destroying a thread that is still joinable terminates
        // the program.
        cli.join();
        if (pin == 0) {
            state.SkipWithError("no pin window was mapped");
            break;
        }
        if (!app_pid) app_pid = window_pid(display, pin);
        const double ms = std::chrono::duration<double, std::milli>(mapped - start).count();
        // The library expects seconds: a sample of 120 ms is passed as 0.12.
        state.SetIterationTime(ms / 1000);
        g_pin_ms.push_back(ms);
        (void)app.run({"pin", "--close-all"});
    }
    // The app stays up between the tool's runs, so it is ended here through the pid its window
    // gave.
    if (app_pid) ::kill(static_cast<pid_t>(*app_pid), SIGTERM);
    XCloseDisplay(display);
}
// The fixed count makes the library call the body once; without it, trial calls of growing length
// would add their samples to g_pin_ms too.
BENCHMARK(BM_PinToMapped)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);

// Context for the pin figure: the app's read of the same 1920 x 1080 PNG.
void BM_PinPictureDecode(benchmark::State& state) {
    // Built and encoded outside the loop, so only the decode is timed.
    const image::Image picture = quillex::bench::screenshot_like();
    const auto png = image::encode_png(image::view_of(picture), image::fast_png_options);
    for (auto _ : state) {
        auto decoded = image::decode_checked(*png);
        if (!decoded) {
            state.SkipWithError(decoded.error().message.c_str());
            break;
        }
        benchmark::DoNotOptimize(decoded->image.pixels.data());
    }
}
BENCHMARK(BM_PinPictureDecode)->Iterations(15)->Unit(benchmark::kMillisecond);

void BM_EditorExportPng(benchmark::State& state) {
    const image::Image picture = quillex::bench::screenshot_like(2, 2);
    platform::testing::ScopedTempDir data, out;
    const quillex::file_names::FileNameRequest naming{"",     "export",      "png",
                                                      "edit", picture.width, picture.height};
    const platform::LocalTime now{};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto png = image::encode_rgba_png(picture.pixels, picture.width, picture.height);
        auto written = quillex::capture::write_capture_file(data.path(), out.path(), *png, now,
                                                            naming, std::nullopt);
        if (!written) {
            state.SkipWithError(written.error().c_str());
            break;
        }
        // The sample covers encoding and writing. The removal below comes after it, so it counts
        // in the library's own figure but not in g_export_ms.
        g_export_ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
        fs::remove(*written);
    }
}
BENCHMARK(BM_EditorExportPng)->Iterations(15)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double pin = median(g_pin_ms), exported = median(g_export_ms);
    std::printf("pin to mapped: median %.1f ms of %zu (target < 150 ms)\n", pin, g_pin_ms.size());
    std::printf("editor export 3840x2160 to PNG: median %.1f ms of %zu (target < 120 ms)\n",
                exported, g_export_ms.size());
    // Both limits are strict, and both benchmarks must have samples: a run filtered down to one of
    // them exits with 1 even when that one is fast enough.
    const bool met = !g_pin_ms.empty() && pin < 150 && !g_export_ms.empty() && exported < 120;
    if (!met) std::printf("a target was missed\n");
    return met ? 0 : 1;
}
