#include "app/runtime/task_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace quillex::runtime {
namespace {

using namespace std::chrono_literals;

// Tasks that only finish together: each needs a thread of its own.
struct Rendezvous {
    std::mutex mutex;
    std::condition_variable all_here;
    int arrived = 0;
    int expected = 0;

    bool arrive_and_wait(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex);
        if (++arrived == expected) all_here.notify_all();
        return all_here.wait_for(lock, limit, [&] { return arrived >= expected; });
    }
};

TEST(TaskPool, BurstBesideAnIdleWorkerGetsAThreadPerTask) {
    TaskPool pool("test-pool", 16);
    // One worker is left idle, waiting for work.
    pool.submit([] {}).get();
    ASSERT_EQ(pool.thread_count(), 1u);

    constexpr int kTasks = 6;
    Rendezvous meeting;
    meeting.expected = kTasks;
    std::vector<std::future<bool>> met;
    // Spawned back to back, before the idle worker has woken for the first.
    for (int i = 0; i < kTasks; ++i)
        met.push_back(pool.submit([&] { return meeting.arrive_and_wait(3s); }));
    for (auto& each : met) EXPECT_TRUE(each.get()) << "a queued task waited for a busy worker";
    EXPECT_GE(pool.thread_count(), std::size_t{kTasks});
}

TEST(TaskPool, QueuesBeyondItsThreadLimitAndRunsEverything) {
    TaskPool pool("test-pool", 2);
    std::atomic<int> done{0};
    std::vector<std::future<void>> runs;
    for (int i = 0; i < 20; ++i) runs.push_back(pool.submit([&] { ++done; }));
    for (auto& run : runs) run.get();
    EXPECT_EQ(done.load(), 20);
    EXPECT_LE(pool.thread_count(), 2u);
}

TEST(TaskPool, WaitIdleWaitsForRunningQueuedAndFollowUpWork) {
    TaskPool pool("test-pool", 2);
    EXPECT_TRUE(pool.wait_idle(0ms)) << "a new pool has nothing to do";
    std::mutex gate;
    std::unique_lock held(gate);
    std::atomic<int> done{0};
    // Two tasks hold both threads at the gate; a third waits in the queue
    // and queues a fourth when it runs.
    for (int i = 0; i < 2; ++i) {
        pool.spawn([&] {
            std::lock_guard pass(gate);
            ++done;
        });
    }
    pool.spawn([&] {
        ++done;
        pool.spawn([&] { ++done; });
    });
    EXPECT_FALSE(pool.wait_idle(20ms)) << "idle while tasks wait at the gate";
    held.unlock();
    ASSERT_TRUE(pool.wait_idle(10s));
    EXPECT_EQ(done.load(), 4);
}

}  // namespace
}  // namespace quillex::runtime
