// A studio export of a 1920x1080 30 fps recording with zoom, the redrawn
// cursor and a background, timed against a plain FFmpeg re-encode of the
// same file with the same encoder settings in the same run. Targets: at
// most 1.5 times the re-encode's time and at least real time.
// QUILLEX_STUDIO_BENCH_SECONDS shortens the recording (default 30).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app/input_tracks/track_files.hpp"
#include "app/studio/render.hpp"
#include "quillex/platform/files.hpp"
#include "quillex/platform/process.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quillex;

const fs::path kFfmpeg = "/usr/bin/ffmpeg";

double seconds_of_recording() {
    const char* text = std::getenv("QUILLEX_STUDIO_BENCH_SECONDS");
    return text ? std::max(1.0, std::atof(text)) : 30.0;
}

bool run_ffmpeg(std::vector<std::string> args) {
    platform::SpawnOptions options;
    options.program = kFfmpeg;
    options.arguments = std::move(args);
    options.stdin_mode = platform::StdioMode::null;
    options.stdout_mode = platform::StdioMode::null;
    options.stderr_mode = platform::StdioMode::pipe;
    auto run = platform::run_captured(options, std::chrono::minutes(20));
    if (!run || !run->exit.success()) std::fprintf(stderr, "%s\n", run ? run->err.c_str() : "");
    return run && run->exit.success();
}

struct Fixture {
    fs::path folder = fs::temp_directory_path() / ("studio-bench-" + std::to_string(::getpid()));
    fs::path source = folder / "source.mp4";
    double seconds = seconds_of_recording();
    Fixture() {
        fs::create_directories(folder / "data");
        run_ffmpeg({"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    "testsrc2=size=1920x1080:rate=30", "-t", std::to_string(seconds), "-pix_fmt",
                    "yuv420p", "-c:v", "libx264", "-preset", "ultrafast", source.string()});
        // A pointer that circles the screen with a click every two seconds.
        input_tracks::pointer_track::Track track;
        track.duration_ms = static_cast<std::uint64_t>(seconds * 1000);
        track.width = 1920;
        track.height = 1080;
        track.cursor_in_video = false;
        for (std::uint64_t t = 0; t < track.duration_ms; t += 16) {
            const double a = double(t) / 1000.0;
            track.moves.push_back({t, 0.5 + 0.3 * std::cos(a), 0.5 + 0.3 * std::sin(a)});
            if (t % 2000 == 0)
                track.clicks.push_back({t, 0.5 + 0.3 * std::cos(a), 0.5 + 0.3 * std::sin(a), 1, 1});
        }
        (void)platform::write_file_atomic(folder / "data" / "pointer.json",
                                          input_tracks::pointer_track::write_pointer_track(track));
    }
    ~Fixture() { fs::remove_all(folder); }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

double studio_ms = 0, plain_ms = 0;

void BM_PlainReencode(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const bool ok =
            run_ffmpeg({"-hide_banner",
                        "-loglevel",
                        "error",
                        "-y",
                        "-i",
                        f.source.string(),
                        "-an",
                        "-vf",
                        "scale=out_color_matrix=bt709:out_range=tv:flags=bicubic+accurate_rnd",
                        "-c:v",
                        "libx264",
                        "-preset",
                        "ultrafast",
                        "-crf",
                        "23",
                        "-pix_fmt",
                        "yuv420p",
                        "-g",
                        "30",
                        "-movflags",
                        "+faststart",
                        (f.folder / "plain.mp4").string()});
        plain_ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        if (!ok) state.SkipWithError("ffmpeg failed");
    }
    state.counters["fps"] = f.seconds * 30 / (plain_ms / 1000);
}

void BM_StudioExport(benchmark::State& state) {
    Fixture& f = fixture();
    studio::StudioProject project;
    project.look.kind = studio::LookKind::gradient;
    project.look.gradient = 2;
    project.clicks.show = true;
    for (double t = 1; t + 2 < f.seconds; t += 6) {
        studio::ZoomSegment zoom;
        zoom.start = t;
        zoom.end = t + 3;
        zoom.scale = 2;
        project.zoom.push_back(zoom);
    }
    studio::StudioEdit edit;
    edit.ranges = {{0, f.seconds}};
    auto plan =
        studio::build_studio_render_plan(f.source, f.folder / "data", f.folder, project, edit);
    if (!plan) {
        state.SkipWithError(plan.error().c_str());
        return;
    }
    for (auto _ : state) {
        studio::RenderJob job;
        job.ffmpeg = kFfmpeg;
        job.output = f.folder / "studio.mp4";
        job.plan = &*plan;
        const auto start = std::chrono::steady_clock::now();
        auto done = studio::studio_render_export(job);
        studio_ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        if (!done) state.SkipWithError(done.error().message().c_str());
    }
    state.counters["fps"] = f.seconds * plan->frame_rate / (studio_ms / 1000);
}

BENCHMARK(BM_PlainReencode)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_StudioExport)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double seconds = fixture().seconds;
    const double ratio = plain_ms > 0 ? studio_ms / plain_ms : 0;
    const double speed = studio_ms > 0 ? seconds * 1000 / studio_ms : 0;
    std::printf(
        "studio export: %.0f ms, plain re-encode: %.0f ms, ratio %.2f (target <= 1.5), "
        "%.2fx real time (target >= 1.0)\n",
        studio_ms, plain_ms, ratio, speed);
    return ratio > 0 && ratio <= 1.5 && speed >= 1.0 ? 0 : 1;
}
