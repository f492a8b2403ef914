/*
 * Checks the conversion of times to calendar fields, the fake clock and the real system clock.
 * Expected values are built by two small helpers, one for UTC instants and one for broken-down
 * fields. Tests that depend on the process time zone set TZ through a guard, which puts the old
 * value back when the test ends.
 */
#include "quillex/platform/clock.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "platform/testing/fake_clock.hpp"

namespace quillex::platform {
namespace {

using namespace std::chrono;

SystemTime at(int y, unsigned m, unsigned d, int h, int min, int s, std::int64_t ns = 0) {
    return SystemTime(sys_days(year(y) / month(m) / day(d)).time_since_epoch() + hours(h) +
                      minutes(min) + seconds(s) + nanoseconds(ns));
}

// Derives the millisecond from ns, so a case states the fraction once: 123,456,700 ns means
// millisecond 123.
LocalTime fields(int y, unsigned m, unsigned d, unsigned h, unsigned min, unsigned s,
                 std::uint32_t ns, std::int32_t offset) {
    return LocalTime{y, m, d, h, min, s, ns / 1'000'000, ns, offset};
}

TEST(LocalTimeTest, FixedOffsetsBreakDownCorrectly) {
    struct Case {
        const char* name;
        SystemTime time;
        std::int32_t offset;
        LocalTime expected;
    };
    // Most rows cross a boundary where a wrong order of steps would show: 9:05:03 at ten hours
    // west falls on the day before, and 20:00 on 31 December at 19,800 s east is 01:30 in the next
    // year.
    const Case cases[] = {
        {"utc", at(2026, 3, 7, 9, 5, 3, 123456700), 0, fields(2026, 3, 7, 9, 5, 3, 123456700, 0)},
        {"east", at(2026, 3, 7, 22, 30, 0), 3 * 3600, fields(2026, 3, 8, 1, 30, 0, 0, 10800)},
        {"west, previous day", at(2026, 3, 7, 9, 5, 3), -10 * 3600,
         fields(2026, 3, 6, 23, 5, 3, 0, -36000)},
        {"leap day", at(2024, 2, 28, 23, 59, 59, 999'000'000) + seconds(1), 0,
         fields(2024, 2, 29, 0, 0, 0, 999'000'000, 0)},
        {"before 1970", SystemTime(-500ms), 0, fields(1969, 12, 31, 23, 59, 59, 500'000'000, 0)},
        {"half-hour zone", at(2025, 12, 31, 20, 0, 0), 5 * 3600 + 1800,
         fields(2026, 1, 1, 1, 30, 0, 0, 19800)},
    };
    for (const Case& c : cases) EXPECT_EQ(to_local_time(c.time, c.offset), c.expected) << c.name;
}

// Changes TZ for the whole process, so it must not overlap with threads that read the environment
// or the zone.
class TimeZoneGuard {
  public:
    explicit TimeZoneGuard(const char* zone) {
        // Copied into a string before setenv, which may invalidate the pointer that getenv
        // returned.
        if (const char* old = std::getenv("TZ")) saved_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~TimeZoneGuard() {
        // A variable that was not set is removed again, since an empty TZ is not the same as none.
        // tzset then makes the C library take up the restored value.
        if (saved_)
            ::setenv("TZ", saved_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

  private:
    std::optional<std::string> saved_;
};

TEST(LocalTimeTest, ProcessTimeZoneGivesItsOffset) {
    // In a POSIX TZ string the sign counts westwards, so -3 means ahead of UTC and the expected
    // offset is +10800.
    TimeZoneGuard zone("XYZ-3");  // three hours east of UTC, no zone database needed
    EXPECT_EQ(to_local_time(at(2026, 3, 7, 22, 30, 0, 42)),
              fields(2026, 3, 8, 1, 30, 0, 42, 10800));
    // Half a second before the epoch, plus three hours, is 02:59:59.5 on 1 January 1970.
    EXPECT_EQ(to_local_time(SystemTime(-500ms)), fields(1970, 1, 1, 2, 59, 59, 500'000'000, 10800));
}

TEST(FakeClockTest, SetMovesTheWallClockAndAdvanceMovesBoth) {
    testing::FakeClock clock(at(2026, 3, 7, 9, 0, 0), 3600);
    const MonotonicTime start = clock.monotonic_now();
    EXPECT_EQ(clock.local_now(), fields(2026, 3, 7, 10, 0, 0, 0, 3600));

    clock.advance(1500ms);
    EXPECT_EQ(clock.now(), at(2026, 3, 7, 9, 0, 1, 500'000'000));
    EXPECT_EQ(clock.monotonic_now() - start, 1500ms);

    // Moves the wall clock back by years, which a monotonic reading must not follow.
    clock.set(at(2020, 1, 1, 0, 0, 0));
    clock.set_utc_offset(0);
    EXPECT_EQ(clock.local_now(), fields(2020, 1, 1, 0, 0, 0, 0, 0));
    EXPECT_EQ(clock.monotonic_now() - start, 1500ms)
        << "a wall-clock change does not move the monotonic clock";
}

TEST(SystemClockTest, NowIsTheWallClockInTheProcessZone) {
    TimeZoneGuard zone("XYZ+5");
    const Clock& clock = system_clock();
    const auto wall = time_point_cast<nanoseconds>(std::chrono::system_clock::now());
    // The two clocks are read one after the other, so they may differ by a little; five seconds
    // leaves room for a slow machine.
    EXPECT_LT(abs(clock.now() - wall), 5s);
    EXPECT_EQ(clock.local_now().utc_offset_seconds, -5 * 3600);
}

}  // namespace
}  // namespace quillex::platform
