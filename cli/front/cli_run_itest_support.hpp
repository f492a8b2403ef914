// Running the built quillex-cli in integration tests.
#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quillex/platform/process.hpp"
#include "shared/cli_ipc/endpoint.hpp"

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

// Runs quillex-cli with --json against the built app, in a private world
// under `root`: its data, run (0700) and home folders.
inline Outcome run_quillex_cli_in(const std::filesystem::path& root, std::vector<std::string> args,
                                  std::chrono::milliseconds timeout = std::chrono::seconds(90)) {
    platform::SpawnOptions options;
    args.insert(args.begin(), "--json");
    args.insert(args.begin(), "--app=" QUILLEX_PROGRAM_DIR "/quillex");
    options.arguments = std::move(args);
    options.environment_mode = platform::EnvironmentMode::add;
    options.environment = {{"XDG_DATA_HOME", (root / "data").string()},
                           {"XDG_RUNTIME_DIR", (root / "run").string()},
                           {"HOME", (root / "home").string()}};
    return run_quillex_cli(std::move(options), timeout);
}

// The process serving the app's socket, read from the connection's peer.
inline std::optional<pid_t> app_serving(const std::filesystem::path& socket) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socket.native().size() >= sizeof address.sun_path) return std::nullopt;
    std::strcpy(address.sun_path, socket.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    std::optional<pid_t> pid;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        if (auto peer = cli_ipc::peer_credentials(fd); peer && peer->pid > 0) pid = peer->pid;
    }
    ::close(fd);
    return pid;
}

}  // namespace quillex::cli_testing
