// For tests that run the real FFmpeg: a program run to its end with its
// output, and the children this process still has.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/processes.hpp"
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

// The children this process started itself, still alive: the web engine's
// helper processes live as long as the engine's context, which an earlier
// test of the same program may have started, and are not counted.
inline std::vector<std::string> own_child_pids() {
    std::vector<std::string> out;
    for (const std::string& pid : child_pids()) {
        std::ifstream in("/proc/" + pid + "/cmdline");
        std::string program;
        std::getline(in, program, '\0');
        if (program.find("/webkit2gtk-") == std::string::npos) out.push_back(pid);
    }
    return out;
}

// The children still alive once none is left or `wait` has passed: a child
// that has exited may be reaped a moment after the call that ended it.
inline std::vector<std::string> children_after(std::chrono::milliseconds wait) {
    const auto until = std::chrono::steady_clock::now() + wait;
    auto left = own_child_pids();
    while (!left.empty() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        left = own_child_pids();
    }
    return left;
}

// What a child is, for a message: its command line.
inline std::string describe_children(const std::vector<std::string>& pids) {
    std::string out;
    for (const std::string& pid : pids) {
        // Empty for one that ended meanwhile.
        std::string line = platform::testing::proc_file(std::stoi(pid), "cmdline");
        for (char& c : line)
            if (c == '\0') c = ' ';
        out += pid + ": " + line + "\n";
    }
    return out;
}

}  // namespace quillex::studio::testing
