/*
 * Runs short shell scripts in place of FFmpeg, so exit codes, output and hanging can be produced
 * at will. shell() pipes both outputs, and a test changes only the streams it is about. The
 * outcomes are told apart by whether run_review_ffmpeg returns a status or an error.
 */
#include "app/media_review/ffmpeg_runner.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

#include "app/encoding/ffmpeg_lookup.hpp"
#include "platform/testing/scoped_temp_dir.hpp"
#include "platform/testing/waiting.hpp"

namespace quillex::media_review {
namespace {

namespace fs = std::filesystem;

// The whole script is one argument after -c, so the shell does the parsing.
encoding::FfmpegCommand shell(std::string script) {
    encoding::FfmpegCommand command;
    command.program = "/bin/sh";
    command.arguments = {"-c", std::move(script)};
    command.stdin_mode = platform::StdioMode::null;
    command.stdout_mode = platform::StdioMode::pipe;
    command.stderr_mode = platform::StdioMode::pipe;
    return command;
}

TEST(FfmpegRunnerTest, CollectsOutputsAndPassesTheExitCodeOn) {
    auto run = run_review_ffmpeg(shell("printf out; printf err >&2; exit 3"));
    ASSERT_TRUE(run) << ffmpeg_error_text(run.error());
    EXPECT_EQ(run->status, 3u);
    EXPECT_EQ(run->stdout_bytes, "out");
    EXPECT_EQ(run->stderr_bytes, "err");

    encoding::FfmpegCommand discarded = shell("echo lost; echo lost >&2");
    discarded.stdout_mode = platform::StdioMode::null;
    discarded.stderr_mode = platform::StdioMode::null;
    auto quiet = run_review_ffmpeg(discarded);
    ASSERT_TRUE(quiet);
    EXPECT_EQ(quiet->status, 0u);
    EXPECT_TRUE(quiet->stdout_bytes.empty());
    EXPECT_TRUE(quiet->stderr_bytes.empty());

    // Much output on both pipes must not stall the child.
    auto loud =
        run_review_ffmpeg(shell("head -c 3000000 /dev/zero; head -c 3000000 /dev/zero >&2"));
    ASSERT_TRUE(loud);
    // Far more than a pipe holds by default, so the child would block if either output were left
    // undrained.
    EXPECT_EQ(loud->stdout_bytes.size(), 3'000'000u);
    EXPECT_EQ(loud->stderr_bytes.size(), 3'000'000u);
}

TEST(FfmpegRunnerTest, AHangingChildIsKilledWithItsHelpersAtTheLimit) {
    platform::testing::ScopedTempDir temp;
    const fs::path pids = temp.path() / "pids";
    // The helper shares the child's group and must die with it.
    auto run = run_review_ffmpeg(shell("sleep 300 & echo $! > '" + pids.string() +
                                       "'; echo $$ >> '" + pids.string() + "'; wait"),
                                 std::chrono::milliseconds(800));
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error().kind, encoding::FfmpegFailure::timed_out);
    EXPECT_EQ(ffmpeg_error_text(run.error()), kFfmpegTimedOut);
    std::ifstream in(pids);
    int helper = 0, child = 0;
    in >> helper >> child;
    // Also guards the check below: kill() with process 0 would address the test's own group.
    ASSERT_GT(helper, 0);
    // Signal 0 only asks whether a process exists. A killed helper still counts until it is
    // reaped, so its end may take a moment.
    EXPECT_TRUE(platform::testing::wait_until(
        [&] { return ::kill(helper, 0) != 0 && ::kill(child, 0) != 0; }, std::chrono::seconds(10)));
}

TEST(FfmpegRunnerTest, AChildEndedBySignalIsNoSuccess) {
    // The shell kills itself with signal 9, which is reported as status 128 + 9 = 137, not as an
    // error.
    auto run = run_review_ffmpeg(shell("kill -9 $$"));
    ASSERT_TRUE(run);
    EXPECT_NE(run->status, 0u);
}

}  // namespace
}  // namespace quillex::media_review
