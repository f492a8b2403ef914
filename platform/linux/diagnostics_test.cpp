/*
 * Tests one-line diagnostics through a capture object and through standard error redirected to a
 * file. In the second test several threads write at once, and each line in the file is then
 * compared with the text it must have.
 */
#include "quillex/platform/diagnostics.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/diagnostic_capture.hpp"
#include "platform/testing/scoped_temp_dir.hpp"

namespace quillex::platform {
namespace {

TEST(DiagnosticsTest, SinkGetsWholeSingleLines) {
    testing::DiagnosticCapture capture;
    diagnostic("Quillex cli-info: ", "could not write");
    // Each line break character becomes one space, so the closing \r\n gives the two spaces
    // expected before the final line break.
    diagnostic("quillex-cli: ", "ffmpeg said:\nline two\r\n");
    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{"Quillex cli-info: could not write\n",
                                        "quillex-cli: ffmpeg said: line two  \n"}));
}

// Lines from many threads arrive whole on standard error.
TEST(DiagnosticsTest, LinesFromThreadsNeverInterleave) {
    testing::ScopedTempDir dir;
    const auto log = dir / "stderr.log";
    // O_APPEND puts each write at the current end of the file.
    int file = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0);
    int saved = ::dup(STDERR_FILENO);
    ASSERT_GE(saved, 0);
    ::dup2(file, STDERR_FILENO);

    constexpr int kThreads = 8;
    constexpr int kLines = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                diagnostic("Quillex test: ",
                           fmt::format("thread {} line {} {}", t, i, std::string(200, 'x')));
        });
    }
    // The threads must be done before standard error is switched back, or late lines would miss
    // the file.
    for (auto& thread : threads) thread.join();
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    ::close(file);

    std::istringstream in(dir.read("stderr.log"));
    std::string line;
    std::vector<int> next(kThreads, 0);
    int count = 0;
    while (std::getline(in, line)) {
        int t = -1, i = -1;
        ASSERT_EQ(std::sscanf(line.c_str(), "Quillex test: thread %d line %d", &t, &i), 2) << line;
        ASSERT_TRUE(t >= 0 && t < kThreads) << line;
        EXPECT_EQ(line,
                  fmt::format("Quillex test: thread {} line {} {}", t, i, std::string(200, 'x')));
        // Lines of one thread must keep their order: next[t] is the number expected next from
        // thread t.
        EXPECT_EQ(i, next[t]++);
        ++count;
    }
    // 8 threads with 300 lines each give 2400, so a lost line shows here.
    EXPECT_EQ(count, kThreads * kLines);
}

}  // namespace
}  // namespace quillex::platform
