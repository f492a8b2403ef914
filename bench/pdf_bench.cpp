// PDF writing and rendering against the usual command-line tools, in the
// same run on the same files: 50 JPEG pages into one PDF with our writer
// (JPEG data passed through) against img2pdf, and page 1 of a 20-page PDF at
// 150 dpi through a freshly started render worker against pdftoppm. After
// the runs the ratios are printed; the run fails when the writer takes more
// than 1.0 and the worker more than 1.5 of the tool's time.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "quillex/platform/process.hpp"
#include "shared/image/image.hpp"
#include "shared/pdf/pdf_worker_client.hpp"
#include "shared/pdf/pdf_writer.hpp"
#include "shared/pdf_worker/pdf_worker.hpp"

namespace {

namespace fs = std::filesystem;
namespace pdf = quillex::pdf;
namespace image = quillex::image;
namespace platform = quillex::platform;

// Seconds per iteration under a short label such as \"writer\" or \"img2pdf\", filled by `record`
// and read by `ratio` after the runs. A missing label means that the benchmark did not get as far
// as recording.
std::map<std::string, double> g_seconds;

// One folder per process for all inputs and outputs, created on the first call. `main` deletes it
// as a whole, so files made here need no clean-up of their own.
const fs::path& folder() {
    static const fs::path path = [] {
        fs::path p =
            fs::temp_directory_path() / ("quillex-pdf-bench-" + std::to_string(::getpid()));
        fs::create_directories(p);
        return p;
    }();
    return path;
}

// A photo-like 1600 x 1200 image: gradients with some noise.
image::Image photo(std::uint32_t seed) {
    image::Image img;
    img.width = 1600;
    img.height = 1200;
    // Rows have no padding: 1600 * 4 = 6400 bytes each. `twenty_pages` relies on this when it
    // hands over the pixels with only a width and a height.
    img.stride = img.width * 4;
    img.pixels.resize(img.stride * img.height);
    // The three shift steps below would stay at zero for ever if they started there; none of the
    // seeds used in this program makes this zero. The same seed gives the same image in every run.
    std::uint32_t state = 0x9e3779b9u ^ seed;
    for (std::uint32_t y = 0; y < img.height; ++y) {
        std::uint8_t* p = img.row(y);
        for (std::uint32_t x = 0; x < img.width; ++x, p += 4) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            // The seed shifts this channel, so pages differ by more than their noise. With x = 700
            // and seed 2 the value is 100 + 26 plus 0 to 15 of noise, so 126 to 141.
            p[0] = static_cast<std::uint8_t>((x / 7 + seed * 13 + (state & 15)) & 0xFF);
            p[1] = static_cast<std::uint8_t>((y / 5 + (state >> 8 & 15)) & 0xFF);
            p[2] = static_cast<std::uint8_t>(((x + y) / 9) & 0xFF);
            p[3] = 255;
        }
    }
    return img;
}

// Encodes the 50 pages on the first call and returns the same list afterwards. Callers fetch it
// before they start their clock, so the encoding is not measured.
const std::vector<fs::path>& jpeg_files() {
    static const std::vector<fs::path> files = [] {
        std::vector<fs::path> out;
        for (std::uint32_t i = 0; i < 50; ++i) {
            const auto jpeg = image::encode_jpeg(image::view_of(photo(i)), {85});
            const fs::path path = folder() / ("page" + std::to_string(i) + ".jpg");
            (void)platform::write_file_atomic(
                path, std::string_view(reinterpret_cast<const char*>(jpeg->data()), jpeg->size()));
            out.push_back(path);
        }
        return out;
    }();
    return files;
}

// Written once with our own writer; the worker and pdftoppm both read this file. Seeds 100 to 119
// keep its pages different from the JPEG files, which use 0 to 49.
const fs::path& twenty_pages() {
    static const fs::path path = [] {
        const fs::path p = folder() / "twenty.pdf";
        // Photo pages stored as JPEG, as most PDFs of photos or scans are.
        pdf::PdfOptions options;
        options.page_size.kind = pdf::PdfPageSizeKind::a4;
        options.jpeg_quality = 85;
        const pdf::PdfDocumentInfo info;
        const int fd = ::open(p.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
        auto writer = pdf::pdf_writer_new(options, info, fd);
        for (std::uint32_t i = 0; i < 20; ++i) {
            image::Image img = photo(100 + i);
            pdf::PdfPageInput page;
            page.image = pdf::RgbaPixels{img.width, img.height, std::move(img.pixels)};
            (void)pdf::pdf_writer_add_page(*writer, std::move(page));
        }
        (void)pdf::pdf_writer_finish(std::move(writer));
        ::close(fd);
        return p;
    }();
    return path;
}

// `spent` has to cover the whole loop, since it is divided by the iteration count: 3 s over 4
// iterations is stored as 0.75. The library may call a benchmark several times while it looks for
// an iteration count, and the last call's figure replaces the earlier ones.
void record(benchmark::State& state, const std::string& name,
            std::chrono::steady_clock::duration spent) {
    g_seconds[name] =
        std::chrono::duration<double>(spent).count() / static_cast<double>(state.iterations());
}

// Starts the tool and waits for it to end, so the time covers the whole process. Its output is
// discarded to keep it out of the benchmark's own report.
void run_tool(benchmark::State& state, const std::string& tool, std::vector<std::string> args) {
    platform::SpawnOptions spawn;
    spawn.program = "/usr/bin/" + tool;
    spawn.arguments = std::move(args);
    spawn.stdout_mode = platform::StdioMode::null;
    spawn.stderr_mode = platform::StdioMode::null;
    auto child = platform::spawn(spawn);
    if (!child) {
        state.SkipWithError(("cannot start " + tool).c_str());
        return;
    }
    auto exit = child->wait();
    if (!exit || !exit->success()) state.SkipWithError((tool + " failed").c_str());
}

void BM_WriterJpegPages(benchmark::State& state) {
    const auto& files = jpeg_files();
    std::vector<std::vector<std::uint8_t>> jpegs;
    const fs::path out = folder() / "ours.pdf";
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // Reading the files is part of the work, as it is for img2pdf.
        const pdf::PdfOptions options;
        const pdf::PdfDocumentInfo info;
        // Truncating gives each iteration an empty file. The writer is new each time as well,
        // because finishing takes it over, and the descriptor stays open until that is done.
        const int fd = ::open(out.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
        auto writer = pdf::pdf_writer_new(options, info, fd);
        for (const fs::path& file : files) {
            auto bytes = platform::read_file(file);
            pdf::PdfPageInput page;
            page.image = pdf::JpegData{std::vector<std::uint8_t>(bytes->begin(), bytes->end())};
            (void)pdf::pdf_writer_add_page(*writer, std::move(page));
        }
        auto summary = pdf::pdf_writer_finish(std::move(writer));
        ::close(fd);
        if (!summary) state.SkipWithError("the writer failed");
    }
    record(state, "writer", std::chrono::steady_clock::now() - start);
}

void BM_Img2pdfJpegPages(benchmark::State& state) {
    std::vector<std::string> args;
    // Pages are passed in the order of the list, the same order in which our writer adds them.
    for (const fs::path& file : jpeg_files()) args.push_back(file.string());
    args.push_back("-o");
    args.push_back((folder() / "img2pdf.pdf").string());
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) run_tool(state, "img2pdf", args);
    record(state, "img2pdf", std::chrono::steady_clock::now() - start);
}

void BM_WorkerRenderFirstPage(benchmark::State& state) {
    // The file is read once, outside the timing, and each opening shares these bytes. pdftoppm
    // reads the file itself in every iteration.
    const auto bytes = std::make_shared<const std::string>(*platform::read_file(twenty_pages()));
    state.counters["pdf_bytes"] = static_cast<double>(bytes->size());
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // The worker is this program started again with the worker switch.
        auto opened = pdf::pdf_worker_open(bytes, std::nullopt);
        if (!opened) {
            state.SkipWithError(opened.error().message.c_str());
            break;
        }
        // Pages count from 0 here but from 1 for pdftoppm, so this is the same page as its `-f 1
        // -l 1`. `opened` ends with the loop body, and the next iteration opens the document
        // again.
        auto page = pdf::pdf_worker_render_page(*opened, 0, 150);
        if (!page) state.SkipWithError(page.error().message.c_str());
        benchmark::DoNotOptimize(page);
    }
    record(state, "worker", std::chrono::steady_clock::now() - start);
}

void BM_PdftoppmFirstPage(benchmark::State& state) {
    const std::vector<std::string> args = {
        "-r", "150", "-f", "1", "-l", "1", twenty_pages().string(), (folder() / "ppm").string()};
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) run_tool(state, "pdftoppm", args);
    record(state, "pdftoppm", std::chrono::steady_clock::now() - start);
}

// The minimum is in seconds: iterations are added until about two seconds are measured, which
// evens out the cost of starting processes.
BENCHMARK(BM_WriterJpegPages)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_Img2pdfJpegPages)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_WorkerRenderFirstPage)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_PdftoppmFirstPage)->Unit(benchmark::kMillisecond)->MinTime(2);

// Our time over the tool's, or a negative value when either was not run.
double ratio(const std::string& ours, const std::string& theirs) {
    const auto a = g_seconds.find(ours), b = g_seconds.find(theirs);
    // The test for zero also guards the division. Callers treat any negative result as \"no
    // verdict\".
    if (a == g_seconds.end() || b == g_seconds.end() || b->second <= 0) return -1;
    return a->second / b->second;
}

}  // namespace

int main(int argc, char** argv) {
    // Has to come before everything else: a worker uses standard input and output to talk to the
    // program that started it, so it must neither parse benchmark options nor print a report
    // there.
    if (argc > 1 && std::strcmp(argv[1], "--pdf-render-worker") == 0)
        return pdf::run_pdf_render_worker(STDIN_FILENO, STDOUT_FILENO);
    platform::install_child_reaper();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    // The ratios need only the figures in memory, so the files can go before they are worked out.
    fs::remove_all(folder(), ignored);
    bool ok = true;
    // A pair left out by a filter gives -1, prints nothing and leaves `ok` as it is. With 0.9 s
    // against 1.2 s the ratio is 0.75 and the target is met.
    if (const double r = ratio("writer", "img2pdf"); r >= 0) {
        std::printf("50 JPEG pages: our writer takes %.2f of img2pdf's time (target: <= 1.0)\n", r);
        ok &= r <= 1.0;
    }
    if (const double r = ratio("worker", "pdftoppm"); r >= 0) {
        std::printf(
            "page 1 at 150 dpi: the worker takes %.2f of pdftoppm's time (target: <= 1.5)\n", r);
        ok &= r <= 1.5;
    }
    if (!ok) std::printf("FAIL: a PDF target is missed\n");
    return ok ? 0 : 1;
}
