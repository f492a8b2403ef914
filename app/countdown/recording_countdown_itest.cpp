// A recording start runs its countdown first: the recorder launches only
// after the badge has counted down and gone, a cancelled countdown starts
// nothing, a countdown already running refuses the start (or, for a second
// quick toggle, quietly does nothing), and the claim is given back after the
// launch.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/countdown/countdown.hpp"
#include "app/recording/recorder_test_fixture.hpp"

namespace quillex::countdown {
namespace {

using namespace std::chrono_literals;

// Notes, at each badge step, whether the recorder had already launched.
class WatchingBadge final : public BadgeWindow {
  public:
    // Asked at each successful show and at each hide, so it must be set before the countdown runs.
    std::function<bool()> launched;
    // Runs inside the first show, before the countdown's first wait, so a test can cancel at the
    // earliest visible moment.
    std::function<void()> on_first_show;
    std::optional<std::string> fail_show;
    std::vector<std::uint64_t> shown;
    int hides = 0;
    // Stays true once any step has seen a launch, so one check after the start covers the whole
    // countdown.
    bool launched_during_countdown = false;

    std::expected<void, std::string> show(std::uint64_t seconds, bool first) override {
        if (fail_show) return std::unexpected(*fail_show);
        shown.push_back(seconds);
        launched_during_countdown |= launched();
        if (first && on_first_show) on_first_show();
        return {};
    }
    std::expected<void, std::string> hide() override {
        ++hides;
        // Covers the time between the last number and the hide, which no show would notice.
        launched_during_countdown |= launched();
        return {};
    }
};

// Joins a real Countdowns to the fixture's Recorder on one shared fake clock. A test first calls
// make_with_countdown, then start, which passes through the countdown before it launches anything.
class RecordingCountdownTest : public recording::testing::RecorderFixture {
  protected:
    void SetUp() override {
        CountdownHooks hooks;
        hooks.clock = &clock;
        // The fake clock moves only while the countdown waits.
        hooks.wait = [this](WakeSignal& wake, platform::MonotonicTime until) {
            // After a cancel the wait returns without moving the clock, so no further time is
            // counted.
            if (wake.take_pending()) return;
            if (until > clock.monotonic_now()) clock.advance(until - clock.monotonic_now());
        };
        hooks.sleep = [this](std::chrono::milliseconds d) { clock.advance(d); };
        countdowns.set_hooks(std::move(hooks));
        // The recorder is tested first because it does not exist until make_with_countdown has
        // run.
        badge.launched = [this] { return recorder && status().recording; };
    }

    // Replaces any recorder built before, which lets a looping test start each round with a new
    // one.
    void make_with_countdown(std::uint8_t seconds) {
        auto s = services({});
        s.run_countdown = [this, seconds](bool quick, bool use_countdown) {
            // Without the countdown the pass is still made, with 0 seconds, so such a start also
            // needs the claim and is refused while another holds it. The quiet flag is set only
            // for a quick start that uses the countdown.
            return recording_countdown_pass(countdowns, badge, use_countdown ? seconds : 0,
                                            quick && use_countdown, "en");
        };
        recorder = std::make_unique<recording::Recorder>(std::move(s));
    }

    Countdowns countdowns;
    WatchingBadge badge;
};

TEST_F(RecordingCountdownTest, RecordingStartsOnlyAfterTheBadgeCountedDown) {
    make_with_countdown(3);
    const auto began = clock.monotonic_now();
    auto started = recorder->start(video_options(), false, true);
    ASSERT_TRUE(started) << started.error().message;
    EXPECT_EQ(badge.shown, (std::vector<std::uint64_t>{3, 2, 1}));
    EXPECT_EQ(badge.hides, 1);
    EXPECT_FALSE(badge.launched_during_countdown);
    // Three seconds of counting plus the 100 ms pause that follows the hide.
    EXPECT_GE(clock.monotonic_now() - began, 3100ms) << "the countdown and the pause after it";
    EXPECT_TRUE(status().recording);
    EXPECT_FALSE(countdowns.capture_busy()) << "the claim is given back after the launch";
    ASSERT_TRUE(recorder->stop(nullptr, false, recording::Destination::folder));
}

TEST_F(RecordingCountdownTest, WithoutTheCountdownFlagNoBadgeIsShown) {
    make_with_countdown(3);
    ASSERT_TRUE(recorder->start(video_options(), true, false));
    EXPECT_TRUE(badge.shown.empty());
    EXPECT_EQ(badge.hides, 0);
    EXPECT_TRUE(status().recording);
    EXPECT_FALSE(countdowns.capture_busy());
    ASSERT_TRUE(recorder->stop(nullptr, false, recording::Destination::folder));
}

TEST_F(RecordingCountdownTest, CancelledCountdownStartsNothing) {
    struct Case {
        const char* what;
        bool only_recording;
    };
    const Case cases[] = {{"the recording stop shortcut", true}, {"the badge or tray", false}};
    for (const Case& c : cases) {
        make_with_countdown(5);
        badge.shown.clear();
        // The cancel comes while 5 is on the badge and before any wait. Both kinds of cancel must
        // reach this countdown, since a recording start made it.
        badge.on_first_show = [&] { EXPECT_TRUE(countdowns.cancel(c.only_recording)) << c.what; };
        const int changes_before = changes.load();
        // A cancelled start counts as success without a recording: the caller gets no error, and
        // the checks below make sure that no file, quick-recording note or change was left behind.
        auto started = recorder->start(video_options(), false, true);
        ASSERT_TRUE(started) << c.what << ": " << started.error().message;
        EXPECT_FALSE(status().recording) << c.what;
        EXPECT_TRUE(recording_files().empty()) << c.what;
        EXPECT_FALSE(std::filesystem::exists(data() / "quick-recording.json")) << c.what;
        EXPECT_EQ(changes.load(), changes_before) << c.what;
        EXPECT_FALSE(countdowns.capture_busy()) << c.what;
        EXPECT_EQ(badge.hides, 1) << c.what;
        // The badge outlives the round, so its count returns to 0 for the next check of exactly
        // one hide.
        badge.hides = 0;
    }
}

TEST_F(RecordingCountdownTest, CountdownAlreadyRunningRefusesOrQuietlySkips) {
    struct Case {
        const char* what;
        bool quick;
        bool use_countdown;
        std::optional<std::string> error;
    };
    // Only the start that is both quick and counted down is skipped without an error. The
    // command-line start is quick too, but as it uses no countdown it must report the refusal.
    const Case cases[] = {
        {"front-end start", false, true, "A recording operation is in progress."},
        {"command-line start", true, false, "A recording operation is in progress."},
        {"second quick toggle", true, true, std::nullopt},
    };
    make_with_countdown(3);
    for (const Case& c : cases) {
        // A zero delay holds the claim without a running countdown, which is enough to refuse a
        // start. It is released at the end of the round, so the next begin succeeds.
        auto held = countdowns.begin(CountdownDelay::exact_delay(0ns));
        ASSERT_TRUE(held);
        auto started = recorder->start(video_options(), c.quick, c.use_countdown);
        if (c.error) {
            ASSERT_FALSE(started) << c.what;
            EXPECT_EQ(started.error().message, *c.error) << c.what;
            EXPECT_EQ(started.error().kind, recording::FailureKind::failure) << c.what;
        } else {
            EXPECT_TRUE(started) << c.what;
        }
        EXPECT_FALSE(status().recording) << c.what;
        EXPECT_TRUE(countdowns.capture_busy()) << c.what << ": the other claim stays";
    }
    EXPECT_TRUE(badge.shown.empty());
}

// The badge's own text must reach the caller unchanged, and the failed start must give the claim
// back or later captures would be refused.
TEST_F(RecordingCountdownTest, BadgeFailureFailsTheStartWithItsText) {
    make_with_countdown(3);
    badge.fail_show = "badge window missing";
    auto started = recorder->start(video_options(), false, true);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().message, "badge window missing");
    EXPECT_FALSE(status().recording);
    EXPECT_FALSE(countdowns.capture_busy());
}

}  // namespace
}  // namespace quillex::countdown
