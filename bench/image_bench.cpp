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

#include "shared/image/image.hpp"

namespace {

namespace image = quillex::image;

constexpr std::uint32_t width = 1920;
constexpr std::uint32_t height = 1080;

struct Rng {
    std::uint32_t state = 0x2545f491;
    std::uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
};

void fill(image::Image& img, int x0, int y0, int w, int h, std::uint32_t rgb) {
    for (int y = y0; y < y0 + h; ++y) {
        for (int x = x0; x < x0 + w; ++x) {
            std::uint8_t* p = img.row(std::uint32_t(y)) + std::size_t(x) * 4;
            p[0] = std::uint8_t(rgb >> 16);
            p[1] = std::uint8_t(rgb >> 8);
            p[2] = std::uint8_t(rgb);
            p[3] = 255;
        }
    }
}

// Lines of 7 x 12 "glyphs" drawn from a fixed set of 64 shapes with grey
// anti-aliased edges, as rendered UI text looks to a compressor.
void text_block(image::Image& img, Rng& rng, int x0, int y0, int w, int lines, std::uint32_t ink) {
    static const auto glyphs = [] {
        std::array<std::array<std::uint8_t, 7 * 12>, 64> set{};
        Rng shapes{0x9e3779b9};
        for (auto& g : set) {
            for (int y = 2; y < 11; ++y) {
                for (int x = 1; x < 6; ++x) {
                    const std::uint32_t r = shapes.next() % 8;
                    g[std::size_t(y * 7 + x)] = r < 3 ? 255 : r == 3 ? 120 : 0;
                }
            }
        }
        return set;
    }();
    for (int line = 0; line < lines; ++line) {
        const int y = y0 + line * 18;
        int x = x0;
        while (x + 7 < x0 + w) {
            if (rng.next() % 6 == 0) {  // a space between words
                x += 5;
                continue;
            }
            const auto& g = glyphs[rng.next() % glyphs.size()];
            for (int gy = 0; gy < 12; ++gy) {
                for (int gx = 0; gx < 7; ++gx) {
                    const int cover = g[std::size_t(gy * 7 + gx)];
                    if (!cover) continue;
                    std::uint8_t* p = img.row(std::uint32_t(y + gy)) + std::size_t(x + gx) * 4;
                    for (int c = 0; c < 3; ++c) {
                        const int fg = int(ink >> (16 - 8 * c)) & 0xff;
                        p[c] = std::uint8_t((fg * cover + p[c] * (255 - cover)) / 255);
                    }
                }
            }
            x += 7;
        }
    }
}

// A photo-like region: smooth colour gradients with sensor-like noise.
void photo(image::Image& img, Rng& rng, int x0, int y0, int w, int h) {
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = img.row(std::uint32_t(y0 + y)) + std::size_t(x0 + x) * 4;
            const int noise = int(rng.next() % 17) - 8;
            p[0] = std::uint8_t(std::clamp(60 + x * 150 / w + noise, 0, 255));
            p[1] = std::uint8_t(std::clamp(90 + y * 120 / h + noise, 0, 255));
            p[2] = std::uint8_t(std::clamp(200 - (x + y) * 120 / (w + h) + noise, 0, 255));
            p[3] = 255;
        }
    }
}

const image::Image& screenshot() {
    static const image::Image img = [] {
        image::Image s;
        s.width = width;
        s.height = height;
        s.stride = std::size_t(width) * 4;
        s.pixels.resize(s.stride * height);
        Rng rng;
        fill(s, 0, 0, width, height, 0xf3f3f3);        // window background
        fill(s, 0, 0, width, 40, 0x2b2d31);            // title bar
        fill(s, 0, 40, 300, height - 40, 0xe6e8eb);    // sidebar
        fill(s, 0, height - 28, width, 28, 0xdcdcdc);  // status bar
        for (int i = 0; i < 8; ++i) {
            fill(s, 360 + i * 130, 60, 116, 32, 0x3b82f6);  // buttons
            fill(s, 362 + i * 130, 62, 112, 28, 0x4f8ff7);
        }
        text_block(s, rng, 20, 10, 600, 1, 0xffffff);
        text_block(s, rng, 16, 60, 260, 50, 0x303030);
        text_block(s, rng, 340, 120, 700, 48, 0x1a1a1a);
        photo(s, rng, 1100, 120, 760, 520);
        text_block(s, rng, 1100, 680, 760, 18, 0x444444);
        return s;
    }();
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
BENCHMARK(BM_PngFast)->Unit(benchmark::kMillisecond)->Repetitions(3);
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
    for (const char* name : {"fast rgb", "no filter rgb", "adaptive rgb", "libdeflate rgb"}) {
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
