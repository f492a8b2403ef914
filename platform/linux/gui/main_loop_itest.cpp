/*
 * Checks how work travels from other threads to the main one: posted without waiting, called with
 * a time limit, and ended by a quit code. The test bodies run on the main thread, so work queued
 * by a helper thread gets its turn only when the body turns the loop, through spin_until or
 * run_main_loop.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "platform/linux/gui/gui_itest_support.hpp"
#include "quillex/platform/main_loop.hpp"

namespace quillex::platform {
namespace {

using namespace std::chrono_literals;
using testing::spin_until;

class MainLoopTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { testing::require_gui(); }
};

TEST_F(MainLoopTest, PostedWorkRunsOnTheMainThreadInOrder) {
    ASSERT_TRUE(is_main_thread());
    std::vector<int> order;
    std::atomic<bool> all_on_main{true};
    std::thread poster([&] {
        EXPECT_FALSE(is_main_thread());
        for (int i = 0; i < 50; ++i) {
            // `i` is copied because the loop has moved on by the time the work runs; the other
            // locals outlive it, as the body waits for all 50.
            post_to_main([&, i] {
                if (!is_main_thread()) all_on_main = false;
                order.push_back(i);
            });
        }
    });
    // The main thread is blocked here, so all 50 posts are queued before the first one runs.
    poster.join();
    ASSERT_TRUE(spin_until([&] { return order.size() == 50; }));
    EXPECT_TRUE(all_on_main);
    EXPECT_TRUE(std::ranges::is_sorted(order));
}

TEST_F(MainLoopTest, WaitingCallsGiveTheirValue) {
    // The waiting call needs a thread of its own: made here, it would run directly and not go
    // through the loop.
    auto answer = std::async(std::launch::async, [] {
        return call_on_main([] { return is_main_thread() ? 42 : -1; }, 5s);
    });
    // A zero wait only polls, which leaves the main thread free to turn the loop that the call
    // depends on.
    ASSERT_TRUE(spin_until([&] { return answer.wait_for(0s) == std::future_status::ready; }));
    auto value = answer.get();
    ASSERT_TRUE(value);
    EXPECT_EQ(*value, 42);

    // On the main thread the work runs at once, without the loop.
    int ran = 0;
    ASSERT_TRUE(run_on_main_and_wait([&] { ++ran; }, 0ms));
    EXPECT_EQ(ran, 1);
}

TEST_F(MainLoopTest, WorkNotTakenInTimeNeverRuns) {
    std::atomic<int> ran{0};
    // The main thread is busy in join() and does not turn the loop.
    std::thread caller([&] {
        auto outcome = run_on_main_and_wait([&] { ++ran; }, 50ms);
        EXPECT_FALSE(outcome);
    });
    caller.join();
    // Work posted after it runs after it: once that has run, the timed-out
    // work would have too.
    bool later = false;
    post_to_main([&] { later = true; });
    ASSERT_TRUE(testing::spin_until([&] { return later; }));
    EXPECT_EQ(ran.load(), 0);
}

TEST_F(MainLoopTest, QuitEndsTheLoopAfterEarlierWork) {
    int ran = 0;
    // The join inside the posted work holds the loop until both the increment and the quit are
    // queued, in that order.
    post_to_main([&] {
        std::thread([&] {
            post_to_main([&] { ++ran; });
            quit_main_loop(7);
        }).join();
    });
    EXPECT_EQ(run_main_loop(), 7);
    EXPECT_EQ(ran, 1);
}

TEST_F(MainLoopTest, QuitBeforeRunEndsTheNextRun) {
    // The request comes before any loop runs, so it must be kept, with its code, for the next one.
    quit_main_loop(3);
    EXPECT_EQ(run_main_loop(), 3);
}

}  // namespace
}  // namespace quillex::platform
