/*
 * Turns the text of command-line values into typed results, or into the message that explains a
 * refusal. Whole numbers go through read_digits, decimals through read_decimal, and integers that
 * need a specific error text through accumulate. Parsers for compound values split the text first
 * and report the first bad piece from the left. Whether surrounding white space and a leading '+'
 * are accepted differs from parser to parser, so a change to a shared reader must be checked
 * against each caller.
 */
#include "cli/command_tree/value_parsers.hpp"

#include <fmt/format.h>
#include <locale.h>

#include <algorithm>
#include <cctype>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "shared/cli_ipc/request.hpp"
#include "shared/text/text.hpp"

namespace quillex::command_tree {
namespace {

// Held in 64 bits so it can be passed to read_digits as its limit.
constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();

// Compares with the ASCII digits directly, which does not depend on the locale and is well defined
// for negative char values too.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Empty text is refused here, so the callers need no check of their own for a missing number.
bool all_digits(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text) {
        if (!is_digit(c)) return false;
    }
    return true;
}

// ASCII digits (at least one) as a number no larger than `max`.
std::optional<std::uint64_t> read_digits(std::string_view digits, std::uint64_t max) {
    if (!all_digits(digits)) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : digits) {
        const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
        // The test comes before the multiplication, so the value never passes max. With max
        // 4294967295 and value 429496729, the digit 5 gives a bound of 429496729 and passes, while
        // 6 gives 429496728 and is refused. The subtraction needs max to be at least 9.
        if (value > (max - d) / 10) return std::nullopt;
        value = value * 10 + d;
    }
    return value;
}

// Digits with one optional leading '+', as an unsigned 32-bit number.
std::optional<std::uint32_t> read_plus_u32(std::string_view text) {
    // Only one sign is removed, so "+5" reads as 5, while "+" and "++5" fail in read_digits.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    const auto value = read_digits(text, kU32Max);
    if (!value) return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The cast is needed because tolower is undefined for negative values other than EOF,
        // which a plain char may hold.
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// The decimal form the parsers accept: an optional sign, then digits with an
// optional point and fraction (digits on at least one side) and an optional
// exponent, or inf, infinity or nan in any letter case. Nothing else.
bool is_decimal_text(std::string_view text) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::string_view rest = text.substr(i);
    if (equals_ignoring_ascii_case(rest, "inf") || equals_ignoring_ascii_case(rest, "infinity") ||
        equals_ignoring_ascii_case(rest, "nan")) {
        return true;
    }
    // Digits on both sides of the point share one count, so "5." and ".5" pass, while "." alone
    // does not.
    std::size_t digits = 0;
    while (i < text.size() && is_digit(text[i])) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && is_digit(text[i])) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        std::size_t exponent_digits = 0;
        while (i < text.size() && is_digit(text[i])) ++i, ++exponent_digits;
        // An exponent mark needs digits after it, so "1e" and "1e+" are refused.
        if (exponent_digits == 0) return false;
    }
    // Everything must have been consumed. "0x10" stops at the x and is refused, although strtod
    // would read it as a hexadecimal number.
    return i == text.size();
}

// strtod in the "C" locale, whatever locale the process runs in: the text is
// already known to be a decimal, and overflow gives infinity as it should.
double to_double(std::string_view text) {
    // Created on the first call and kept for the life of the process. In a locale with a decimal
    // comma, plain strtod would stop at the point and read "1.5" as 1.
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    // A string_view need not end in a null character, which strtod_l relies on, hence the copy.
    const std::string copy(text);
    return strtod_l(copy.c_str(), nullptr, c_locale);
}

// Empty text is kept apart from malformed text because parse_delay_seconds has a separate message
// for each.
enum class DecimalError { empty, invalid };

std::expected<double, DecimalError> read_decimal(std::string_view text) {
    if (text.empty()) return std::unexpected(DecimalError::empty);
    if (!is_decimal_text(text)) return std::unexpected(DecimalError::invalid);
    return to_double(text);
}

// A trimmed decimal checked by `accept`; one message for every failure.
// Negative zero is stored as 0.
template <class Accept>
Parsed<double> decimal_in_range(std::string_view text, Accept accept, std::string_view message) {
    const auto value = read_decimal(quillex::text::trim_white_space(text));
    // Infinity and nan are valid decimals up to this point, so it is up to accept to turn them
    // away.
    if (!value || !accept(*value)) return std::unexpected(std::string(message));
    return *value + 0.0;
}

// The result has at least one piece, and empty pieces are kept: "1,,2" gives "1", "" and "2", and
// empty text gives one empty piece. Callers can therefore count pieces to find a missing or extra
// separator.
std::vector<std::string_view> split_all(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(separator, start);
        if (at == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

// The number reader's own messages for a text that is no integer.
constexpr std::string_view kEmptyInteger = "cannot parse integer from empty string";
constexpr std::string_view kInvalidDigit = "invalid digit found in string";
constexpr std::string_view kTooLarge = "number too large to fit in target type";
// Used when the text began with a minus sign, where too many digits mean a value below the range.
constexpr std::string_view kTooSmall = "number too small to fit in target type";

// Accumulates digits up to `limit`; the first fault, read from the left,
// decides the message, so "99999999999999999999x" is too large, not invalid.
Parsed<std::uint64_t> accumulate(std::string_view digits, std::uint64_t limit,
                                 std::string_view overflow) {
    // Both callers handle empty text before they strip a sign, so digits are missing here only
    // after a lone "+" or "-".
    if (digits.empty()) return std::unexpected(std::string(kInvalidDigit));
    std::uint64_t value = 0;
    for (const char c : digits) {
        if (!is_digit(c)) return std::unexpected(std::string(kInvalidDigit));
        const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
        // The same check as in read_digits, done digit by digit so that a fault further left
        // decides the message.
        if (value > (limit - d) / 10) return std::unexpected(std::string(overflow));
        value = value * 10 + d;
    }
    return value;
}

}  // namespace

// Makes user text fit for an error message: quotes, backslashes and control characters are
// escaped, and other characters stay readable. Invalid bytes are dealt with first, so the loop can
// rely on well-formed UTF-8.
std::string quote_piece(std::string_view text) {
    std::string out = "\"";
    const std::string valid = quillex::text::to_valid_utf8(text);
    for (std::size_t i = 0; i < valid.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(valid[i]);
        switch (c) {
            case '"':
                out += "\\\"";
                continue;
            case '\\':
                out += "\\\\";
                continue;
            case '\n':
                out += "\\n";
                continue;
            case '\r':
                out += "\\r";
                continue;
            case '\t':
                out += "\\t";
                continue;
            default:
                break;
        }
        if (c < 0x20 || c == 0x7F) {
            out += fmt::format("\\u{{{:x}}}", c);
        } else if (c == 0xC2 && i + 1 < valid.size() &&
                   static_cast<unsigned char>(valid[i + 1]) < 0xA0) {
            // U+0080..U+009F, the C1 controls, are encoded as C2 80..C2 9F.
            out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(valid[i + 1]));
            // The second byte of the pair is already written in its escaped form and must not be
            // copied again.
            ++i;
        } else {
            // Bytes of longer UTF-8 sequences are copied one by one in order, which leaves the
            // character intact.
            out += static_cast<char>(c);
        }
    }
    out += '"';
    return out;
}

// White space is ignored when the number is read, but the message quotes the piece as it was
// given, so stray spaces stay visible to the user.
Parsed<std::uint32_t> parse_whole_number(std::string_view piece) {
    if (const auto value = read_plus_u32(quillex::text::trim_white_space(piece))) return *value;
    return std::unexpected(
        fmt::format("Expected a nonnegative whole number, got {}.", quote_piece(piece)));
}

namespace {

// Two whole numbers, the first failure deciding the message.
Parsed<std::pair<std::uint32_t, std::uint32_t>> read_pair(std::string_view first,
                                                          std::string_view second) {
    // The second piece is not read when the first one fails, so "a,b" is reported with "a".
    const auto a = parse_whole_number(first);
    if (!a) return std::unexpected(a.error());
    const auto b = parse_whole_number(second);
    if (!b) return std::unexpected(b.error());
    return std::pair{*a, *b};
}

}  // namespace

Parsed<PixelRect> parse_pixel_rect(std::string_view text) {
    // The number of pieces is checked before any number is read. "1,2,3" and "1,2,3,4," are both
    // refused here, the latter because its last comma adds an empty fifth piece.
    const auto pieces = split_all(text, ',');
    if (pieces.size() != 4)
        return std::unexpected(std::string("Use X,Y,WIDTH,HEIGHT with positive dimensions."));
    PixelRect rect;
    // The pointers follow the order in the text, so index 2 and up are the width and height, which
    // may not be zero. X and y may be.
    std::uint32_t* const fields[] = {&rect.x, &rect.y, &rect.width, &rect.height};
    for (std::size_t i = 0; i < 4; ++i) {
        const auto value = parse_whole_number(pieces[i]);
        if (!value) return std::unexpected(value.error());
        if (i >= 2 && *value == 0)
            return std::unexpected(std::string("The dimensions must be positive."));
        *fields[i] = *value;
    }
    return rect;
}

// Only a lowercase x separates the sides. One side may be 0, so "1200x0" is accepted, but "0x0" is
// refused. In "1x2x3" the second piece is "2x3", which is no number.
Parsed<ResizeSize> parse_resize_size(std::string_view text) {
    const std::size_t at = text.find('x');
    if (at == std::string_view::npos)
        return std::unexpected(std::string("Use WIDTHxHEIGHT, such as 1200x0."));
    const auto size = read_pair(text.substr(0, at), text.substr(at + 1));
    if (!size) return std::unexpected(size.error());
    if (size->first == 0 && size->second == 0)
        return std::unexpected(std::string("Set at least one positive dimension."));
    return ResizeSize{size->first, size->second};
}

Parsed<TextLabel> parse_text_label(std::string_view text) {
    const std::size_t first = text.find(',');
    // Without a first comma the search is skipped, because npos + 1 wraps to 0 and would start
    // again at the front.
    const std::size_t second = first == std::string_view::npos ? first : text.find(',', first + 1);
    // The second condition catches a label that is empty after the last needed comma.
    if (second == std::string_view::npos || second + 1 == text.size()) {
        return std::unexpected(std::string("Use X,Y,TEXT with a nonempty text label."));
    }
    const auto at = read_pair(text.substr(0, first), text.substr(first + 1, second - first - 1));
    if (!at) return std::unexpected(at.error());
    // Everything after the second comma belongs to the label, so "10,20,Hi, you" gives the text
    // "Hi, you". The label is not trimmed.
    return TextLabel{at->first, at->second, std::string(text.substr(second + 1))};
}

// The text is split at the first comma only, so "1,2,3" fails when "2,3" is read as a number.
Parsed<PixelPoint> parse_pixel_point(std::string_view text) {
    const std::size_t at = text.find(',');
    if (at == std::string_view::npos)
        return std::unexpected(std::string("Use X,Y with nonnegative whole numbers."));
    const auto point = read_pair(text.substr(0, at), text.substr(at + 1));
    if (!point) return std::unexpected(point.error());
    return PixelPoint{point->first, point->second};
}

// The match is strict: "active" in lowercase, or digits with neither a sign nor surrounding
// spaces. Zero is refused as an ID, and the Active result carries 0 in that place.
Parsed<WindowTarget> parse_window_target(std::string_view text) {
    if (text == "active") return WindowTarget{WindowTargetKind::Active, 0};
    const auto id = read_digits(text, kU32Max);
    if (!id || *id == 0) {
        return std::unexpected(
            std::string("Use 'active' or a positive decimal window ID from 'windows'."));
    }
    return WindowTarget{WindowTargetKind::Id, static_cast<std::uint32_t>(*id)};
}

// Spaces around the number are allowed, but a leading '+' is not, since read_digits is called
// directly.
Parsed<std::uint32_t> parse_page_number(std::string_view piece) {
    const auto value = read_digits(quillex::text::trim_white_space(piece), kU32Max);
    if (!value || *value == 0)
        return std::unexpected(std::string("Use page numbers from 1, such as 1-5,8 or 3-."));
    return static_cast<std::uint32_t>(*value);
}

// "1-5,8,3-" gives 1 to 5, 8 to 8, and 3 with no end. The ranges keep the order of the text and
// are neither sorted nor merged, so overlapping ones stay as they are.
Parsed<std::vector<PageRange>> parse_page_ranges(std::string_view text) {
    std::vector<PageRange> ranges;
    for (const std::string_view piece : split_all(text, ',')) {
        const std::size_t dash = piece.find('-');
        if (dash == std::string_view::npos) {
            const auto page = parse_page_number(piece);
            if (!page) return std::unexpected(page.error());
            ranges.push_back({*page, *page});
            continue;
        }
        // A piece such as "-5" has nothing before the dash and fails here, so a range must name
        // its first page.
        const auto first = parse_page_number(piece.substr(0, dash));
        if (!first) return std::unexpected(first.error());
        const std::string_view after = piece.substr(dash + 1);
        // A missing end is stored as nullopt, which keeps it distinct from a page number.
        if (quillex::text::is_blank(after)) {
            ranges.push_back({*first, std::nullopt});
            continue;
        }
        const auto last = parse_page_number(after);
        if (!last) return std::unexpected(last.error());
        // Equal ends are fine: "4-4" gives the same range as "4".
        if (*first > *last)
            return std::unexpected(fmt::format("The range {}-{} runs backwards.", *first, *last));
        ranges.push_back({*first, *last});
    }
    // Never empty, because split_all yields at least one piece, and each piece either adds a range
    // or ends the parse.
    return ranges;
}

Parsed<PageSize> parse_page_size(std::string_view text) {
    // Works on a lowercase copy, so "A4" and "210X297" are accepted too.
    std::string word(quillex::text::trim_white_space(text));
    for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    static constexpr std::pair<std::string_view, PageSizeKind> kWords[] = {
        {"auto", PageSizeKind::Auto},
        {"fit-width", PageSizeKind::FitWidth},
        {"fitwidth", PageSizeKind::FitWidth},
        {"a3", PageSizeKind::A3},
        {"a4", PageSizeKind::A4},
        {"a5", PageSizeKind::A5},
        {"letter", PageSizeKind::Letter},
        {"legal", PageSizeKind::Legal},
    };
    for (const auto& [name, kind] : kWords) {
        if (word == name) return PageSize{kind, 0, 0};
    }
    // Both limits are included. The finite check is needed for nan, which is neither below 20 nor
    // above 2000 and would otherwise pass.
    const auto side = [](std::string_view piece) -> std::optional<double> {
        const auto value = read_decimal(quillex::text::trim_white_space(piece));
        if (!value || !std::isfinite(*value) || *value < 20 || *value > 2000) return std::nullopt;
        return *value;
    };
    const std::size_t at = word.find('x');
    if (at != std::string::npos) {
        // Cutting from a view gives views into word, which outlives both calls.
        const std::string_view all(word);
        const auto width = side(all.substr(0, at));
        const auto height = side(all.substr(at + 1));
        if (width && height) return PageSize{PageSizeKind::Custom, *width, *height};
    }
    return std::unexpected(
        std::string("Use auto, fit-width, a3, a4, a5, letter, legal, or WIDTHxHEIGHT in "
                    "millimetres from 20 to 2000."));
}

// Takes seconds but returns milliseconds. The text is not trimmed, so a space on either side makes
// it an invalid literal.
Parsed<std::uint32_t> parse_delay_seconds(std::string_view text) {
    const auto value = read_decimal(text);
    if (!value) {
        return std::unexpected(std::string(value.error() == DecimalError::empty
                                               ? "cannot parse float from empty string"
                                               : "invalid float literal"));
    }
    // Written as a negated range so that nan, for which both comparisons are false, is refused.
    if (!(*value >= 0 && *value <= cli_ipc::max_screenshot_delay_ms / 1000.0))
        return std::unexpected(std::string(cli_ipc::screenshot_delay_message));
    // Rounds to the nearest millisecond: 0.0004 seconds becomes 0 and 0.0006 becomes 1.
    return static_cast<std::uint32_t>(std::round(*value * 1000));
}

Parsed<double> parse_margin_mm(std::string_view text) {
    return decimal_in_range(
        text, [](double v) { return std::isfinite(v) && v >= 0 && v <= 50; },
        "The margin must be between 0 and 50 mm.");
}

Parsed<double> parse_playback_rate(std::string_view text) {
    return decimal_in_range(
        text, [](double v) { return std::isfinite(v) && v >= 0.25 && v <= 2.0; },
        "Playback rate must be between 0.25 and 2.0.");
}

Parsed<double> parse_volume(std::string_view text) {
    return decimal_in_range(
        text, [](double v) { return std::isfinite(v) && v >= 0.0 && v <= 1.0; },
        "Volume must be between 0.0 and 1.0.");
}

// There is no upper limit, so the finite check does real work: "1e400" is read as infinity and
// refused.
Parsed<double> parse_timestamp_seconds(std::string_view text) {
    return decimal_in_range(
        text, [](double v) { return std::isfinite(v) && v >= 0; },
        "Timestamp must be a finite non-negative number of seconds.");
}

// Exact comparison works because 1.5, 2.0 and 2.5 have exact binary forms. "2" and "2.50" are
// accepted as well.
Parsed<double> parse_zoom_strength(std::string_view text) {
    return decimal_in_range(
        text, [](double v) { return v == 1.5 || v == 2.0 || v == 2.5; },
        "Zoom strength must be 1.5, 2.0, or 2.5.");
}

// Does not trim, unlike parse_gif_fps, so " 30" is refused while "+30" is accepted. The largest
// allowed rate is 60, which fits the 8-bit result.
Parsed<std::uint8_t> parse_frame_rate(std::string_view text) {
    const auto value = read_plus_u32(text);
    if (!value || (*value != 15 && *value != 30 && *value != 60)) {
        return std::unexpected(std::string("Expected 15, 30 or 60 fps"));
    }
    return static_cast<std::uint8_t>(*value);
}

Parsed<std::uint32_t> parse_gif_fps(std::string_view text) {
    const auto value = read_plus_u32(quillex::text::trim_white_space(text));
    if (!value || (*value != 10 && *value != 15 && *value != 24)) {
        return std::unexpected(std::string("GIF frame rate must be 10, 15, or 24 fps."));
    }
    return *value;
}

Parsed<std::int64_t> parse_ranged_integer(std::string_view text, std::int64_t min,
                                          std::int64_t max) {
    if (text.empty()) return std::unexpected(std::string(kEmptyInteger));
    const bool negative = text.front() == '-';
    if (negative || text.front() == '+') text.remove_prefix(1);
    // A negative number may be one larger in magnitude, because the signed 64-bit range runs from
    // -9223372036854775808 to 9223372036854775807.
    constexpr auto kI64Max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    const auto magnitude =
        accumulate(text, negative ? kI64Max + 1 : kI64Max, negative ? kTooSmall : kTooLarge);
    if (!magnitude) return std::unexpected(magnitude.error());
    // The negation is done in unsigned arithmetic. For the magnitude 9223372036854775808 a signed
    // negation would overflow, while this gives the smallest signed value.
    const std::int64_t value = negative ? static_cast<std::int64_t>(0 - *magnitude)
                                        : static_cast<std::int64_t>(*magnitude);
    // Reached only by a number that fits 64 bits. 101 with the range 1 to 100 gives "101 is not in
    // 1..=100".
    if (value < min || value > max)
        return std::unexpected(fmt::format("{} is not in {}..={}", value, min, max));
    return value;
}

// Text that does not parse as JSON is no error but becomes a value made from the text itself. So
// true is read as a JSON boolean, while a bare word needs no quotes.
Parsed<json::Value> parse_setting_value(std::string_view text) {
    auto parsed = json::parse(text);
    if (parsed) return std::move(*parsed);
    return json::Value(text);
}

Parsed<std::uint64_t> parse_unsigned_64(std::string_view text) {
    if (text.empty()) return std::unexpected(std::string(kEmptyInteger));
    // Only a plus sign is removed, so "-1" fails on its first character as an invalid digit.
    if (text.front() == '+') text.remove_prefix(1);
    return accumulate(text, std::numeric_limits<std::uint64_t>::max(), kTooLarge);
}

Parsed<std::int64_t> parse_wire_unsigned(std::string_view text) {
    const auto value = parse_unsigned_64(text);
    if (!value) return std::unexpected(value.error());
    // Values above the signed 64-bit maximum are lowered to it instead of refused. Without the cap
    // the cast would turn them negative.
    return static_cast<std::int64_t>(
        std::min<std::uint64_t>(*value, std::numeric_limits<std::int64_t>::max()));
}

}  // namespace quillex::command_tree
