// The built quillex-cli: exit statuses and which stream gets which text.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the program with `args`, standard input closed to /dev/null.
Outcome run_cli(const std::vector<std::string>& args) {
    const std::string program = QUILLEX_BUILD_DIR "/cli/quillex-cli";
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    int out_pipe[2];
    int err_pipe[2];
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out_pipe[1]);
    close(err_pipe[1]);

    Outcome run;
    std::array<pollfd, 2> fds{pollfd{out_pipe[0], POLLIN, 0}, pollfd{err_pipe[0], POLLIN, 0}};
    std::string* sinks[] = {&run.out, &run.err};
    int open_streams = 2;
    while (spawned == 0 && open_streams > 0 && poll(fds.data(), fds.size(), 10000) > 0) {
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP)) == 0) continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_streams;
            }
        }
    }
    for (const pollfd& p : fds) {
        if (p.fd >= 0) close(p.fd);
    }
    int status = 0;
    if (spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    return run;
}

TEST(CliProgram, VersionGoesToStandardOutput) {
    const Outcome run = run_cli({"--version"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "quillex-cli 0.4.3\n");
    EXPECT_EQ(run.err, "");
}

TEST(CliProgram, ABadOptionExitsSixWithTheReportOnStandardError) {
    const Outcome plain = run_cli({"screenshot", "--bogus"});
    EXPECT_EQ(plain.status, 6);
    EXPECT_EQ(plain.out, "");
    EXPECT_TRUE(plain.err.starts_with("quillex-cli: unexpected argument '--bogus' found\n"))
        << plain.err;

    const Outcome json = run_cli({"screenshot", "--bogus", "--json"});
    EXPECT_EQ(json.status, 6);
    EXPECT_TRUE(
        json.err.starts_with("{\"code\":\"invalid_arguments\",\"error\":\"unexpected argument"))
        << json.err;
}

TEST(CliProgram, ABareGroupPrintsItsHelpOnStandardErrorAndExitsSix) {
    const Outcome run = run_cli({"record"});
    EXPECT_EQ(run.status, 6);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with("Control the Quillex desktop app's current recording\n"))
        << run.err;
}

// The local commands whose engines are not in this build parse and then
// refuse plainly, in both error forms.
TEST(CliProgram, AParsedLocalCommandIsNotAvailableInThisBuild) {
    const Outcome plain = run_cli({"ocr", "/nonexistent/shot.png"});
    EXPECT_EQ(plain.status, 10);
    EXPECT_EQ(plain.out, "");
    EXPECT_EQ(plain.err, "quillex-cli: ocr is not available in this build\n");

    const Outcome json = run_cli({"--json", "edit", "/nonexistent/shot.png", "--crop", "0,0,1,1"});
    EXPECT_EQ(json.status, 10);
    EXPECT_EQ(json.err,
              "{\"code\":\"unsupported\",\"error\":\"edit is not available in this build\"}\n");
}

}  // namespace
