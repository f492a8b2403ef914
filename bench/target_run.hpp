// The start of a benchmark that checks its targets itself: the benchmarks
// the command line names run through a reporter that keeps the figures.
#pragma once

#include <benchmark/benchmark.h>

namespace quillex::bench {

// False when the command line holds arguments no benchmark knows.
inline bool run_benchmarks(int& argc, char** argv, benchmark::BenchmarkReporter& reporter) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return false;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return true;
}

}  // namespace quillex::bench
