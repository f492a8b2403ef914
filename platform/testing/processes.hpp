// Looking at other processes from tests, through /proc.
#pragma once

#include <sys/types.h>

#include <fstream>
#include <string>

namespace quillex::platform::testing {

// True while `pid` names a process that has not ended (zombies have ended).
inline bool process_running(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

}  // namespace quillex::platform::testing
