/*
 * Checks the percent and wait arithmetic with tables of cases, then the trimming of the upload
 * table and the wait on an outcome channel. The arithmetic and the table need no real time; only
 * the last test uses a thread and the running clock.
 */
#include "app/uploads/card_uploads.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <thread>
#include <vector>

namespace quillex::uploads {
namespace {

TEST(AutoUploadNumbers, PercentIsCappedBelowTheEnd) {
    struct Case {
        std::uint64_t sent, total;
        std::uint8_t percent;
    };
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    // A zero total must not divide. 1000 of 1000 is 100 before the cap, and the kMax rows would
    // overflow if multiplied by 100 in 64 bits.
    const Case cases[] = {{0, 0, 0},        {500, 0, 0},          {0, 1000, 0},
                          {999, 1000, 99},  {1000, 1000, 99},     {250, 1000, 25},
                          {kMax, kMax, 99}, {kMax / 2, kMax, 49}, {1, 3, 33}};
    for (const Case& c : cases)
        EXPECT_EQ(upload_percent(c.sent, c.total), c.percent) << c.sent << "/" << c.total;
}

TEST(AutoUploadNumbers, TheStopWaitsUntilThreeSecondsBeforeItsDeadline) {
    using namespace std::chrono_literals;
    // A made-up start: the function is handed both times, so nothing here depends on the real
    // clock.
    const auto began = std::chrono::steady_clock::time_point() + 1000s;
    struct Case {
        std::optional<std::uint64_t> timeout_ms;
        std::chrono::milliseconds elapsed, budget;
    };
    // For the second row, 12 s of the default 30 have gone, 18 remain, and 3 less is 15. The
    // largest time-out checks that the deadline does not overflow.
    const Case cases[] = {
        {std::nullopt, 0ms, 20s},  // 30 s less 3, at most 20
        {std::nullopt, 12s, 15s}, {10000, 0ms, 7s},
        {10000, 6500ms, 500ms},   {10000, 7001ms, 0ms},
        {2999, 0ms, 0ms},         {0, 0ms, 0ms},
        {60000, 1s, 20s},         {std::numeric_limits<std::uint64_t>::max(), 0ms, 20s},
    };
    for (const Case& c : cases)
        EXPECT_EQ(auto_upload_wait_budget(began, c.timeout_ms, began + c.elapsed), c.budget)
            << c.timeout_ms.value_or(0) << " after " << c.elapsed.count();
}

// Uploads whose cards stay open are kept for their links, but only the
// newest 15 finished ones; running ones always stay.
TEST(PendingRecordingUploadsTable, ANewUploadDropsTheOldestFinishedBeyondFifteen) {
    using State = AutoUploadOutcome::State;
    const auto entry = [](State state) {
        PendingRecordingUpload e;
        e.outcome->publish({state, state == State::uploaded ? "https://example.test/f/1" : ""});
        return e;
    };
    struct Case {
        const char* name;
        std::vector<State> held;          // ids 1, 2, ... in this order
        std::vector<std::uint64_t> kept;  // ids left after inserting id 100
    };
    std::vector<State> twenty_and_two(20, State::uploaded);
    // Index 3 becomes id 4 and the one added last id 22, leaving ids 1 to 3 and 5 to 21 finished.
    // The five lowest of those, 1, 2, 3, 5 and 6, have to go.
    twenty_and_two.insert(twenty_and_two.begin() + 3, State::running);
    twenty_and_two.push_back(State::running);
    std::vector<std::uint64_t> kept_of_22 = {4};  // the early running one
    for (std::uint64_t id = 7; id <= 22; ++id) kept_of_22.push_back(id);
    std::vector<std::uint64_t> first_fifteen;
    for (std::uint64_t id = 1; id <= 15; ++id) first_fifteen.push_back(id);
    std::vector<std::uint64_t> last_fifteen;
    for (std::uint64_t id = 2; id <= 16; ++id) last_fifteen.push_back(id);
    const Case cases[] = {
        {"20 finished, 2 running", twenty_and_two, kept_of_22},
        {"15 finished", std::vector<State>(15, State::failed), first_fifteen},
        {"16 finished", std::vector<State>(16, State::cancelled), last_fifteen},
    };
    for (const Case& c : cases) {
        PendingRecordingUploads table;
        // Trimming already happens while the table fills: in the first case id 1 goes when 18 is
        // inserted and id 6 when 22 is. In the last case only the insertion of 100 drops anything.
        for (std::size_t i = 0; i < c.held.size(); ++i) table.insert(i + 1, entry(c.held[i]));
        table.insert(100, entry(State::running));
        std::vector<std::uint64_t> ids = table.with([](auto& entries) {
            std::vector<std::uint64_t> out;
            for (const auto& [id, held] : entries) out.push_back(id);
            return out;
        });
        std::vector<std::uint64_t> expected = c.kept;
        // The map lists its ids in rising order, so 100 comes last.
        expected.push_back(100);
        EXPECT_EQ(ids, expected) << c.name;
    }
}

TEST(AutoUploadNumbers, TheWaitEndsWithTheFinalOutcome) {
    using namespace std::chrono_literals;
    AutoUploadChannel channel;
    const auto until = std::chrono::steady_clock::now() + 60s;
    std::thread publisher([&] {
        // A running outcome wakes the waiter but must not end the wait.
        channel.publish({AutoUploadOutcome::State::running, ""});
        channel.publish({AutoUploadOutcome::State::uploaded, "https://example.test/f/2"});
    });
    const AutoUploadOutcome got = channel.wait_final(until);
    publisher.join();
    EXPECT_EQ(got.state, AutoUploadOutcome::State::uploaded);
    EXPECT_EQ(got.text, "https://example.test/f/2");
    // Shows that the outcome ended the wait and not the 60 s limit.
    EXPECT_LT(std::chrono::steady_clock::now(), until);

    AutoUploadChannel silent;
    EXPECT_EQ(silent.wait_final(std::chrono::steady_clock::now()).state,
              AutoUploadOutcome::State::running)
        << "a wait past its end answers the running outcome";
}

}  // namespace
}  // namespace quillex::uploads
