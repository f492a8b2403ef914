// Runs a system tool from /usr/bin for a test and hands back what it wrote
// on standard output; a tool that cannot start or fails fails the test.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "quillex/platform/process.hpp"

namespace quillex::platform::testing {

inline std::string run_tool(const std::string& tool, std::vector<std::string> args) {
    SpawnOptions spawn;
    spawn.program = "/usr/bin/" + tool;
    spawn.arguments = std::move(args);
    spawn.stdin_mode = StdioMode::null;
    auto run = run_captured(spawn, std::chrono::seconds(60));
    EXPECT_TRUE(run.has_value()) << tool;
    if (!run) return {};
    EXPECT_TRUE(run->exit.success()) << tool << ": " << run->err;
    return run->out;
}

}  // namespace quillex::platform::testing
