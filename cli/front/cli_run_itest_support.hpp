// Running the built quillex-cli in integration tests.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>
#include <utility>

#include "quillex/platform/process.hpp"

namespace quillex::cli_testing {

struct Outcome {
    int status = -1;  // the exit status; -1 when it did not exit by itself
    std::string out;
    std::string err;
};

// Runs the built quillex-cli with `options` (its program is set here) and
// `input` on standard input, within `timeout`.
inline Outcome run_quillex_cli(platform::SpawnOptions options, std::chrono::milliseconds timeout,
                               std::string_view input = {}) {
    options.program = QUILLEX_PROGRAM_DIR "/quillex-cli";
    auto run = platform::run_captured(options, timeout, input);
    if (!run) {
        ADD_FAILURE() << "quillex-cli did not start: " << run.error().text();
        return {};
    }
    Outcome outcome{-1, std::move(run->out), std::move(run->err)};
    if (run->exit.kind == platform::ChildExit::Kind::exited) outcome.status = run->exit.code;
    return outcome;
}

}  // namespace quillex::cli_testing
