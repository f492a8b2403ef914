// Importing a browser job of 20 page images of 1920 x 1080 into a document
// (checks, copies of the sources, decoding, page PNGs and thumbnails)
// against writing the same 20 pages as PNG files with our own encoder alone, in
// the same run. After the runs the ratio is printed; the run fails unless
// the import takes at most 1.3 times as long.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "app/document/document_spool.hpp"
#include "app/document_capture/job_import.hpp"
#include "bench/screenshot_like.hpp"
#include "platform/testing/scoped_temp_dir.hpp"
#include "shared/image/image.hpp"

namespace {

namespace fs = std::filesystem;
namespace dc = quillex::document_capture;
namespace image = quillex::image;

constexpr int kPages = 20;

// Pages that differ from each other, as the pages of a real job do.
const std::vector<image::Image>& pages() {
    static const std::vector<image::Image> all = [] {
        std::vector<image::Image> out;
        const image::Image base = quillex::bench::screenshot_like();
        for (int i = 0; i < kPages; ++i) {
            image::Image page = base;
            for (std::uint32_t y = 0; y < page.height; y += 97)
                page.row(y)[std::size_t(i) * 4] = std::uint8_t(i * 11);
            out.push_back(std::move(page));
        }
        return out;
    }();
    return all;
}

image::PngOptions page_png_options() {
    // The page writer's own settings.
    image::PngOptions options;
    options.level = 1;
    options.filter = image::PngFilter::Adaptive;
    return options;
}

struct Job {
    quillex::platform::testing::ScopedTempDir dir;
    fs::path job = dir.path() / "job";
    fs::path documents = dir.path() / "documents";
    Job() {
        fs::create_directories(job);
        fs::create_directories(documents);
        dc::JobManifest manifest;
        manifest.version = 1;
        manifest.id = "0f8e2c4a-1b3d-4e5f-8a9b-0c1d2e3f4a5b";
        manifest.created_at = "2026-12-28T07:00:00Z";
        for (int i = 0; i < kPages; ++i) {
            auto png =
                image::encode_png(image::view_of(pages()[std::size_t(i)]), image::fast_png_options);
            const std::string bytes(png->begin(), png->end());
            const std::string name = "page-" + std::to_string(i) + ".png";
            std::ofstream(job / name, std::ios::binary)
                .write(bytes.data(), std::streamsize(bytes.size()));
            dc::JobSection s;
            s.index = std::uint32_t(i);
            s.dpr = 1;
            s.zoom = 1;
            s.viewport = {1920, 1080};
            s.doc = {1920, 1080};
            s.source = dc::SourceEntry{name, quillex::document::SourceMime::png,
                                       quillex::document::SourceRole::original, bytes.size(),
                                       dc::sha256_hex(bytes)};
            manifest.sections.push_back(std::move(s));
        }
        const std::string text = quillex::json::to_text(manifest);
        std::ofstream(job / "manifest.json").write(text.data(), std::streamsize(text.size()));
    }
};

std::map<std::string, double> g_best;
std::map<std::string, double> g_best_cpu;

// CPU seconds of the whole process (every thread), user and system.
double cpu_seconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

bool import_once(const Job& job) {
    auto imported = dc::import_document_job(job.job, job.documents, {});
    if (!imported) {
        std::fprintf(stderr, "%s\n", imported.error().message.c_str());
        return false;
    }
    fs::remove_all(job.documents / imported->document.id);
    return imported->document.pages.size() == std::size_t(kPages);
}

// The stored pages and thumbnails hold the bytes the page writer's encoder
// makes of the sources, so a faster import cannot store anything else.
bool pages_stored_as_encoded(const Job& job) {
    auto imported = dc::import_document_job(job.job, job.documents, {});
    if (!imported) {
        std::fprintf(stderr, "%s\n", imported.error().message.c_str());
        return false;
    }
    const fs::path folder = job.documents / imported->document.id;
    const auto read = [](const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const auto encoded = [](const image::Image& image) {
        auto png = image::encode_png(image::view_of(image), page_png_options());
        return png ? std::string(png->begin(), png->end()) : std::string();
    };
    bool same = imported->document.pages.size() == std::size_t(kPages);
    for (std::size_t i = 0; same && i < imported->document.pages.size(); ++i) {
        const std::string name = imported->document.pages[i].file;
        const std::string thumb = name.substr(0, name.size() - 4) + ".thumb.png";
        same = read(folder / name) == encoded(pages()[i]) &&
               read(folder / thumb) == encoded(quillex::document::thumbnail_fit_240(pages()[i]));
    }
    fs::remove_all(folder);
    if (!same) std::fprintf(stderr, "the stored pages differ from the encoded sources\n");
    return same;
}

bool write_pages_once(const fs::path& folder) {
    fs::create_directories(folder);
    int n = 0;
    for (const image::Image& page : pages()) {
        auto png = image::encode_png(image::view_of(page), page_png_options());
        if (!png) return false;
        std::ofstream(folder / ("p" + std::to_string(n++) + ".png"), std::ios::binary)
            .write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
    }
    fs::remove_all(folder);
    return true;
}

// The two alternate within one run, so that a change in the machine's load
// falls on both alike.
void BM_ImportAgainstWritingPages(benchmark::State& state) {
    Job job;
    const fs::path pages_folder = job.dir.path() / "pages";
    if (!pages_stored_as_encoded(job)) {
        state.SkipWithError("wrong pages");
        return;
    }
    for (auto _ : state) {
        for (const char* name : {"encode", "import"}) {
            const auto start = std::chrono::steady_clock::now();
            const double cpu_start = cpu_seconds();
            const bool ok = name[0] == 'e' ? write_pages_once(pages_folder) : import_once(job);
            if (!ok) {
                state.SkipWithError("failed");
                return;
            }
            const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
            // The fastest run stands: other work on the machine only adds time.
            auto [it, fresh] = g_best.emplace(name, spent.count());
            if (!fresh && spent.count() < it->second) it->second = spent.count();
            const double cpu = cpu_seconds() - cpu_start;
            auto [cit, cpu_fresh] = g_best_cpu.emplace(name, cpu);
            if (!cpu_fresh && cpu < cit->second) cit->second = cpu;
        }
    }
}

BENCHMARK(BM_ImportAgainstWritingPages)->Unit(benchmark::kMillisecond)->Iterations(6);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!g_best.contains("import") || !g_best.contains("encode")) return 0;  // filtered out
    const double ratio = g_best["import"] / g_best["encode"];
    std::printf(
        "import of %d pages: %.1f ms, the same pages as PNG alone: %.1f ms, %.2fx (at most "
        "1.30x)\n",
        kPages, g_best["import"] * 1000, g_best["encode"] * 1000, ratio);
    // The CPU time the import spends on all its threads, for comparison; the
    // wall time above is what counts.
    std::printf("CPU time: import %.1f ms, the pages as PNG alone %.1f ms, %.2fx\n",
                g_best_cpu["import"] * 1000, g_best_cpu["encode"] * 1000,
                g_best_cpu["import"] / g_best_cpu["encode"]);
    return ratio <= 1.3 ? 0 : 1;
}
