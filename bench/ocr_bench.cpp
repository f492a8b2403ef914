// Text recognition of a 1920 x 1080 screenshot of dense UI text, against the
// `tesseract` program reading the same image in the same run, and the
// sensitive-data scan of that image. Each reports its word accuracy: the
// share of the drawn words that came back.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <vector>

#include "shared/ocr/ocr.hpp"
#include "shared/ocr/testing/render_text.hpp"
#include "shared/text_scan/sensitive_layout.hpp"

namespace {

using namespace quillex;

// The picture in the two forms the readers need: pixels in memory for our recogniser and a PNG
// file for the program. `words` holds what was drawn and is the reference for the accuracy.
struct Screenshot {
    image::Image image;
    std::vector<std::string> words;
    std::filesystem::path png_file;
};

// Drawn once, on the first call, so both benchmarks and the accuracy count share one picture. The
// process id in the file name keeps runs at the same time apart; `main` removes the file.
const Screenshot& screenshot() {
    static const Screenshot shot = [] {
        const char* vocabulary[] = {"File",     "Edit",     "View",     "Settings", "Account",
                                    "Privacy",  "Updates",  "Download", "Report",   "Invoice",
                                    "Total",    "Status",   "Ready",    "Cancel",   "Save",
                                    "Network",  "Display",  "Sound",    "Battery",  "Storage",
                                    "Language", "Keyboard", "Mouse",    "Printer",  "Folder"};
        std::vector<ocr::testing::TextItem> items;
        unsigned n = 0;
        // 46 rows of 4 columns give 184 items. The last row starts at y = 20 + 45 * 23 = 1055,
        // still inside the 1080 pixel height.
        for (int row = 0; row < 46; ++row)
            for (int col = 0; col < 4; ++col) {
                std::string text;
                for (int w = 0; w < 3; ++w) {
                    if (!text.empty()) text += ' ';
                    // The words are picked by arithmetic, so each run draws the same text. Row 0,
                    // column 0 takes indices 0, 3 and 6 (\"File Settings Updates\"), and the next
                    // column, with n = 1, takes 7, 10 and 13 (\"Download Total Cancel\").
                    text += vocabulary[(n * 7 + w * 3 + row) % std::size(vocabulary)];
                }
                // Rows 4, 13, 22, 31 and 40 get a mail address in column 1 instead of the three
                // words, which puts five addresses among the plain words.
                if (row % 9 == 4 && col == 1)
                    text = "mail ada" + std::to_string(row) + "@example.org";
                ++n;
                items.push_back({text, 12 + col * 480, 20 + row * 23, 14});
            }
        auto rendered = ocr::testing::render_text(1920, 1080, items, 246);
        Screenshot s;
        s.image = std::move(rendered->image);
        for (const auto& w : rendered->words) s.words.push_back(w.word);
        s.png_file = std::filesystem::temp_directory_path() /
                     ("quillex-ocr-bench-" + std::to_string(::getpid()) + ".png");
        auto png = image::encode_png(image::view_of(s.image));
        std::FILE* f = std::fopen(s.png_file.c_str(), "wb");
        std::fwrite(png->data(), 1, png->size(), f);
        std::fclose(f);
        return s;
    }();
    return shot;
}

// Compares the words as multisets split at white space: order does not matter, but case and
// punctuation do. Each word read can match one drawn word, so if \"Save\" was drawn three times
// and read twice, it scores two hits. Extra words in the text cost nothing.
double word_accuracy(const std::string& text) {
    std::map<std::string, int> found;
    std::istringstream in(text);
    for (std::string w; in >> w;) ++found[w];
    int hits = 0;
    for (const auto& w : screenshot().words)
        if (found[w]-- > 0) ++hits;
    return double(hits) / double(screenshot().words.size());
}

// The program's text, or nothing when it cannot be run.
std::optional<std::string> run_tesseract_program() {
    const std::string command =
        "tesseract '" + screenshot().png_file.string() + "' stdout --psm 11 2>/dev/null";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return std::nullopt;
    std::string text;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        text.append(buffer, got);
    // The shell ends with a non-zero status when it cannot find the program, so a missing program
    // and a failed reading both end up here.
    if (::pclose(pipe) != 0) return std::nullopt;
    return text;
}

// Ours and the program read the image in turn, so both see the same load;
// `ratio` is our median time over the program's (target: at most 0.7).
void BM_OcrAgainstTesseractProgram(benchmark::State& state) {
    const auto& shot = screenshot();
    std::vector<double> ours, theirs;
    std::string our_text, their_text;
    using clock = std::chrono::steady_clock;
    for (auto _ : state) {
        auto t0 = clock::now();
        auto lines = ocr::ocr_recognize(shot.image);
        auto t1 = clock::now();
        if (!lines) {
            state.SkipWithError(lines.error().c_str());
            return;
        }
        // The program's time includes starting the shell and the process and decoding the PNG,
        // while ours starts from pixels already in memory.
        auto program = run_tesseract_program();
        auto t2 = clock::now();
        if (!program) {
            state.SkipWithError("the tesseract program is not installed");
            return;
        }
        // Converted after the last clock reading, so it is in neither median. Each round replaces
        // the texts, and the accuracies below are those of the last one.
        our_text = ocr::ocr_result_to_text(*lines, false);
        their_text = std::move(*program);
        ours.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        theirs.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
    }
    // Takes a copy, so sorting leaves the recorded order alone. With the five iterations set below
    // it returns index 2, the middle value.
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    state.counters["ours_ms"] = median(ours);
    state.counters["tesseract_ms"] = median(theirs);
    state.counters["ratio"] = median(ours) / median(theirs);
    state.counters["our_word_accuracy"] = word_accuracy(our_text);
    state.counters["tesseract_word_accuracy"] = word_accuracy(their_text);
}

void BM_SensitiveScan(benchmark::State& state) {
    const auto& shot = screenshot();
    // Set up once ahead of the loop, so the time is that of the scans alone.
    const auto engines = text_scan::system_scan_engines();
    std::size_t proposals = 0;
    for (auto _ : state) {
        auto result = text_scan::sensitive_scan_image(shot.image, std::nullopt, engines);
        proposals = result ? result->proposals.size() : 0;
    }
    state.counters["proposals"] = double(proposals);
}

BENCHMARK(BM_OcrAgainstTesseractProgram)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SensitiveScan)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    // Removed only after the runs, as each round of the program reads the file again. The error
    // code keeps a failed removal from throwing.
    std::filesystem::remove(screenshot().png_file, ignored);
    return 0;
}
