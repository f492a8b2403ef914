/*
 * Runs tables of option texts through the value parsers and compares the typed value, or the exact
 * refusal message, with what the table states. A table row pairs a text with a Parsed value, which
 * is either a success or, through fails, an error, so one row type covers both outcomes. Most
 * tests hand their table and parser to check_all; the five decimal parsers share a loop of their
 * own, because their refusals carry one message per parser. Messages are compared in full, so
 * rewording one in a parser means changing it here too. The tests share only constants and can run
 * in any order.
 */
#include "cli/command_tree/value_parsers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace quillex::command_tree {
namespace {

// One input of a parser: the value it gives, or the message it refuses with.
template <class T>
struct Case {
    // Owned text that outlives the parser call, so the string_view a parser receives stays valid
    // while its result is checked.
    std::string text;
    // Holds a value or an error just as a parser's result does. A plain value in a table row
    // converts to the success side; the error side has to be built with fails.
    Parsed<T> expected;
};

// T appears only in the return type, so it cannot be deduced and callers must spell it, as in
// fails<PixelRect>(kPositive). The spelled type also keeps a message from being taken for a
// success value when T could itself be made from a string, as json::Value can.
template <class T>
Parsed<T> fails(std::string message) {
    return std::unexpected(std::move(message));
}

// T and N are deduced from the table, so the table's row type decides what the parser's result
// must convert to. The parser is called with the text alone; one that needs more arguments has to
// be wrapped first, as the ranged integer test does. A failed ASSERT returns from this helper
// only: the remaining rows of that table are skipped, but the calling test goes on to its next
// statement.
template <class T, class F, std::size_t N>
void check_all(F parse, const Case<T> (&cases)[N]) {
    for (const Case<T>& c : cases) {
        // Lives for one pass of the loop, so a failure names just its own row. The brackets make
        // leading and trailing blanks visible, as in [ 12].
        SCOPED_TRACE("input: [" + c.text + "]");
        const Parsed<T> got = parse(c.text);
        if (c.expected) {
            // The ASSERT guards the dereference below, which is undefined on a result without a
            // value. The streamed error() is evaluated only when the assertion fails, which is
            // exactly when an error exists.
            ASSERT_TRUE(got.has_value()) << got.error();
            EXPECT_EQ(*got, *c.expected);
        } else {
            // Must come before error() is read, since that is undefined on a result that holds a
            // value.
            ASSERT_FALSE(got.has_value());
            EXPECT_EQ(got.error(), c.expected.error());
        }
    }
}

// The first message answers a wrong count of pieces, the second a zero width or height.
constexpr const char* kRectShape = "Use X,Y,WIDTH,HEIGHT with positive dimensions.";
constexpr const char* kPositive = "The dimensions must be positive.";

TEST(CliWholeNumber, ReadsTrimmedDigitsAndQuotesTheUntrimmedPiece) {
    const Case<std::uint32_t> cases[] = {
        {"0", 0u},
        {"+7", 7u},
        {"007", 7u},
        {" \t42\n", 42u},
        {"\u00a012\u3000", 12u},  // Unicode white space counts
        {"4294967295", 4294967295u},
        {"4294967296",
         fails<std::uint32_t>("Expected a nonnegative whole number, got \"4294967296\".")},
        {"", fails<std::uint32_t>("Expected a nonnegative whole number, got \"\".")},
        {"+", fails<std::uint32_t>("Expected a nonnegative whole number, got \"+\".")},
        {"-1", fails<std::uint32_t>("Expected a nonnegative whole number, got \"-1\".")},
        {"++1", fails<std::uint32_t>("Expected a nonnegative whole number, got \"++1\".")},
        {" x ", fails<std::uint32_t>("Expected a nonnegative whole number, got \" x \".")},
        {"1.5", fails<std::uint32_t>("Expected a nonnegative whole number, got \"1.5\".")},
        {"a\"b\\c", fails<std::uint32_t>(R"(Expected a nonnegative whole number, got "a\"b\\c".)")},
        {"\tx\r\n", fails<std::uint32_t>(R"(Expected a nonnegative whole number, got "\tx\r\n".)")},
        {"\x01\x7f",
         fails<std::uint32_t>(R"(Expected a nonnegative whole number, got "\u{1}\u{7f}".)")},
        {"\u0085z", fails<std::uint32_t>(R"(Expected a nonnegative whole number, got "\u{85}z".)")},
        {"é", fails<std::uint32_t>("Expected a nonnegative whole number, got \"é\".")},
    };
    check_all(parse_whole_number, cases);
}

// A trailing comma counts as a further, empty piece, so "1,2,3,4," is refused for its shape and
// not for an empty number. In "a,b,0,0" the bad x is reported ahead of the zero sizes, and in
// "0,0,5,-1" the width 5 passes and the height then fails as a number, not as a dimension.
TEST(CliPixelRect, ChecksShapeThenEachPieceInOrder) {
    const Case<PixelRect> cases[] = {
        {"10,20,300,200", PixelRect{10, 20, 300, 200}},
        {" 10 , 20 , 300 , 200 ", PixelRect{10, 20, 300, 200}},
        {"+5,0,10,10", PixelRect{5, 0, 10, 10}},
        {"0,0,1,1", PixelRect{0, 0, 1, 1}},
        {"10,20,300", fails<PixelRect>(kRectShape)},
        {"1,2,3,4,5", fails<PixelRect>(kRectShape)},
        {"1,2,3,4,", fails<PixelRect>(kRectShape)},
        {"", fails<PixelRect>(kRectShape)},
        // The width is tested before the height is read.
        {"0,0,0,abc", fails<PixelRect>(kPositive)},
        {"0,0,5,0", fails<PixelRect>(kPositive)},
        {"0,0,5,-1", fails<PixelRect>("Expected a nonnegative whole number, got \"-1\".")},
        {"5,x,10,10", fails<PixelRect>("Expected a nonnegative whole number, got \"x\".")},
        {"a,b,0,0", fails<PixelRect>("Expected a nonnegative whole number, got \"a\".")},
    };
    check_all(parse_pixel_rect, cases);
}

// "0x480" is a width of 0 and a height of 480, not a hexadecimal number. Only the first x splits,
// so "1x2x3" leaves "2x3" as the height and the message quotes that whole rest. One side may be 0,
// but not both.
TEST(CliResizeSize, SplitsAtTheFirstLowercaseX) {
    const Case<ResizeSize> cases[] = {
        {"1200x0", ResizeSize{1200, 0}},
        {"0x480", ResizeSize{0, 480}},
        {" 640 x 480 ", ResizeSize{640, 480}},
        {"0x0", fails<ResizeSize>("Set at least one positive dimension.")},
        {"1200X800", fails<ResizeSize>("Use WIDTHxHEIGHT, such as 1200x0.")},
        {"1200", fails<ResizeSize>("Use WIDTHxHEIGHT, such as 1200x0.")},
        {"1200x", fails<ResizeSize>("Expected a nonnegative whole number, got \"\".")},
        {"x5", fails<ResizeSize>("Expected a nonnegative whole number, got \"\".")},
        {"1x2x3", fails<ResizeSize>("Expected a nonnegative whole number, got \"2x3\".")},
    };
    check_all(parse_resize_size, cases);
}

// The two numbers are trimmed, the label is not: in "1,2,  " the two spaces are a nonempty label
// and are kept. An empty label gets the same message as a missing second comma.
TEST(CliTextLabel, KeepsLaterCommasAndSpacesInTheText) {
    const Case<TextLabel> cases[] = {
        {"10,20,Hello, world", TextLabel{10, 20, "Hello, world"}},
        {"1,2,  ", TextLabel{1, 2, "  "}},
        {" 3 , 4 ,x", TextLabel{3, 4, "x"}},
        {"10,20,", fails<TextLabel>("Use X,Y,TEXT with a nonempty text label.")},
        {"10,20", fails<TextLabel>("Use X,Y,TEXT with a nonempty text label.")},
        // The shape is tested before the numbers.
        {"a,b", fails<TextLabel>("Use X,Y,TEXT with a nonempty text label.")},
        {"a,2,t", fails<TextLabel>("Expected a nonnegative whole number, got \"a\".")},
        {"1,-2,t", fails<TextLabel>("Expected a nonnegative whole number, got \"-2\".")},
    };
    check_all(parse_text_label, cases);
}

// Everything after the first comma is the y piece, so "5,7,9" fails on "7,9" with the number
// message. The shape message is left for text with no comma at all.
TEST(CliPixelPoint, SplitsAtTheFirstComma) {
    const Case<PixelPoint> cases[] = {
        {"5,7", PixelPoint{5, 7}},
        {"10 , 20", PixelPoint{10, 20}},
        {"+10,20", PixelPoint{10, 20}},
        {"5", fails<PixelPoint>("Use X,Y with nonnegative whole numbers.")},
        {"5,7,9", fails<PixelPoint>("Expected a nonnegative whole number, got \"7,9\".")},
        {"-1,5", fails<PixelPoint>("Expected a nonnegative whole number, got \"-1\".")},
        {",5", fails<PixelPoint>("Expected a nonnegative whole number, got \"\".")},
        {"4294967296,0",
         fails<PixelPoint>("Expected a nonnegative whole number, got \"4294967296\".")},
    };
    check_all(parse_pixel_point, cases);
}

// Stricter than the comma-separated numbers: no trimming, no leading '+', and the word is
// case-sensitive. Leading zeros are accepted, so "0012" is 12. An ID too large for 32 bits gets
// the same message as any other bad text.
TEST(CliWindowTarget, TakesActiveOrAPositiveIdAsTyped) {
    constexpr const char* kMessage = "Use 'active' or a positive decimal window ID from 'windows'.";
    const Case<WindowTarget> cases[] = {
        {"active", WindowTarget{WindowTargetKind::Active, 0}},
        {"4242", WindowTarget{WindowTargetKind::Id, 4242}},
        {"0012", WindowTarget{WindowTargetKind::Id, 12}},
        {"4294967295", WindowTarget{WindowTargetKind::Id, 4294967295u}},
        {"Active", fails<WindowTarget>(kMessage)},
        {"0", fails<WindowTarget>(kMessage)},
        {"+12", fails<WindowTarget>(kMessage)},
        {" 12", fails<WindowTarget>(kMessage)},
        {"4294967296", fails<WindowTarget>(kMessage)},
        {"", fails<WindowTarget>(kMessage)},
    };
    check_all(parse_window_target, cases);
}

// Ranges are neither sorted nor merged: "2-2,2" yields page 2 twice. Blanks around the numbers are
// allowed, and "7- " is still open-ended. A backwards range has a message of its own naming the
// range; other faults, including an empty piece between or after commas, share kMessage.
TEST(CliPageRanges, KeepsTheOrderAndChecksEachPiece) {
    using Ranges = std::vector<PageRange>;
    constexpr const char* kMessage = "Use page numbers from 1, such as 1-5,8 or 3-.";
    const Case<Ranges> cases[] = {
        {"1-5,8,3-", Ranges{{1, 5}, {8, 8}, {3, std::nullopt}}},
        {"3 - 5", Ranges{{3, 5}}},
        {"2-2,2", Ranges{{2, 2}, {2, 2}}},
        {"7- ", Ranges{{7, std::nullopt}}},
        {"5-3", fails<Ranges>("The range 5-3 runs backwards.")},
        {"0", fails<Ranges>(kMessage)},
        {"1,,2", fails<Ranges>(kMessage)},
        {"1,", fails<Ranges>(kMessage)},
        {"", fails<Ranges>(kMessage)},
        {"-4", fails<Ranges>(kMessage)},
        {"+3", fails<Ranges>(kMessage)},
        {"1-x", fails<Ranges>(kMessage)},
        {"1-2-3", fails<Ranges>(kMessage)},
    };
    check_all(parse_page_ranges, cases);
}

// Words and the separating x are matched in any case, and both bounds are included, as "20 x 2000"
// shows. Only Custom carries sizes; the named kinds leave both at 0, and the comparison checks
// that too. Sides are decimals and may have an exponent, so 1e2 is 100 mm.
TEST(CliPageSize, WordsAnyCaseOrMillimetres) {
    constexpr const char* kMessage =
        "Use auto, fit-width, a3, a4, a5, letter, legal, or WIDTHxHEIGHT in millimetres from 20 to "
        "2000.";
    const Case<PageSize> cases[] = {
        {"auto", PageSize{PageSizeKind::Auto, 0, 0}},
        {"A4", PageSize{PageSizeKind::A4, 0, 0}},
        {" Fit-Width ", PageSize{PageSizeKind::FitWidth, 0, 0}},
        {"fitwidth", PageSize{PageSizeKind::FitWidth, 0, 0}},
        {"a3", PageSize{PageSizeKind::A3, 0, 0}},
        {"a5", PageSize{PageSizeKind::A5, 0, 0}},
        {"LETTER", PageSize{PageSizeKind::Letter, 0, 0}},
        {"legal", PageSize{PageSizeKind::Legal, 0, 0}},
        {"210X297", PageSize{PageSizeKind::Custom, 210, 297}},
        {"20 x 2000", PageSize{PageSizeKind::Custom, 20, 2000}},
        {"100.5x1e2", PageSize{PageSizeKind::Custom, 100.5, 100}},
        {"19x297", fails<PageSize>(kMessage)},
        {"210x2001", fails<PageSize>(kMessage)},
        {"10x20x30", fails<PageSize>(kMessage)},
        {"b5", fails<PageSize>(kMessage)},
        {"infxinf", fails<PageSize>(kMessage)},
        {"", fails<PageSize>(kMessage)},
    };
    check_all(parse_page_size, cases);
}

// 1.0005 seconds is 1000.5 milliseconds and gives 1001, where cutting off the fraction would give
// 1000. Text that reads as a number but lies outside the range, inf and NaN included, gets the
// range message; text that is no number gets the reader's. Blanks are not trimmed, so " 2" belongs
// to the second group.
TEST(CliDelaySeconds, RoundsToMillisecondsAndUsesTheNumberReadersMessages) {
    constexpr const char* kRange = "Screenshot delay must be between 0 and 180 seconds.";
    const Case<std::uint32_t> cases[] = {
        {"2", 2000u},
        {"0.5", 500u},
        {"1.5", 1500u},
        {"1.0005", 1001u},
        {"0", 0u},
        {"-0", 0u},
        {"180", 180000u},
        {"1e2", 100000u},
        {".25", 250u},
        {"180.1", fails<std::uint32_t>(kRange)},
        {"-1", fails<std::uint32_t>(kRange)},
        {"inf", fails<std::uint32_t>(kRange)},
        {"NaN", fails<std::uint32_t>(kRange)},
        {" 2", fails<std::uint32_t>("invalid float literal")},
        {"soon", fails<std::uint32_t>("invalid float literal")},
        {"0x10", fails<std::uint32_t>("invalid float literal")},
        {"1e", fails<std::uint32_t>("invalid float literal")},
        {".", fails<std::uint32_t>("invalid float literal")},
        {"", fails<std::uint32_t>("cannot parse float from empty string")},
    };
    check_all(parse_delay_seconds, cases);
}

// These parsers trim their text and answer bad syntax, range faults and empty text with the same
// message. Zoom strength takes three exact values rather than a range, so 1.75 is refused although
// it lies between two of them. "1e400" is beyond what a double can hold and is refused as a
// timestamp.
TEST(CliDecimalRanges, AcceptTheirBoundsAndRefuseAllElseWithOneMessage) {
    struct RangeCase {
        // The one signature the five parsers share, which lets them sit in one array.
        std::function<Parsed<double>(std::string_view)> parse;
        std::vector<std::pair<std::string, double>> accepted;
        std::vector<std::string> refused;
        // Expected for every refused text of the row, and also the trace that tells which parser
        // failed.
        std::string message;
    };
    const RangeCase cases[] = {
        {parse_margin_mm,
         {{"0", 0}, {"50", 50}, {"12.5", 12.5}, {" 3 ", 3}, {"-0", 0}},
         {"50.01", "-1", "abc", "nan", "inf", ""},
         "The margin must be between 0 and 50 mm."},
        {parse_playback_rate,
         {{"0.25", 0.25}, {"2", 2}, {" 1.5 ", 1.5}},
         {"0.2", "2.01", "0", "x"},
         "Playback rate must be between 0.25 and 2.0."},
        {parse_volume,
         {{"0", 0}, {"1", 1}, {"0.5", 0.5}},
         {"1.1", "-0.1", "inf", ""},
         "Volume must be between 0.0 and 1.0."},
        {parse_timestamp_seconds,
         {{"0", 0}, {"-0", 0}, {"12.5", 12.5}, {"1e2", 100}, {" 7 ", 7}},
         {"-1", "nan", "inf", "-inf", "1e400", "x", ""},
         "Timestamp must be a finite non-negative number of seconds."},
        {parse_zoom_strength,
         {{"2", 2.0}, {"2.00", 2.0}, {" 1.5 ", 1.5}, {"+2.5", 2.5}, {"2.50", 2.5}},
         {"1.75", "3", "1.7", "nan", ""},
         "Zoom strength must be 1.5, 2.0, or 2.5."},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.message);
        for (const auto& [text, value] : c.accepted) {
            const auto got = c.parse(text);
            // This ASSERT sits in the test body itself, so a failure ends the whole test, later
            // parsers included.
            ASSERT_TRUE(got.has_value()) << text;
            EXPECT_EQ(*got, value) << text;
            // The equality above cannot see this, because -0.0 == 0.0 is true; only the sign bit
            // tells them apart.
            EXPECT_FALSE(std::signbit(*got)) << text << ": negative zero is stored as 0";
        }
        for (const std::string& text : c.refused) {
            const auto got = c.parse(text);
            ASSERT_FALSE(got.has_value()) << text;
            EXPECT_EQ(got.error(), c.message) << text;
        }
    }
}

// 4294967326 is 2^32 + 30, so a reading that wrapped to 32 bits would take it for a valid 30. The
// two sets of rates differ: 30 is a recording rate but not a GIF rate. For GIF rates even a lone
// "+" gets the rate message, not the whole-number one.
TEST(CliFrameRates, RecordingRatesAreNotTrimmedGifRatesAre) {
    const Case<std::uint8_t> recording[] = {
        {"30", std::uint8_t{30}},
        {"+60", std::uint8_t{60}},
        {"015", std::uint8_t{15}},
        {" 30", fails<std::uint8_t>("Expected 15, 30 or 60 fps")},
        {"24", fails<std::uint8_t>("Expected 15, 30 or 60 fps")},
        {"-30", fails<std::uint8_t>("Expected 15, 30 or 60 fps")},
        {"4294967326", fails<std::uint8_t>("Expected 15, 30 or 60 fps")},
    };
    check_all(parse_frame_rate, recording);

    const Case<std::uint32_t> gif[] = {
        {" 15 ", 15u},
        {"+24", 24u},
        {"024", 24u},
        {"10", 10u},
        {"30", fails<std::uint32_t>("GIF frame rate must be 10, 15, or 24 fps.")},
        {"12", fails<std::uint32_t>("GIF frame rate must be 10, 15, or 24 fps.")},
        {"+", fails<std::uint32_t>("GIF frame rate must be 10, 15, or 24 fps.")},
    };
    check_all(parse_gif_fps, gif);
}

// There are three stages of refusal: a character that is no digit, a number beyond 64 bits, and a
// number outside the range. Only the last names the value and its bounds. "-5" therefore passes
// the reader and fails the range 1 to 100.
TEST(CliNumberReader, RangedNumbersReadAsSigned64ThenHeldToTheRange) {
    // Fixes the bounds, since check_all calls its parser with the text alone.
    const auto quality = [](std::string_view t) { return parse_ranged_integer(t, 1, 100); };
    const Case<std::int64_t> cases[] = {
        {"1", std::int64_t{1}},
        {"+100", std::int64_t{100}},
        {"0", fails<std::int64_t>("0 is not in 1..=100")},
        {"101", fails<std::int64_t>("101 is not in 1..=100")},
        {"-5", fails<std::int64_t>("-5 is not in 1..=100")},
        {"", fails<std::int64_t>("cannot parse integer from empty string")},
        {"+", fails<std::int64_t>("invalid digit found in string")},
        {"-", fails<std::int64_t>("invalid digit found in string")},
        {" 5", fails<std::int64_t>("invalid digit found in string")},
        {"1.5", fails<std::int64_t>("invalid digit found in string")},
        {"9223372036854775808", fails<std::int64_t>("number too large to fit in target type")},
        {"-9223372036854775809", fails<std::int64_t>("number too small to fit in target type")},
        // The first fault from the left decides.
        {"99999999999999999999x", fails<std::int64_t>("number too large to fit in target type")},
    };
    check_all(quality, cases);
    // The lowest signed 64-bit value has no positive counterpart, so a reader that built
    // 9223372036854775808 first and then negated it would overflow. It must be accepted when the
    // range allows it.
    EXPECT_EQ(
        parse_ranged_integer("-9223372036854775808", std::numeric_limits<std::int64_t>::min(), 0)
            .value(),
        std::numeric_limits<std::int64_t>::min());
    // One above the 32-bit maximum: the message must show the number in full, which proves it was
    // not narrowed before the range test.
    EXPECT_EQ(parse_ranged_integer("4294967296", 0, 4294967295).error(),
              "4294967296 is not in 0..=4294967295");
}

// "5" becomes a number and "null" the null value, not strings. Text that is not complete JSON,
// such as a bare word, a lone "{" or nothing at all, comes back unchanged as a string, so no row
// here expects a failure.
TEST(CliSettingValue, TheJsonTheTextSpellsOrElseTheText) {
    const Case<json::Value> cases[] = {
        {"5", json::Value(5)},         {"null", json::Value()},
        {"five", json::Value("five")}, {"[1, 2]", json::Value(json::Array{1, 2})},
        {"{", json::Value("{")},       {"", json::Value("")},
    };
    check_all(parse_setting_value, cases);
}

// A minus sign is an invalid digit here, where the signed reader would take "-1" as a number and
// leave it to the range test. The largest value accepted is 2^64 - 1.
TEST(CliNumberReader, Unsigned64TakesAPlusButNoMinus) {
    const Case<std::uint64_t> cases[] = {
        {"0", std::uint64_t{0}},
        {"+25", std::uint64_t{25}},
        {"007", std::uint64_t{7}},
        {"18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
        {"18446744073709551616", fails<std::uint64_t>("number too large to fit in target type")},
        {"-1", fails<std::uint64_t>("invalid digit found in string")},
        {"+", fails<std::uint64_t>("invalid digit found in string")},
        {"0x10", fails<std::uint64_t>("invalid digit found in string")},
        {"", fails<std::uint64_t>("cannot parse integer from empty string")},
    };
    check_all(parse_unsigned_64, cases);
}

// Values from 2^63 to 2^64 - 1 are lowered to the largest signed value instead of being refused,
// while one below that limit passes unchanged. 2^64 still fails, because the unsigned 64-bit
// reading comes before the lowering.
TEST(CliNumberReader, WireUnsignedIsHeldToTheLargestSigned64) {
    constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();
    const Case<std::int64_t> cases[] = {
        {"0", std::int64_t{0}},
        {"+64", std::int64_t{64}},
        {"9223372036854775806", largest - 1},
        {"9223372036854775807", largest},
        {"9223372036854775808", largest},
        {"18446744073709551615", largest},
        {"18446744073709551616", fails<std::int64_t>("number too large to fit in target type")},
        {"-1", fails<std::int64_t>("invalid digit found in string")},
        {"", fails<std::int64_t>("cannot parse integer from empty string")},
    };
    check_all(parse_wire_unsigned, cases);
}

}  // namespace
}  // namespace quillex::command_tree
