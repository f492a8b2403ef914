/*
 * Runs a countdown from claim to release. begin() takes the single claim and records a deadline,
 * run() loops over ticks until the deadline, a cancel or a badge error, and dropping the guard
 * gives the claim back. Other threads may cancel or query meanwhile: they change state under the
 * mutex and wake the runner through a WakeSignal. Hooks are called with the mutex free, since it
 * is not recursive and a hook may call back in. A guard points to its Countdowns, which must
 * therefore outlive it.
 */
#include "app/countdown/countdown.hpp"

#include <thread>
#include <utility>

namespace quillex::countdown {

using namespace std::chrono_literals;

CaptureDelay capture_delay_from_json(const json::Value& value) {
    if (!value.is_integer()) return CaptureDelay::off;
    const std::optional<std::uint64_t> n = value.as_u64();
    if (!n) return CaptureDelay::off;
    switch (*n) {
        case 3:
            return CaptureDelay::three;
        case 5:
            return CaptureDelay::five;
        case 10:
            return CaptureDelay::ten;
        default:
            return CaptureDelay::off;
    }
}

void WakeSignal::notify() {
    {
        // Set under the mutex so that a waiter cannot miss it between testing the flag and going
        // to sleep. Several notifies before a wait merge into one wake-up.
        std::lock_guard lock(mutex_);
        pending_ = true;
    }
    changed_.notify_one();
}

bool WakeSignal::wait_until(platform::MonotonicTime until) {
    std::unique_lock lock(mutex_);
    // The predicate ignores spurious wake-ups and returns at once if a wake-up is already kept.
    changed_.wait_until(lock, until, [this] { return pending_; });
    return std::exchange(pending_, false);
}

bool WakeSignal::take_pending() {
    std::lock_guard lock(mutex_);
    return std::exchange(pending_, false);
}

std::uint64_t whole_seconds_up(std::chrono::nanoseconds remaining) {
    if (remaining <= 0ns) return 0;
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(remaining);
    // 2.1 s gives 2 + 1 = 3, while exactly 2 s stays 2.
    return static_cast<std::uint64_t>(whole.count()) + (remaining > whole ? 1 : 0);
}

std::string countdown_seconds_label(std::string_view language, std::uint64_t seconds) {
    std::string label(i18n::native_text(language, 9));
    const std::string number = std::to_string(seconds);
    constexpr std::string_view kField = "{seconds}";
    // The search resumes behind the inserted number, so replaced text is not scanned again.
    for (std::size_t at = label.find(kField); at != std::string::npos;
         at = label.find(kField, at + number.size()))
        label.replace(at, kField.size(), number);
    return label;
}

CountdownGuard::CountdownGuard(Countdowns& owner, std::chrono::nanoseconds delay,
                               std::shared_ptr<WakeSignal> wake, bool consumed)
    : owner_(&owner), delay_(delay), wake_(std::move(wake)), consumed_next_delay_(consumed) {}

// Clearing the source's owner leaves one guard responsible for the claim, so moving it into a
// result or a shared pointer does not release it early.
CountdownGuard::CountdownGuard(CountdownGuard&& other) noexcept
    : hide_badge_on_release(other.hide_badge_on_release),
      owner_(std::exchange(other.owner_, nullptr)),
      delay_(other.delay_),
      wake_(std::move(other.wake_)),
      consumed_next_delay_(other.consumed_next_delay_) {}

CountdownGuard::~CountdownGuard() {
    if (owner_ != nullptr) owner_->release(*this);
}

void Countdowns::set_hooks(CountdownHooks hooks) {
    // now() dereferences the clock unchecked, so a null one is replaced here.
    if (hooks.clock == nullptr) hooks.clock = &platform::system_clock();
    hooks_ = std::move(hooks);
}

std::optional<CountdownGuard> Countdowns::begin(CountdownDelay request) {
    const platform::MonotonicTime start = now();
    std::chrono::nanoseconds delay{};
    CountdownKind kind = CountdownKind::capture;
    bool consumed = false;
    std::shared_ptr<WakeSignal> wake;
    {
        std::lock_guard lock(mutex_);
        if (closed_) return std::nullopt;
        // Tests and sets in one step, so of two callers only one gets the claim. A refused caller
        // leaves the flag true for its holder.
        if (capture_busy_.exchange(true)) return std::nullopt;
        switch (request.kind) {
            case CountdownDelay::Kind::next_or_setting:
                // A stored `off` also counts as a choice: it gives a delay of 0 and overrides
                // request.seconds. Either way it is used up here.
                if (next_delay_) {
                    delay = std::chrono::seconds(static_cast<std::uint8_t>(*next_delay_));
                    next_delay_.reset();
                    consumed = true;
                } else {
                    delay = std::chrono::seconds(request.seconds);
                }
                break;
            case CountdownDelay::Kind::setting_or_three:
                delay = std::chrono::seconds(request.seconds == 0 ? 3 : request.seconds);
                break;
            case CountdownDelay::Kind::recording:
                delay = std::chrono::seconds(request.seconds);
                kind = CountdownKind::recording;
                break;
            case CountdownDelay::Kind::exact:
                delay = request.exact < 0ns ? 0ns : request.exact;
                break;
        }
        const platform::MonotonicTime deadline = start + delay;
        phase_ = Phase{deadline, kind};
        // A zero delay has no Running entry and no wake signal, which run() takes as already
        // completed. The phase is still recorded, for busy_message_text().
        if (delay == 0ns) {
            running_.reset();
        } else {
            wake = std::make_shared<WakeSignal>();
            running_ = Running{deadline, wake, kind, false};
        }
    }
    if (consumed) {
        call(hooks_.next_delay_changed);
        // A running countdown refreshes the tray itself when it starts.
        if (delay == 0ns) call(hooks_.tray_refresh);
    }
    return CountdownGuard(*this, delay, std::move(wake), consumed);
}

CountdownProgress Countdowns::remaining_locked(platform::MonotonicTime at) const {
    if (!running_) return {CountdownProgress::Kind::finished, 0, {}};
    if (running_->cancelled) return {CountdownProgress::Kind::cancelled, 0, {}};
    const std::chrono::nanoseconds remaining =
        running_->deadline > at ? running_->deadline - at : 0ns;
    if (remaining == 0ns) return {CountdownProgress::Kind::finished, 0, {}};
    const std::uint64_t seconds = whole_seconds_up(remaining);
    // The moment the displayed number drops. With the deadline at 10 s and the time at 7.6 s, 2.4
    // s remain, 3 is shown and the next change is at 10 - 2 = 8 s.
    const platform::MonotonicTime next =
        running_->deadline - std::chrono::seconds(static_cast<std::int64_t>(seconds - 1));
    return {CountdownProgress::Kind::running, seconds, next};
}

CountdownProgress Countdowns::remaining_secs(platform::MonotonicTime at) {
    std::lock_guard lock(mutex_);
    return remaining_locked(at);
}

// Ends the countdown and tells whether it ran its full time. The entry is removed in every case,
// so a second call returns false. The phase stays, its end moved to the actual stop, until the
// claim is released.
bool Countdowns::take_locked(platform::MonotonicTime at) {
    std::optional<Running> taken = std::exchange(running_, std::nullopt);
    if (phase_) phase_->end = at;
    if (closed_ || !taken || taken->cancelled) return false;
    return taken->deadline <= at;
}

bool Countdowns::take(platform::MonotonicTime at) {
    std::lock_guard lock(mutex_);
    return take_locked(at);
}

bool Countdowns::cancel(bool only_recording) {
    std::shared_ptr<WakeSignal> wake;
    {
        std::lock_guard lock(mutex_);
        if (!running_ || (only_recording && running_->kind != CountdownKind::recording))
            return false;
        // Only marks the entry; the runner removes it in take(). Until then is_running() stays
        // true.
        running_->cancelled = true;
        // The copied pointer keeps the signal alive after the lock is dropped, even if the runner
        // finishes first.
        wake = running_->wake;
    }
    wake->notify();
    return true;
}

bool Countdowns::is_running() {
    std::lock_guard lock(mutex_);
    return running_.has_value();
}

void Countdowns::close() {
    std::shared_ptr<WakeSignal> wake;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        if (running_) {
            running_->cancelled = true;
            wake = running_->wake;
            // Clearing the flag lets no new countdown in, because begin() tests closed_ first.
            capture_busy_.store(false);
        }
    }
    if (wake) wake->notify();
}

std::optional<i18n::TextId> Countdowns::busy_message_text() {
    const platform::MonotonicTime at = now();
    std::lock_guard lock(mutex_);
    if (closed_ || running_ || !phase_) return std::nullopt;
    // The claim must have outlasted its countdown by 2 s. For an end at 10 s, a refusal at 11.5 s
    // gives no text and one at 12 s does.
    if (phase_->end > at || at - phase_->end < 2s) return std::nullopt;
    return phase_->kind == CountdownKind::recording ? i18n::TextId{122} : i18n::TextId{175};
}

void Countdowns::set_next_delay(CaptureDelay delay) {
    {
        std::lock_guard lock(mutex_);
        next_delay_ = delay;
    }
    call(hooks_.next_delay_changed);
    call(hooks_.tray_refresh);
}

std::optional<CaptureDelay> Countdowns::next_delay() {
    std::lock_guard lock(mutex_);
    return next_delay_;
}

std::optional<std::uint64_t> Countdowns::badge_seconds(bool prefer_given, std::uint64_t given) {
    const platform::MonotonicTime at = now();
    std::lock_guard lock(mutex_);
    if (!running_ || running_->cancelled || running_->deadline <= at) return std::nullopt;
    const std::uint64_t live = whole_seconds_up(running_->deadline - at);
    // With 5 given and 3 live the result is 3, so a late tick cannot raise the number above the
    // time left.
    return prefer_given ? std::min(given, live) : live;
}

Countdowns::MenuState Countdowns::menu_state() {
    std::lock_guard lock(mutex_);
    return {running_.has_value(), next_delay_};
}

// Whether the wait ended by wake-up or timeout is not passed on; run() reads the progress again to
// find out.
void Countdowns::wait(WakeSignal& wake, platform::MonotonicTime until) {
    if (hooks_.wait)
        hooks_.wait(wake, until);
    else
        wake.wait_until(until);
}

std::expected<bool, std::string> Countdowns::run(CountdownGuard& guard, BadgeState& badge,
                                                 const std::function<bool()>& keep_waiting) {
    if (!guard.wake_) return true;
    call(hooks_.tray_refresh);
    // Delays under one second are counted down without a badge.
    const bool show_badge = guard.delay_ >= 1s && badge.window != nullptr;
    std::optional<std::string> show_error;
    for (;;) {
        // Asked once per pass, so a change is noticed at the next tick or wake-up. Stopping before
        // the deadline makes take() below return false.
        if (keep_waiting && !keep_waiting()) break;
        const CountdownProgress p = remaining_secs(now());
        if (p.kind != CountdownProgress::Kind::running) break;
        if (show_badge) {
            const bool first = !badge.shown;
            // Set before the call, so that a show that fails partway is still followed by a hide.
            badge.shown = true;
            if (auto shown = badge.window->show(p.seconds, first); !shown) {
                show_error = std::move(shown.error());
                break;
            }
        }
        wait(*guard.wake_, p.next_change_at);
    }
    std::optional<std::string> hide_error;
    if (badge.shown && badge.window != nullptr) {
        if (auto hidden = badge.window->hide(); !hidden) {
            hide_error = std::move(hidden.error());
        } else {
            badge.shown = false;
            // The pause follows a successful hide and delays the result, so the caller's capture
            // starts at least 100 ms after it.
            if (hooks_.sleep)
                hooks_.sleep(100ms);
            else
                std::this_thread::sleep_for(100ms);
        }
    }
    // Taken after the hide and the pause, so a cancel made during them still gives false.
    const bool completed = take(now());
    call(hooks_.tray_refresh);
    // If both steps failed, the hide error is the one reported.
    if (hide_error) return std::unexpected(std::move(*hide_error));
    if (show_error) return std::unexpected(std::move(*show_error));
    return completed;
}

void Countdowns::release(CountdownGuard& guard) {
    bool stored = false;
    {
        std::lock_guard lock(mutex_);
        // An entry is still here when the guard is dropped without run() having taken it.
        if (running_) {
            (void)take_locked(now());
            stored = true;
        }
    }
    if (stored) call(hooks_.tray_refresh);
    if (guard.hide_badge_on_release) call(hooks_.hide_badge_async);
    std::lock_guard lock(mutex_);
    running_.reset();
    phase_.reset();
    // Cleared last, so a new begin() is refused until the old state is gone and the badge hide has
    // been requested.
    capture_busy_.store(false);
}

std::optional<CountdownRun> run_countdown(Countdowns& countdowns, BadgeWindow& badge,
                                          CountdownDelay request,
                                          const std::function<bool()>& keep_waiting) {
    std::optional<CountdownGuard> guard = countdowns.begin(request);
    if (!guard) return std::nullopt;
    BadgeState state{&badge};
    auto completed = countdowns.run(*guard, state, keep_waiting);
    // A badge still up after a failed hide goes when the guard does.
    guard->hide_badge_on_release = state.shown;
    return CountdownRun{std::move(*guard), std::move(completed)};
}

std::expected<std::optional<std::shared_ptr<void>>, std::string> recording_countdown_pass(
    Countdowns& countdowns, BadgeWindow& badge, std::uint8_t seconds, bool quiet_when_refused,
    std::string_view language, const std::function<bool()>& keep_waiting) {
    std::optional<CountdownRun> run =
        run_countdown(countdowns, badge, CountdownDelay::recording(seconds), keep_waiting);
    if (!run) {
        if (quiet_when_refused) return std::optional<std::shared_ptr<void>>();
        return std::unexpected(std::string(i18n::native_text(language, 122)));
    }
    // On this and the next return the local run is destroyed, and its guard releases the claim.
    if (!run->completed) return std::unexpected(std::move(run->completed.error()));
    if (!*run->completed) return std::optional<std::shared_ptr<void>>();
    // The caller gets an untyped handle, but the shared pointer remembers the real type: dropping
    // the last copy runs ~CountdownGuard and frees the claim.
    return std::optional(
        std::static_pointer_cast<void>(std::make_shared<CountdownGuard>(std::move(run->guard))));
}

}  // namespace quillex::countdown
