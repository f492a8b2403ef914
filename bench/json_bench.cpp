// Reading and writing a settings-like document of about 1 MB with our JSON
// module and with nlohmann::json, side by side. After the runs the ratios are
// printed; the run fails when our reader takes more than three times as long
// as nlohmann's. The writers are shown beside nlohmann's and not judged.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "bench/row_verdicts.hpp"
#include "shared/json/json.hpp"
#include "shared/json/record.hpp"

namespace {

namespace json = quillex::json;

struct Region {
    std::uint32_t x = 0, y = 0, width = 0, height = 0;
};

// The typed form of one history element in make_document: each member has a key there, so a key
// added or renamed on one side needs the same change on the other.
struct Entry {
    std::string id;
    std::string file_name;
    std::uint64_t created_at = 0;
    double scale = 1;
    bool favorite = false;
    std::vector<std::string> tags;
    Region region;
    // Optional because the document holds null here for two entries out of three.
    std::optional<std::string> note;
};

// The For<Region> argument carries no data; its type picks the overload. The description is a
// function-local static, built on the first call and returned by reference afterwards.
const json::Record<Region>& json_record(json::For<Region>) {
    static const auto record = json::Record<Region>("Region")
                                   .field("x", &Region::x)
                                   .field("y", &Region::y)
                                   .field("width", &Region::width)
                                   .field("height", &Region::height);
    return record;
}

// Maps the camelCase keys of the text to the members, such as createdAt to created_at. The region
// member is a record too, described by the overload above.
const json::Record<Entry>& json_record(json::For<Entry>) {
    static const auto record = json::Record<Entry>("Entry")
                                   .field("id", &Entry::id)
                                   .field("fileName", &Entry::file_name)
                                   .field("createdAt", &Entry::created_at)
                                   .field("scale", &Entry::scale)
                                   .field("favorite", &Entry::favorite)
                                   .field("tags", &Entry::tags)
                                   .field("region", &Entry::region)
                                   .field("note", &Entry::note);
    return record;
}

// A settings-like document: a few top-level options, then a long history of
// entries with camelCase keys, texts (some with escapes and non-ASCII),
// integers, fractions and nested arrays, until it passes 1 MB.
std::string make_document() {
    json::Writer w;
    w.begin_object();
    w.field("autoCopyLink", true)
        .field("captureDelay", 3)
        .field("language", "tr")
        .field("jpegQuality", 85);
    w.key("shortcuts").begin_object();
    for (const char* action :
         {"captureRegion", "captureWindow", "captureScreen", "startRecording", "openHistory"}) {
        w.key(action).begin_array().value("Ctrl+Shift+1").value("PrintScreen").end_array();
    }
    w.end_object();
    w.key("history").begin_array();
    // The size is tested before each entry and nothing else ends the loop, so the last entry is
    // written whole and the text passes 1,000,000 bytes by less than one entry and the closing
    // brackets.
    for (int i = 0; w.text().size() < 1'000'000; ++i) {
        w.begin_object();
        w.field("id", fmt::format("entry-{:06}", i));
        // The Turkish letters put multi-byte UTF-8 into every entry. For i = 30 the name ends in
        // 2024-03-03 06.30.png.
        w.field("fileName", fmt::format("Ekran görüntüsü 2024-03-{:02} {:02}.{:02}.png", i % 28 + 1,
                                        i % 24, i % 60));
        // Millisecond-sized values that do not fit in 32 bits, hence the 64-bit member in Entry; i
        // = 2 gives 1700000015838.
        w.field("createdAt", static_cast<std::uint64_t>(1700000000000 + 7919 * i));
        // Cycles through 1.0, 1.25, 1.5 and 1.75, which a double holds exactly.
        w.field("scale", 1.0 + (i % 4) * 0.25);
        w.field("favorite", i % 7 == 0);
        w.key("tags")
            .begin_array()
            .value("work")
            .value(fmt::format("project-{}", i % 13))
            .end_array();
        w.key("region")
            .begin_object()
            .field("x", i % 1920)
            .field("y", i % 1080)
            .field("width", 640)
            .field("height", 480);
        w.end_object();
        // The quotes, tab and line break must be escaped in JSON, so every third entry takes the
        // reader and the writers through their escape handling; the others cover null.
        if (i % 3 == 0)
            w.field("note", fmt::format("Note {} with \"quotes\", a tab\tand a line\nbreak", i));
        else
            w.field("note", nullptr);
        w.end_object();
    }
    w.end_array();
    w.end_object();
    return w.take();
}

// Built on the first call and kept for the whole run, so all rows work on the same text and the
// references they hold stay valid.
const std::string& document() {
    static const std::string text = make_document();
    return text;
}

// The parsed value is destroyed at the end of each pass, so the time includes freeing the tree.
// The nlohmann row does the same, which keeps the two comparable.
void BM_ParseOurs(benchmark::State& state) {
    const std::string& text = document();
    for (auto _ : state) {
        auto v = json::parse(text);
        // Our parser returns its error, so it has to be checked here; nlohmann's parse throws by
        // default, which is why its row has no such check.
        if (!v) state.SkipWithError(v.error().to_string().c_str());
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseOurs)->Unit(benchmark::kMillisecond);

void BM_ParseNlohmann(benchmark::State& state) {
    const std::string& text = document();
    for (auto _ : state) {
        auto v = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseNlohmann)->Unit(benchmark::kMillisecond);

void BM_WriteOurs(benchmark::State& state) {
    // Parsed ahead of the loop, so only the writing is timed.
    const json::Value v = *json::parse(document());
    for (auto _ : state) {
        std::string out = json::write(v);
        benchmark::DoNotOptimize(out);
    }
    // Counts the bytes of the source document, not of the output, and so does the nlohmann row:
    // both rates share one measure.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document().size()));
}
BENCHMARK(BM_WriteOurs)->Unit(benchmark::kMillisecond);

void BM_WriteNlohmann(benchmark::State& state) {
    const nlohmann::json v = nlohmann::json::parse(document());
    for (auto _ : state) {
        std::string out = v.dump();
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document().size()));
}
BENCHMARK(BM_WriteNlohmann)->Unit(benchmark::kMillisecond);

// Sets no byte count, so this row and its nlohmann peer show times without a rate.
void BM_WriteIndentedOurs(benchmark::State& state) {
    const json::Value v = *json::parse(document());
    for (auto _ : state) {
        std::string out = json::write(v, json::Style::indented);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_WriteIndentedOurs)->Unit(benchmark::kMillisecond);

void BM_WriteIndentedNlohmann(benchmark::State& state) {
    const nlohmann::json v = nlohmann::json::parse(document());
    for (auto _ : state) {
        // The argument is the indent width in spaces; dump() without one writes compact text.
        std::string out = v.dump(2);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_WriteIndentedNlohmann)->Unit(benchmark::kMillisecond);

// The typed path: the history read straight from text into records.
void BM_ReadRecordsFromText(benchmark::State& state) {
    const json::Value v = *json::parse(document());
    // The records describe the elements of the history array, not the top-level object, so that
    // array is cut out and written back to text before the timing starts.
    const std::string history = json::write(*v.find("history"));
    for (auto _ : state) {
        auto entries = json::from_text<std::vector<Entry>>(history);
        if (!entries) state.SkipWithError(entries.error().to_string().c_str());
        benchmark::DoNotOptimize(entries);
    }
    // The rate goes by the history text, which is what this loop reads, and not by the whole
    // document.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * history.size()));
}
BENCHMARK(BM_ReadRecordsFromText)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Besides showing the size, this first call builds the document before any benchmark starts,
    // so no row pays for it.
    std::printf("document: %zu bytes\n", document().size());
    return quillex::bench::run_and_judge(argc, argv, [](quillex::bench::Verdicts& v, auto&) {
        // Ours comes first, the baseline second: with nlohmann at 10 ms, our reader has up to 30
        // ms.
        v.ratio("BM_ParseOurs", "BM_ParseNlohmann", 3.0);
        v.reported("BM_WriteOurs", "no target: only the reader's time has one");
        v.reported("BM_WriteIndentedOurs", "no target: only the reader's time has one");
        for (const char* row : {"BM_ParseNlohmann", "BM_WriteNlohmann", "BM_WriteIndentedNlohmann"})
            v.reported(row, "nlohmann's side, the baseline beside ours");
        v.reported("BM_ReadRecordsFromText", "no peer reads text straight into these records");
    });
}
