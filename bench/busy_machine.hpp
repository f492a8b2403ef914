// For a benchmark's limit on a time or speed of its own, with no other side
// timed in the same run: while more threads wait to run than the machine
// has cores (the 1-minute load average), such a figure measures the load,
// not the program, and a missed limit is reported and not judged (as
// bench/timing.bash's busy_verdict does for the scripts).
#pragma once

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

namespace quillex::bench {

// Why a missed limit of that kind is not judged now, or nothing.
inline std::optional<std::string> busy_machine_note() {
    std::ifstream in("/proc/loadavg");
    double load = 0;
    if (!(in >> load)) return std::nullopt;
    const unsigned cores = std::thread::hardware_concurrency();
    if (cores == 0 || load <= cores) return std::nullopt;
    char text[160];
    std::snprintf(text, sizeof text,
                  "NOT JUDGED (load %.2f on %u cores: a figure of its own, with no other side "
                  "timed in this run, shows the load)",
                  load, cores);
    return std::string(text);
}

}  // namespace quillex::bench
