/*
 * Holds the wall time, the monotonic time and the UTC offset under one mutex, so a test can move
 * time while other threads read it.
 */
#include "platform/testing/fake_clock.hpp"

namespace quillex::platform::testing {

// The monotonic clock starts at one hour, not zero, so code that subtracts a shorter interval from
// it stays above zero.
FakeClock::FakeClock(SystemTime start, std::int32_t utc_offset_seconds)
    : now_(start), monotonic_(std::chrono::hours(1)), utc_offset_seconds_(utc_offset_seconds) {}

SystemTime FakeClock::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

LocalTime FakeClock::local_now() const {
    std::lock_guard lock(mutex_);
    return to_local_time(now_, utc_offset_seconds_);
}

MonotonicTime FakeClock::monotonic_now() const {
    std::lock_guard lock(mutex_);
    return monotonic_;
}

void FakeClock::set(SystemTime time) {
    std::lock_guard lock(mutex_);
    now_ = time;
}

void FakeClock::set_utc_offset(std::int32_t seconds) {
    std::lock_guard lock(mutex_);
    utc_offset_seconds_ = seconds;
}

// Both clocks move under one lock; a negative step would turn the monotonic one back.
void FakeClock::advance(std::chrono::nanoseconds step) {
    std::lock_guard lock(mutex_);
    now_ += step;
    monotonic_ += std::chrono::duration_cast<MonotonicTime::duration>(step);
}

}  // namespace quillex::platform::testing
