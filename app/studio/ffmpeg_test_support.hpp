// For tests that run the real FFmpeg: a program run to its end with its
// output, and the children this process still has.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "quillex/platform/process.hpp"

namespace quillex::studio::testing {

inline platform::CapturedRun run(const std::string& program, std::vector<std::string> args) {
    platform::SpawnOptions options;
    options.program = program;
    options.arguments = std::move(args);
    options.stdin_mode = platform::StdioMode::null;
    options.stdout_mode = platform::StdioMode::pipe;
    options.stderr_mode = platform::StdioMode::pipe;
    auto result = platform::run_captured(options, std::chrono::minutes(3));
    EXPECT_TRUE(result) << program;
    return result ? *result : platform::CapturedRun{};
}

// The children of this process still alive.
inline std::vector<std::string> child_pids() {
    std::vector<std::string> out;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream in(task.path() / "children");
        std::string pid;
        while (in >> pid) out.push_back(pid);
    }
    return out;
}

}  // namespace quillex::studio::testing
