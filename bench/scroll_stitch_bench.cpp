// Stitching a scrolled 1920 x 1080 view: 60 frames, each 200 rows further
// down a page under a fixed 64-row header and 48-row footer, the way a
// browser scrolls under its toolbar. The frames are painted outside the
// timing. After the runs the time of one whole capture and the process's
// peak memory are checked: under 1.5 s and under 300 MB.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "app/scrolling/scroll_stitch.hpp"
#include "app/scrolling/stitch_test_pages.hpp"

namespace {

namespace scrolling = quillex::scrolling;
namespace pages = quillex::scrolling::testing_pages;

constexpr std::uint32_t width = 1920;
constexpr std::uint32_t height = 1080;
constexpr std::uint32_t frames = 60;
// Smaller than the 1080 - 64 - 48 = 968 rows between header and footer, so neighbouring frames
// share 768 scrolled rows to match on.
constexpr std::uint32_t step = 200;
constexpr std::uint32_t header = 64;
constexpr std::uint32_t footer = 48;

// Mean over the runs; main() takes 0 to mean that the benchmark did not run.
double g_seconds_per_capture = 0;
// Cleared by a failure in any run and never set again, so one bad frame fails the process.
bool g_all_matched = true;

void BM_StitchSixtyFrames(benchmark::State& state) {
    // The last frame starts at row 59 * 200 = 11800 and ends at 12880, within the page's 13080
    // rows.
    const pages::Page page(width, height + frames * step);
    double total = 0;
    std::int64_t runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        quillex::image::Image frame = page.frame(0, height, header, footer);
        state.ResumeTiming();
        auto start = std::chrono::steady_clock::now();
        // The callback accepts each segment and drops it; only the image from segment_image() is
        // checked.
        auto stitcher = scrolling::stitcher_new(
            quillex::image::view_of(frame), scrolling::session_max_height,
            scrolling::session_max_segments,
            [](scrolling::StitchedSegment) { return std::expected<void, std::string>{}; });
        std::chrono::duration<double> spent{};
        for (std::uint32_t i = 1; i < frames; ++i) {
            // Bank the elapsed time before pausing; start is taken afresh after the next frame is
            // painted, so neither painting nor the pause counts.
            spent += std::chrono::steady_clock::now() - start;
            state.PauseTiming();
            frame = page.frame(i * step, height, header, footer);
            state.ResumeTiming();
            start = std::chrono::steady_clock::now();
            if (scrolling::stitcher_append(*stitcher, quillex::image::view_of(frame)) !=
                scrolling::StitchOutcome::Matched) {
                g_all_matched = false;
            }
        }
        auto image = scrolling::segment_image(std::move(*stitcher));
        spent += std::chrono::steady_clock::now() - start;
        benchmark::DoNotOptimize(image.pixels.data());
        // The first frame gives 1080 rows and each of the other 59 adds 200: 12880 in all.
        if (image.height != height + (frames - 1) * step) g_all_matched = false;
        total += spent.count();
        ++runs;
    }
    g_seconds_per_capture = runs ? total / double(runs) : 0;
}
BENCHMARK(BM_StitchSixtyFrames)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_seconds_per_capture == 0) return 0;  // filtered out
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux reports ru_maxrss in KiB. It is the peak of the whole process, so the painted page and
    // frames count towards the limit too.
    const double peak_mb = double(usage.ru_maxrss) / 1024.0;
    std::printf(
        "60 frames of 1920x1080, 200-row steps: %.3f s per capture, peak RSS %.0f MB "
        "(target: < 1.5 s, < 300 MB)\n",
        g_seconds_per_capture, peak_mb);
    // Checked before the targets, since the time of a wrong stitch means nothing.
    if (!g_all_matched) {
        std::printf("FAIL: a frame did not match, or the image has the wrong height\n");
        return 1;
    }
    if (g_seconds_per_capture >= 1.5 || peak_mb >= 300) {
        std::printf("FAIL: stitching misses its target\n");
        return 1;
    }
    return 0;
}
