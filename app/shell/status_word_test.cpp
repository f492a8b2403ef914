/*
 * Checks the word, and that two threads kept waiting on the lock both see a flag changed
 * meanwhile.
 */
#include "app/shell/status_word.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace quillex::shell {
namespace {

TEST(StatusWord, IsTamam) { EXPECT_EQ(ok_status_text(), "tamam"); }

TEST(BrowserRegistration, QueuedThreadsApplyTheLatestFlag) {
    std::mutex lock;
    std::atomic<bool> enabled{true};
    std::vector<bool> applied;
    std::unique_lock hold(lock);  // a registration is running
    std::thread first([&] {
        browser_registration_thread_main(lock, enabled, [&](bool on) { applied.push_back(on); });
    });
    enabled = false;  // changed again before the waiting thread got the lock
    std::thread second([&] {
        browser_registration_thread_main(lock, enabled, [&](bool on) { applied.push_back(on); });
    });
    hold.unlock();
    first.join();
    second.join();
    // Both threads load after the unlock, so each pushes false whichever goes first; the same lock
    // keeps their pushes apart.
    EXPECT_EQ(applied, (std::vector<bool>{false, false}));
}

}  // namespace
}  // namespace quillex::shell
