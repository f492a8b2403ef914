// A full 1920 x 1080 grab from the X server (target: median under 15 ms)
// and the same grab with the fast PNG encoding of the frame (target: median
// under 40 ms). Needs a display: `make bench` runs it under with-desktop.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "app/capture/screen_grab.hpp"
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

}  // namespace

BENCHMARK_MAIN();
