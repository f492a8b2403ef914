// The app's one capture countdown: the claim that a capture or recording
// start is under way, the seconds counted down before it with the badge
// shown, every way of cancelling it, and the one-shot delay of the next
// capture that the tray and the main window set.
//
// The state lock is held only for short reads and writes, never across a
// wait, an emit, a badge step or a main-thread call.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "quillex/platform/clock.hpp"
#include "shared/i18n/i18n.hpp"
#include "shared/json/json.hpp"

namespace quillex::countdown {

enum class CountdownKind { capture, recording };

// The one-shot delay of the next capture, in whole seconds.
enum class CaptureDelay : std::uint8_t { off = 0, three = 3, five = 5, ten = 10 };

// Exactly the non-negative integer 3, 5 or 10 picks that delay; every other
// value (0, 4, -3, 5.5, a string, null) is Off.
CaptureDelay capture_delay_from_json(const json::Value& value);

// What a caller asks `begin` for.
struct CountdownDelay {
    enum class Kind { next_or_setting, setting_or_three, recording, exact };
    Kind kind = Kind::exact;
    std::uint8_t seconds = 0;          // the first three kinds
    std::chrono::nanoseconds exact{};  // Kind::exact

    static CountdownDelay next_or_setting(std::uint8_t s) { return {Kind::next_or_setting, s, {}}; }
    static CountdownDelay setting_or_three(std::uint8_t s) {
        return {Kind::setting_or_three, s, {}};
    }
    static CountdownDelay recording(std::uint8_t s) { return {Kind::recording, s, {}}; }
    static CountdownDelay exact_delay(std::chrono::nanoseconds d) { return {Kind::exact, 0, d}; }
};

// A wake-up given while nobody waits is kept and ends the next wait at
// once, so a cancel between the progress check and the wait is not lost.
class WakeSignal {
  public:
    void notify();
    // Waits until `until` or a wake-up; true when woken (the wake-up is used).
    bool wait_until(platform::MonotonicTime until);
    // Uses a kept wake-up without waiting; true when there was one.
    bool take_pending();

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool pending_ = false;
};

// What the countdown needs of the app. Emits and tray refreshes are
// posted and never awaited; their failures are the hooks' to drop.
struct CountdownHooks {
    const platform::Clock* clock = &platform::system_clock();
    // "next-capture-delay-changed" to the main window.
    std::function<void()> next_delay_changed;
    // Rebuilds the tray menu on the main thread.
    std::function<void()> tray_refresh;
    // Hides the badge window on the main thread, result ignored.
    std::function<void()> hide_badge_async;
    // Waits for the wake signal until `until`; the default waits for real.
    std::function<void(WakeSignal&, platform::MonotonicTime until)> wait;
    std::function<void(std::chrono::milliseconds)> sleep;
};

// The badge window's two main-thread steps, awaited by the runner.
class BadgeWindow {
  public:
    virtual ~BadgeWindow() = default;
    // Shows `seconds` (places and shows the window when `first`).
    virtual std::expected<void, std::string> show(std::uint64_t seconds, bool first) = 0;
    virtual std::expected<void, std::string> hide() = 0;
};

// One per countdown run.
struct BadgeState {
    BadgeWindow* window = nullptr;
    bool shown = false;
};

struct CountdownProgress {
    enum class Kind { cancelled, finished, running };
    Kind kind = Kind::finished;
    std::uint64_t seconds = 0;
    platform::MonotonicTime next_change_at{};
};

class Countdowns;

// The caller's claim, released when dropped.
class CountdownGuard {
  public:
    CountdownGuard(CountdownGuard&& other) noexcept;
    CountdownGuard& operator=(CountdownGuard&&) = delete;
    CountdownGuard(const CountdownGuard&) = delete;
    ~CountdownGuard();

    std::chrono::nanoseconds delay() const { return delay_; }
    bool consumed_next_delay() const { return consumed_next_delay_; }
    bool has_wake() const { return wake_ != nullptr; }
    bool hide_badge_on_release = false;

  private:
    friend class Countdowns;
    CountdownGuard(Countdowns& owner, std::chrono::nanoseconds delay,
                   std::shared_ptr<WakeSignal> wake, bool consumed);
    Countdowns* owner_;
    std::chrono::nanoseconds delay_;
    std::shared_ptr<WakeSignal> wake_;
    bool consumed_next_delay_;
};

class Countdowns {
  public:
    Countdowns() = default;
    Countdowns(const Countdowns&) = delete;
    Countdowns& operator=(const Countdowns&) = delete;

    // Set once before the first countdown.
    void set_hooks(CountdownHooks hooks);

    // None when refused: closed, or a capture already holds the claim.
    std::optional<CountdownGuard> begin(CountdownDelay request);
    // Counts down with the badge; true when it completed, false when it
    // was cancelled, or the badge's error text. `keep_waiting`, asked before
    // each step, ends the wait early (not completed) when it turns false.
    std::expected<bool, std::string> run(CountdownGuard& guard, BadgeState& badge,
                                         const std::function<bool()>& keep_waiting = {});

    CountdownProgress remaining_secs(platform::MonotonicTime now);
    bool take(platform::MonotonicTime now);
    // True when a countdown (of any kind, or only a recording one) was cancelled.
    bool cancel(bool only_recording);
    bool is_running();
    // At quit and exit: cancels a running countdown and refuses every later one.
    void close();
    // The text to report after a refused begin: 122, 175, or none.
    std::optional<i18n::TextId> busy_message_text();

    void set_next_delay(CaptureDelay delay);
    std::optional<CaptureDelay> next_delay();
    bool capture_busy() const { return capture_busy_.load(); }

    // The seconds the badge shows: the live remaining time rounded up (no
    // more than `given` when `prefer_given`); none when no countdown runs,
    // it was cancelled or its deadline passed.
    std::optional<std::uint64_t> badge_seconds(bool prefer_given, std::uint64_t given);

    struct MenuState {
        bool running = false;
        std::optional<CaptureDelay> next_delay;
    };
    MenuState menu_state();

  private:
    friend class CountdownGuard;
    struct Running {
        platform::MonotonicTime deadline;
        std::shared_ptr<WakeSignal> wake;
        CountdownKind kind;
        bool cancelled = false;
    };
    struct Phase {
        platform::MonotonicTime end;
        CountdownKind kind;
    };

    platform::MonotonicTime now() const { return hooks_.clock->monotonic_now(); }
    void release(CountdownGuard& guard);
    CountdownProgress remaining_locked(platform::MonotonicTime now) const;
    bool take_locked(platform::MonotonicTime now);
    void wait(WakeSignal& wake, platform::MonotonicTime until);
    static void call(const std::function<void()>& hook) {
        if (hook) hook();
    }

    CountdownHooks hooks_;
    std::mutex mutex_;
    std::optional<Running> running_;
    std::optional<Phase> phase_;
    bool closed_ = false;
    std::optional<CaptureDelay> next_delay_;
    std::atomic<bool> capture_busy_{false};
};

// Begins a countdown and runs it with `badge`. Nothing when refused; else
// the claim (held by the caller until its capture or recording has
// started) and whether the countdown completed, or the badge's error text.
struct CountdownRun {
    CountdownGuard guard;
    std::expected<bool, std::string> completed;
};
// `keep_waiting`, when given, is asked before every tick: false ends the
// countdown there, not completed.
std::optional<CountdownRun> run_countdown(Countdowns& countdowns, BadgeWindow& badge,
                                          CountdownDelay request,
                                          const std::function<bool()>& keep_waiting = {});

// The countdown of a recording start, `seconds` long. The claim to hold
// while the recording launches; nothing when the recording must not start
// and nothing is to be reported (cancelled, or `quiet_when_refused` and
// another countdown runs); or the error text: native text 122 when the
// claim is held elsewhere, the badge's error. `keep_waiting` as above.
std::expected<std::optional<std::shared_ptr<void>>, std::string> recording_countdown_pass(
    Countdowns& countdowns, BadgeWindow& badge, std::uint8_t seconds, bool quiet_when_refused,
    std::string_view language, const std::function<bool()>& keep_waiting = {});

// Native text 9 with every "{seconds}" replaced: "3 s", "10 sn".
std::string countdown_seconds_label(std::string_view language, std::uint64_t seconds);

// Seconds rounded up: whole seconds, plus one for a fraction.
std::uint64_t whole_seconds_up(std::chrono::nanoseconds remaining);

}  // namespace quillex::countdown
