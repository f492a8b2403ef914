#include "app/uploads/card_uploads.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <thread>

namespace quillex::uploads {
namespace {

TEST(AutoUploadNumbers, PercentIsCappedBelowTheEnd) {
    struct Case {
        std::uint64_t sent, total;
        std::uint8_t percent;
    };
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    const Case cases[] = {{0, 0, 0},        {500, 0, 0},          {0, 1000, 0},
                          {999, 1000, 99},  {1000, 1000, 99},     {250, 1000, 25},
                          {kMax, kMax, 99}, {kMax / 2, kMax, 49}, {1, 3, 33}};
    for (const Case& c : cases)
        EXPECT_EQ(upload_percent(c.sent, c.total), c.percent) << c.sent << "/" << c.total;
}

TEST(AutoUploadNumbers, TheStopWaitsUntilThreeSecondsBeforeItsDeadline) {
    using namespace std::chrono_literals;
    const auto began = std::chrono::steady_clock::time_point() + 1000s;
    struct Case {
        std::optional<std::uint64_t> timeout_ms;
        std::chrono::milliseconds elapsed, budget;
    };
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

TEST(AutoUploadNumbers, TheWaitEndsWithTheFinalOutcome) {
    using namespace std::chrono_literals;
    AutoUploadChannel channel;
    const auto until = std::chrono::steady_clock::now() + 60s;
    std::thread publisher([&] {
        channel.publish({AutoUploadOutcome::State::running, ""});
        channel.publish({AutoUploadOutcome::State::uploaded, "https://example.test/f/2"});
    });
    const AutoUploadOutcome got = channel.wait_final(until);
    publisher.join();
    EXPECT_EQ(got.state, AutoUploadOutcome::State::uploaded);
    EXPECT_EQ(got.text, "https://example.test/f/2");
    EXPECT_LT(std::chrono::steady_clock::now(), until);

    AutoUploadChannel silent;
    EXPECT_EQ(silent.wait_final(std::chrono::steady_clock::now()).state,
              AutoUploadOutcome::State::running)
        << "a wait past its end answers the running outcome";
}

}  // namespace
}  // namespace quillex::uploads
