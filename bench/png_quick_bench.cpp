// PNG encoding of a busy 1920 x 1080 desktop (wallpaper, noise, windows with
// text and a photo): the quick deflate that captures use against zlib level
// 1 in bands (both with the Sub filter and RGB for an opaque grab), with
// the quick deflate also under a filter chosen per row. After the runs the
// time, the CPU of all threads (as MB/s of RGBA a core) and the size against
// zlib level 1 are printed; the run fails unless the quick deflate is
// faster, with files at most 1.1 times as large.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>

#include "bench/screenshot_like.hpp"
#include "shared/image/image.hpp"

namespace {

namespace image = quillex::image;

const image::Image& desktop() {
    static const image::Image img = quillex::bench::busy_desktop();
    return img;
}

// A near-empty desktop: one colour with a title bar and a few lines of text.
const image::Image& quiet_desktop() {
    static const image::Image img = [] {
        image::Image s = quillex::bench::screenshot_like();
        quillex::bench::fill(s, 0, 0, int(s.width), int(s.height), 0x204060);
        quillex::bench::fill(s, 0, 0, int(s.width), 30, 0x2b2d31);
        quillex::bench::Rng rng;
        quillex::bench::text_block(s, rng, 20, 8, 400, 1, 0xffffff);
        return s;
    }();
    return img;
}

struct Measured {
    double seconds_per_encode = 0;
    // CPU time of all the encoder's threads: what a core does, whatever
    // else the machine runs.
    double cpu_seconds_per_encode = 0;
    std::size_t png_bytes = 0;
};

double process_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}
std::map<std::string, Measured> g_measured;

image::PngOptions capture_options(bool quick, image::PngFilter filter) {
    image::PngOptions options = image::fast_png_options;
    options.rgb_when_opaque = true;
    options.quick_deflate = quick;
    options.filter = filter;
    return options;
}

void encode(benchmark::State& state, const char* name, const image::PngOptions& options,
            const image::Image& picture = desktop()) {
    const image::ImageView view = image::view_of(picture);
    std::size_t size = 0;
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = process_cpu_seconds();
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
    const double cpu_per_encode = (process_cpu_seconds() - cpu_start) / double(state.iterations());
    Measured& m = g_measured[name];
    if (m.png_bytes == 0 || per_encode < m.seconds_per_encode) m.seconds_per_encode = per_encode;
    if (m.png_bytes == 0 || cpu_per_encode < m.cpu_seconds_per_encode)
        m.cpu_seconds_per_encode = cpu_per_encode;
    m.png_bytes = size;
    state.counters["png_bytes"] = double(size);
    state.SetBytesProcessed(std::int64_t(state.iterations() * view.pixels.size()));
}

void BM_ZlibLevel1(benchmark::State& state) {
    encode(state, "zlib-1", capture_options(false, image::PngFilter::Sub));
}
void BM_Quick(benchmark::State& state) {
    encode(state, "quick", capture_options(true, image::PngFilter::Sub));
}
void BM_QuickAdaptive(benchmark::State& state) {
    encode(state, "quick adaptive", capture_options(true, image::PngFilter::Adaptive));
}
void BM_ZlibLevel1Adaptive(benchmark::State& state) {
    encode(state, "zlib-1 adaptive", capture_options(false, image::PngFilter::Adaptive));
}
// zlib with matches at distance 1 only: what matches beyond runs of a byte
// give on this picture.
void BM_ZlibLevel1RunLengths(benchmark::State& state) {
    image::PngOptions options = capture_options(false, image::PngFilter::Sub);
    options.run_lengths = true;
    encode(state, "zlib-1 run lengths", options);
}
BENCHMARK(BM_ZlibLevel1RunLengths)->Unit(benchmark::kMillisecond)->Repetitions(3);
void BM_QuietZlibLevel1(benchmark::State& state) {
    encode(state, "quiet zlib-1", capture_options(false, image::PngFilter::Sub), quiet_desktop());
}
void BM_QuietQuick(benchmark::State& state) {
    encode(state, "quiet quick", capture_options(true, image::PngFilter::Sub), quiet_desktop());
}
BENCHMARK(BM_QuietZlibLevel1)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_QuietQuick)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_ZlibLevel1)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_Quick)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_QuickAdaptive)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_ZlibLevel1Adaptive)->Unit(benchmark::kMillisecond)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const auto quiet = g_measured.find("quiet zlib-1");
    const auto quiet_quick = g_measured.find("quiet quick");
    if (quiet != g_measured.end() && quiet_quick != g_measured.end())
        std::printf("near-empty desktop: quick %.2f ms, %zu bytes; zlib-1 %.2f ms, %zu bytes\n",
                    quiet_quick->second.seconds_per_encode * 1e3, quiet_quick->second.png_bytes,
                    quiet->second.seconds_per_encode * 1e3, quiet->second.png_bytes);

    const auto base = g_measured.find("zlib-1");
    if (base == g_measured.end() || base->second.png_bytes == 0) return 0;  // filtered out
    for (const auto& [name, m] : g_measured) {
        if (m.png_bytes == 0 || name.starts_with("quiet")) continue;
        std::printf(
            "%s: %.2f ms, %zu bytes, %.0f MB/s of RGBA a core; vs zlib-1: %.2fx the time, "
            "%.2fx the CPU, %.3fx the size\n",
            name.c_str(), m.seconds_per_encode * 1e3, m.png_bytes,
            double(desktop().pixels.size()) / m.cpu_seconds_per_encode / 1e6,
            m.seconds_per_encode / base->second.seconds_per_encode,
            m.cpu_seconds_per_encode / base->second.cpu_seconds_per_encode,
            double(m.png_bytes) / double(base->second.png_bytes));
    }
    const auto quick = g_measured.find("quick");
    if (quick == g_measured.end() || quick->second.png_bytes == 0) return 0;
    const double time = quick->second.seconds_per_encode / base->second.seconds_per_encode;
    const double size = double(quick->second.png_bytes) / double(base->second.png_bytes);
    std::printf("quick vs zlib-1: %.2fx the time, %.3fx the size (target: < 1x, <= 1.1x)\n", time,
                size);
    if (time >= 1.0 || size > 1.1) {
        std::printf("FAIL: the quick deflate misses its target\n");
        return 1;
    }
    return 0;
}
