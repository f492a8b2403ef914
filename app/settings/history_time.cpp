/*
 * Converts time points to and from RFC 3339 text and renders 16 bytes as a version-4 UUID. The
 * parser walks the text once from left to right, with `digits` and `expect` moving a shared
 * position, and gives up at the first mismatch. Date and clock ranges are checked only after the
 * whole text has been consumed. Both directions work in UTC, so an offset that was read is applied
 * and not kept.
 */
#include "app/settings/history_time.hpp"

#include <fmt/format.h>

namespace quillex::settings {
namespace {

using namespace std::chrono;

// Reads exactly `width` digits at `pos`.
std::optional<unsigned> digits(std::string_view text, std::size_t& pos, std::size_t width) {
    // Failure leaves `pos` where it was, as it moves only after the last digit has been accepted.
    if (pos + width > text.size()) return std::nullopt;
    unsigned value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        const char c = text[pos + i];
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    pos += width;
    return value;
}

// `chars` is a set of alternatives, not a sequence: one character is consumed if it matches any of
// them.
bool expect(std::string_view text, std::size_t& pos, std::string_view chars) {
    if (pos >= text.size() || chars.find(text[pos]) == std::string_view::npos) return false;
    ++pos;
    return true;
}

}  // namespace

std::string format_rfc3339_utc(TimePoint time, UtcMark mark) {
    // `floor` rounds towards the past, which keeps the time of day non-negative before 1970: one
    // second before the epoch gives 1969-12-31 and 23:59:59.
    const auto day = floor<days>(time);
    const year_month_day ymd{day};
    const hh_mm_ss<nanoseconds> clock{time - day};
    const auto nanos = static_cast<std::uint64_t>(clock.subseconds().count());
    std::string fraction;
    // Coarsest unit first, because a whole number of milliseconds also passes the microsecond
    // test. 120'000'000 ns gives ".120", 45'000 gives ".000045" and 1'500 gives ".000001500".
    if (nanos % 1'000'000 == 0 && nanos != 0)
        fraction = fmt::format(".{:03}", nanos / 1'000'000);
    else if (nanos % 1'000 == 0 && nanos != 0)
        fraction = fmt::format(".{:06}", nanos / 1'000);
    else if (nanos != 0)
        fraction = fmt::format(".{:09}", nanos);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}{}", static_cast<int>(ymd.year()),
                       static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                       clock.hours().count(), clock.minutes().count(), clock.seconds().count(),
                       fraction, mark == UtcMark::z ? "Z" : "+00:00");
}

std::optional<TimePoint> parse_rfc3339(std::string_view text) {
    std::size_t pos = 0;
    const auto y = digits(text, pos, 4);
    if (!y || !expect(text, pos, "-")) return std::nullopt;
    const auto mo = digits(text, pos, 2);
    if (!mo || !expect(text, pos, "-")) return std::nullopt;
    const auto d = digits(text, pos, 2);
    if (!d || !expect(text, pos, "Tt ")) return std::nullopt;
    const auto h = digits(text, pos, 2);
    if (!h || !expect(text, pos, ":")) return std::nullopt;
    const auto mi = digits(text, pos, 2);
    if (!mi || !expect(text, pos, ":")) return std::nullopt;
    const auto s = digits(text, pos, 2);
    if (!s) return std::nullopt;

    std::uint64_t nanos = 0;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        std::size_t count = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            // Digits after the ninth are consumed but dropped, so finer fractions are truncated,
            // not rounded.
            if (count < 9) nanos = nanos * 10 + static_cast<unsigned>(text[pos] - '0');
            ++count;
            ++pos;
        }
        if (count == 0) return std::nullopt;
        // Scales short fractions up to nanoseconds: ".5" reads as 5 and is multiplied by ten eight
        // times, giving 500'000'000.
        for (std::size_t i = count; i < 9; ++i) nanos *= 10;
    }

    long offset_minutes = 0;
    if (pos < text.size() && (text[pos] == 'Z' || text[pos] == 'z')) {
        ++pos;
    } else {
        // The offset is mandatory; text that ends after the seconds or fraction is refused.
        if (pos >= text.size() || (text[pos] != '+' && text[pos] != '-')) return std::nullopt;
        const bool negative = text[pos++] == '-';
        const auto oh = digits(text, pos, 2);
        if (!oh || !expect(text, pos, ":")) return std::nullopt;
        const auto om = digits(text, pos, 2);
        if (!om || *oh > 23 || *om > 59) return std::nullopt;
        offset_minutes = static_cast<long>(*oh * 60 + *om) * (negative ? -1 : 1);
    }
    if (pos != text.size()) return std::nullopt;

    // The digits were only checked for form so far; `ok()` turns down days such as 30 February.
    const year_month_day date{year{static_cast<int>(*y)}, month{*mo}, day{*d}};
    // Second 60 (a leap second) counts as the start of the next minute.
    if (!date.ok() || *h > 23 || *mi > 59 || *s > 60) return std::nullopt;
    // Adding durations lets second 60 carry over: 23:59:60 becomes 00:00:00 of the next day.
    const TimePoint time =
        sys_days{date} + hours{*h} + minutes{*mi} + seconds{*s} + nanoseconds{nanos};
    // Local time is ahead of UTC for a positive offset, hence the subtraction: 12:00+02:00 becomes
    // 10:00 UTC.
    return time - minutes{offset_minutes};
}

std::string uuid_v4(std::array<std::uint8_t, 16> b) {
    // Fixes the version digit to 4 and, below, the top two bits of byte 8 to binary 10; the other
    // 122 bits pass through. 0xFF becomes 0x4F here and 0xBF there.
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
    return fmt::format(
        "{:02x}{:02x}{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}{:02x}{:02x}{:"
        "02x}{:02x}",
        b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
        b[14], b[15]);
}

}  // namespace quillex::settings
