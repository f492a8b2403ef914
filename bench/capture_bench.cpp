// A full 1920 x 1080 grab from the X server (target: median under 15 ms)
// and the same grab with the fast PNG encoding of the frame (target: median
// under 40 ms). Needs a display: `make bench` runs it under with-desktop.
//
// `capture_bench --floor RUNS FOLDER`: the floor of a command-line
// screenshot of the whole screen, in this one process: the grab, the PNG
// encoding with the settings command-line screenshots use and the write of
// the file into FOLDER (no sync, as for `--output -`), RUNS times; prints
// the median of each step and of their sum. bench/cli_screenshot.sh
// compares the tool's `--output -` with it.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/capture/screen_grab.hpp"
#include "quillex/platform/files.hpp"
#include "quillex/platform/screen.hpp"
#include "shared/image/capture_png.hpp"
#include "shared/image/limits.hpp"

namespace {

using quillex::capture::gdi_capture_screen_rect;

bool have_display(benchmark::State& state) {
    const char* display = std::getenv("DISPLAY");
    if (display != nullptr && *display != '\0') return true;
    state.SkipWithError("no DISPLAY: run under scripts/with-desktop");
    return false;
}

void BM_FullHdGrab(benchmark::State& state) {
    if (!have_display(state)) return;
    for (auto _ : state) {
        auto grab = gdi_capture_screen_rect(0, 0, 1920, 1080);
        if (!grab) {
            state.SkipWithError(grab.error().c_str());
            break;
        }
        benchmark::DoNotOptimize(grab->pixels.data());
    }
}
BENCHMARK(BM_FullHdGrab)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_FullHdGrabAndFastPng(benchmark::State& state) {
    if (!have_display(state)) return;
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto grab = gdi_capture_screen_rect(0, 0, 1920, 1080);
        if (!grab) {
            state.SkipWithError(grab.error().c_str());
            break;
        }
        auto png = quillex::image::encode_rgba_png(grab->pixels, grab->width, grab->height);
        if (!png) {
            state.SkipWithError(png.error().c_str());
            break;
        }
        bytes = png->size();
        benchmark::DoNotOptimize(png->data());
    }
    state.counters["png_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_FullHdGrabAndFastPng)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

double median_of(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int capture_floor(int runs, const std::string& folder) {
    auto bounds = quillex::capture::virtual_desktop_bounds();
    if (!bounds) {
        std::fprintf(stderr, "capture_bench: %s\n", bounds.error().c_str());
        return 1;
    }
    using clock = std::chrono::steady_clock;
    auto ms_since = [](clock::time_point from, clock::time_point to) {
        return std::chrono::duration<double, std::milli>(to - from).count();
    };
    std::vector<double> grabs, encodes, writes, totals;
    std::size_t bytes = 0;
    const std::string path = folder + "/capture-floor.png";
    // The first round warms the connection, the buffers and the encoder's
    // scratch, as the app's first capture does; it is not counted.
    for (int i = 0; i <= runs; ++i) {
        const auto t0 = clock::now();
        auto grab = quillex::capture::gdi_capture_screen_rect(bounds->origin_x, bounds->origin_y,
                                                              std::int32_t(bounds->width),
                                                              std::int32_t(bounds->height));
        if (!grab) {
            std::fprintf(stderr, "capture_bench: %s\n", grab.error().c_str());
            return 1;
        }
        const auto t1 = clock::now();
        auto png = quillex::image::encode_png(quillex::image::view_of(*grab),
                                              quillex::image::capture_png_options);
        if (!png) {
            std::fprintf(stderr, "capture_bench: %s\n", png.error().message.c_str());
            return 1;
        }
        const auto t2 = clock::now();
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || !quillex::platform::write_all(fd, *png) || ::close(fd) != 0) {
            std::fprintf(stderr, "capture_bench: cannot write %s\n", path.c_str());
            return 1;
        }
        const auto t3 = clock::now();
        ::unlink(path.c_str());
        bytes = png->size();
        quillex::platform::recycle_grab_buffer(std::move(grab->pixels));
        if (i == 0) continue;
        grabs.push_back(ms_since(t0, t1));
        encodes.push_back(ms_since(t1, t2));
        writes.push_back(ms_since(t2, t3));
        totals.push_back(ms_since(t0, t3));
    }
    std::printf(
        "capture floor %ux%u (median of %d): grab %.1f ms + encode %.1f ms + write %.1f ms "
        "= %.0f us, %zu bytes\n",
        bounds->width, bounds->height, runs, median_of(grabs), median_of(encodes),
        median_of(writes), median_of(totals) * 1000, bytes);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--floor")
        return capture_floor(std::max(1, std::atoi(argv[2])), argv[3]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
