// Running the built quillex-cli in integration tests.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/testing/scoped_temp_dir.hpp"
#include "platform/testing/waiting.hpp"
#include "quillex/platform/environment.hpp"
#include "quillex/platform/process.hpp"
#include "shared/cli_ipc/endpoint.hpp"
#include "shared/json/json.hpp"

namespace quillex::cli_testing {

struct Outcome {
    int status = -1;  // the exit status; -1 when it did not exit by itself
    std::string out;
    std::string err;
};

// Runs `options` with `input` on standard input, within `timeout`.
inline Outcome run_captured_program(const platform::SpawnOptions& options,
                                    std::chrono::milliseconds timeout,
                                    std::string_view input = {}) {
    auto run = platform::run_captured(options, timeout, input);
    if (!run) {
        ADD_FAILURE() << options.program << " did not start: " << run.error().text();
        return {};
    }
    Outcome outcome{-1, std::move(run->out), std::move(run->err)};
    if (run->exit.kind == platform::ChildExit::Kind::exited) outcome.status = run->exit.code;
    return outcome;
}

// Runs the built quillex-cli with `options` (its program is set here) and
// `input` on standard input, within `timeout`.
inline Outcome run_quillex_cli(platform::SpawnOptions options, std::chrono::milliseconds timeout,
                               std::string_view input = {}) {
    options.program = QUILLEX_PROGRAM_DIR "/quillex-cli";
    return run_captured_program(options, timeout, input);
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

// The app started by quillex-cli with data, runtime and home folders of its
// own below `root` (made here): the tool is run with those folders, and the
// app is found and stopped through the socket it serves. The test process
// should be a child subreaper, so that the app can be waited for.
class AppFolders {
  public:
    explicit AppFolders(std::filesystem::path root) : root_(std::move(root)) {
        for (const char* folder : {"data", "run", "home", "out"})
            std::filesystem::create_directories(root_ / folder);
        ::chmod((root_ / "run").c_str(), 0700);
        const auto runtime =
            platform::fixed_environment({{"XDG_RUNTIME_DIR", (root_ / "run").string()}});
        auto socket = cli_ipc::endpoint_path(runtime, ::getuid(), data_folder(), false);
        EXPECT_TRUE(socket.has_value());
        if (socket) socket_ = *socket;
    }

    std::filesystem::path data_folder() const { return root_ / "data/com.tevran.quillex"; }
    std::optional<pid_t> app_pid() const { return app_serving(socket_); }

    // SIGTERM to the app's pid only; false unless it then ended with status
    // 0 (it had to be killed, or a sanitizer reported at its exit).
    bool stop_app() const {
        using namespace std::chrono_literals;
        const auto pid = app_pid();
        if (!pid) return true;
        ::kill(*pid, SIGTERM);
        int status = -1;
        const bool ended = platform::testing::wait_until(
            [&] { return ::waitpid(*pid, &status, WNOHANG) == *pid; }, 60s);
        if (!ended) {
            ::kill(*pid, SIGKILL);
            ::waitpid(*pid, &status, 0);
        }
        return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    // quillex-cli --app=<built app> --json `args`, with these folders.
    Outcome run_cli(std::vector<std::string> args, std::chrono::milliseconds timeout,
                    std::vector<std::pair<std::string, std::string>> extra_environment = {},
                    std::string_view input = {}) const {
        return run_quillex_cli(cli_options(std::move(args), std::move(extra_environment)), timeout,
                               input);
    }

    // The same under a file-size limit of `limit` bytes (RLIMIT_FSIZE, as
    // `ulimit -f` sets it), which a wrapper sets for the tool and everything
    // it starts: an app started by this command, FFmpeg.
    Outcome run_cli_limited(std::uint64_t limit, std::vector<std::string> args,
                            std::chrono::milliseconds timeout) const {
        platform::SpawnOptions options = cli_options(std::move(args), {});
        options.arguments.insert(
            options.arguments.begin(),
            {"--fsize=" + std::to_string(limit), "--", QUILLEX_PROGRAM_DIR "/quillex-cli"});
        options.program = "/usr/bin/prlimit";
        return run_captured_program(options, timeout);
    }

  private:
    platform::SpawnOptions cli_options(
        std::vector<std::string> args,
        std::vector<std::pair<std::string, std::string>> extra_environment) const {
        platform::SpawnOptions options;
        args.insert(args.begin(), {"--app=" QUILLEX_PROGRAM_DIR "/quillex", "--json"});
        options.arguments = std::move(args);
        options.working_directory = root_;
        options.environment_mode = platform::EnvironmentMode::add;
        options.environment = {{"XDG_DATA_HOME", (root_ / "data").string()},
                               {"XDG_RUNTIME_DIR", (root_ / "run").string()},
                               {"HOME", (root_ / "home").string()},
                               {"XDG_CONFIG_HOME", (root_ / "home/.config").string()}};
        options.environment.insert(options.environment.end(), extra_environment.begin(),
                                   extra_environment.end());
        return options;
    }

    std::filesystem::path root_;
    std::filesystem::path socket_;
};

// A test of the real app started by quillex-cli in folders of its own (see
// AppFolders); the app is stopped with SIGTERM to its pid when the test ends.
class CliAppTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display";
        // The started app is reparented to this process once quillex-cli ends.
        ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    }
    void TearDown() override {
        EXPECT_TRUE(app.stop_app()) << "the app did not end cleanly on SIGTERM";
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
    }

    std::filesystem::path data_folder() const { return app.data_folder(); }
    std::optional<pid_t> app_pid() const { return app.app_pid(); }
    Outcome run_cli(std::vector<std::string> args, std::string_view input = {}) {
        return app.run_cli(std::move(args), std::chrono::seconds(60), {}, input);
    }
    Outcome run_cli_limited(std::uint64_t limit, std::vector<std::string> args) {
        return app.run_cli_limited(limit, std::move(args), std::chrono::seconds(60));
    }

    // The command's JSON answer; a failed command fails the test.
    json::Value answer(std::vector<std::string> args) {
        const std::string shown = args.empty() ? "" : args.front();
        const Outcome outcome = run_cli(std::move(args));
        EXPECT_EQ(outcome.status, 0) << shown << ": " << outcome.err;
        auto parsed = json::parse(outcome.out);
        EXPECT_TRUE(parsed.has_value()) << shown << ": " << outcome.out;
        return parsed ? *parsed : json::Value();
    }

    platform::testing::ScopedTempDir dir;
    AppFolders app{dir.path()};
};

}  // namespace quillex::cli_testing
