/*
 * Feeds sequences of packets to an AudioStreamClock and compares the time it places each one at
 * with an expected time. Each row gets a clock of its own and its steps run in order on it, so a
 * step's expected time depends on the steps before it. The rows cover packets that continue the
 * stream and packets that start it anew.
 */
#include "quillex/platform/audio.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace quillex::platform {
namespace {

using namespace std::chrono;

TEST(AudioStreamClock, PacketsFollowEachOtherUnlessTheStreamBreaks) {
    struct Step {
        milliseconds latest;  // the latest possible capture time, from t0
        std::uint64_t frames;
        // Expected result of place(), also from t0. In the first row the second packet has latest
        // 2000 ms but follows 24,000 frames placed at 2000 ms, so it belongs at 2500 ms.
        milliseconds placed;
    };
    struct Case {
        const char* name;
        milliseconds block;
        std::vector<Step> steps;
    };
    // 48 kHz: 8,000 frames are 166.667 ms, 24,000 frames 500 ms.
    const std::vector<Case> cases = {
        {"a two-second block handed over in pieces, each looking fresh",
         2000ms,
         {{2000ms, 24000, 2000ms},
          {2000ms, 24000, 2500ms},
          {2001ms, 24000, 3000ms},
          {2001ms, 24000, 3500ms},
          {4001ms, 24000, 4000ms},
          {4001ms, 24000, 4500ms}}},
        {"a break longer than the source's block starts the stream anew",
         20ms,
         {{100ms, 960, 100ms}, {120ms, 960, 120ms}, {900ms, 960, 900ms}, {920ms, 960, 920ms}}},
        {"a packet far earlier than the stream so far starts it anew too",
         20ms,
         {{1000ms, 960, 1000ms}, {500ms, 960, 500ms}}},
        {"jitter within the margin keeps the stream's own timing",
         20ms,
         {{0ms, 960, 0ms}, {150ms, 960, 20ms}, {30ms, 960, 40ms}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AudioStreamClock clock(48000, duration_cast<microseconds>(c.block));
        const MonotonicTime t0{seconds(1000)};
        for (const auto& step : c.steps) {
            const double placed =
                duration<double, std::milli>(clock.place(t0 + step.latest, step.frames) - t0)
                    .count();
            // The tolerance of 0.01 ms is less than half a frame at 48 kHz (about 0.021 ms), so a
            // slip of a single frame fails.
            EXPECT_NEAR(placed, double(step.placed.count()), 0.01)
                << "packet expected at " << step.latest.count() << " ms";
        }
    }
}

}  // namespace
}  // namespace quillex::platform
