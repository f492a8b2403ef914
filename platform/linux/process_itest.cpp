/*
 * Starts real system programs through the process library and checks what the kernel and the
 * programs themselves report: exit statuses, pipe contents, /proc entries and process groups. The
 * tests build a SpawnOptions, pass it to spawn, spawn_detached or run_captured, and compare the
 * result with an expected ChildExit, output or error code. Where the parent itself has to die,
 * in_subreaper forks a helper, the helper forks a "program", and that program starts the child;
 * pids and acknowledgements come back over a pipe, and the outcome comes back as an exit code. The
 * forked programs and their signal handlers share two globals.
 */
#include <fcntl.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "platform/testing/processes.hpp"
#include "platform/testing/scoped_temp_dir.hpp"
#include "quillex/platform/process.hpp"

namespace quillex::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Kind = ChildExit::Kind;

// Sets the program and its arguments and leaves the other options at their defaults, so a test
// states just the settings it is about.
SpawnOptions program(const char* path, std::vector<std::string> arguments = {}) {
    SpawnOptions options;
    options.program = path;
    options.arguments = std::move(arguments);
    return options;
}

// Returns at end of input, which comes once each write end of the pipe is closed. A caller that
// still holds the child's stdin open may therefore wait here forever. A read error also ends the
// loop and gives back what was read so far.
std::string read_all(UniqueFd& fd) {
    std::string out;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        // A signal that interrupts the read is no end of data, so the read is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return out;
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

bool alive(pid_t pid) { return testing::process_running(pid); }

// Polls, because a process that is not our own child cannot be waited for. The process is looked
// at before the clock, so one that is already gone gives true even with a limit of zero.
bool ends_within(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (alive(pid)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

TEST(SpawnTest, ArgumentsReachTheProgramVerbatim) {
    // Each argument is something a shell would expand, split or drop. The empty last one shows as
    // the space before the newline in the expected output: echo puts a separator before it and
    // then prints nothing.
    auto run = run_captured(program("/bin/echo", {"$HOME", "a  b", ";", "*", "`id`", ""}), 10s);
    ASSERT_TRUE(run) << run.error().text();
    EXPECT_EQ(run->out, "$HOME a  b ; * `id` \n");
    EXPECT_TRUE(run->exit.success());
}

TEST(SpawnTest, ExitStatusAndSignalAreReported) {
    struct Case {
        const char* path;
        std::vector<std::string> arguments;
        // A nonzero value is also what makes the loop call kill_group before it waits; without it
        // the sleep case would take its full 30 seconds.
        int signal;  // sent to the group first; 0 for none
        ChildExit expected;
    };
    const Case cases[] = {
        {"/bin/true", {}, 0, {Kind::exited, 0}},
        {"/bin/false", {}, 0, {Kind::exited, 1}},
        {"/bin/cat", {"/nonexistent/file"}, 0, {Kind::exited, 1}},
        {"/bin/sleep", {"30"}, SIGTERM, {Kind::signaled, SIGTERM}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        SpawnOptions options = program(c.path, c.arguments);
        // Keeps cat's complaint about the missing file out of the test's own output.
        options.stderr_mode = StdioMode::null;
        auto child = spawn(options);
        ASSERT_TRUE(child) << child.error().text();
        if (c.signal) {
            ASSERT_TRUE(child->kill_group(c.signal));
        }
        auto exit = child->wait();
        ASSERT_TRUE(exit) << exit.error().text();
        EXPECT_EQ(*exit, c.expected);
        // The kernel hands out an exit status once, so the second wait has to be answered from
        // what the first one learned.
        EXPECT_EQ(child->wait().value(), c.expected) << "a second wait gives the same exit";
        EXPECT_TRUE(child->kill_group()) << "killing a reaped child does nothing";
    }
}

TEST(SpawnTest, DeadlineLeavesTheChildRunningUntilKilled) {
    auto child = spawn(program("/bin/sleep", {"30"}));
    ASSERT_TRUE(child);
    const auto start = std::chrono::steady_clock::now();
    // Running out of time is a value of kind timed_out, not an error, which is why the result
    // tests true before its kind is looked at.
    auto waited = child->wait_for(100ms);
    ASSERT_TRUE(waited);
    EXPECT_EQ(waited->kind, Kind::timed_out);
    // Just the lower bound is checked; how much later the wait returns depends on the load of the
    // machine.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
    EXPECT_TRUE(alive(child->pid()));

    // With no argument kill_group sends SIGKILL, as the expected exit below shows.
    ASSERT_TRUE(child->kill_group());
    auto killed = child->wait_until(std::chrono::steady_clock::now() + 10s);
    ASSERT_TRUE(killed);
    EXPECT_EQ(*killed, (ChildExit{Kind::signaled, SIGKILL}));
}

TEST(SpawnTest, AKillFromAnotherThreadEndsAWait) {
    auto child = spawn(program("/bin/sleep", {"30"}));
    ASSERT_TRUE(child);
    // The thread uses child by reference, so it has to be joined before child goes away. The join
    // also comes before the first assertion that can leave the test, since destroying a thread
    // that is still joinable ends the whole process.
    std::thread killer([&] {
        std::this_thread::sleep_for(50ms);
        EXPECT_TRUE(child->kill_group(SIGTERM));
    });
    auto exit = child->wait_for(20s);
    killer.join();
    ASSERT_TRUE(exit);
    EXPECT_EQ(*exit, (ChildExit{Kind::signaled, SIGTERM}));
}

TEST(SpawnTest, PipesCarryInputAndOutput) {
    SpawnOptions options = program("/bin/cat");
    options.stdin_mode = StdioMode::pipe;
    options.stdout_mode = StdioMode::pipe;
    auto child = spawn(options);
    ASSERT_TRUE(child);
    // Writing it all before reading works because these 17 bytes fit in a pipe. With input larger
    // than the pipes hold, cat would block on its output while the test blocked on its input.
    ASSERT_TRUE(write_all(child->stdin_pipe().get(), "line one\nline two"));
    // The assignment closes the write end. cat runs until its input ends, so without this line
    // read_all below would never return.
    child->stdin_pipe() = UniqueFd();  // end of input
    EXPECT_EQ(read_all(child->stdout_pipe()), "line one\nline two");
    EXPECT_TRUE(child->wait()->success());
}

TEST(SpawnTest, EnvironmentIsInheritedAddedToOrReplaced) {
    ::setenv("QUILLEX_TEST_INHERITED", "from-parent", 1);
    // present and absent list whole NAME=value lines to look for in the output of env. In inherit
    // mode the given values are left out; in add mode a given value wins over an inherited one of
    // the same name.
    struct Case {
        EnvironmentMode mode;
        std::vector<std::pair<std::string, std::string>> values;
        std::vector<std::string> present;
        std::vector<std::string> absent;
        // Set for replace alone: in the other modes the output also holds whatever environment the
        // test was started with.
        std::optional<std::string> exact;
    };
    const Case cases[] = {
        {EnvironmentMode::inherit,
         {{"IGNORED", "1"}},
         {"QUILLEX_TEST_INHERITED=from-parent"},
         {"IGNORED=1"},
         {}},
        {EnvironmentMode::add,
         {{"QUILLEX_TEST_ADDED", "a b"}, {"QUILLEX_TEST_INHERITED", "overridden"}},
         {"QUILLEX_TEST_ADDED=a b", "QUILLEX_TEST_INHERITED=overridden"},
         {"QUILLEX_TEST_INHERITED=from-parent"},
         {}},
        {EnvironmentMode::replace,
         {{"ONLY", "1"}, {"EMPTY", ""}},
         {},
         {},
         std::string("ONLY=1\nEMPTY=\n")},
    };
    for (const Case& c : cases) {
        SpawnOptions options = program("/usr/bin/env");
        options.environment_mode = c.mode;
        options.environment = c.values;
        auto run = run_captured(options, 10s);
        ASSERT_TRUE(run) << run.error().text();
        // The newline in front lets the first line be found like the others. Searching for an
        // entry between two newlines matches whole lines, so "A=1" is not found inside "BA=1" or
        // "A=12".
        const std::string lines = "\n" + run->out;
        for (const auto& entry : c.present)
            EXPECT_NE(lines.find("\n" + entry + "\n"), std::string::npos) << entry;
        for (const auto& entry : c.absent)
            EXPECT_EQ(lines.find("\n" + entry + "\n"), std::string::npos) << entry;
        if (c.exact) {
            EXPECT_EQ(run->out, *c.exact);
        }
    }
    ::unsetenv("QUILLEX_TEST_INHERITED");
}

TEST(SpawnTest, RunsInTheWorkingFolderGiven) {
    testing::ScopedTempDir dir;
    SpawnOptions options = program("/bin/pwd");
    options.working_directory = dir.path();
    auto run = run_captured(options, 10s);
    ASSERT_TRUE(run);
    // pwd prints the folder with symbolic links resolved, so the expected path is resolved too;
    // the temporary folder may be reached through a link.
    EXPECT_EQ(run->out, fs::canonical(dir.path()).string() + "\n");
}

TEST(SpawnTest, BadRequestsFailWithoutStartingAnything) {
    struct Case {
        const char* name;
        SpawnOptions options;
        // 0 marks requests turned down without a system error number; ENOENT marks those where a
        // path does not exist.
        int code;
    };
    SpawnOptions relative = program("echo");
    SpawnOptions missing = program("/nonexistent/program");
    // The explicit length of 3 keeps the NUL and the b; built from the bare literal, the string
    // would stop after "a". Program arguments are NUL-terminated, so such a string could not reach
    // the child whole.
    SpawnOptions nul = program("/bin/echo", {std::string("a\0b", 3)});
    SpawnOptions bad_env = program("/usr/bin/env");
    bad_env.environment_mode = EnvironmentMode::replace;
    bad_env.environment = {{"A=B", "1"}};
    SpawnOptions no_folder = program("/bin/pwd");
    no_folder.working_directory = "/nonexistent/folder";
    const Case cases[] = {
        {"relative program", relative, 0},
        {"missing program", missing, ENOENT},
        {"NUL in argument", nul, 0},
        {"= in a variable name", bad_env, 0},
        {"missing working folder", no_folder, ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto child = spawn(c.options);
        ASSERT_FALSE(child);
        EXPECT_EQ(child.error().code, c.code) << child.error().text();
        EXPECT_FALSE(child.error().text().empty());
        // The same request again with a death signal, which takes the other way of starting. Both
        // ways have to give the same error code.
        SpawnOptions with_signal = c.options;
        with_signal.death_signal = SIGKILL;
        auto forked = spawn(with_signal);
        ASSERT_FALSE(forked);
        EXPECT_EQ(forked.error().code, c.code) << forked.error().text();
    }
}

// Both ways of starting: posix_spawn, and fork for a death signal.
TEST(SpawnTest, ChildGetsOnlyItsStandardDescriptorsAndLeadsItsGroup) {
    int leaked = ::open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
    ASSERT_GE(leaked, 0);
    // The copy made by dup2 does not have close-on-exec set either. Its number, 100, is far from
    // those ls uses, so a leak would show as an extra "100" in the listing.
    ASSERT_EQ(::dup2(leaked, 100), 100);
    ::close(leaked);
    // 0 asks for no death signal.
    for (int death_signal : {0, SIGKILL}) {
        SCOPED_TRACE(death_signal);
        SpawnOptions options = program("/bin/ls", {"/proc/self/fd"});
        options.death_signal = death_signal;
        auto run = run_captured(options, 10s);
        ASSERT_TRUE(run);
        std::istringstream in(run->out);
        std::vector<std::string> fds;
        for (std::string fd; in >> fd;) fds.push_back(fd);
        // 3 is the folder ls itself has open.
        EXPECT_EQ(fds, (std::vector<std::string>{"0", "1", "2", "3"}));

        SpawnOptions sleeper = program("/bin/sleep", {"30"});
        sleeper.death_signal = death_signal;
        auto child = spawn(sleeper);
        ASSERT_TRUE(child);
        // The group id is read right after spawn returns, so the child must already lead its group
        // by then. kill_group depends on this: a signal sent too early would otherwise miss the
        // group.
        EXPECT_EQ(::getpgid(child->pid()), child->pid());
    }
    ::close(100);
}

// A write past the file-size limit fails with EFBIG in children too (FFmpeg
// reports it), so an ignored SIGXFSZ stays ignored; every other signal starts
// at its default, an ignored SIGPIPE included.
TEST(SpawnTest, AnIgnoredFileSizeSignalStaysIgnoredInChildren) {
    ignore_file_size_signal();
    // The old handler is kept so that the end of the test can put it back; signal dispositions
    // belong to the whole process and would carry over into later tests.
    const auto previous_pipe = std::signal(SIGPIPE, SIG_IGN);
    for (int death_signal : {0, SIGKILL}) {
        SCOPED_TRACE(death_signal);
        SpawnOptions options = program("/bin/cat", {"/proc/self/status"});
        options.death_signal = death_signal;
        auto run = run_captured(options, 10s);
        ASSERT_TRUE(run);
        const std::size_t at = run->out.find("SigIgn:");
        ASSERT_NE(at, std::string::npos) << run->out;
        // The text after the 7 characters of "SigIgn:" is a hexadecimal mask in which signal n has
        // bit n - 1. On x86, SIGXFSZ is 25 and shows as 0x1000000, while SIGPIPE is 13 and would
        // show as 0x1000.
        const std::uint64_t ignored = std::stoull(run->out.substr(at + 7), nullptr, 16);
        EXPECT_TRUE(ignored & (std::uint64_t{1} << (SIGXFSZ - 1))) << std::hex << ignored;
        EXPECT_FALSE(ignored & (std::uint64_t{1} << (SIGPIPE - 1))) << std::hex << ignored;
    }
    std::signal(SIGPIPE, previous_pipe);
    std::signal(SIGXFSZ, SIG_DFL);
}

// The bounds hold from the child's first instruction, whichever way it is
// started, and for what it starts in turn; a memory bound makes a larger
// allocation fail, and the processing-time bound ends a child that spins.
TEST(SpawnTest, ChildrenStartUnderTheirBounds) {
    for (int death_signal : {0, SIGKILL}) {
        SCOPED_TRACE(death_signal);
        SpawnOptions options =
            program("/bin/sh", {"-c", "ulimit -v; ulimit -t; sh -c 'ulimit -v'"});
        options.death_signal = death_signal;
        // The memory bound is in bytes, while ulimit -v prints KiB: 300 << 20 is 314572800 bytes,
        // or 307200 KiB. The 7 is in seconds. The third line of output comes from a nested shell
        // and shows that the bound is passed on.
        options.limits = {std::uint64_t(300) << 20, 7};
        auto run = run_captured(options, 10s);
        ASSERT_TRUE(run) << run.error().text();
        EXPECT_EQ(run->out, "307200\n7\n307200\n");
        EXPECT_TRUE(run->exit.success()) << run->err;
    }
    // Run after the bounded children, this shows that the bounds were not set on the test process
    // itself. Limits are inherited, so it expects the tests to run without an address-space limit.
    SpawnOptions bounded = program("/bin/sh", {"-c", "ulimit -v"});
    auto unbounded = run_captured(bounded, 10s);
    ASSERT_TRUE(unbounded);
    EXPECT_EQ(unbounded->out, "unlimited\n");

    // 400 MiB of zeros kept in one shell variable cannot fit in 64 MiB.
    SpawnOptions hungry =
        program("/bin/sh", {"-c", "x=$(head -c 400000000 /dev/zero | tr '\\0' a); echo ${#x}"});
    // tr turns the zeros into letters because a shell variable cannot hold NUL bytes. Either way
    // of failing is accepted, as long as the shell does not succeed and print the full length.
    hungry.limits.address_space_bytes = std::uint64_t(64) << 20;
    auto starved = run_captured(hungry, 60s);
    ASSERT_TRUE(starved);
    EXPECT_FALSE(starved->exit.success());
    EXPECT_NE(starved->out, "400000000\n");

    SpawnOptions spin = program("/bin/sh", {"-c", "while :; do :; done"});
    // The loop uses processor time without a pause, so the bound is reached long before the 60
    // seconds of waiting. The kernel sends SIGXCPU at the soft limit and SIGKILL at the hard one,
    // so the exit expected here needs a hard limit above the soft one.
    spin.limits.cpu_seconds = 1;
    auto spun = run_captured(spin, 60s);
    ASSERT_TRUE(spun);
    EXPECT_EQ(spun->exit, (ChildExit{Kind::signaled, SIGXCPU}));
}

TEST(SpawnTest, KillingTheGroupEndsGrandchildren) {
    // timeout(1) runs sleep as its own child, in its group.
    auto child = spawn(program("/usr/bin/timeout", {"60", "/bin/sleep", "60"}));
    ASSERT_TRUE(child);
    pid_t grandchild = 0;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // timeout needs a moment to start sleep, and until then its list of children is empty and
    // grandchild stays 0. The deadline turns a child that never shows up into a failed assertion
    // instead of a hang.
    while (grandchild == 0 && std::chrono::steady_clock::now() < deadline) {
        std::ifstream children("/proc/" + std::to_string(child->pid()) + "/task/" +
                               std::to_string(child->pid()) + "/children");
        children >> grandchild;
        if (grandchild == 0) std::this_thread::sleep_for(5ms);
    }
    ASSERT_GT(grandchild, 0);
    ASSERT_TRUE(child->kill_group());
    EXPECT_EQ(child->wait()->kind, Kind::signaled);
    // The grandchild is not ours to wait for, so its end is watched by polling.
    EXPECT_TRUE(ends_within(grandchild, 5s));
}

TEST(SpawnTest, DroppingAChildKillsIt) {
    // Declared outside the block so that the process can still be looked up after its Child object
    // is gone.
    pid_t pid = 0;
    {
        auto child = spawn(program("/bin/sleep", {"30"}));
        ASSERT_TRUE(child);
        pid = child->pid();
        EXPECT_TRUE(alive(pid));
    }
    // There is no grace period: leaving the block must have both killed the child and collected
    // it, so that no zombie remains.
    EXPECT_FALSE(alive(pid));
    int status;
    EXPECT_EQ(::waitpid(pid, &status, WNOHANG), -1) << "already reaped";
}

TEST(SpawnDetachedTest, RunsInItsOwnSessionAndIsNoChildOfOurs) {
    auto pid = spawn_detached(program("/bin/sleep", {"30"}));
    ASSERT_TRUE(pid) << pid.error().text();
    EXPECT_TRUE(alive(*pid));
    EXPECT_NE(::getsid(*pid), ::getsid(0));
    int status;
    EXPECT_EQ(::waitpid(*pid, &status, WNOHANG), -1);
    // ECHILD says that the process is not a child of this one, so no exit status waits for us
    // here. It also means that nothing ends it when the test does, hence the explicit kill.
    EXPECT_EQ(errno, ECHILD);
    ::kill(*pid, SIGKILL);

    auto missing = spawn_detached(program("/nonexistent/program"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ENOENT);
    SpawnOptions piped = program("/bin/echo");
    // A detached start gives back a pid and no object that could hold our end of a pipe, so a
    // request for one is refused.
    piped.stdout_mode = StdioMode::pipe;
    EXPECT_FALSE(spawn_detached(piped));
}

TEST(RunCapturedTest, FeedsInputAndCollectsBothStreams) {
    // The 3145728 bytes can pass through cat only if input is written and output is read in turns.
    // Writing everything first would block both sides once the output pipe was full.
    const std::string big(3 << 20, 'q');  // far more than a pipe holds
    auto echoed = run_captured(program("/bin/cat"), 20s, big);
    ASSERT_TRUE(echoed);
    EXPECT_EQ(echoed->out.size(), big.size());
    EXPECT_EQ(echoed->out, big);

    // The last argument limits how many bytes of output are kept, not how many are read.
    auto capped = run_captured(program("/bin/cat"), 20s, big, 1000);
    ASSERT_TRUE(capped);
    EXPECT_EQ(capped->out, std::string(1000, 'q'));
    EXPECT_TRUE(capped->exit.success()) << "the rest is read, so the child does not block";

    auto failing = run_captured(program("/bin/cat", {"/nonexistent/file"}), 20s);
    ASSERT_TRUE(failing);
    EXPECT_EQ(failing->out, "");
    EXPECT_NE(failing->err.find("/nonexistent/file"), std::string::npos) << failing->err;
    EXPECT_EQ(failing->exit, (ChildExit{Kind::exited, 1}));

    // The child ignores its input and ends: EPIPE, not SIGPIPE for us.
    auto ignoring = run_captured(program("/bin/true"), 20s, big);
    ASSERT_TRUE(ignoring);
    EXPECT_TRUE(ignoring->exit.success());
}

TEST(RunCapturedTest, KillsTheChildAtTheDeadline) {
    auto run = run_captured(program("/bin/sleep", {"30"}), 200ms);
    // As with wait_for, the deadline is reported in the exit kind and the call itself succeeds.
    // Unlike there, the child does not go on running.
    ASSERT_TRUE(run);
    EXPECT_EQ(run->exit.kind, Kind::timed_out);
}

// Runs `body` in a forked helper that adopts orphans (so the test can see
// how the registered child ended) and returns the helper's exit code.
int in_subreaper(const std::function<int()>& body) {
    // A separate process keeps the subreaper setting and the alarm away from the test program. It
    // leaves through _exit, so exit hooks and buffered output inherited from the test program do
    // not run a second time.
    pid_t helper = ::fork();
    if (helper == 0) {
        ::alarm(20);
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(helper, &status, 0);
    // 0 means that the body passed, and other values below 100 name the step that failed. A helper
    // ended by its own 20-second alarm gives 100 + 14 = 114.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

// The pipe's write end in a forked program. Signal handlers take no argument of ours, so they find
// it here; it has to be set before a handler that uses it can run.
int g_report_fd = -1;
// Set in a forked program that may end through std::exit, and read by the leak check hook further
// down.
bool g_forked_program = false;

// Uses just write and _exit, both allowed in a signal handler. The status 3 is what the
// own_handler case expects, which shows that the program's handler still ran with the reaper
// installed.
void program_handler(int) {
    char c = 'h';
    (void)!::write(g_report_fd, &c, 1);
    ::_exit(3);
}

TEST(ChildReaperTest, ChildrenDieWhenTheProgramEnds) {
    enum class End { sigterm, sigint, exit, own_handler };
    struct Case {
        const char* name;
        End end;
        int program_status;  // how the program process ended, as in_subreaper codes it
    };
    const Case cases[] = {
        {"SIGTERM", End::sigterm, 100 + SIGTERM},
        {"SIGINT", End::sigint, 100 + SIGINT},
        {"exit", End::exit, 0},
        {"the program's own handler", End::own_handler, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int code = in_subreaper([&] {
            int fds[2];
            if (::pipe(fds) != 0) return 1;
            pid_t app = ::fork();
            if (app == 0) {
                g_forked_program = true;
                ::close(fds[0]);
                g_report_fd = fds[1];
                // Set before install_child_reaper, so that the reaper finds a handler already in
                // place and has to work together with it.
                if (c.end == End::own_handler) ::signal(SIGTERM, &program_handler);
                install_child_reaper();
                auto child = spawn(program("/bin/sleep", {"30"}));
                if (!child) ::_exit(50);
                // Sending the pid is also the starting signal: by the time the helper has read it,
                // the reaper is installed and the child exists, so the signal cannot come too
                // early.
                const pid_t pid = child->pid();
                (void)!::write(fds[1], &pid, sizeof pid);
                if (c.end == End::exit) {
                    std::exit(0);  // no destructor runs: only the exit hook can end the child
                }
                for (;;) ::pause();
            }
            ::close(fds[1]);
            pid_t sleeper = 0;
            // The helper has closed its own write end, so a program that exits before sending the
            // pid gives end of input here and the code 2, not a hang.
            if (::read(fds[0], &sleeper, sizeof sleeper) != sizeof sleeper) return 2;
            if (c.end == End::sigterm || c.end == End::own_handler) ::kill(app, SIGTERM);
            if (c.end == End::sigint) ::kill(app, SIGINT);
            int status = 0;
            ::waitpid(app, &status, 0);
            const int app_code = WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
            // Keeps the unexpected result readable in the exit code: a program killed by SIGKILL
            // has the code 109 and is returned as 10 + 9 = 19.
            if (app_code != c.program_status) return 10 + (app_code % 100);
            // The orphaned sleeper was handed to us; it must have been killed.
            const auto deadline = std::chrono::steady_clock::now() + 5s;
            // 0 means that the sleeper is still running. It can be waited for here because the
            // helper is a subreaper and the program, its parent, is already gone.
            while (::waitpid(sleeper, &status, WNOHANG) == 0) {
                if (std::chrono::steady_clock::now() > deadline) return 4;
                std::this_thread::sleep_for(5ms);
            }
            if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL) return 5;
            return 0;
        });
        EXPECT_EQ(code, 0);
    }
}

// A kill -9 runs no handler and no exit hook: only the death signal ends
// the children then, whichever thread started them. A thread that ends
// before its child must not take the child with it.
TEST(ChildReaperTest, ChildrenDieWithAKilledProgramWhateverThreadStartedThem) {
    const int code = in_subreaper([] {
        int fds[2];
        if (::pipe(fds) != 0) return 1;
        pid_t app = ::fork();
        if (app == 0) {
            ::close(fds[0]);
            // Held outside the thread on purpose. A Child kills its process when it is destroyed,
            // so one that belonged to the thread would die with it and hide what is being tested.
            std::optional<Child> on_main, on_thread;
            if (auto child = spawn(program("/bin/sleep", {"30"})))
                on_main.emplace(std::move(*child));
            std::thread([&] {
                // It answers one line, then waits: a child that ended on its
                // input's end (the program's death closes the pipe) could
                // beat the death signal and hide whether it was sent.
                SpawnOptions options =
                    program("/bin/sh", {"-c", "read line; echo \"$line\"; exec sleep 30"});
                options.stdin_mode = options.stdout_mode = StdioMode::pipe;
                if (auto child = spawn(options)) on_thread.emplace(std::move(*child));
            }).join();
            if (!on_main || !on_thread) ::_exit(50);
            // The spawning thread has ended; its child still answers.
            if (!write_all(on_thread->stdin_pipe().get(), "ping\n")) ::_exit(51);
            // Room for "ping" and its newline, 5 bytes. Just the count is checked, so no
            // terminator is needed.
            char answer[5] = {};
            if (::read(on_thread->stdout_pipe().get(), answer, sizeof answer) != 5) ::_exit(52);
            const pid_t pids[2] = {on_main->pid(), on_thread->pid()};
            (void)!::write(fds[1], pids, sizeof pids);
            for (;;) ::pause();
        }
        ::close(fds[1]);
        pid_t children[2] = {};
        if (::read(fds[0], children, sizeof children) != sizeof children) return 2;
        ::kill(app, SIGKILL);
        ::waitpid(app, nullptr, 0);
        // The orphans were handed to us; they must have been killed.
        for (pid_t child : children) {
            int status = 0;
            const auto deadline = std::chrono::steady_clock::now() + 10s;
            while (::waitpid(child, &status, WNOHANG) == 0) {
                if (std::chrono::steady_clock::now() > deadline) {
                    ::kill(child, SIGKILL);
                    return 4;
                }
                std::this_thread::sleep_for(5ms);
            }
            // The shell may or may not have reached its exec of sleep; the pid stays the same
            // across exec, so both cases are covered.
            if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL) return 5;
        }
        return 0;
    });
    EXPECT_EQ(code, 0);
}

// Unlike program_handler it returns, so the program goes on running and can receive a second
// signal. The byte tells the helper that the signal was handled.
void report_handler(int) {
    char c = 'h';
    (void)!::write(g_report_fd, &c, 1);
}

// A program that stops a child on its own exit path (a recorder closing its
// file) must find it alive after the first signal it handles.
TEST(ChildReaperTest, SparedChildOutlivesTheFirstHandledSignal) {
    struct Case {
        const char* name;
        bool spare;
        int signals;
        int ended_by;  // the signal that ended the child
    };
    const Case cases[] = {
        {"spared, one signal: the program stops it", true, 1, SIGTERM},
        {"spared, a second signal kills it", true, 2, SIGKILL},
        {"not spared: killed at once", false, 1, SIGKILL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int code = in_subreaper([&] {
            int fds[2];
            if (::pipe(fds) != 0) return 1;
            pid_t app = ::fork();
            if (app == 0) {
                ::close(fds[0]);
                // Has to come before the handler is installed, which writes to this descriptor.
                g_report_fd = fds[1];
                ::signal(SIGTERM, &report_handler);
                install_child_reaper();
                SpawnOptions options = program("/bin/sleep", {"30"});
                options.spare_on_handled_signal = c.spare;
                auto child = spawn(options);
                if (!child) ::_exit(50);
                const pid_t pid = child->pid();
                (void)!::write(fds[1], &pid, sizeof pid);
                // The test sends its signals, then stops the child the gentle
                // way, as an exit path would; the exit code tells how it ended.
                auto exit = child->wait();
                // The number of the signal that ended the child becomes the program's exit status:
                // 15 for SIGTERM, 9 for SIGKILL. 53 stands for a child that was not ended by a
                // signal.
                if (!exit || exit->kind != Kind::signaled) ::_exit(53);
                ::_exit(exit->code);
            }
            ::close(fds[1]);
            pid_t sleeper = 0;
            if (::read(fds[0], &sleeper, sizeof sleeper) != sizeof sleeper) return 2;
            // Waits for the handler's byte after each signal. Two SIGTERMs sent back to back could
            // merge into one, because a standard signal that is already pending is not queued
            // again.
            for (int i = 0; i < c.signals; ++i) {
                ::kill(app, SIGTERM);
                char ack = 0;
                if (::read(fds[0], &ack, 1) != 1) return 3;
            }
            ::kill(-sleeper, SIGTERM);
            int status = 0;
            ::waitpid(app, &status, 0);
            if (!WIFEXITED(status)) return 4;
            // A mismatch is returned shifted by 10: if the second signal failed to kill a spared
            // child, the later SIGTERM would end it and the code would be 10 + 15 = 25.
            return WEXITSTATUS(status) == c.ended_by ? 0 : 10 + WEXITSTATUS(status);
        });
        EXPECT_EQ(code, 0);
    }
}

TEST(CurrentExecutableTest, NamesThisTestProgram) {
    auto self = current_executable();
    ASSERT_TRUE(self);
    EXPECT_TRUE(self->is_absolute());
    // Tied to the name of the built test binary, so renaming that target means changing this line.
    EXPECT_EQ(self->filename(), "quillex_platform_itests");
}

}  // namespace
}  // namespace quillex::platform

// LeakSanitizer asks this before its check at exit. A program forked from
// this test process inherits the list of the test's threads but none of the
// threads, so it cannot see the memory they hold and would report it as
// leaked when it ends through std::exit.
extern "C" int __lsan_is_turned_off() { return quillex::platform::g_forked_program ? 1 : 0; }

namespace quillex::platform {
namespace {

// A child that ends with `status` on SIGTERM, as a sanitized program ends
// when it reports at its exit.
pid_t child_ending_with(int status) {
    // Blocked before the fork, so that the child holds SIGTERM from its start.
    sigset_t term, before;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &term, &before);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // sigwait takes the blocked signal, even one that is already pending, without its default
        // action. Left unblocked, an early SIGTERM would kill the child before it could exit with
        // the status asked for.
        int signal = 0;
        ::sigwait(&term, &signal);
        ::_exit(status);
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    // The caller's signal mask is restored by now. A failed fork comes back as -1, which the tests
    // check before they use the pid.
    return pid;
}

TEST(EndProgram, OnlyACleanExitPasses) {
    const pid_t clean = child_ending_with(0);
    ASSERT_GT(clean, 0);
    testing::end_program(clean);
    EXPECT_FALSE(testing::proc_stat(clean)) << "the child was collected";

    const pid_t reporting = child_ending_with(1);
    ASSERT_GT(reporting, 0);
    // Passes only if end_program records a non-fatal test failure containing this text; the
    // failure is caught here and does not count against the test.
    EXPECT_NONFATAL_FAILURE(testing::end_program(reporting), "exited with status 1 on SIGTERM");
}

}  // namespace
}  // namespace quillex::platform
