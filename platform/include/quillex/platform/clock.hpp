// Wall-clock and monotonic time behind an interface, so tests set the time.
#pragma once

#include <chrono>
#include <cstdint>

namespace quillex::platform {

using SystemTime = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;
using MonotonicTime = std::chrono::steady_clock::time_point;

// A moment as wall-clock fields of some time zone.
struct LocalTime {
    int year = 1970;
    unsigned month = 1;                   // 1..12
    unsigned day = 1;                     // 1..31
    unsigned hour = 0;                    // 0..23
    unsigned minute = 0;                  // 0..59
    unsigned second = 0;                  // 0..60
    unsigned millisecond = 0;             // 0..999
    std::uint32_t nanosecond = 0;         // 0..999,999,999: the whole fraction
    std::int32_t utc_offset_seconds = 0;  // east of UTC is positive
    friend bool operator==(const LocalTime&, const LocalTime&) = default;
};

class Clock {
  public:
    virtual ~Clock() = default;
    virtual SystemTime now() const = 0;
    // now() in the clock's local time zone.
    virtual LocalTime local_now() const = 0;
    // For deadlines and durations; never jumps with the wall clock.
    virtual MonotonicTime monotonic_now() const = 0;
};

// The system's clocks; local time follows the process's time zone (TZ).
const Clock& system_clock();

// `time` in the process's time zone.
LocalTime to_local_time(SystemTime time);
// `time` shifted by a fixed offset east of UTC.
LocalTime to_local_time(SystemTime time, std::int32_t utc_offset_seconds);

}  // namespace quillex::platform
