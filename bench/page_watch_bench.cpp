// The page watch's work per grabbed frame of a 3840 x 2160 area: a steady
// screen that still shows the last page (one signature comparison), and a
// new page coming to rest and being taken (comparisons, a signature and the
// digest of its pixels). The watching grabs a frame every 33 ms, so a
// steady frame must cost well under that: the check after the runs wants
// under 5 ms for it. Taking a page (once per page, with its full-size
// digest) is reported alongside.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

#include "app/document/page_watch.hpp"

namespace {

namespace document = quillex::document;
using namespace std::chrono_literals;

constexpr std::uint32_t width = 3840;
constexpr std::uint32_t height = 2160;

quillex::image::Image picture(std::uint8_t seed) {
    quillex::image::Image img;
    img.width = width;
    img.height = height;
    img.stride = std::size_t(width) * 4;
    img.pixels.resize(img.stride * height);
    for (std::size_t i = 0; i < img.pixels.size(); ++i)
        img.pixels[i] = std::uint8_t((i * 31 + seed * 7 + i / img.stride) & 0xff);
    return img;
}

double g_steady_ms = 0;
double g_take_ms = 0;

void BM_SteadyFrame(benchmark::State& state) {
    const auto page = picture(1);
    document::PageWatch watch = document::page_watch_new(2000);
    const auto t0 = std::chrono::steady_clock::now();
    document::page_watch_observe(watch, page, t0, document::PageSourceState::Capturable);
    document::page_watch_observe(watch, page, t0 + 400ms, document::PageSourceState::Capturable);
    double total = 0;
    std::int64_t n = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto outcome = document::page_watch_observe(watch, page, t0 + 1s,
                                                    document::PageSourceState::Capturable);
        benchmark::DoNotOptimize(outcome);
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count();
        ++n;
    }
    g_steady_ms = n ? total / double(n) : 0;
}
BENCHMARK(BM_SteadyFrame)->Unit(benchmark::kMillisecond);

void BM_TakeAPage(benchmark::State& state) {
    const quillex::image::Image pages[] = {picture(1), picture(2)};
    document::PageWatch watch = document::page_watch_new(2000);
    auto t = std::chrono::steady_clock::now();
    double total = 0;
    std::int64_t n = 0;
    for (auto _ : state) {
        const auto& page = pages[n % 2];
        // Digests repeat after two pages; a fresh digest set keeps every
        // take a new page.
        watch.page_digests.clear();
        const auto start = std::chrono::steady_clock::now();
        document::page_watch_observe(watch, page, t, document::PageSourceState::Capturable);
        auto outcome = document::page_watch_observe(watch, page, t + 300ms,
                                                    document::PageSourceState::Capturable);
        benchmark::DoNotOptimize(outcome);
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count();
        t += 1s;
        ++n;
    }
    g_take_ms = n ? total / double(n) : 0;
}
BENCHMARK(BM_TakeAPage)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_steady_ms == 0 || g_take_ms == 0) return 0;  // filtered out
    std::printf(
        "page watch on 3840x2160: %.2f ms a steady frame, %.2f ms a taken page "
        "(target: steady < 5 ms)\n",
        g_steady_ms, g_take_ms);
    if (g_steady_ms >= 5) {
        std::printf("FAIL: the page watch misses its target\n");
        return 1;
    }
    return 0;
}
