#include "app/studio/export_slots.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

namespace quillex::studio {
namespace {

using namespace std::chrono_literals;

TEST(ExportSlots, OneExportPerRecordingAndCancelFlagsOnlyThatOne) {
    StudioExports exports;
    auto other = exports.busy_guard("rec-b");
    ASSERT_TRUE(other);
    {
        auto first = exports.busy_guard("rec-a");
        ASSERT_TRUE(first);
        auto again = exports.busy_guard("rec-a");
        ASSERT_FALSE(again);
        EXPECT_EQ(again.error(), "studio_export_busy");

        EXPECT_FALSE(exports.cancel("rec-c"));
        EXPECT_TRUE(exports.cancel("rec-a"));
        EXPECT_TRUE((*first)->cancelled);
        EXPECT_FALSE((*other)->cancelled);
    }
    // The guard's end gave the slot back.
    EXPECT_FALSE(exports.cancel("rec-a"));
    {
        auto reused = exports.busy_guard("rec-a");  // free again
        ASSERT_TRUE(reused);
        // A guard moved on holds the slot; the one it left gives nothing back.
        std::optional<ExportSlotGuard> moved;
        moved.emplace(std::move(*reused));
        EXPECT_FALSE(exports.busy_guard("rec-a"));
        reused = std::unexpected(std::string("dropped"));
        EXPECT_FALSE(exports.busy_guard("rec-a"));
        moved.reset();
        EXPECT_TRUE(exports.busy_guard("rec-a"));
    }
    EXPECT_TRUE(exports.busy_guard("rec-c"));
    EXPECT_TRUE(exports.cancel("rec-b"));
}

TEST(ExportSlots, ShutdownCancelsAndWaitsForRunningExports) {
    StudioExports exports;
    auto taken = exports.busy_guard("rec-exit");
    ASSERT_TRUE(taken);
    (*taken)->running = true;
    std::atomic<bool> saw_cancel{false};
    std::thread worker([guard = std::move(*taken), &saw_cancel] {
        while (!guard->cancelled) std::this_thread::sleep_for(1ms);
        saw_cancel = true;
    });
    const auto start = std::chrono::steady_clock::now();
    exports.shutdown(60s);
    EXPECT_TRUE(saw_cancel);
    EXPECT_FALSE(exports.cancel("rec-exit"));  // it left the list
    EXPECT_LT(std::chrono::steady_clock::now() - start, 50s);
    worker.join();
}

TEST(ExportProgress, NeverGoesBackDropsRepeatsAndAlwaysSendsTheEnd) {
    std::chrono::steady_clock::time_point now{};
    std::vector<std::pair<std::uint64_t, std::uint64_t>> sent;
    ExportProgress progress([&](std::uint64_t d, std::uint64_t t) { sent.emplace_back(d, t); },
                            [&] { return now; });
    const struct {
        std::chrono::milliseconds at;
        std::uint64_t done, total;
    } steps[] = {
        {0ms, 10, 100},     // sent
        {200ms, 5, 100},    // lower: the highest (10) again, a repeat
        {400ms, 10, 100},   // a repeat
        {450ms, 20, 100},   // sent
        {500ms, 30, 100},   // within 100 ms of the last sending
        {520ms, 100, 100},  // the end always goes out
        {700ms, 250, 100},  // clamped to the total, a repeat
    };
    for (const auto& s : steps) {
        now = std::chrono::steady_clock::time_point(s.at);
        progress.report(s.done, s.total);
    }
    EXPECT_EQ(sent, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{
                        {10, 100}, {20, 100}, {100, 100}}));

    // A clock that reads earlier than the last sending holds values back too.
    ExportProgress back([&](std::uint64_t d, std::uint64_t t) { sent.emplace_back(d, t); },
                        [&] { return now; });
    sent.clear();
    now = std::chrono::steady_clock::time_point(1s);
    back.report(1, 10);
    now = std::chrono::steady_clock::time_point(500ms);
    back.report(2, 10);
    EXPECT_EQ(sent.size(), 1u);
}

}  // namespace
}  // namespace quillex::studio
