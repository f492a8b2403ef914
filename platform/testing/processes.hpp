// Looking at other processes from tests, through /proc. Any of them may end
// while it is looked at: a read of a gone process's file fails (ESRCH),
// which these helpers take as "no such process" rather than an error.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/testing/waiting.hpp"
#include "quillex/platform/files.hpp"
#include "quillex/platform/process.hpp"

namespace quillex::platform::testing {

// The text of /proc/<pid>/<name>; empty once the process is gone.
inline std::string proc_file(pid_t pid, std::string_view name) {
    auto text = read_file("/proc/" + std::to_string(pid) + "/" + std::string(name), 1 << 20);
    return text ? *text : std::string();
}

// The head of a process's stat line.
struct ProcStat {
    std::string name;  // the command name, cut to 15 bytes
    char state = 0;    // 'Z' for a zombie
    pid_t parent = 0;
};

inline std::optional<ProcStat> proc_stat(pid_t pid) {
    const std::string text = proc_file(pid, "stat");
    // pid (comm) state ppid ...: the name may hold spaces and brackets.
    const auto open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return {};
    ProcStat stat;
    stat.name = text.substr(open + 1, close - open - 1);
    std::istringstream rest(text.substr(close + 1));
    if (!(rest >> stat.state >> stat.parent)) return {};
    return stat;
}

// True while `pid` names a process that has not ended (zombies have ended).
inline bool process_running(pid_t pid) {
    auto stat = proc_stat(pid);
    return stat && stat->state != 'Z';
}

// The running (not ended) children of `parent`, and only those called
// `name` when one is given. Every process's stat line is read: the child
// lists of /proc/<pid>/task/<tid>/children may miss a child that another
// one's start or end moves in the list while it is read.
inline std::vector<pid_t> running_children(pid_t parent, std::string_view name = {}) {
    std::vector<pid_t> found;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return found;
    while (const dirent* entry = ::readdir(proc)) {
        const pid_t pid = std::atoi(entry->d_name);
        if (pid <= 0) continue;
        auto stat = proc_stat(pid);
        if (stat && stat->parent == parent && stat->state != 'Z' &&
            (name.empty() || stat->name == name))
            found.push_back(pid);
    }
    ::closedir(proc);
    return found;
}

// How a child ended, in words, from its wait status.
inline std::string describe_end(int status) {
    if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "ended by signal " + std::to_string(WTERMSIG(status));
    return "stopped";
}

// Ends a program of ours that the test started, while it runs: SIGTERM, and SIGKILL when it is
// still there after `within`. Anything but a clean exit fails the test: in a sanitized build a
// report (a leak found at the program's exit, a memory error) gives a failure status, the report
// itself going to the program's standard error.
inline void end_program(pid_t pid, std::chrono::milliseconds within = std::chrono::seconds(60)) {
    int status = 0;
    // One that has ended already (or was collected) was the test's to judge.
    if (::waitpid(pid, &status, WNOHANG) != 0) return;
    ::kill(pid, SIGTERM);
    if (!wait_until([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, within)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        ADD_FAILURE() << "process " << pid << " did not end within " << within.count()
                      << " ms of SIGTERM";
        return;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "process " << pid << " " << describe_end(status)
        << " on SIGTERM (a sanitizer's report goes to its standard error)";
}

// The same for a program started as a `Child`, which keeps its own wait.
inline void end_program(Child& child, std::chrono::milliseconds within = std::chrono::seconds(60)) {
    auto now = child.wait_for(std::chrono::milliseconds(0));
    if (!now || now->kind != ChildExit::Kind::timed_out) return;
    ::kill(child.pid(), SIGTERM);
    auto ended = child.wait_for(within);
    if (!ended || ended->kind == ChildExit::Kind::timed_out) {
        (void)child.kill_group(SIGKILL);
        (void)child.wait();
        ADD_FAILURE() << "process " << child.pid() << " did not end within " << within.count()
                      << " ms of SIGTERM";
        return;
    }
    EXPECT_TRUE(ended->success())
        << "process " << child.pid() << " "
        << (ended->kind == ChildExit::Kind::exited ? "exited with status " : "ended by signal ")
        << ended->code << " on SIGTERM (a sanitizer's report goes to its standard error)";
}

}  // namespace quillex::platform::testing
