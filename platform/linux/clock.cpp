/*
 * Supplies the process-wide real clock and turns a wall-clock time into calendar fields. The
 * clock's local_now() passes its own now() through the conversion that uses the process time zone.
 * That conversion asks the C library for the fields and falls back to the fixed-offset one, with
 * offset 0, when the library gives no answer.
 */
#include "quillex/platform/clock.hpp"

#include <ctime>

namespace quillex::platform {

namespace {

class SystemClock final : public Clock {
  public:
    SystemTime now() const override {
        return std::chrono::time_point_cast<std::chrono::nanoseconds>(
            std::chrono::system_clock::now());
    }
    // Reads the time once, so the fields all belong to the same instant.
    LocalTime local_now() const override { return to_local_time(now()); }
    MonotonicTime monotonic_now() const override { return std::chrono::steady_clock::now(); }
};

}  // namespace

const Clock& system_clock() {
    // Never destroyed: threads that outlive main (abandoned pools) read it
    // while the program exits.
    static const Clock& clock = *new SystemClock;
    return clock;
}

// Adds the offset first and then splits the shifted time as if it were UTC. An offset of 10800
// turns 22:30 into 01:30 of the next day.
LocalTime to_local_time(SystemTime time, std::int32_t utc_offset_seconds) {
    using namespace std::chrono;
    const auto shifted = time + seconds(utc_offset_seconds);
    // floor rounds towards the past, which keeps in_day between zero and one day. For -500 ms the
    // day is 1969-12-31 and in_day is 23:59:59.5; rounding towards zero would leave a negative
    // time of day.
    const auto day = floor<days>(shifted);
    const year_month_day date(sys_days(day.time_since_epoch()));
    const auto in_day = shifted - day;
    const auto hms = hh_mm_ss<nanoseconds>(in_day);
    LocalTime out;
    out.year = static_cast<int>(date.year());
    out.month = static_cast<unsigned>(date.month());
    out.day = static_cast<unsigned>(date.day());
    out.hour = static_cast<unsigned>(hms.hours().count());
    out.minute = static_cast<unsigned>(hms.minutes().count());
    out.second = static_cast<unsigned>(hms.seconds().count());
    out.nanosecond = static_cast<std::uint32_t>(hms.subseconds().count());
    out.millisecond = out.nanosecond / 1'000'000;
    out.utc_offset_seconds = utc_offset_seconds;
    return out;
}

LocalTime to_local_time(SystemTime time) {
    using namespace std::chrono;
    // Rounded down so that the remainder below is never negative: -500 ms gives -1 s and
    // 500,000,000 ns.
    const auto whole = floor<seconds>(time);
    const std::time_t t = static_cast<std::time_t>(whole.time_since_epoch().count());
    std::tm tm{};
    // localtime_r fails when the year does not fit its field; the time is then given in UTC.
    if (::localtime_r(&t, &tm) == nullptr) return to_local_time(time, 0);
    LocalTime out;
    out.year = tm.tm_year + 1900;
    out.month = static_cast<unsigned>(tm.tm_mon + 1);
    out.day = static_cast<unsigned>(tm.tm_mday);
    out.hour = static_cast<unsigned>(tm.tm_hour);
    out.minute = static_cast<unsigned>(tm.tm_min);
    // localtime_r gives 60 only for a leap second, which time_t never holds.
    out.second = static_cast<unsigned>(tm.tm_sec);
    out.nanosecond = static_cast<std::uint32_t>((time - whole).count());
    out.millisecond = out.nanosecond / 1'000'000;
    // Seconds east of UTC in force at this very instant, daylight saving included.
    out.utc_offset_seconds = static_cast<std::int32_t>(tm.tm_gmtoff);
    return out;
}

}  // namespace quillex::platform
