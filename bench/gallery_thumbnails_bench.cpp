// The gallery's first screen of previews (target: under 500 ms): the twelve
// cards that fit the main window and its look-ahead margin, each a
// 1920 x 1080 screenshot, made four at a time as the media scheme's workers
// do. Measured cold (no preview yet: decode, scale, encode, cache file) and
// after a restart (a fresh memory cache over the cache files), which has no
// target: it shows what the cache files save.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <atomic>
#include <thread>
#include <vector>

#include "app/shell/media_thumbnails.hpp"
#include "bench/row_verdicts.hpp"
#include "shared/file_names/testing_folder.hpp"

namespace {

using namespace quillex;
namespace fs = std::filesystem;

constexpr int kFirstScreen = 12;
constexpr int kWorkers = 4;

struct Shots {
    file_names::testing::TestFolder folder;
    std::vector<fs::path> files;
    std::vector<shell::SourceStamp> stamps;

    Shots() {
        image::Image picture;
        picture.width = 1920;
        picture.height = 1080;
        picture.stride = 1920 * 4;
        picture.pixels.resize(picture.stride * picture.height);
        for (int i = 0; i < kFirstScreen; ++i) {
            // A desktop-like picture: bands of colour with fine detail.
            for (std::uint32_t y = 0; y < picture.height; ++y)
                for (std::uint32_t x = 0; x < picture.width; ++x) {
                    std::uint8_t* p = picture.row(y) + x * 4;
                    p[0] = static_cast<std::uint8_t>((x / 40 + i * 7) * 13);
                    p[1] = static_cast<std::uint8_t>((y / 24) * 9 + (x % 7));
                    p[2] = static_cast<std::uint8_t>((x ^ y) & 0x3f);
                    p[3] = 255;
                }
            auto png = image::encode_png(image::view_of(picture));
            const fs::path file = folder.path() / fmt::format("shot-{:02}.png", i);
            file_names::testing::write_text(file, std::string(png->begin(), png->end()));
            files.push_back(file);
            stamps.push_back(*shell::source_stamp_of(file));
        }
    }
};

Shots& shots() {
    static Shots made;
    return made;
}

void first_screen(runtime::ByteCache& cache, const fs::path& cache_folder) {
    shell::ThumbnailPermits permits;
    std::vector<std::thread> workers;
    std::atomic<int> next{0};
    for (int w = 0; w < kWorkers; ++w)
        workers.emplace_back([&] {
            for (int i = next++; i < kFirstScreen; i = next++) {
                auto jpeg = shell::cached_media_thumbnail(
                    cache, cache_folder, fmt::format("{:08x}", i), shots().stamps[i],
                    shots().files[i], permits, false);
                benchmark::DoNotOptimize(jpeg);
            }
        });
    for (std::thread& t : workers) t.join();
}

void BM_FirstScreenCold(benchmark::State& state) {
    Shots& s = shots();
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path cache_folder = s.folder.path() / fmt::format("cache-{}", run++);
        runtime::ByteCache cache;
        state.ResumeTiming();
        first_screen(cache, cache_folder);
    }
}
BENCHMARK(BM_FirstScreenCold)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FirstScreenAfterRestart(benchmark::State& state) {
    Shots& s = shots();
    const fs::path cache_folder = s.folder.path() / "cache-warm";
    {
        runtime::ByteCache filled;
        first_screen(filled, cache_folder);
    }
    for (auto _ : state) {
        runtime::ByteCache cache;
        first_screen(cache, cache_folder);
    }
}
BENCHMARK(BM_FirstScreenAfterRestart)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return quillex::bench::run_and_judge(argc, argv, [](quillex::bench::Verdicts& v, auto&) {
        v.limit("BM_FirstScreenCold", 500);
        v.reported("BM_FirstScreenAfterRestart",
                   "no target: shown beside the cold run for what the cache files save");
    });
}
