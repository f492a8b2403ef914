// Adding a capture to histories of growing size (the cost must follow the
// file size, so the time per entry stays flat: at 10,000 entries at most
// twice that at 1,000, where a cost growing with the square would give ten
// times) and loading a large history.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "app/settings/history.hpp"
#include "app/settings/history_file.hpp"
#include "bench/row_verdicts.hpp"
#include "shared/file_names/testing_folder.hpp"

namespace {

using namespace quillex::settings;
namespace fs = std::filesystem;
namespace rt = quillex::recording_timeline;

// Builds entries that depend on nothing but their index, so each run measures the same data. For i
// = 30 the stamp is 2026-03-03T06:30:30.003141870+00:00. The day starts over after 28 entries, so
// the stamps do not rise with the index.
std::vector<HistoryEntry> sample_entries(std::size_t count) {
    std::vector<HistoryEntry> entries;
    entries.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        HistoryEntry e{
            fmt::format("{:08x}-1f2e-4d3c-8b4a-{:012x}", i, i * 7919),
            fmt::format("2026-03-{:02}T{:02}:{:02}:{:02}.{:09}+00:00", 1 + i % 28, i % 24, i % 60,
                        (i * 7) % 60, (i * 104729) % 1000000000),
            i % 5 == 0 ? "copy" : "save",
            fmt::format("/home/someone/Pictures/Quillex/Screenshot {:05} 2026-03-07 09-05-03.png",
                        i),
            {},
            {},
            false};
        // Every fiftieth entry, from the first on, is a recording with a timeline. A multiple of
        // 50 is also a multiple of 5, so the kind is "copy" at this point and has to be set back
        // to "save".
        if (i % 50 == 0) {
            e.kind = "save";
            e.location = fmt::format("/home/someone/Videos/Quillex/Recording {:05}.mp4", i);
            e.recording_timeline = rt::Timeline{
                1,
                fmt::format("Recording {:05}.mp4", i),
                {rt::Point{"p1", 1200, {}, {}},
                 rt::Point{"p2", 5400, {}, rt::Private{fmt::format("still-{}.png", i)}}}};
        }
        entries.push_back(std::move(e));
    }
    return entries;
}

// Answers a History's questions from fixed values. The folder and the count are captured by value,
// so the callbacks stay valid after this call's arguments are gone.
HistoryServices services_in(const fs::path& data, std::uint32_t keep) {
    HistoryServices s;
    s.data_folder = [data]() -> std::expected<fs::path, std::string> { return data; };
    s.settings = [keep] {
        HistorySettings settings;
        settings.retention = {HistoryRetention::Kind::count, keep};
        return settings;
    };
    // An engaged optional around an empty set, as distinct from nullopt: the protected ids are
    // known and there are none.
    s.library_protected_ids = [] {
        return std::optional<std::set<std::string>>(std::set<std::string>{});
    };
    return s;
}

// Uses the program's own serializer and file name, so a History given the same data folder reads
// this file as its own.
void write_sample(const fs::path& data, std::size_t count) {
    quillex::file_names::testing::write_text(data / kHistoryFileName,
                                             *serialize_history(sample_entries(count)));
}

// Steady state: retention keeps the history at N entries, so every add also
// drops and purges the oldest one.
void BM_AddCaptureToHistory(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    quillex::file_names::testing::TestFolder folder;
    write_sample(folder.path(), n);
    History history(services_in(folder.path(), static_cast<std::uint32_t>(n)));
    // Loaded ahead of the loop, so the timed part holds the adds alone.
    history.load_history();
    for (auto _ : state) {
        auto id = history.history_add_entry("save", "/home/someone/Pictures/Quillex/new.png",
                                            std::nullopt, nullptr);
        if (!id) state.SkipWithError(id.error().c_str());
    }
    state.SetComplexityN(state.range(0));
    // Taken after the last add, to show the file size beside the time that should follow it.
    state.counters["bytes"] = static_cast<double>(fs::file_size(folder.path() / kHistoryFileName));
}
BENCHMARK(BM_AddCaptureToHistory)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity();

// Start-up load of a 10,000-entry history (target: under 50 ms).
void BM_LoadHistory(benchmark::State& state) {
    quillex::file_names::testing::TestFolder folder;
    write_sample(folder.path(), static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        // The file is written once, but each pass builds a new History, so no pass starts with
        // entries already in memory.
        History history(services_in(folder.path(), 1000));
        history.load_history();
        if (history.load_error()) state.SkipWithError(history.load_error()->c_str());
        benchmark::DoNotOptimize(history.lock().entries().size());
    }
}
BENCHMARK(BM_LoadHistory)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return quillex::bench::run_and_judge(
        argc, argv, [](quillex::bench::Verdicts& v, const quillex::bench::RowTimes& t) {
            v.reported("BM_AddCaptureToHistory/100",
                       "its time per entry is judged at 10,000 against 1,000");
            v.reported("BM_AddCaptureToHistory/1000", "the baseline of the time per entry");
            // Row names are the registered function plus its argument; a changed Arg must be
            // changed here too.
            const auto small = t.ms("BM_AddCaptureToHistory/1000");
            const auto large = t.ms("BM_AddCaptureToHistory/10000");
            // Both times are needed, and a zero baseline would be divided by. With 2 ms at 1,000
            // and 20 ms at 10,000, both come to 0.002 ms per entry and the ratio is 1; 40 ms would
            // give the limit of 2.
            if (small && large && *small > 0)
                v.ratio_of("BM_AddCaptureToHistory/10000", (*large / 10000) / (*small / 1000),
                           "of the time per entry at 1,000", 2.0);
            else
                v.reported("BM_AddCaptureToHistory/10000", "no time at 1,000 to judge it by");
            v.limit("BM_LoadHistory/10000", 50);
        });
}
