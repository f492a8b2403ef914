// The bridge's program: the command line, the origin check, the reader
// thread and the message loop that drives the session and the hand-off.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

#include "bridge/hand_off.hpp"
#include "bridge/session.hpp"

namespace quillex::bridge {

// What the program reads and writes, so tests give it pipes and folders.
struct BridgeIo {
    int input = 0;
    int output = 1;
    int error = 2;
    platform::EnvironmentLookup environment = platform::process_environment();
    std::function<platform::IoResult<std::filesystem::path>()> own_executable = [] {
        return platform::current_executable();
    };
    HandOffOptions hand_off;
    std::chrono::milliseconds message_wait{std::chrono::seconds(120)};
    std::chrono::milliseconds accept_wait{std::chrono::seconds(300)};
};

// True when the browser's arguments (after the program name, without those
// that begin with "--parent-window") name the companion extension.
bool is_accepted_caller(std::span<const std::string> arguments);

// The first 1000 Unicode scalar values of `message`.
std::string cut_message(std::string_view message);

// The whole run; the exit status.
int run_bridge(std::span<const std::string> arguments, const BridgeIo& io = {});

}  // namespace quillex::bridge
