#include "app/runtime/bounded_wait.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <vector>

namespace quillex::runtime {
namespace {

TEST(ProgressFrame, ParsesOnlyFrameLinesWithA32BitValue) {
    struct Case {
        std::string_view line;
        std::optional<std::int32_t> frame;
    } cases[] = {
        {"frame=  120  \n", 120},
        {"frame=+7", 7},
        {"frame=-3", -3},
        {"frame=2147483647", 2147483647},
        {"frame=-2147483648", -2147483647 - 1},
        {"frame=", std::nullopt},
        {"frame=   ", std::nullopt},
        {"frame=+", std::nullopt},
        {"frame=-", std::nullopt},
        {"frame=++1", std::nullopt},
        {"frame=+-3", std::nullopt},
        {"frame=12a", std::nullopt},
        {"frame=99999999999", std::nullopt},
        {"frame=1 2", std::nullopt},
        {"fps=30.0", std::nullopt},
        {" frame=5", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(progress_frame(c.line), c.frame) << c.line;
}

TEST(ProgressReader, ReportsFramesAcrossReadsAndClosesThePipe) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const std::string text = "frame=1\nfps=25\nframe=  2\r\nprogress=continue\nframe=3";
    ASSERT_EQ(::write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fds[1]);
    std::vector<std::int32_t> frames;
    ffmpeg_progress_reader(fds[0], [&](std::int32_t f) { frames.push_back(f); });
    EXPECT_EQ(frames, (std::vector<std::int32_t>{1, 2, 3}));
    EXPECT_EQ(::close(fds[0]), -1);  // already closed by the reader
}

TEST(TryLockBriefly, TakesAFreeLockAndGivesUpOnAHeldOne) {
    std::mutex mutex;
    {
        auto lock = try_lock_briefly(mutex);
        EXPECT_TRUE(lock.owns_lock());
    }
    std::atomic<bool> release{false};
    std::atomic<bool> held{false};
    std::thread holder([&] {
        std::lock_guard guard(mutex);
        held = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    while (!held) std::this_thread::yield();
    auto lock = try_lock_briefly(mutex);
    EXPECT_FALSE(lock.owns_lock());
    release = true;
    holder.join();
}

TEST(TryLockBriefly, TakesTheLockOnceItIsReleasedWithinTheWait) {
    std::mutex mutex;
    std::atomic<bool> held{false};
    std::thread holder([&] {
        std::lock_guard guard(mutex);
        held = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
    while (!held) std::this_thread::yield();
    auto lock = try_lock_briefly(mutex);
    EXPECT_TRUE(lock.owns_lock());
    lock.unlock();
    holder.join();
}

TEST(WaitWithDeadline, GivesTheReplyOrNothing) {
    std::promise<int> answered;
    answered.set_value(4);
    EXPECT_EQ(wait_with_deadline(answered.get_future(), std::chrono::milliseconds(1)), 4);
    std::promise<int> silent;
    EXPECT_EQ(wait_with_deadline(silent.get_future(), std::chrono::milliseconds(1)), std::nullopt);
}

}  // namespace
}  // namespace quillex::runtime
