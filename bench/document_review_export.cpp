// document_review_export WORK_DIR [RUNS]: a 20-page page-watch document of
// rendered text exported from review as a searchable PDF (text layer from
// OCR) against `ocrmypdf` on the same page images (an image-only PDF made
// by img2pdf beforehand, not timed), in the same run: the median wall time
// of RUNS exports each (default 3), the file size and the words `pdftotext`
// finds of those drawn. Fails unless the export takes at most 1.0 of
// ocrmypdf's time and finds at least its words. Run by document_review.sh,
// which installs ocrmypdf.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/document/document_spool.hpp"
#include "app/document_review/manifest_cache.hpp"
#include "app/document_review/pdf_export.hpp"
#include "quillex/platform/files.hpp"
#include "quillex/platform/process.hpp"
#include "shared/image/image.hpp"
#include "shared/ocr/pdf_recognizer.hpp"
#include "shared/ocr/testing/render_text.hpp"

namespace fs = std::filesystem;
using namespace quillex;
using Clock = std::chrono::steady_clock;

namespace {

// With these counts the body text holds 20 x 14 x 7 = 1960 words, the number every words-found
// result is measured against.
constexpr std::uint32_t page_count = 20, page_width = 1280, page_height = 800;
constexpr int lines_per_page = 14, words_per_line = 7;

const std::vector<std::string> vocabulary{
    "harbour", "lantern",  "meadow",  "invoice", "quarter", "summary", "balance", "window",
    "capture", "document", "review",  "export",  "figure",  "sample",  "report",  "garden",
    "market",  "silver",   "orchard", "timber",  "canvas",  "beacon",  "harvest", "voyage"};

// The pages' words in reading order, and the pages drawn with them.
struct Pages {
    // One entry for each body word, repeats kept. Page headings are drawn but not entered here.
    std::vector<std::string> words;
    std::vector<image::Image> images;
};

// Draws the whole set from a fixed seed, so every run of the program works on the same text. One
// page that cannot be drawn gives up the whole set.
std::optional<Pages> draw_pages() {
    Pages pages;
    std::uint32_t seed = 7;
    for (std::uint32_t p = 0; p < page_count; ++p) {
        std::vector<ocr::testing::TextItem> items;
        items.push_back({fmt::format("Page {} of the captured report", p + 1), 60, 70, 30, 30});
        for (int l = 0; l < lines_per_page; ++l) {
            std::string line;
            for (int w = 0; w < words_per_line; ++w) {
                // Unsigned arithmetic wraps at 2^32, which the generator relies on. The index
                // comes from the upper 16 bits, since the low bits of such a generator repeat
                // after short periods. From seed 7 the first value is 3429651764; shifted it is
                // 52332, and modulo the 24 words 12, so the first word is "figure".
                seed = seed * 1103515245u + 12345u;
                const std::string& word = vocabulary[(seed >> 16) % vocabulary.size()];
                if (!line.empty()) line += ' ';
                line += word;
                pages.words.push_back(word);
            }
            // Lines start at y 130 and step by 46, so the fourteenth sits at 130 + 13 * 46 = 728,
            // within the page height of 800. Changing the line count or the step has to keep that
            // true.
            items.push_back({line, 60, 130 + l * 46, 24, 40});
        }
        auto drawn = ocr::testing::render_text(page_width, page_height, items, 250,
                                               {{0, 0, int(page_width), 36, 210}});
        if (!drawn) {
            std::fprintf(stderr, "document_review: %s\n", drawn.error().c_str());
            return std::nullopt;
        }
        pages.images.push_back(std::move(drawn->image));
    }
    return pages;
}

// Runs a helper program to its end and hands back its captured output. Failing to run and exiting
// with an error both print a message and return nullopt, so callers only need to stop.
std::optional<platform::CapturedRun> run(const std::string& program,
                                         std::vector<std::string> args) {
    platform::SpawnOptions spawn;
    spawn.program = program;
    spawn.arguments = std::move(args);
    // With no input to read, a helper that asks a question cannot hold up the run.
    spawn.stdin_mode = platform::StdioMode::null;
    auto done = platform::run_captured(spawn, std::chrono::minutes(10));
    if (!done || !done->exit.success()) {
        // A program that ran and failed is explained by its own error output, one that could not
        // be run by the platform's error.
        std::fprintf(stderr, "document_review: %s failed: %s\n", program.c_str(),
                     done ? done->err.c_str() : done.error().text().c_str());
        return std::nullopt;
    }
    return std::move(*done);
}

// How many of the drawn words (counted with repeats) pdftotext finds.
std::optional<std::size_t> words_found(const fs::path& pdf, const std::vector<std::string>& drawn) {
    auto text = run("/usr/bin/pdftotext", {pdf.string(), "-"});
    if (!text) return std::nullopt;
    std::map<std::string, std::size_t> seen;
    std::istringstream tokens(text->out);
    // Tokens split at white space only and must match exactly: "harbour," or "Harbour" does not
    // count as "harbour".
    for (std::string token; tokens >> token;) ++seen[token];
    std::map<std::string, std::size_t> wanted;
    for (const std::string& w : drawn) ++wanted[w];
    std::size_t found = 0;
    // The smaller count is taken, so extra copies earn nothing: 80 drawn and 85 seen adds 80, 80
    // drawn and 78 seen adds 78. A word never seen reads as 0.
    for (const auto& [word, count] : wanted) found += std::min(count, seen[word]);
    return found;
}

// Takes a copy, so sorting leaves the caller's order alone. The list must not be empty. An even
// count gives the upper middle value: 10, 20, 30, 40 gives 30.
double median_ms(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: document_review_export WORK_DIR [RUNS]\n");
        return 2;
    }
    const fs::path work = argv[1];
    // atoi turns text that is not a number into 0, and max lifts that to 1, so at least one run is
    // made and the medians have a value.
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const fs::path documents = work / "data" / "documents", out = work / "out";
    fs::create_directories(documents);
    fs::create_directories(out);

    auto pages = draw_pages();
    if (!pages) return 1;
    auto spool = document::create_document_spool(documents, document::DocumentSource::pages,
                                                 {"Captured report", {}, {}});
    // The comma expression drops fprintf's result, so main returns 1.
    if (!spool) return std::fprintf(stderr, "document_review: no spool\n"), 1;
    std::vector<std::string> png_paths;
    // Each image goes both into the spool and into a PNG file, in the same order, so the two sides
    // start from the same pixels.
    for (std::uint32_t p = 0; p < page_count; ++p) {
        if (!document::spool_push_page(*spool, pages->images[p], 96.0, std::nullopt, false))
            return std::fprintf(stderr, "document_review: page %u not spooled\n", p), 1;
        auto png = image::encode_png(image::view_of(pages->images[p]));
        if (!png) return 1;
        const fs::path path = work / fmt::format("page-{:02}.png", p + 1);
        if (!platform::write_file_atomic(
                path, std::string_view(reinterpret_cast<const char*>(png->data()), png->size())))
            return 1;
        png_paths.push_back(path.string());
    }
    // The id is read first because finishing the spool moves it away.
    const std::string id = spool->folder().filename().string();
    if (!document::spool_finish(std::move(*spool))) return 1;
    document_review::ManifestCache cache;
    auto manifest = document_review::cached_document_manifest(cache, documents, id);
    if (!manifest) return std::fprintf(stderr, "document_review: no manifest\n"), 1;

    std::vector<std::string> to_pdf = png_paths;
    to_pdf.insert(to_pdf.end(), {"-o", (work / "pages.pdf").string()});
    if (!run("/usr/bin/img2pdf", to_pdf)) return 1;

    std::vector<double> ours, theirs;
    fs::path our_pdf, their_pdf;
    // The two programs take turns within each run, so a change in the machine's load falls on
    // both.
    for (int i = 0; i < runs; ++i) {
        document_review::ExportJob job;
        job.data_folder = work / "data";
        job.output_folder = out;
        document_review::PdfExportRequest request;
        request.manifest = *manifest;
        for (std::uint32_t p = 0; p < page_count; ++p) request.selection.push_back(p);
        request.options.text_layer = pdf::PdfTextLayer::ocr;
        request.names.name_template = fmt::format("ours-{}", i);
        request.names.default_stem = "ours";
        request.names.extension = "pdf";
        // The request, recognizer included, is built before the clock starts; only run_pdf_export
        // is timed.
        request.recognizer = ocr::pdf_text_recognizer();
        const auto start = Clock::now();
        auto exported = document_review::run_pdf_export(job, request);
        ours.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (!exported || exported->paths.empty()) {
            std::fprintf(stderr, "document_review: export failed: %s\n",
                         exported ? "no file" : exported.error().message.c_str());
            return 1;
        }
        // Warnings are printed but do not fail the run.
        if (!exported->warnings.empty())
            std::fprintf(stderr, "document_review: export warned: %s\n",
                         exported->warnings.front().c_str());
        our_pdf = exported->paths.front();

        their_pdf = out / fmt::format("ocrmypdf-{}.pdf", i);
        const auto their_start = Clock::now();
        // This time includes starting the process and capturing its output.
        if (!run("/usr/bin/ocrmypdf", {"--quiet", "--output-type", "pdf", "--jobs", "4",
                                       (work / "pages.pdf").string(), their_pdf.string()}))
            return 1;
        theirs.push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - their_start).count());
    }
    // Both paths now name the last run's files, so words and sizes come from that run alone, while
    // the times are medians over all runs.
    const auto our_words = words_found(our_pdf, pages->words);
    const auto their_words = words_found(their_pdf, pages->words);
    if (!our_words || !their_words) return 1;
    const double our_ms = median_ms(ours), their_ms = median_ms(theirs);
    const auto our_size = fs::file_size(our_pdf), their_size = fs::file_size(their_pdf);
    std::printf("document_review: %u pages %ux%u, %zu words drawn, median of %d runs\n", page_count,
                page_width, page_height, pages->words.size(), runs);
    std::printf("document_review: export %.0f ms, %ju bytes, %zu words found\n", our_ms,
                std::uintmax_t(our_size), *our_words);
    std::printf("document_review: ocrmypdf (--jobs 4) %.0f ms, %ju bytes, %zu words found\n",
                their_ms, std::uintmax_t(their_size), *their_words);
    std::printf("document_review: time %.2f of ocrmypdf, size %.2f of ocrmypdf\n",
                our_ms / their_ms, double(our_size) / double(their_size));
    int status = 0;
    // The unrounded medians are compared and a tie passes, so a ratio of 1.004 prints as 1.00 and
    // still fails.
    if (our_ms > their_ms) {
        std::fprintf(stderr, "document_review: the export takes more than ocrmypdf's time\n");
        status = 1;
    }
    // Checked even after a missed time, so one run reports both misses. The size is printed but
    // not judged.
    if (*our_words < *their_words) {
        std::fprintf(stderr, "document_review: the export finds fewer words than ocrmypdf\n");
        status = 1;
    }
    return status;
}
