// The FFmpeg job layer against stand-in scripts: the deadline, the cancel,
// the group's end with its owner, the standard-error tail, inputs that are
// no regular files, and the progress lines.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <future>
#include <string>
#include <vector>

#include "app/encoding/fake_ffmpeg_test_support.hpp"
#include "app/encoding/ffmpeg_job.hpp"
#include "platform/testing/processes.hpp"
#include "platform/testing/waiting.hpp"

namespace quillex::encoding {
namespace {

using namespace std::chrono_literals;
using platform::testing::wait_until;

class FfmpegJobTest : public testing::FakeFfmpegTest {
  protected:
    static bool running(int pid) { return platform::testing::process_running(pid); }
    // std::stoi throws on empty text, so wait until the file has content before calling this.
    int read_pid(std::string_view name) { return std::stoi(dir.read(name)); }
};

// The script sets its traps before it writes its pid, so once the pid can be read only SIGKILL can
// end it. Both cases then check the same three things: the kind of failure, a prompt return and a
// process that is gone.
TEST_F(FfmpegJobTest, DeadlineAndCancelKillAndReapTheRun) {
    const auto stubborn = script("stubborn",
                                 "trap '' INT TERM\necho $$ > \"$(dirname \"$0\")/pid\"\n"
                                 "echo said before >&2\nwhile :; do sleep 0.05; done\n");
    struct Case {
        const char* what;
        bool cancel;
        FfmpegFailure kind;
    };
    const Case cases[] = {{"deadline", false, FfmpegFailure::timed_out},
                          {"cancel", true, FfmpegFailure::cancelled}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The pid left by the case before would end the wait below at once and name a process that
        // is already dead.
        std::filesystem::remove(dir / "pid");
        auto run = FfmpegProcess::start({.program = stubborn});
        ASSERT_TRUE(run) << run.error().text();
        ASSERT_TRUE(wait_until([&] { return !dir.read("pid").empty(); }));
        const int pid = read_pid("pid");
        // The first three asks answer false and the fourth true, so with the default poll of 20 ms
        // the cancel comes after about 60 ms of waiting.
        int asked = 0;
        FfmpegWait how;
        if (c.cancel) {
            // Stopped while it waits, not only before; the far deadline
            // only keeps a stop that is not heard from hanging the test.
            how.stop = [&] { return ++asked > 3; };
            how.deadline = std::chrono::steady_clock::now() + 10s;
        } else {
            how.deadline = std::chrono::steady_clock::now() + 200ms;
        }
        const auto before = std::chrono::steady_clock::now();
        auto exit = run->wait(how);
        ASSERT_FALSE(exit);
        EXPECT_EQ(exit.error().kind, c.kind);
        // The bound lies well under the 10 s fallback deadline, so a cancel that is not heard
        // fails here as well as by its kind.
        EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
        // Checked once and without polling, because the wait itself must have reaped the child.
        EXPECT_FALSE(running(pid)) << "killed and reaped before the wait returns";
    }

    // A captured run keeps what standard error said before its deadline.
    auto captured = run_ffmpeg_captured({.program = stubborn}, 300ms);
    ASSERT_FALSE(captured);
    EXPECT_EQ(captured.error().kind, FfmpegFailure::timed_out);
    // The command leaves standard error at its null mode; the captured run collects it all the
    // same.
    EXPECT_EQ(captured.error().err, "said before\n");

    // A run that ends in time answers its exit, whatever the stop says later.
    const auto quick = script("quick", "exit 4\n");
    auto ended = FfmpegProcess::start({.program = quick});
    ASSERT_TRUE(ended);
    // Giving both a deadline and a stop sends this run through the polling loop and not the single
    // blocking wait.
    auto exit = ended->wait(
        {.deadline = std::chrono::steady_clock::now() + 10s, .stop = [] { return false; }});
    ASSERT_TRUE(exit) << exit.error().text();
    EXPECT_EQ(*exit, (platform::ChildExit{platform::ChildExit::Kind::exited, 4}));
}

// The script writes the helper's pid before its own, so a filled pid file means that the helper
// file can be read too.
TEST_F(FfmpegJobTest, DroppingTheRunEndsItsWholeGroup) {
    // The stand-in leaves a helper of its own, as FFmpeg's children would.
    const auto parent = script("parent",
                               "sleep 300 &\necho $! > \"$(dirname \"$0\")/helper\"\n"
                               "echo $$ > \"$(dirname \"$0\")/pid\"\nwait\n");
    int pid = 0, helper = 0;
    {
        // The run lives only in this block; its destructor at the closing brace is what is being
        // tested.
        auto run = FfmpegProcess::start({.program = parent});
        ASSERT_TRUE(run) << run.error().text();
        ASSERT_TRUE(wait_until([&] { return !dir.read("pid").empty(); }));
        pid = read_pid("pid");
        helper = read_pid("helper");
        ASSERT_TRUE(running(helper));
    }
    EXPECT_FALSE(running(pid));
    // The helper is a child of the script and not of the test, so the destructor does not reap it
    // and it may take a moment to disappear; the script itself is gone at once.
    EXPECT_TRUE(wait_until([&] { return !running(helper); })) << "the helper outlived its owner";
}

TEST_F(FfmpegJobTest, StderrTailKeepsTheLastLinesAndSeesEveryOne) {
    const auto noisy = script("noisy",
                              "i=0\nwhile [ $i -lt 30 ]; do echo \"line $i\" >&2; i=$((i+1)); "
                              "done\necho >&2\nprintf 'last' >&2\nexit 1\n");
    // Filled on the run's reader thread, so it is declared before the run, to outlive it, and read
    // only after finish_stderr has joined that thread.
    std::vector<std::string> seen;
    auto run = FfmpegProcess::start(
        {.program = noisy,
         .stderr_mode = platform::StdioMode::pipe,
         .read_stderr = true,
         .on_stderr_line = [&](std::string_view line) { seen.emplace_back(line); }});
    ASSERT_TRUE(run) << run.error().text();
    auto exit = run->wait();
    ASSERT_TRUE(exit);
    EXPECT_FALSE(exit->success());
    run->finish_stderr();
    ASSERT_EQ(seen.size(), 32u);
    EXPECT_EQ(seen[30], "") << "empty lines reach the caller, not the tail";
    const std::string tail = run->tail()->text();
    EXPECT_TRUE(tail.starts_with("line 7\n")) << tail;
    EXPECT_TRUE(tail.ends_with("\nline 29\nlast")) << tail;

    struct Case {
        std::size_t lines;
        std::vector<std::string> added;
        std::string text;
    };
    // In the first case the empty line takes no place, so with room for two only "a" is pushed
    // out; the last case shows that empty lines alone leave the tail empty.
    const Case cases[] = {
        {2, {"a", "", "b", "c"}, "b\nc"},
        {3, {"a", "b"}, "a\nb"},
        {1, {"", ""}, ""},
    };
    for (const Case& c : cases) {
        StderrTail small(c.lines);
        for (const auto& line : c.added) small.add(line);
        EXPECT_EQ(small.text(), c.text) << c.lines;
    }
}

TEST_F(FfmpegJobTest, InputsThatAreNoRegularFilesAreRefusedAtOnce) {
    // The stand-in marks that it ran; no refused input may start it.
    const auto marker = script("marker", "touch \"$(dirname \"$0\")/ran\"\n");
    // Opening a FIFO for reading normally blocks until a writer comes, and none does here, so a
    // check that simply opened its input would hang.
    const auto fifo = dir / "pipe.mp4";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto video = dir.write("video.mp4", "bytes");
    std::filesystem::create_directory(dir / "folder.mp4");
    // Links are followed: what counts is the kind of file the link leads to.
    std::filesystem::create_symlink(video, dir / "link.mp4");
    struct Case {
        const char* what;
        std::filesystem::path input;
        bool accepted;
    };
    const Case cases[] = {
        {"fifo", fifo, false},
        {"folder", dir / "folder.mp4", false},
        {"missing", dir / "missing.mp4", false},
        {"regular", video, true},
        {"link to a regular file", dir / "link.mp4", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case must start without the mark, or an accepted input before it would make a
        // refused one look started.
        std::filesystem::remove(dir / "ran");
        // A good input stands first, so the check has to go on past it to reach the one under
        // test.
        const FfmpegCommand command{.program = marker, .inputs = {video, c.input}};
        // Runs on its own thread so that a check stuck on the FIFO shows up as a missed time limit
        // and not as a test that never ends.
        auto started = std::async(std::launch::async, [&] {
            auto run = FfmpegProcess::start(command);
            if (!run) return std::optional(run.error().kind);
            (void)run->wait();
            // No failure kind means that the run started; it has also been waited for, so its mark
            // is on disk before the test looks for it.
            return std::optional<FfmpegFailure>();
        });
        const bool answered = started.wait_for(20s) == std::future_status::ready;
        if (!answered) {
            // Let a reader stuck in its open go, so that the test ends.
            const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            // A non-blocking open for writing fails when nobody is reading the FIFO, so there may
            // be nothing to close.
            if (writer >= 0) ::close(writer);
        }
        ASSERT_TRUE(answered) << "the check waited on the input";
        const auto refused = started.get();
        EXPECT_EQ(refused,
                  c.accepted ? std::nullopt : std::optional(FfmpegFailure::input_not_regular));
        EXPECT_EQ(std::filesystem::exists(dir / "ran"), c.accepted);

        // The captured run has an input check of its own and must give the same answer. It comes
        // after the look at the mark, which it would also leave.
        auto captured = run_ffmpeg_captured(command, 10s);
        EXPECT_EQ(captured.has_value(), c.accepted);
        if (!captured) {
            EXPECT_EQ(captured.error().kind, FfmpegFailure::input_not_regular);
        }
    }

    // Without inputs the check has nothing to refuse, so the failure comes from the spawn and
    // carries the system's reason.
    auto missing = FfmpegProcess::start({.program = dir / "no-ffmpeg"});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, FfmpegFailure::not_started);
    EXPECT_EQ(missing.error().text(), "No such file or directory (os error 2)");
}

TEST(FfmpegProgress, LinesAndTheirValues) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // 5008 characters, more than the reader keeps of one line.
    const std::string long_line = "frame=1" + std::string(5000, ' ') + "x";
    const std::string output =
        "frame=  12\r\nout_time_us=250000\nprogress=continue\n" + long_line + "\nframe=13";
    // Everything is written before anyone reads, which works because these few kilobytes fit in
    // the pipe's buffer; a much larger output would block here.
    ASSERT_EQ(::write(fds[1], output.data(), output.size()), ssize_t(output.size()));
    ::close(fds[1]);
    std::vector<std::string> lines;
    read_progress_lines(fds[0], [&](std::string_view line) { lines.emplace_back(line); });
    ::close(fds[0]);
    // Three short lines, the long one and the unended last one: the cut part of the long line must
    // not count as a sixth.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "frame=  12") << "one trailing CR goes";
    EXPECT_EQ(lines[3].size(), 4096u) << "a long line is cut";
    EXPECT_EQ(lines[4], "frame=13") << "the unended last line counts";

    struct Case {
        const char* line;
        std::optional<std::uint64_t> out_time;
    };
    // The two 20-digit values stand on either side of the 64-bit limit: the first is the largest
    // that fits, and one more is refused and does not wrap to 0. The last case has a valid number
    // under another key.
    const Case cases[] = {
        {"out_time_us=250000", 250000},
        {"out_time_us=+20", 20},
        {"out_time_us=N/A", {}},
        {"out_time_us=", {}},
        {"out_time_us=+", {}},
        {"out_time_us=-5", {}},
        {"out_time_us=18446744073709551615", UINT64_MAX},
        {"out_time_us=18446744073709551616", {}},
        {"out_time_ms=250000", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_progress_out_time(c.line), c.out_time) << c.line;
}

}  // namespace
}  // namespace quillex::encoding
