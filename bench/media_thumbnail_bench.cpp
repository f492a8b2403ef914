// A video's gallery preview, for a one-hour 1920 x 1080 recording written as
// the app writes them (fragmented MP4): the first time (no preview yet:
// FFmpeg reads the first frame, then scale, encode and the cache file;
// target under 300 ms), from the memory cache, and after a restart from the
// cache file (target under 5 ms for both). The run fails when a target is
// missed.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/encoding/ffmpeg_lookup.hpp"
#include "app/media_review/ffmpeg_runner.hpp"
#include "app/shell/media_thumbnails.hpp"
#include "bench/target_run.hpp"
#include "platform/testing/scoped_temp_dir.hpp"

namespace {

using namespace quillex;
namespace fs = std::filesystem;

bool run(const fs::path& ffmpeg, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"-hide_banner", "-nostdin", "-loglevel", "error", "-y"});
    auto made = media_review::run_review_ffmpeg({.program = ffmpeg,
                                                 .arguments = std::move(arguments),
                                                 .stdin_mode = platform::StdioMode::null},
                                                std::chrono::minutes(5));
    return made && made->status == 0;
}

struct Hour {
    platform::testing::ScopedTempDir folder;
    fs::path video;
    shell::SourceStamp stamp;
    bool ready = false;

    // Ten seconds of one still test picture with a key frame every second
    // (the recorder's rule at 30 fps, so a fragment a second), repeated
    // without re-encoding to an hour.
    Hour() {
        auto ffmpeg = encoding::find_ffmpeg();
        if (!ffmpeg) return;
        const fs::path piece = folder.path() / "piece.mp4";
        video = folder.path() / "hour.mp4";
        ready =
            run(*ffmpeg, {"-f", "lavfi", "-i",
                          "testsrc2=size=1920x1080:rate=30,trim=end_frame=1,loop=loop=299:size=1,"
                          "setpts=N/30/TB",
                          "-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "ultrafast", "-crf",
                          "30", "-g", "30", piece.string()}) &&
            run(*ffmpeg,
                {"-stream_loop", "359", "-i", piece.string(), "-c", "copy", "-movflags",
                 "+frag_keyframe+empty_moov", "-frag_duration", "1000000", video.string()});
        fs::remove(piece);
        auto stamped = ready ? shell::source_stamp_of(video) : std::nullopt;
        ready = stamped.has_value();
        if (stamped) stamp = *stamped;
    }
};

Hour& hour() {
    static Hour made;
    return made;
}

std::optional<std::vector<std::uint8_t>> preview(runtime::ByteCache& cache,
                                                 const fs::path& folder) {
    static shell::ThumbnailPermits permits;
    return shell::cached_media_thumbnail(cache, folder, "0123abcd", hour().stamp, hour().video,
                                         permits, true);
}

void BM_VideoThumbnailFirstTime(benchmark::State& state) {
    Hour& h = hour();
    if (!h.ready) return state.SkipWithError("no FFmpeg or no test recording");
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path folder = h.folder.path() / fmt::format("cache-{}", round++);
        runtime::ByteCache cache;
        state.ResumeTiming();
        auto jpeg = preview(cache, folder);
        if (!jpeg) return state.SkipWithError("no preview made");
        benchmark::DoNotOptimize(jpeg);
        state.PauseTiming();
        fs::remove_all(folder);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_VideoThumbnailFirstTime)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

void BM_VideoThumbnailFromMemory(benchmark::State& state) {
    Hour& h = hour();
    if (!h.ready) return state.SkipWithError("no FFmpeg or no test recording");
    const fs::path folder = h.folder.path() / "cache-memory";
    runtime::ByteCache cache;
    if (!preview(cache, folder)) return state.SkipWithError("no preview made");
    for (auto _ : state) benchmark::DoNotOptimize(preview(cache, folder));
}
BENCHMARK(BM_VideoThumbnailFromMemory)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A fresh memory cache each time, as after a restart: the cache file answers.
void BM_VideoThumbnailFromCacheFile(benchmark::State& state) {
    Hour& h = hour();
    if (!h.ready) return state.SkipWithError("no FFmpeg or no test recording");
    const fs::path folder = h.folder.path() / "cache-file";
    {
        runtime::ByteCache filled;
        if (!preview(filled, folder)) return state.SkipWithError("no preview made");
    }
    for (auto _ : state) {
        runtime::ByteCache cache;
        auto jpeg = preview(cache, folder);
        if (!jpeg) return state.SkipWithError("the cache file did not answer");
        benchmark::DoNotOptimize(jpeg);
    }
}
BENCHMARK(BM_VideoThumbnailFromCacheFile)->Unit(benchmark::kMicrosecond)->UseRealTime();

class TargetReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration) continue;
            const std::string name = run.benchmark_name();
            if (run.error_occurred) {
                failed.push_back(name);
                continue;
            }
            // Real time in each benchmark's own unit, to milliseconds.
            const double ms = run.GetAdjustedRealTime() /
                              (run.time_unit == benchmark::kMillisecond ? 1.0 : 1000.0);
            if (name.starts_with("BM_VideoThumbnailFirstTime")) first_ms = ms;
            if (name.starts_with("BM_VideoThumbnailFromMemory")) memory_ms = ms;
            if (name.starts_with("BM_VideoThumbnailFromCacheFile")) file_ms = ms;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double first_ms = -1;
    double memory_ms = -1;
    double file_ms = -1;
    std::vector<std::string> failed;
};

}  // namespace

int main(int argc, char** argv) {
    TargetReporter reporter;
    if (!quillex::bench::run_benchmarks(argc, argv, reporter)) return 1;
    struct Figure {
        const char* what;
        double ms;
        double target_ms;
    };
    const Figure figures[] = {{"first time", reporter.first_ms, 300},
                              {"from memory", reporter.memory_ms, 5},
                              {"from the cache file", reporter.file_ms, 5}};
    bool missed = !reporter.failed.empty();
    for (const std::string& name : reporter.failed) std::printf("%s failed\n", name.c_str());
    for (const Figure& f : figures) {
        // A benchmark left out by a filter has no figure and no verdict.
        if (f.ms < 0) {
            std::printf("video thumbnail %s: not run\n", f.what);
            continue;
        }
        const bool met = f.ms < f.target_ms;
        std::printf("video thumbnail %s: %.3f ms (target < %.0f ms)%s\n", f.what, f.ms, f.target_ms,
                    met ? "" : " missed");
        missed = missed || !met;
    }
    return missed ? 1 : 0;
}
