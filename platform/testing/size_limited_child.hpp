// Running a piece of a test where a write stops part-way, as on a full disk:
// a child process whose files may not grow past a byte limit (RLIMIT_FSIZE,
// which holds for root too, so it needs neither a small file system nor a
// mount).
#pragma once

#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <string>

namespace quillex::platform::testing {

// The text `work` returns, run in a child whose files hold at most `limit`
// bytes (a write past it fails with EFBIG); "<child failed>" when the child
// gave nothing within `deadline`.
inline std::string in_size_limited_child(
    rlim_t limit, const std::function<std::string()>& work,
    std::chrono::milliseconds deadline = std::chrono::seconds(60)) {
    int fds[2];
    if (::pipe(fds) != 0) return "<child failed>";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        const rlimit cap{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &cap);
        // The write fails with EFBIG instead of the signal ending the child.
        std::signal(SIGXFSZ, SIG_IGN);
        const std::string text = work();
        const char* at = text.data();
        std::size_t left = text.size();
        while (left > 0) {
            const ssize_t n = ::write(fds[1], at, left);
            if (n <= 0) break;
            at += n;
            left -= static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string out;
    bool ended = child < 0;
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!ended) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[4096];
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n <= 0) {
            ended = true;
            break;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    if (child > 0) {
        if (!ended) ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    return ended && child > 0 ? out : "<child failed>";
}

}  // namespace quillex::platform::testing
