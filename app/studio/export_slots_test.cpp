#include "app/studio/export_slots.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace quillex::studio {
namespace {

using namespace std::chrono_literals;

TEST(ExportSlots, OneExportPerRecordingAndCancelFlagsOnlyThatOne) {
    StudioExports exports;
    auto first = exports.busy_guard("rec-a");
    ASSERT_TRUE(first);
    auto again = exports.busy_guard("rec-a");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "studio_export_busy");
    auto other = exports.busy_guard("rec-b");
    ASSERT_TRUE(other);

    EXPECT_FALSE(exports.cancel("rec-c"));
    EXPECT_TRUE(exports.cancel("rec-a"));
    EXPECT_TRUE((*first)->cancelled);
    EXPECT_FALSE((*other)->cancelled);

    exports.unregister(*first);
    EXPECT_FALSE(exports.cancel("rec-a"));
    auto reused = exports.busy_guard("rec-a");  // free again
    ASSERT_TRUE(reused);
    exports.unregister(*reused);
    {
        auto taken = exports.busy_guard("rec-c");
        ASSERT_TRUE(taken);
        const ExportSlotGuard guard(exports, *taken);
        EXPECT_FALSE(exports.busy_guard("rec-c"));
    }
    auto free = exports.busy_guard("rec-c");
    ASSERT_TRUE(free);
    exports.unregister(*free);
    exports.unregister(*other);
}

TEST(ExportSlots, ShutdownCancelsAndWaitsForRunningExports) {
    StudioExports exports;
    auto slot = exports.busy_guard("rec-exit");
    ASSERT_TRUE(slot);
    (*slot)->running = true;
    std::thread worker([&exports, s = *slot] {
        while (!s->cancelled) std::this_thread::sleep_for(1ms);
        exports.unregister(s);
    });
    const auto start = std::chrono::steady_clock::now();
    exports.shutdown(60s);
    EXPECT_TRUE((*slot)->cancelled);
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
