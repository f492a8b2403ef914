// A studio export of a 30 fps recording (1920x1080 unless set) with zoom, the redrawn
// cursor, click rings and a background, and the same recording exported
// plain (--plain: no look, nothing drawn over it), each timed against a
// plain FFmpeg re-encode of the file with the same encoder settings. The
// three run in turn, round after round (interleaved, so that a change of
// the machine's load weighs on every side), and each ratio is the median of
// its rounds, printed with the spread of the rounds' ratios. As in the app,
// FFmpeg's encoders are probed before any export. Targets: studio at most
// 1.1 times the re-encode's wall time, plain at most 1.05, and the studio
// export at least real time. That last one is a speed of its own, with no
// other side to compare with: missed while more threads wait to run than
// the machine has cores (the 1-minute load average), it is reported and not
// judged, as the load then sets it.
// QUILLEX_STUDIO_BENCH_SECONDS shortens the recording (default 30),
// QUILLEX_STUDIO_BENCH_SIZE sets its size (default 1920x1080),
// QUILLEX_STUDIO_BENCH_ROUNDS sets the rounds (default 5), and
// QUILLEX_STUDIO_BENCH_PATH=general composes with the full per-pixel path.
#include <fmt/format.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/encoding/ffmpeg_probe.hpp"
#include "app/input_tracks/track_files.hpp"
#include "app/studio/plain_clip.hpp"
#include "app/studio/render.hpp"
#include "bench/busy_machine.hpp"
#include "quillex/platform/files.hpp"
#include "quillex/platform/process.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quillex;

const fs::path kFfmpeg = "/usr/bin/ffmpeg";

// The recording's size: QUILLEX_STUDIO_BENCH_SIZE as WIDTHxHEIGHT (e.g.
// 1280x720), 1920x1080 otherwise.
std::pair<int, int> size_of_recording() {
    int width = 0, height = 0;
    const char* text = std::getenv("QUILLEX_STUDIO_BENCH_SIZE");
    if (text && std::sscanf(text, "%dx%d", &width, &height) == 2 && width >= 660 && height >= 380 &&
        width % 2 == 0 && height % 2 == 0)
        return {width, height};
    return {1920, 1080};
}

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
    std::pair<int, int> size = size_of_recording();
    Fixture() {
        fs::create_directories(folder / "data");
        // A screen as users record it: a busy desktop, with a video playing
        // in a window that moves across it.
        const std::string desktop =
            std::string(QUILLEX_SOURCE_ROOT) + "/bench/data/busy-desktop.png";
        run_ffmpeg(
            {"-hide_banner",
             "-loglevel",
             "error",
             "-y",
             "-loop",
             "1",
             "-framerate",
             "30",
             "-i",
             desktop,
             "-f",
             "lavfi",
             "-i",
             "testsrc2=size=640x360:rate=30",
             "-filter_complex",
             fmt::format("[0:v]scale={}:{},format=yuv420p[d];[d][1:v]overlay=x='mod(t*60,{})':y={}",
                         size.first, size.second, size.first - 640, (size.second - 360) / 2),
             "-t",
             std::to_string(seconds),
             "-r",
             "30",
             "-pix_fmt",
             "yuv420p",
             "-c:v",
             "libx264",
             "-preset",
             "ultrafast",
             source.string()});
        // A pointer that circles the screen with a click every two seconds.
        input_tracks::pointer_track::Track track;
        track.duration_ms = static_cast<std::uint64_t>(seconds * 1000);
        track.width = std::uint32_t(size.first);
        track.height = std::uint32_t(size.second);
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

// CPU milliseconds of this process and of its children that have ended.
double cpu_ms() {
    auto ms = [](const rusage& u) {
        return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 +
               (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
    };
    rusage self{}, children{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    return ms(self) + ms(children);
}

double now_ms() {
    return std::chrono::duration<double, std::milli>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty()      ? 0
           : v.size() % 2 ? v[v.size() / 2]
                          : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Wall milliseconds of the re-encode, or a negative number on failure.
double reencode_ms(const Fixture& f) {
    const double start = now_ms();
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
    return ok ? now_ms() - start : -1;
}

studio::ComposePath compose_path() {
    const char* text = std::getenv("QUILLEX_STUDIO_BENCH_PATH");
    return text && std::string_view(text) == "general" ? studio::ComposePath::general
                                                       : studio::ComposePath::fast;
}

double export_ms(const Fixture& f, const studio::StudioExportPlan& plan) {
    studio::RenderJob job;
    job.ffmpeg = kFfmpeg;
    job.output = f.folder / "studio.mp4";
    job.plan = &plan;
    job.compose_path = compose_path();
    const double start = now_ms();
    auto done = studio::studio_render_export(job);
    if (!done) {
        std::fprintf(stderr, "studio export failed: %s\n", done.error().message().c_str());
        return -1;
    }
    return now_ms() - start;
}

std::expected<studio::StudioExportPlan, std::string> plan_for(const Fixture& f, bool plain) {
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
    if (plain) project = studio::plain_project(std::move(project));
    studio::StudioEdit edit;
    edit.ranges = {{0, f.seconds}};
    return studio::build_studio_render_plan(f.source, f.folder / "data", f.folder,
                                            std::move(project), edit);
}

}  // namespace

int main() {
    Fixture& f = fixture();
    const char* rounds_text = std::getenv("QUILLEX_STUDIO_BENCH_ROUNDS");
    const int rounds = rounds_text ? std::max(1, std::atoi(rounds_text)) : 5;
    auto studio_plan = plan_for(f, false);
    auto plain_plan = plan_for(f, true);
    if (!studio_plan || !plain_plan) {
        std::fprintf(stderr, "no plan: %s\n",
                     (studio_plan ? plain_plan.error() : studio_plan.error()).c_str());
        return 1;
    }
    // The app probes FFmpeg's encoders once, at its start, on a thread of its
    // own: its exports find the answer there. Here the first export made the
    // test encodes itself (some 1.2 to 1.7 s of them, hardware encoders
    // failing one after another), which made the first round the slowest.
    (void)encoding::ffmpeg_probe_capabilities(kFfmpeg);
    const std::string load_before = load_average();
    std::vector<double> reencode, studio_times, plain_times, studio_ratio, plain_ratio;
    std::vector<double> studio_cpu, plain_cpu;
    for (int r = 0; r < rounds; ++r) {
        // Each side goes first in turn.
        double times[3] = {}, cpu[3] = {};
        for (int k = 0; k < 3; ++k) {
            const int side = (k + r) % 3;
            const double cpu_before = cpu_ms();
            times[side] = side == 0   ? reencode_ms(f)
                          : side == 1 ? export_ms(f, *studio_plan)
                                      : export_ms(f, *plain_plan);
            cpu[side] = cpu_ms() - cpu_before;
            if (times[side] < 0) return 1;
        }
        studio_cpu.push_back(cpu[1] / cpu[0]);
        plain_cpu.push_back(cpu[2] / cpu[0]);
        reencode.push_back(times[0]);
        studio_times.push_back(times[1]);
        plain_times.push_back(times[2]);
        studio_ratio.push_back(times[1] / times[0]);
        plain_ratio.push_back(times[2] / times[0]);
        std::printf(
            "round %d: re-encode %.0f ms (CPU %.0f), studio %.0f ms (%.3f, CPU %.0f), plain %.0f "
            "ms (%.3f, CPU %.0f)\n",
            r + 1, times[0], cpu[0], times[1], times[1] / times[0], cpu[1], times[2],
            times[2] / times[0], cpu[2]);
        std::fflush(stdout);
    }
    const double studio = median(studio_ratio), plain = median(plain_ratio);
    const auto [studio_low, studio_high] =
        std::minmax_element(studio_ratio.begin(), studio_ratio.end());
    const auto [plain_low, plain_high] =
        std::minmax_element(plain_ratio.begin(), plain_ratio.end());
    const double speed = f.seconds * 1000 / median(studio_times);
    std::printf(
        "load average before: %s, after: %s (%u cores)\n"
        "%s compositor, %dx%d, %d rounds of %.0f s: re-encode %.0f ms, studio export %.0f ms, "
        "plain "
        "export %.0f ms (medians)\n"
        "studio / re-encode: %.3f (target <= 1.1), plain / re-encode: %.3f (target <= 1.05), "
        "studio %.2fx real time (target >= 1.0)\n"
        "CPU time against the re-encode's: studio %.3f, plain %.3f\n"
        "per-round spread: studio %.3f to %.3f, plain %.3f to %.3f\n",
        load_before.c_str(), load_average().c_str(), std::thread::hardware_concurrency(),
        compose_path() == studio::ComposePath::general ? "general" : "fast", f.size.first,
        f.size.second, rounds, f.seconds, median(reencode), median(studio_times),
        median(plain_times), studio, plain, speed, median(studio_cpu), median(plain_cpu),
        *studio_low, *studio_high, *plain_low, *plain_high);
    const std::optional<std::string> busy =
        speed < 1.0 ? quillex::bench::busy_machine_note() : std::nullopt;
    if (busy) std::printf("real time: %s\n", busy->c_str());
    return studio <= 1.1 && plain <= 1.05 && (speed >= 1.0 || busy) ? 0 : 1;
}
