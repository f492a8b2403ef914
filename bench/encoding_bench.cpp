// The recording's hot paths: the FFmpeg command line of a start with the
// probe already cached (target: under 5 ms), and the app's share of
// carrying one second of 48 kHz stereo from a captured packet into an
// audio FIFO (target: under 2 % of one core, 20 ms of CPU per second of
// sound). The run fails when either target is missed.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <thread>

#include "app/encoding/audio_stream.hpp"
#include "app/encoding/command_line.hpp"
#include "app/encoding/ffmpeg_lookup.hpp"
#include "app/encoding/ffmpeg_probe.hpp"
#include "app/encoding/recording_start.hpp"
#include "bench/target_run.hpp"

namespace {

namespace enc = quillex::encoding;

void BM_CommandLineWithCachedProbe(benchmark::State& state) {
    const auto ffmpeg = enc::find_ffmpeg();
    if (!ffmpeg) {
        state.SkipWithError("no FFmpeg installed");
        return;
    }
    (void)enc::ffmpeg_probe_capabilities(*ffmpeg);  // the start-up probe
    enc::RecordingOptions options;
    options.mode = "video";
    options.audio_sources = enc::AudioSources{true, true, std::nullopt, std::nullopt};
    const enc::CaptureGeometry geometry{true, 0, 0, 1920, 1080};
    for (auto _ : state) {
        const auto caps = enc::ffmpeg_probe_capabilities(*ffmpeg);
        auto plan = enc::plan_recording_attempts(options, geometry, caps, "en");
        enc::RecordingArgsRequest request;
        request.options = &options;
        request.geometry = geometry;
        request.encoder = plan->front().encoder;
        request.pipes = enc::plan_audio_pipes(
            "/run/user/1000", enc::AudioSources{true, true, std::nullopt, std::nullopt});
        request.screen.display = ":0";
        auto args = enc::build_recording_ffmpeg_args(request);
        benchmark::DoNotOptimize(args);
    }
}
BENCHMARK(BM_CommandLineWithCachedProbe)->Unit(benchmark::kMicrosecond);

double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// One second of sound as 100 packets of 10 ms (16-bit stereo, as the test
// desktop's sink delivers it): converted, aligned, buffered, taken and
// written to a FIFO that another thread drains. Reports the CPU the two
// app threads spend, per second of sound.
void BM_AudioSecondIntoFifo(benchmark::State& state) {
    const auto fifo =
        std::filesystem::temp_directory_path() / ("quillex-bench-" + std::to_string(::getpid()));
    ::mkfifo(fifo.c_str(), 0600);
    std::thread drain([&] {
        const int fd = ::open(fifo.c_str(), O_RDONLY);
        char sink[65536];
        while (::read(fd, sink, sizeof sink) > 0) {
        }
        ::close(fd);
    });
    const int out = ::open(fifo.c_str(), O_WRONLY);
    const auto matrix = enc::channel_matrix(2, 0);
    std::vector<std::uint8_t> packet(480 * 4, 0x11);
    std::vector<float> converted;
    double cpu = 0;
    std::uint64_t seconds = 0;
    std::uint64_t position = 0;
    for (auto _ : state) {
        enc::SourceBuffer buffer(48000, 0);
        enc::StreamAligner aligner(buffer);
        const double start = thread_cpu_seconds();
        for (int p = 0; p < 100; ++p) {
            converted.clear();
            enc::convert_packet(packet, enc::MixSampleType::int16, matrix, converted);
            aligner.push({converted, position * 10'000'000 / 48000, false});
            position += 480;
            if (p % 10 == 9) {
                std::vector<float> chunk;
                buffer.pop(4800, &chunk);
                ::write(out, chunk.data(), chunk.size() * 4);
            }
        }
        position = 0;
        cpu += thread_cpu_seconds() - start;
        ++seconds;
    }
    ::close(out);
    drain.join();
    std::filesystem::remove(fifo);
    state.counters["cpu_ms_per_s"] = cpu * 1000 / static_cast<double>(seconds);
}
BENCHMARK(BM_AudioSecondIntoFifo)->Unit(benchmark::kMillisecond);

class TargetReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
            if (run.benchmark_name() == "BM_CommandLineWithCachedProbe")
                command_line_us = run.GetAdjustedRealTime();
            if (run.benchmark_name() == "BM_AudioSecondIntoFifo")
                audio_cpu_ms = run.counters.at("cpu_ms_per_s");
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double command_line_us = -1;
    double audio_cpu_ms = -1;
};

}  // namespace

int main(int argc, char** argv) {
    TargetReporter reporter;
    if (!quillex::bench::run_benchmarks(argc, argv, reporter)) return 1;
    std::printf("command line ready: %.1f us (target < 5000 us)\n", reporter.command_line_us);
    std::printf("audio into FIFO: %.2f ms of CPU per second of sound (target < 20 ms)\n",
                reporter.audio_cpu_ms);
    if (reporter.command_line_us < 0 || reporter.command_line_us >= 5000 ||
        reporter.audio_cpu_ms < 0 || reporter.audio_cpu_ms >= 20) {
        std::printf("a target was missed\n");
        return 1;
    }
    return 0;
}
