// A clock that stands still until a test sets or advances it.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>

#include "quillex/platform/clock.hpp"

namespace quillex::platform::testing {

class FakeClock final : public Clock {
  public:
    // Starts at `start` in a zone `utc_offset_seconds` east of UTC.
    explicit FakeClock(SystemTime start = SystemTime{}, std::int32_t utc_offset_seconds = 0);

    SystemTime now() const override;
    LocalTime local_now() const override;
    MonotonicTime monotonic_now() const override;

    // Moves the wall clock only, as a clock change would.
    void set(SystemTime time);
    void set_utc_offset(std::int32_t seconds);
    // Moves both clocks forward by `step`.
    void advance(std::chrono::nanoseconds step);

  private:
    mutable std::mutex mutex_;
    SystemTime now_;
    MonotonicTime monotonic_;
    std::int32_t utc_offset_seconds_;
};

}  // namespace quillex::platform::testing
