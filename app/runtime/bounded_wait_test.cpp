/*
 * Checks the timed lock and the timed reply against real threads and promises, for success and for
 * giving up. The flag `held` makes the main thread wait until the holder owns the mutex, so that
 * the attempt meets a taken lock.
 */
#include "app/runtime/bounded_wait.hpp"

#include <gtest/gtest.h>

#include <atomic>

namespace quillex::runtime {
namespace {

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
    // The holder lets go only after `release` is set below, so this call runs through its whole
    // 250 ms wait.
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
        // Far shorter than the 250 ms wait, so a retry finds the mutex free.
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
    // The promise is still alive here, so its future is merely not ready.
    EXPECT_EQ(wait_with_deadline(silent.get_future(), std::chrono::milliseconds(1)), std::nullopt);
}

}  // namespace
}  // namespace quillex::runtime
