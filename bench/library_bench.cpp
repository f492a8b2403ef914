// A generated library of 10,000 captures, each with tags, a title and a
// recognised-text file: the start-up job from an unloaded store to a built
// search corpus (target: under 300 ms), and a gallery search for a word of
// recognised text (target: under 50 ms, of which the request round trip
// takes about 5 ms, see cli_server_bench).
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "app/library/gallery_tools.hpp"
#include "app/library/library.hpp"
#include "app/ocr/library_text.hpp"
#include "app/ocr/ocr_queue.hpp"
#include "app/settings/history_file.hpp"
#include "bench/row_verdicts.hpp"
#include "shared/file_names/testing_folder.hpp"

namespace {

using namespace quillex;
namespace fs = std::filesystem;

constexpr std::size_t kEntries = 10000;

std::string id_of(std::size_t i) { return fmt::format("{:08x}-1f2e-4d3c-8b4a-{:012x}", i, i); }

struct Sample {
    file_names::testing::TestFolder folder;
    fs::path data() const { return folder.path(); }

    Sample() {
        std::vector<settings::HistoryEntry> entries;
        library::LibraryMap map;
        for (std::size_t i = 0; i < kEntries; ++i) {
            const fs::path image = data() / "shots" / fmt::format("shot-{:05}.png", i);
            entries.push_back(
                {id_of(i), "2026-03-07T09:05:03+00:00", "save", image.string(), {}, {}, false});
            library::LibraryEntry& entry = map[id_of(i)];
            entry.tags = {fmt::format("project-{}", i % 40), "work"};
            entry.favourite = i % 17 == 0;
            entry.app = fmt::format("App {}", i % 12);
            entry.title = fmt::format("Window {} - Report", i);
            entry.text = "done";
            file_names::testing::write_text(image, "png");
            if (auto stamp = app_ocr::image_file_stamp(image))
                entry.text_of = std::array<std::uint64_t, 2>{stamp->size, stamp->modified_ms};
            // Plain writes: the sample is made once, and fsyncs would only slow it.
            file_names::testing::write_text(
                *app_ocr::library_text_path(data(), id_of(i)),
                fmt::format("Invoice {} total {} due on the {}th, reference word{}", i, i * 3,
                            i % 28, i));
        }
        file_names::testing::write_text(data() / settings::kHistoryFileName,
                                        *settings::serialize_history(entries));
        (void)library::library_index_save(library::library_index_path(data()), map);
    }
};

settings::HistoryServices services_in(const fs::path& data) {
    settings::HistoryServices s;
    s.data_folder = [data]() -> std::expected<fs::path, std::string> { return data; };
    return s;
}

struct Library {
    settings::History history;
    library::LibraryStore store;
    app_ocr::LibraryTextCache corpus;
    library::LibraryContext context;

    explicit Library(const fs::path& data)
        : history(services_in(data)),
          context{history,
                  store,
                  corpus,
                  [] {
                      library::LibrarySettings s;
                      s.index_capture_text = true;
                      s.remember_source_app = true;
                      s.retention = {settings::HistoryRetention::Kind::all, 0};
                      return s;
                  },
                  [data]() -> std::expected<fs::path, std::string> { return data; },
                  [](std::string_view, const json::Value&) -> settings::EmitResult { return {}; },
                  {},
                  {},
                  {}} {
        history.load_history();
    }
};

Sample& sample() {
    static Sample s;
    return s;
}

// The sweep runs on the calling thread here, so the time includes the
// corpus build that the app does on "gallery-sweep".
void BM_LibraryStartUp(benchmark::State& state) {
    sample();
    for (auto _ : state) {
        Library library(sample().data());
        library::library_startup_job(library.context);
        benchmark::DoNotOptimize(library::library_search_text(library.context, "word1").size());
    }
}
BENCHMARK(BM_LibraryStartUp)->Unit(benchmark::kMillisecond);

// Until the store is loaded and tidied and retention ran: the app's library
// is ready then, while "gallery-sweep" still builds the corpus (run here
// outside the timing).
void BM_LibraryReady(benchmark::State& state) {
    sample();
    for (auto _ : state) {
        Library library(sample().data());
        std::vector<std::function<void()>> later;
        library.context.spawn_thread = [&later](const char*, std::function<void()> work) {
            later.push_back(std::move(work));
        };
        library::library_startup_job(library.context);
        state.PauseTiming();
        for (auto& work : later) work();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LibraryReady)->Unit(benchmark::kMillisecond);

void BM_GallerySearch(benchmark::State& state) {
    Library library(sample().data());
    library::library_startup_job(library.context);
    for (auto _ : state) {
        auto found = library::gallery_search_tool(library.context, "word4242");
        if (!found || found->find("ids")->as_array().size() != 1)
            state.SkipWithError("the word was not found once");
    }
}
BENCHMARK(BM_GallerySearch)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return quillex::bench::run_and_judge(argc, argv, [](quillex::bench::Verdicts& v, auto&) {
        v.limit("BM_LibraryStartUp", 300);
        v.reported("BM_LibraryReady",
                   "no target: the part of the start-up above before the corpus is built");
        v.limit("BM_GallerySearch", 50);
    });
}
