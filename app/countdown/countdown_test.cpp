/*
 * Drives Countdowns through its hooks on a fake clock, so delays of seconds finish at once and
 * their deadlines can be checked exactly. A test calls begin for a guard, hands it to run, and
 * compares what the badge and the wait and sleep hooks noted with the expected steps. Run gives
 * true for a finished countdown, false for a cancelled one and an error text when the badge fails.
 * While a guard lives, another begin on the same object is refused, so tests drop one before
 * starting the next. One test uses real waits and a second thread instead.
 */
#include "app/countdown/countdown.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/testing/fake_clock.hpp"

namespace quillex::countdown {
namespace {

using namespace std::chrono_literals;
using Ms = std::chrono::milliseconds;

// Records every badge step; can fail one of them.
class RecordingBadge final : public BadgeWindow {
  public:
    // One successful show; `at` is the fake time since the fixture's start_, so the first number
    // of a countdown is expected at 0 ms.
    struct Shown {
        std::uint64_t seconds;
        bool first;
        Ms at;
    };
    std::vector<Shown> shows;
    // Counts attempts, failed ones included, while `shows` holds only the steps that succeeded.
    int hides = 0;
    std::optional<std::string> fail_show;
    std::optional<std::string> fail_hide;
    // Must be set before the first successful show, since calling an empty std::function throws;
    // SetUp points it at the fixture's elapsed().
    std::function<Ms()> elapsed;

    std::expected<void, std::string> show(std::uint64_t seconds, bool first) override {
        if (fail_show) return std::unexpected(*fail_show);
        shows.push_back({seconds, first, elapsed()});
        return {};
    }
    std::expected<void, std::string> hide() override {
        ++hides;
        if (fail_hide) return std::unexpected(*fail_hide);
        return {};
    }
};

// A countdown over a clock that only moves when the runner waits or sleeps.
class CountdownTest : public ::testing::Test {
  protected:
    // Also called by hand at the top of looping tests: start_ moves to the clock's present time,
    // so elapsed() begins at 0 again. It does not empty the recorded lists and counters, so those
    // loops clear the ones they check.
    void SetUp() override {
        start_ = clock_.monotonic_now();
        badge_.elapsed = [this] { return elapsed(); };
        CountdownHooks hooks;
        hooks.clock = &clock_;
        hooks.next_delay_changed = [this] { ++delay_events_; };
        hooks.tray_refresh = [this] { ++tray_refreshes_; };
        hooks.hide_badge_async = [this] { ++async_hides_; };
        hooks.wait = [this](WakeSignal& wake, platform::MonotonicTime until) {
            // Runs before the pending check, so a cancel or close made from on_wait ends this same
            // wait.
            if (on_wait) on_wait();
            // A woken wait neither moves the clock nor leaves an entry in waits_.
            if (wake.take_pending()) return;
            // Stores the deadline measured from start_, not the length of the wait: two ticks one
            // second apart give 1000 and 2000.
            waits_.push_back(std::chrono::duration_cast<Ms>(until - start_));
            // A deadline already reached must not be turned into a negative advance.
            if (until > clock_.monotonic_now()) clock_.advance(until - clock_.monotonic_now());
        };
        hooks.sleep = [this](Ms d) {
            sleeps_.push_back(d);
            // Called before the clock moves, so a cancel from on_sleep falls inside the pause and
            // not after it.
            if (on_sleep) on_sleep();
            clock_.advance(d);
        };
        countdowns_.set_hooks(std::move(hooks));
    }

    Ms elapsed() const { return std::chrono::duration_cast<Ms>(clock_.monotonic_now() - start_); }
    // Builds a fresh BadgeState for the recording badge, so nothing a former run left in that
    // state carries over. The caller keeps the guard and thus decides when the claim ends.
    std::expected<bool, std::string> run(CountdownGuard& guard) {
        BadgeState state{&badge_};
        return countdowns_.run(guard, state);
    }

    platform::testing::FakeClock clock_;
    platform::MonotonicTime start_;
    RecordingBadge badge_;
    Countdowns countdowns_;
    int delay_events_ = 0;
    int tray_refreshes_ = 0;
    int async_hides_ = 0;
    std::vector<Ms> waits_;
    std::vector<Ms> sleeps_;
    std::function<void()> on_wait;
    std::function<void()> on_sleep;
};

TEST_F(CountdownTest, TicksAtEveryChangeOfTheShownNumberThenHidesAndPauses) {
    struct Case {
        Ms delay;
        std::vector<std::uint64_t> numbers;
        std::vector<Ms> waits;
    };
    // The shown number is the remaining time rounded up to whole seconds, and a wait ends when
    // that number changes. With 1500 ms left the badge shows 2; at 500 ms exactly 1000 ms remain
    // and it shows 1; the last wait ends at 1500 ms.
    const Case cases[] = {
        {5000ms, {5, 4, 3, 2, 1}, {1000ms, 2000ms, 3000ms, 4000ms, 5000ms}},
        {1500ms, {2, 1}, {500ms, 1500ms}},
        {3000ms, {3, 2, 1}, {1000ms, 2000ms, 3000ms}},
    };
    for (const Case& c : cases) {
        SetUp();
        badge_.shows.clear();
        badge_.hides = 0;
        tray_refreshes_ = 0;
        waits_.clear();
        sleeps_.clear();
        auto guard = countdowns_.begin(CountdownDelay::exact_delay(c.delay));
        ASSERT_TRUE(guard);
        EXPECT_TRUE(countdowns_.is_running());
        auto done = run(*guard);
        ASSERT_TRUE(done.has_value()) << done.error();
        EXPECT_TRUE(*done) << c.delay.count();
        std::vector<std::uint64_t> numbers;
        for (const auto& s : badge_.shows) numbers.push_back(s.seconds);
        EXPECT_EQ(numbers, c.numbers) << c.delay.count();
        ASSERT_FALSE(badge_.shows.empty());
        EXPECT_TRUE(badge_.shows.front().first);
        for (std::size_t i = 1; i < badge_.shows.size(); ++i) EXPECT_FALSE(badge_.shows[i].first);
        EXPECT_EQ(badge_.shows.front().at, 0ms);
        EXPECT_EQ(waits_, c.waits) << c.delay.count();
        EXPECT_EQ(badge_.hides, 1);
        // There is a single pause however many numbers were shown, so the badge has time to leave
        // the screen before the capture.
        EXPECT_EQ(sleeps_, std::vector<Ms>{100ms});
        EXPECT_EQ(elapsed(), c.delay + 100ms);  // the capture opens after the pause
        EXPECT_EQ(tray_refreshes_, 2);          // "Cancel countdown" on, then off
        EXPECT_FALSE(countdowns_.is_running());
        EXPECT_TRUE(countdowns_.capture_busy());  // held until the guard goes
    }
}

TEST_F(CountdownTest, ShortAndZeroDelaysShowNoBadge) {
    {
        // Rounded up, 500 ms would be one second, yet a delay this short runs without a badge, and
        // so without a hide or a pause.
        auto guard = countdowns_.begin(CountdownDelay::exact_delay(500ms));
        ASSERT_TRUE(guard);
        auto done = run(*guard);
        ASSERT_TRUE(done.has_value());
        EXPECT_TRUE(*done);
        EXPECT_TRUE(badge_.shows.empty());
        EXPECT_EQ(badge_.hides, 0);
        EXPECT_TRUE(sleeps_.empty());  // no pause without a badge
        EXPECT_EQ(elapsed(), 500ms);
    }
    // Drops the refreshes of the 500 ms countdown, so the check below sees only the zero delay.
    tray_refreshes_ = 0;
    // A zero delay takes the claim but stores no countdown: there is nothing to cancel, run
    // succeeds at once and the clock stays at the 500 ms reached above.
    auto zero = countdowns_.begin(CountdownDelay::exact_delay(0ms));
    ASSERT_TRUE(zero);
    EXPECT_FALSE(zero->has_wake());
    EXPECT_FALSE(countdowns_.is_running());
    auto done = run(*zero);
    ASSERT_TRUE(done.has_value());
    EXPECT_TRUE(*done);
    EXPECT_EQ(tray_refreshes_, 0);
    EXPECT_EQ(elapsed(), 500ms);
}

// Cancelling is an ordinary outcome, not an error: run returns the value false, and the badge is
// still hidden exactly once.
TEST_F(CountdownTest, CancelledCountdownDoesNotComplete) {
    struct Case {
        const char* name;
        bool in_pause;  // cancel during the 100 ms pause after the hide
    };
    for (const Case c : {Case{"during the ticks", false}, Case{"during the last pause", true}}) {
        SetUp();
        badge_.shows.clear();
        badge_.hides = 0;
        sleeps_.clear();
        // The hook of the first round refers to that round's `waits` variable, which no longer
        // exists, so both hooks are emptied before the next round starts.
        on_wait = nullptr;
        on_sleep = nullptr;
        // Declared inside the loop so that its end releases the claim; otherwise the second
        // round's begin would be refused.
        std::optional<CountdownGuard> guard = countdowns_.begin(CountdownDelay::exact_delay(3s));
        ASSERT_TRUE(guard);
        int waits = 0;
        if (c.in_pause)  // the pause runs before the take: the countdown is still stored
            on_sleep = [&] { EXPECT_TRUE(countdowns_.cancel(false)); };
        else
            on_wait = [&] {
                // The first wait runs to 1000 ms and the badge goes from 3 to 2; the cancel then
                // ends the second wait, which leaves two shows.
                if (++waits == 2) {
                    EXPECT_TRUE(countdowns_.cancel(false));
                }
            };
        auto done = run(*guard);
        ASSERT_TRUE(done.has_value()) << c.name;
        EXPECT_FALSE(*done) << c.name;
        EXPECT_EQ(badge_.hides, 1) << c.name;
        if (!c.in_pause) {
            EXPECT_EQ(badge_.shows.size(), 2u) << c.name;
        }
    }
}

// A caller that stops waiting (its request is gone) ends the countdown at
// the next step instead of after the whole delay.
TEST_F(CountdownTest, AWaitTheCallerGivesUpEndsAtTheNextStep) {
    auto guard = countdowns_.begin(CountdownDelay::exact_delay(10s));
    ASSERT_TRUE(guard);
    BadgeState state{&badge_};
    // The predicate turns false when elapsed() is exactly 2000 ms, so the wait up to that moment
    // is the last. The hide and the 100 ms pause still follow, which gives 2100 ms in all.
    auto done = countdowns_.run(*guard, state, [this] { return elapsed() < 2000ms; });
    ASSERT_TRUE(done.has_value()) << done.error();
    EXPECT_FALSE(*done);
    EXPECT_EQ(waits_, (std::vector<Ms>{1000ms, 2000ms}));
    EXPECT_EQ(badge_.hides, 1);
    EXPECT_EQ(elapsed(), 2100ms);
    EXPECT_FALSE(countdowns_.is_running());
}

TEST_F(CountdownTest, CancelOnlyRecordingLeavesCaptureCountdownsAlone) {
    {
        auto capture = countdowns_.begin(CountdownDelay::exact_delay(3s));
        ASSERT_TRUE(capture);
        // Passing true limits the cancel to recording countdowns; this refused attempt must leave
        // the capture countdown running, as the next line proves by cancelling it.
        EXPECT_FALSE(countdowns_.cancel(true));
        EXPECT_TRUE(countdowns_.cancel(false));
    }
    {
        auto recording = countdowns_.begin(CountdownDelay::recording(3));
        ASSERT_TRUE(recording);
        EXPECT_TRUE(countdowns_.cancel(true));
    }
    EXPECT_FALSE(countdowns_.cancel(false));  // nothing runs
}

TEST_F(CountdownTest, SecondBeginIsRefusedUntilTheGuardIsReleased) {
    std::optional<CountdownGuard> first = countdowns_.begin(CountdownDelay::exact_delay(3s));
    ASSERT_TRUE(first);
    // Even a request without any delay is refused, because the claim covers the capture as well as
    // the waiting before it.
    EXPECT_FALSE(countdowns_.begin(CountdownDelay::exact_delay(0ms)));
    EXPECT_FALSE(countdowns_.begin(CountdownDelay::next_or_setting(0)));
    EXPECT_TRUE(countdowns_.capture_busy());
    // The countdown was begun but not run; releasing the guard clears it together with the claim.
    first.reset();
    EXPECT_FALSE(countdowns_.capture_busy());
    EXPECT_FALSE(countdowns_.is_running());
    EXPECT_TRUE(countdowns_.begin(CountdownDelay::exact_delay(0ms)));
}

// A guard dropped without a run has to clean up by itself: it removes the stored countdown,
// refreshes the tray once, and asks for the badge to be hidden through the asynchronous hook
// because hide_badge_on_release is set.
TEST_F(CountdownTest, DroppedRunIsTakenAndTheTrayRefreshedOnRelease) {
    std::optional<CountdownGuard> guard = countdowns_.begin(CountdownDelay::exact_delay(5s));
    ASSERT_TRUE(guard);
    guard->hide_badge_on_release = true;
    tray_refreshes_ = 0;
    guard.reset();
    EXPECT_EQ(tray_refreshes_, 1);
    EXPECT_EQ(async_hides_, 1);
    EXPECT_FALSE(countdowns_.is_running());
    EXPECT_FALSE(countdowns_.capture_busy());
}

TEST_F(CountdownTest, ClosingCancelsAndRefusesEveryLaterCountdown) {
    std::optional<CountdownGuard> guard = countdowns_.begin(CountdownDelay::exact_delay(3s));
    ASSERT_TRUE(guard);
    // Closes in the middle of the first wait. The claim is gone as soon as run returns, although
    // the guard is still held, and resetting the guard later must not open the way for new
    // countdowns.
    on_wait = [&] { countdowns_.close(); };
    auto done = run(*guard);
    ASSERT_TRUE(done.has_value());
    EXPECT_FALSE(*done);
    EXPECT_FALSE(countdowns_.capture_busy());
    guard.reset();
    EXPECT_FALSE(countdowns_.begin(CountdownDelay::exact_delay(0ms)));
    EXPECT_FALSE(countdowns_.begin(CountdownDelay::recording(0)));
}

TEST_F(CountdownTest, DelayRequestsPickTheirDelay) {
    struct Case {
        const char* name;
        std::optional<CaptureDelay> next;
        CountdownDelay request;
        std::chrono::nanoseconds delay;
        bool consumed;
    };
    // A next delay wins over the setting only for next_or_setting, and `off` counts as a choice:
    // with a setting of 10 it gives 0 s. The other kinds leave it untouched; setting_or_three
    // falls back to 3 s when the setting is 0.
    const Case cases[] = {
        {"next five over setting", CaptureDelay::five, CountdownDelay::next_or_setting(3), 5s,
         true},
        {"next off over setting", CaptureDelay::off, CountdownDelay::next_or_setting(10), 0s, true},
        {"setting without next", std::nullopt, CountdownDelay::next_or_setting(3), 3s, false},
        {"no setting, no next", std::nullopt, CountdownDelay::next_or_setting(0), 0s, false},
        {"delayed area, setting 0", std::nullopt, CountdownDelay::setting_or_three(0), 3s, false},
        {"delayed area, setting 5", CaptureDelay::ten, CountdownDelay::setting_or_three(5), 5s,
         false},
        {"recording", CaptureDelay::ten, CountdownDelay::recording(10), 10s, false},
        {"exact", CaptureDelay::three, CountdownDelay::exact_delay(1234ms), 1234ms, false},
    };
    for (const Case& c : cases) {
        // A new object for each case keeps an unused next delay from reaching the following one.
        // Its wait and sleep hooks stay empty because nothing is run here.
        Countdowns fresh;
        int events = 0;
        int refreshes = 0;
        CountdownHooks hooks;
        hooks.clock = &clock_;
        hooks.next_delay_changed = [&] { ++events; };
        hooks.tray_refresh = [&] { ++refreshes; };
        fresh.set_hooks(hooks);
        if (c.next) fresh.set_next_delay(*c.next);
        // Clears what set_next_delay may have raised, so the counts belong to begin alone.
        events = 0;
        refreshes = 0;
        auto guard = fresh.begin(c.request);
        ASSERT_TRUE(guard) << c.name;
        EXPECT_EQ(guard->delay(), c.delay) << c.name;
        EXPECT_EQ(guard->consumed_next_delay(), c.consumed) << c.name;
        EXPECT_EQ(events, c.consumed ? 1 : 0) << c.name;
        // A used delay is gone; one not used stays for the next capture.
        EXPECT_EQ(fresh.next_delay(), c.consumed ? std::nullopt : c.next) << c.name;
        // With no countdown to run, the tray learns at once that the delay is used.
        EXPECT_EQ(refreshes, c.consumed && c.delay == 0s ? 1 : 0) << c.name;
    }
}

// The text follows the kind of the last countdown, capture or recording. The two seconds count
// from its end after the pause: 1900 ms later there is still no text, and at exactly 2000 ms there
// is.
TEST_F(CountdownTest, BusyMessageOnlyOnceTheLastCountdownEndedTwoSecondsAgo) {
    EXPECT_EQ(countdowns_.busy_message_text(), std::nullopt);  // nothing happened yet
    for (const auto& [request, text] :
         {std::pair{CountdownDelay::exact_delay(1s), i18n::TextId{175}},
          std::pair{CountdownDelay::recording(1), i18n::TextId{122}}}) {
        auto guard = countdowns_.begin(request);
        ASSERT_TRUE(guard);
        EXPECT_EQ(countdowns_.busy_message_text(), std::nullopt);  // still counting
        ASSERT_TRUE(run(*guard).value());
        clock_.advance(1900ms);
        EXPECT_EQ(countdowns_.busy_message_text(), std::nullopt);  // just ended: no message
        clock_.advance(100ms);
        EXPECT_EQ(countdowns_.busy_message_text(), text);
    }
}

TEST_F(CountdownTest, ShowErrorEndsTheCountdownWithItsText) {
    badge_.fail_show = "No display found";
    auto guard = countdowns_.begin(CountdownDelay::exact_delay(3s));
    ASSERT_TRUE(guard);
    auto done = run(*guard);
    ASSERT_FALSE(done.has_value());
    EXPECT_EQ(done.error(), "No display found");
    EXPECT_FALSE(countdowns_.is_running());  // taken after the error too
    EXPECT_EQ(badge_.hides, 1);              // the post was made, so the hide is tried

    // The failures are tested one at a time: show works again, and the old guard is reset so that
    // the second begin is accepted. A failed hide makes run fail even though the whole delay has
    // passed.
    badge_.fail_show.reset();
    badge_.fail_hide = "hide failed";
    guard.reset();
    auto second = countdowns_.begin(CountdownDelay::exact_delay(2s));
    ASSERT_TRUE(second);
    auto hidden = run(*second);
    ASSERT_FALSE(hidden.has_value());
    EXPECT_EQ(hidden.error(), "hide failed");
}

TEST_F(CountdownTest, BadgeSecondsNeverExceedTheLiveValue) {
    EXPECT_EQ(countdowns_.badge_seconds(false, 0), std::nullopt);
    auto guard = countdowns_.begin(CountdownDelay::exact_delay(3s));
    ASSERT_TRUE(guard);
    // Leaves 1800 ms, which rounds up to 2. With the flag set, the smaller of the given number and
    // the live one is used: 3 becomes 2, while 1 stays 1. Without the flag the given 0 is ignored.
    clock_.advance(1200ms);
    EXPECT_EQ(countdowns_.badge_seconds(false, 0), 2u);
    EXPECT_EQ(countdowns_.badge_seconds(true, 3), 2u);
    EXPECT_EQ(countdowns_.badge_seconds(true, 1), 1u);
    countdowns_.cancel(false);
    EXPECT_EQ(countdowns_.badge_seconds(false, 0), std::nullopt);
}

TEST_F(CountdownTest, RealWaitEndsAtTheDeadlineOrAtOnceOnCancel) {
    Countdowns real;  // the system clock and real waits
    {
        auto guard = real.begin(CountdownDelay::exact_delay(30ms));
        ASSERT_TRUE(guard);
        // Holds no badge window; run accepts that and only waits.
        BadgeState none{};
        auto done = real.run(*guard, none);
        ASSERT_TRUE(done.has_value());
        EXPECT_TRUE(*done);
    }
    auto guard = real.begin(CountdownDelay::exact_delay(60s));
    ASSERT_TRUE(guard);
    // Retries until a cancel succeeds. It may land before run has begun to wait, and the wake must
    // then still be noticed, or run would last the full minute.
    std::thread canceller([&] {
        while (!real.cancel(false)) std::this_thread::yield();
    });
    BadgeState none{};
    const auto before = std::chrono::steady_clock::now();
    auto done = real.run(*guard, none);
    // Joined before the assertions, because an ASSERT that returns while the thread is joinable
    // would end the whole program.
    canceller.join();
    ASSERT_TRUE(done.has_value());
    EXPECT_FALSE(*done);
    // Half the delay is a wide margin for a slow machine and still proves that the wait was cut
    // short.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 30s);
}

TEST(CaptureDelayTest, OnlyExactlyThreeFiveOrTenPickADelay) {
    // Nothing is rounded or converted: 5.5 and the string "5" both give off, just like 4, a
    // negative number and null.
    const std::pair<json::Value, CaptureDelay> cases[] = {
        {json::Value(3), CaptureDelay::three},     {json::Value(5), CaptureDelay::five},
        {json::Value(10), CaptureDelay::ten},      {json::Value(0), CaptureDelay::off},
        {json::Value(4), CaptureDelay::off},       {json::Value(-3), CaptureDelay::off},
        {json::Value(5.5), CaptureDelay::off},     {json::Value("5"), CaptureDelay::off},
        {json::Value(nullptr), CaptureDelay::off},
    };
    for (const auto& [value, delay] : cases)
        EXPECT_EQ(capture_delay_from_json(value), delay) << json::write_compact(value);
}

TEST(CountdownLabelTest, SecondsInTheUiLanguage) {
    EXPECT_EQ(countdown_seconds_label("en", 3), "3 s");
    EXPECT_EQ(countdown_seconds_label("tr", 10), "10 sn");
    // A started second counts as a full one, so even 1 ns gives 1, while exactly 1000 ms stays 1
    // and only zero gives 0.
    EXPECT_EQ(whole_seconds_up(1500ms), 2u);
    EXPECT_EQ(whole_seconds_up(1000ms), 1u);
    EXPECT_EQ(whole_seconds_up(1ns), 1u);
    EXPECT_EQ(whole_seconds_up(0ns), 0u);
}

}  // namespace
}  // namespace quillex::countdown
