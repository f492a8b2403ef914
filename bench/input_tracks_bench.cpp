// The pointer sampler's own CPU use while a recording runs: the recorder
// thread samples the pointer every 16 ms, queues the moves and writes them
// once a second. The pointer moves at every sample (the busiest case).
// Under a display the real X server is asked for the position; without one
// a stand-in answers. Target: under 1 % of one core (10 ms of CPU per
// second). The run fails when the target is missed.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "app/input_tracks/input_recorder.hpp"
#include "app/input_tracks/x11_input_source.hpp"
#include "bench/target_run.hpp"
#include "platform/testing/scoped_temp_dir.hpp"

namespace {

namespace it = quillex::input_tracks;
using namespace std::chrono_literals;

// A pointer that moves by one pixel at every read; no buttons, no keys.
class MovingPointer final : public it::InputSource {
  public:
    explicit MovingPointer(std::shared_ptr<it::InputSource> real) : real_(std::move(real)) {}
    std::optional<std::pair<std::int32_t, std::int32_t>> pointer_position() override {
        if (real_) (void)real_->pointer_position();  // the X round trip
        const int n = ++reads_;
        return std::pair{n % 1920, n % 1080};
    }
    std::expected<std::shared_ptr<void>, std::string> watch_buttons(
        std::function<void(const it::ButtonEvent&)>) override {
        return std::shared_ptr<void>();
    }
    std::expected<std::shared_ptr<void>, std::string> watch_keys() override {
        return std::shared_ptr<void>();
    }
    std::vector<std::uint32_t> held_keys() override { return {}; }

  private:
    std::shared_ptr<it::InputSource> real_;
    std::atomic<int> reads_{0};
};

double process_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void BM_PointerSamplerSecond(benchmark::State& state) {
    quillex::platform::testing::ScopedTempDir dir;
    const char* display = std::getenv("DISPLAY");
    auto source = std::make_shared<MovingPointer>(display && *display ? it::make_x11_input_source()
                                                                      : nullptr);
    double cpu = 0;
    double wall = 0;
    for (auto _ : state) {
        it::InputRecorderConfig config{dir.path(), "bench.mp4", it::PointerRect{0, 0, 1920, 1080},
                                       false};
        const double cpu_before = process_cpu_seconds();
        const auto wall_before = std::chrono::steady_clock::now();
        {
            auto handle = it::pointer_recorder_start(
                config, 0, 0, [] { return 0; }, source);
            handle->set_start(std::chrono::steady_clock::now());
            std::this_thread::sleep_for(2s);
        }
        cpu += process_cpu_seconds() - cpu_before;
        wall +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
    }
    state.counters["cpu_ms_per_s"] = cpu * 1000 / wall;
}
BENCHMARK(BM_PointerSamplerSecond)->Unit(benchmark::kMillisecond)->Iterations(3);

class TargetReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                cpu_ms = run.counters.at("cpu_ms_per_s");
        ConsoleReporter::ReportRuns(runs);
    }
    double cpu_ms = -1;
};

}  // namespace

int main(int argc, char** argv) {
    TargetReporter reporter;
    if (!quillex::bench::run_benchmarks(argc, argv, reporter)) return 1;
    std::printf("pointer sampler: %.2f ms of CPU per second (target < 10 ms, 1 %% of a core)\n",
                reporter.cpu_ms);
    if (reporter.cpu_ms < 0 || reporter.cpu_ms >= 10) {
        std::printf("the target was missed\n");
        return 1;
    }
    return 0;
}
