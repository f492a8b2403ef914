// The verdict of every row of a Google Benchmark program, printed after its
// runs: a ratio against a baseline timed in the same run (PASS or FAIL
// whatever the load), a limit on a time of its own (not judged while the
// machine is overloaded, as busy_machine_note says), or a line saying why a
// row is reported and not judged. A row that stopped with an error fails.
// The program's exit status says whether every judged row passed.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bench/busy_machine.hpp"

namespace quillex::bench {

// Keeps the time of every run (milliseconds of real time per iteration):
// a plain run under its row's name, a repeated one's median under its name
// too. A row's name is the function and its arguments ("BM_Load/10000"),
// without the run's settings (repeats, iterations, real or manual time).
class RowTimes : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            std::string name = run.run_name.function_name;
            if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
            if (run.error_occurred) {
                errors_[name] = run.error_message;
                continue;
            }
            const bool plain = run.run_type == Run::RT_Iteration && !run.report_big_o &&
                               !run.report_rms && run.repetitions <= 1;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (plain || median) times_[name] = run.GetAdjustedRealTime() * to_ms(run.time_unit);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // The row's time in milliseconds, or nothing when it did not run.
    std::optional<double> ms(const std::string& name) const {
        const auto found = times_.find(name);
        if (found == times_.end()) return std::nullopt;
        return found->second;
    }
    std::optional<std::string> error(const std::string& name) const {
        const auto found = errors_.find(name);
        if (found == errors_.end()) return std::nullopt;
        return found->second;
    }

  private:
    static double to_ms(benchmark::TimeUnit unit) {
        switch (unit) {
            case benchmark::kNanosecond:
                return 1e-6;
            case benchmark::kMicrosecond:
                return 1e-3;
            case benchmark::kMillisecond:
                return 1.0;
            case benchmark::kSecond:
                return 1e3;
        }
        return 1.0;
    }
    std::map<std::string, double> times_;
    std::map<std::string, std::string> errors_;
};

class Verdicts {
  public:
    explicit Verdicts(const RowTimes& times) : times_(times) {}

    // `ours` at most `limit` times `baseline`, both timed in this run.
    void ratio(const std::string& ours, const std::string& baseline, double limit) {
        const auto a = present(ours), b = present(baseline);
        if (!a || !b) return;
        const double r = *b > 0 ? *a / *b : 0;
        const bool passed = *b > 0 && r <= limit;
        line(ours, "%s, %.2f of %s (%s): %s (limit %.2f)", shown(*a).c_str(), r, baseline.c_str(),
             shown(*b).c_str(), passed ? "PASS" : "FAIL", limit);
        if (!passed) failed_ = true;
    }

    // A ratio worked out by the caller from rows timed in this run.
    void ratio_of(const std::string& row, double value, const std::string& what, double limit) {
        const bool passed = value <= limit;
        line(row, "%.2f %s: %s (limit %.2f)", value, what.c_str(), passed ? "PASS" : "FAIL", limit);
        if (!passed) failed_ = true;
    }

    // A time of the row's own at most `limit_ms`: no other side is timed.
    void limit(const std::string& row, double limit_ms) {
        const auto t = present(row);
        if (!t) return;
        if (*t <= limit_ms) {
            line(row, "%s: PASS (limit %.0f ms)", shown(*t).c_str(), limit_ms);
            return;
        }
        if (auto busy = busy_machine_note()) {
            line(row, "%s: %s (limit %.0f ms)", shown(*t).c_str(), busy->c_str(), limit_ms);
            return;
        }
        line(row, "%s: FAIL (limit %.0f ms)", shown(*t).c_str(), limit_ms);
        failed_ = true;
    }

    // Shown and not judged, with the reason; an error still fails the row.
    void reported(const std::string& row, const std::string& why) {
        const auto t = present(row);
        if (!t) return;
        line(row, "%s: REPORTED, NOT JUDGED: %s", shown(*t).c_str(), why.c_str());
    }

    // The failure of a check the caller made on the run (a counter, a size).
    void fail(const std::string& row, const std::string& why) {
        line(row, "FAIL: %s", why.c_str());
        failed_ = true;
    }

    int exit_status() const {
        std::printf("%s\n", failed_ ? "FAIL" : "PASS");
        return failed_ ? 1 : 0;
    }

  private:
    // The row's time; a row that stopped with an error fails, saying why.
    // One that did not run (left out by --benchmark_filter) is only named.
    std::optional<double> present(const std::string& row) {
        if (auto error = times_.error(row)) {
            fail(row, *error);
            return std::nullopt;
        }
        auto t = times_.ms(row);
        if (!t) line(row, "%s", "not run");
        return t;
    }

    // A time in the unit that shows it: "9.54 ms", "12.3 us", "6.48 ns".
    static std::string shown(double ms) {
        char text[32];
        if (ms >= 0.1)
            std::snprintf(text, sizeof text, "%.2f ms", ms);
        else if (ms >= 1e-4)
            std::snprintf(text, sizeof text, "%.2f us", ms * 1e3);
        else
            std::snprintf(text, sizeof text, "%.2f ns", ms * 1e6);
        return text;
    }

    template <typename... Args>
    static void line(const std::string& row, const char* format, Args... args) {
        std::printf("%s: ", row.c_str());
        std::printf(format, args...);  // NOLINT: the formats are the literals above
        std::printf("\n");
    }

    const RowTimes& times_;
    bool failed_ = false;
};

// Runs the registered benchmarks with a RowTimes reporter; `judge` then
// gives each row its verdict. Returns the exit status.
template <typename Judge>
int run_and_judge(int argc, char** argv, const Judge& judge) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RowTimes times;
    benchmark::RunSpecifiedBenchmarks(&times);
    benchmark::Shutdown();
    Verdicts verdicts(times);
    judge(verdicts, times);
    return verdicts.exit_status();
}

}  // namespace quillex::bench
