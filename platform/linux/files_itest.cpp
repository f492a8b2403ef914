#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/testing/scoped_temp_dir.hpp"
#include "quillex/platform/files.hpp"

namespace quillex::platform {
namespace {

int exit_code_of(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(FileLockProcessesTest, AnotherProcessWaitsForTheLock) {
    testing::ScopedTempDir dir;
    const auto path = dir / "file-counter.lock";
    auto held = FileLock::acquire(path);
    ASSERT_TRUE(held);

    pid_t trier = ::fork();
    if (trier == 0) {
        ::close(held->fd());  // the fork shares our open lock; a real second process would not
        auto attempt = FileLock::try_acquire(path);
        ::_exit(!attempt && attempt.error().code == EWOULDBLOCK ? 0 : 1);
    }
    EXPECT_EQ(exit_code_of(trier), 0)
        << "try_acquire must fail while another process holds the lock";

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t waiter = ::fork();
    if (waiter == 0) {
        ::close(held->fd());
        ::close(fds[0]);
        ::alarm(20);
        auto lock = FileLock::acquire(path);
        char c = lock ? 'y' : 'n';
        (void)!::write(fds[1], &c, 1);
        ::_exit(0);
    }
    ::close(fds[1]);
    pollfd p{fds[0], POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 200), 0) << "the waiter got the lock while it was held";
    held->release();
    ASSERT_EQ(::poll(&p, 1, 10000), 1);
    char c = 0;
    ASSERT_EQ(::read(fds[0], &c, 1), 1);
    EXPECT_EQ(c, 'y');
    ::close(fds[0]);
    EXPECT_EQ(exit_code_of(waiter), 0);
}

}  // namespace
}  // namespace quillex::platform
