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
