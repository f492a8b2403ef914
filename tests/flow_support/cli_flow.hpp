// A test fixture for flows that drive the real app through the built
// quillex-cli: data, runtime, home and config folders of its own, the app
// started by the first command and ended with SIGTERM to its pid.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/front/cli_run_itest_support.hpp"
#include "platform/testing/scoped_temp_dir.hpp"
#include "platform/testing/waiting.hpp"
#include "quillex/platform/environment.hpp"
#include "quillex/platform/process.hpp"
#include "shared/cli_ipc/endpoint.hpp"
#include "shared/json/json.hpp"

namespace quillex::testing {

class CliFlow : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display";
        ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        for (const char* folder : {"data", "run", "home", "out"})
            std::filesystem::create_directories(dir / folder);
        ::chmod((dir / "run").c_str(), 0700);
        const auto runtime =
            platform::fixed_environment({{"XDG_RUNTIME_DIR", (dir / "run").string()}});
        auto socket = cli_ipc::endpoint_path(runtime, ::getuid(), data_folder(), false);
        ASSERT_TRUE(socket.has_value());
        socket_ = *socket;
    }

    void TearDown() override {
        using namespace std::chrono_literals;
        if (const auto pid = app_pid()) {
            ::kill(*pid, SIGTERM);
            int status = -1;
            const bool ended = platform::testing::wait_until(
                [&] { return ::waitpid(*pid, &status, WNOHANG) == *pid; }, 10s);
            if (!ended) {
                ::kill(*pid, SIGKILL);
                ::waitpid(*pid, &status, 0);
            }
            EXPECT_TRUE(ended) << "the app did not end on SIGTERM";
        }
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
    }

    std::filesystem::path data_folder() const { return dir / "data/com.tevran.quillex"; }

    cli_testing::Outcome run_cli(std::vector<std::string> args, std::string_view input = {}) {
        using namespace std::chrono_literals;
        platform::SpawnOptions options;
        args.insert(args.begin(), {"--app=" QUILLEX_PROGRAM_DIR "/quillex", "--json"});
        options.arguments = std::move(args);
        options.environment_mode = platform::EnvironmentMode::add;
        options.environment = {{"XDG_DATA_HOME", (dir / "data").string()},
                               {"XDG_RUNTIME_DIR", (dir / "run").string()},
                               {"HOME", (dir / "home").string()},
                               {"XDG_CONFIG_HOME", (dir / "home/.config").string()}};
        return cli_testing::run_quillex_cli(std::move(options), 60s, input);
    }

    // The command's JSON answer; a failed command fails the test.
    json::Value answer(std::vector<std::string> args) {
        const std::string shown = args.empty() ? "" : args.front();
        const cli_testing::Outcome outcome = run_cli(std::move(args));
        EXPECT_EQ(outcome.status, 0) << shown << ": " << outcome.err;
        auto parsed = json::parse(outcome.out);
        EXPECT_TRUE(parsed.has_value()) << shown << ": " << outcome.out;
        return parsed ? *parsed : json::Value();
    }

    std::optional<pid_t> app_pid() const { return cli_testing::app_serving(socket_); }

    platform::testing::ScopedTempDir dir;
    std::filesystem::path socket_;
};

}  // namespace quillex::testing
