// run_timed [--out FILE] [--err FILE] COMMAND [ARGS...]: runs COMMAND once,
// its standard output into FILE (default /dev/null) and its standard error
// into the other FILE (default /dev/null), and prints "WALL_US CPU_US": the
// wall time from just before the spawn to the reaped exit, and the
// command's own user and system time. Exits with the command's status.
//
// The script benchmarks time short commands with it: timing from the shell
// (`date` before and after) adds the shell's fork and a whole `date` process
// to every run, a millisecond or more of a 15 ms command.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>

extern char** environ;

namespace {

long long now_us() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

long long us(const timeval& t) { return static_cast<long long>(t.tv_sec) * 1000000 + t.tv_usec; }

int usage() {
    std::fprintf(stderr, "usage: run_timed [--out FILE] [--err FILE] COMMAND [ARGS...]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const char* out = "/dev/null";
    const char* err = "/dev/null";
    int at = 1;
    while (at + 1 < argc && argv[at][0] == '-' && argv[at][1] == '-') {
        const std::string_view flag = argv[at];
        if (flag == "--out")
            out = argv[at + 1];
        else if (flag == "--err")
            err = argv[at + 1];
        else
            return usage();
        at += 2;
    }
    if (at >= argc) return usage();

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&files, 2, err, O_WRONLY | O_CREAT | O_TRUNC, 0644);

    const long long start = now_us();
    pid_t child = 0;
    const int spawned = ::posix_spawnp(&child, argv[at], &files, nullptr, argv + at, environ);
    if (spawned != 0) {
        std::fprintf(stderr, "run_timed: %s: %s\n", argv[at], std::strerror(spawned));
        return 127;
    }
    int status = 0;
    rusage usage{};
    while (::wait4(child, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            std::fprintf(stderr, "run_timed: wait: %s\n", std::strerror(errno));
            return 1;
        }
    }
    const long long wall = now_us() - start;
    posix_spawn_file_actions_destroy(&files);
    std::printf("%lld %lld\n", wall, us(usage.ru_utime) + us(usage.ru_stime));
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}
