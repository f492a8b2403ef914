/*
 * Checks that the path reported for a running process stays right when its file is deleted. The
 * test copies a small program under a chosen name, starts it with spawn, waits through /proc until
 * it runs, may remove the file, then compares process_path with the expected path. Waiting has to
 * come before removal, since the new process must open the file first.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/testing/scoped_temp_dir.hpp"
#include "quillex/platform/process.hpp"
#include "quillex/platform/windows.hpp"

namespace quillex::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The path /proc names for `pid`, once the process runs `program`.
bool runs(int pid, const fs::path& program) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    std::error_code error;
    while (std::chrono::steady_clock::now() < deadline) {
        const fs::path exe =
            fs::read_symlink(fs::path("/proc") / std::to_string(pid) / "exe", error);
        // A failure to read the link is retried until the deadline. The name is compared because a
        // fresh process may still show the program that started it.
        if (!error && exe.filename().string().starts_with(program.filename().string())) return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

TEST(ProcessPathOnLinux, AProgramWhoseFileWasReplacedKeepsItsName) {
    testing::ScopedTempDir dir;
    struct Case {
        const char* name;
        bool remove;
        const char* expected;
    };
    // A removed file reads as "<path> (deleted)"; a file really named so
    // keeps its whole name.
    const Case cases[] = {
        {"viewer", true, "viewer"},
        {"viewer (deleted)", false, "viewer (deleted)"},
    };
    for (const Case& c : cases) {
        const fs::path program = dir / c.name;
        fs::copy_file("/bin/sleep", program, fs::copy_options::overwrite_existing);
        fs::permissions(program, fs::perms::owner_all);
        SpawnOptions options;
        options.program = program.string();
        options.arguments = {"30"};
        auto child = spawn(options);
        // An assertion that returns early leaves no process behind: Child's destructor kills and
        // reaps it.
        ASSERT_TRUE(child) << child.error().text();
        ASSERT_TRUE(runs(child->pid(), program)) << c.name;
        if (c.remove) fs::remove(program);

        auto windows = open_window_system("");
        auto path = windows->process_path(static_cast<std::uint32_t>(child->pid()));
        ASSERT_TRUE(path) << path.error().operation;
        EXPECT_EQ(*path, (dir / c.expected).string()) << c.name;
        (void)child->kill_group();
        (void)child->wait_for(10s);
    }
}

}  // namespace
}  // namespace quillex::platform
