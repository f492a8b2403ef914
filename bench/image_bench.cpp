// PNG encoding of a 1920 x 1080 screenshot-like image: our fast settings
// (Sub filter on every row, zlib level 1, in bands on several threads)
// against libpng's defaults on one thread (zlib level 6, a filter chosen per
// row), with the defaults in bands and libdeflate level 1 with the Sub
// filter for comparison, side by side. After the runs the ratios are
// printed; the run fails unless the fast settings are at least 4 times as
// fast as the defaults with output at most 1.6 times as large.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <string>

#include "bench/screenshot_like.hpp"
#include "shared/image/image.hpp"

namespace {

namespace image = quillex::image;

const image::Image& screenshot() {
    static const image::Image img = quillex::bench::screenshot_like();
    return img;
}

struct Measured {
    double seconds_per_encode = 0;
    std::size_t png_bytes = 0;
};
std::map<std::string, Measured> g_measured;

void encode(benchmark::State& state, const char* name, const image::PngOptions& options) {
    const image::ImageView view = image::view_of(screenshot());
    std::size_t size = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        auto png = image::encode_png(view, options);
        if (!png) {
            state.SkipWithError(png.error().message.c_str());
            return;
        }
        size = png->size();
        benchmark::DoNotOptimize(png->data());
    }
    // The fastest of the runs stands for each setting: other work on the
    // machine only ever adds time.
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    const double per_encode = spent.count() / double(state.iterations());
    Measured& m = g_measured[name];
    if (m.png_bytes == 0 || per_encode < m.seconds_per_encode) m.seconds_per_encode = per_encode;
    m.png_bytes = size;
    state.counters["png_bytes"] = double(size);
    state.SetBytesProcessed(std::int64_t(state.iterations() * view.pixels.size()));
}

void BM_PngFast(benchmark::State& state) { encode(state, "fast", image::fast_png_options); }
void BM_PngLibpng(benchmark::State& state) { encode(state, "defaults", image::libpng_png_options); }
void BM_PngDefaults(benchmark::State& state) {
    encode(state, "banded defaults", image::default_png_options);
}
void BM_PngLibdeflateLevel1Sub(benchmark::State& state) {
    encode(state, "libdeflate", {1, image::PngFilter::Sub, true});
}
void BM_PngFastRgb(benchmark::State& state) {
    image::PngOptions options = image::fast_png_options;
    options.rgb_when_opaque = true;
    encode(state, "fast rgb", options);
}
void BM_PngNoFilterRgb(benchmark::State& state) {
    image::PngOptions options{1, image::PngFilter::None, false};
    options.rgb_when_opaque = true;
    encode(state, "no filter rgb", options);
}
void BM_PngAdaptiveRgb(benchmark::State& state) {
    image::PngOptions options{1, image::PngFilter::Adaptive, false};
    options.rgb_when_opaque = true;
    encode(state, "adaptive rgb", options);
}
void BM_PngLibdeflateLevel1SubRgb(benchmark::State& state) {
    image::PngOptions options{1, image::PngFilter::Sub, true};
    options.rgb_when_opaque = true;
    encode(state, "libdeflate rgb", options);
}
void BM_PngFastRgbRunLengths(benchmark::State& state) {
    image::PngOptions options = image::fast_png_options;
    options.rgb_when_opaque = true;
    options.run_lengths = true;
    encode(state, "fast rgb run lengths", options);
}
BENCHMARK(BM_PngFast)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_PngFastRgbRunLengths)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_PngFastRgb)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_PngNoFilterRgb)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_PngAdaptiveRgb)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_PngLibdeflateLevel1SubRgb)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_PngLibpng)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_PngDefaults)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_PngLibdeflateLevel1Sub)->Unit(benchmark::kMillisecond)->Repetitions(3);

// How many times as fast, and how many times as large, `name` is against
// libpng's defaults; nothing when either was not run.
std::optional<std::pair<double, double>> against_defaults(const std::string& name) {
    const auto it = g_measured.find(name);
    const auto base = g_measured.find("defaults");
    if (it == g_measured.end() || base == g_measured.end() || it->second.png_bytes == 0) {
        return std::nullopt;
    }
    return std::pair{base->second.seconds_per_encode / it->second.seconds_per_encode,
                     double(it->second.png_bytes) / double(base->second.png_bytes)};
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    if (const auto banded = against_defaults("banded defaults")) {
        std::printf("level 6 in bands vs libpng defaults: %.2fx faster, %.2fx the size\n",
                    banded->first, banded->second);
    }
    if (const auto libdeflate = against_defaults("libdeflate")) {
        std::printf("libdeflate level 1 + Sub vs libpng defaults: %.2fx faster, %.2fx the size\n",
                    libdeflate->first, libdeflate->second);
    }
    for (const char* name :
         {"fast rgb", "fast rgb run lengths", "no filter rgb", "adaptive rgb", "libdeflate rgb"}) {
        if (const auto rgb = against_defaults(name))
            std::printf("%s vs libpng defaults: %.2fx faster, %.2fx the size\n", name, rgb->first,
                        rgb->second);
    }
    const auto fast = against_defaults("fast");
    if (!fast) return 0;  // filtered out
    std::printf(
        "fast PNG vs libpng defaults: %.2fx faster, %.2fx the size (target: >= 4x, <= 1.6x)\n",
        fast->first, fast->second);
    if (fast->first < 4.0 || fast->second > 1.6) {
        std::printf("FAIL: the fast PNG settings miss their target\n");
        return 1;
    }
    return 0;
}
