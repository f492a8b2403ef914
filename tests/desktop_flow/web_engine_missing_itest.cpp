// The desktop app beside a web engine module that does not load: it is
// ready all the same, serves requests, and says why it shows no web views.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/testing/waiting.hpp"
#include "tests/flow_support/cli_run_itest_support.hpp"

extern char** environ;

namespace quillex::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string file_text(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(WithoutTheWebEngine, TheAppIsReadyAndServesRequests) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display";
    const fs::path root =
        fs::temp_directory_path() / ("quillex-no-engine-" + std::to_string(::getpid()));
    fs::remove_all(root);
    // A copy outside the build tree looks for its modules in its own folder
    // only, where this one is not a module at all.
    fs::create_directories(root / "bin");
    fs::copy_file(QUILLEX_PROGRAM_DIR "/quillex", root / "bin/quillex");
    std::ofstream(root / "bin/quillex-web-host.so") << "not a module";
    cli_testing::AppFolders folders(root / "world");
    const fs::path world = root / "world";

    // A start without --background, which shows the main window.
    std::vector<std::string> variables = {"XDG_DATA_HOME=" + (world / "data").string(),
                                          "XDG_RUNTIME_DIR=" + (world / "run").string(),
                                          "HOME=" + (world / "home").string(),
                                          "XDG_CONFIG_HOME=" + (world / "home/.config").string()};
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const bool replaced = std::ranges::any_of(variables, [&](const std::string& v) {
            return text.starts_with(v.substr(0, v.find('=') + 1));
        });
        if (!replaced) variables.emplace_back(text);
    }
    std::vector<char*> envp;
    for (auto& v : variables) envp.push_back(v.data());
    envp.push_back(nullptr);
    const std::string program = (root / "bin/quillex").string();
    std::vector<char*> argv = {const_cast<char*>(program.c_str()), nullptr};
    const fs::path errors = world / "err.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t pid = -1;
    ASSERT_EQ(::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    // However the test ends, the app it started ends with it (SIGTERM to
    // that pid; a child already reaped is left alone).
    struct EndApp {
        pid_t pid;
        ~EndApp() {
            if (::waitpid(pid, nullptr, WNOHANG) != 0) return;
            ::kill(pid, SIGTERM);
            if (!platform::testing::wait_until(
                    [&] { return ::waitpid(pid, nullptr, WNOHANG) == pid; }, 10s)) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        }
    } end_app{pid};

    EXPECT_TRUE(platform::testing::wait_until(
        [&] { return fs::exists(folders.data_folder() / "cli-info.json"); }, 30s));
    ASSERT_TRUE(platform::testing::wait_until([&] { return folders.app_pid().has_value(); }, 30s));
    EXPECT_EQ(*folders.app_pid(), pid);

    const auto monitors = folders.run_cli({"monitors"}, 60s);
    EXPECT_EQ(monitors.status, 0) << monitors.err;
    EXPECT_TRUE(monitors.out.contains("\"monitors\"")) << monitors.out;
    EXPECT_TRUE(platform::testing::wait_until(
        [&] { return file_text(errors).contains("The web views are not available: "); }, 10s))
        << file_text(errors);
    // Still running after the main window could not be shown.
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), 0);

    EXPECT_TRUE(folders.stop_app());
    fs::remove_all(root);
}

}  // namespace
}  // namespace quillex::testing
