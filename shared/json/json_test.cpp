/*
 * Checks JSON parsing, writing, number formatting and message texts against exact values and
 * strings. Most tests walk a table of cases. Text goes through `parsed` when it should be read, or
 * through `parse_error` when the message and its place matter. Written output is compared
 * literally and often parsed again, so reader and writer are also held to each other. The tests
 * share only these two helpers and the constant `kSample`, so they can run in any order. Misuse
 * that ends the process is covered by the death tests.
 */
#include "shared/json/json.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "shared/json/number_pair.hpp"

namespace quillex::json {
namespace {

// A failed parse records a test failure but still returns a null value, so the calling test goes
// on. Callers that then use an accessor such as `as_string`, which ends the process on the wrong
// kind, should assert the kind first.
Value parsed(std::string_view text, const ParseOptions& options = {}) {
    auto v = parse(text, options);
    EXPECT_TRUE(v.has_value()) << text << ": " << (v ? "" : v.error().to_string());
    return v ? *v : Value();
}

// Success is returned as the text "(parsed)", so a document that wrongly parses shows up as a
// plain string mismatch. Some tests also use that text as the expected result, or as the one
// result that must not occur.
std::string parse_error(std::string_view text, const ParseOptions& options = {}) {
    auto v = parse(text, options);
    if (v) return "(parsed)";
    return v.error().to_string();
}

TEST(JsonParse, NumbersKeepTheirExactKind) {
    struct Case {
        const char* text;
        Value expected;
    };
    // The kind depends on how the number is spelled as well as on its size: 5.0 and 1e2 are
    // doubles though whole. 18446744073709551615 is 2^64 - 1 and still an unsigned integer, while
    // one more is read as the double 2^64. Underflow is no error here: 1e-400 gives 0.0.
    const Case cases[] = {
        {"0", Value(0)},
        {"7", Value(7)},
        {"-1", Value(-1)},
        {"18446744073709551615", Value(std::numeric_limits<std::uint64_t>::max())},
        {"-9223372036854775808",
         Value(static_cast<long long>(std::numeric_limits<std::int64_t>::min()))},
        // One past either end becomes a double.
        {"18446744073709551616", Value(18446744073709551616.0)},
        {"-9223372036854775809", Value(-9223372036854775809.0)},
        {"1.5", Value(1.5)},
        {"5.0", Value(5.0)},
        {"1e2", Value(100.0)},
        {"1E+2", Value(100.0)},
        {"-2.5e-3", Value(-0.0025)},
        {"0.1", Value(0.1)},
        {"1.7976931348623157e308", Value(1.7976931348623157e308)},
        {"4.9e-324", Value(4.9e-324)},
        {"1e-400", Value(0.0)},
        {"123456789012345678901234567890", Value(1.2345678901234568e29)},
    };
    for (const Case& c : cases) {
        const Value v = parsed(c.text);
        // Equality already tells an integer from a double. The separate kind check makes a failure
        // say which of the two went wrong.
        EXPECT_EQ(v.kind(), c.expected.kind()) << c.text;
        EXPECT_EQ(v, c.expected) << c.text;
    }
    // No integer can hold a negative zero, so "-0" has to become a double. It stays out of the
    // table because -0.0 == 0.0, so comparing values would not notice a lost sign.
    const Value negative_zero = parsed("-0");
    ASSERT_TRUE(negative_zero.is_float());
    EXPECT_TRUE(std::signbit(negative_zero.as_double()));
}

// Messages that pass numbers on (an id echoed back) read every valid number:
// one that no double or 64-bit integer holds keeps its text, written back as
// it stood, and reads as the nearest double; the others read as always.
TEST(JsonParse, NumbersBeyondTheirTypesKeepTheirTextOnRequest) {
    const double inf = std::numeric_limits<double>::infinity();
    const std::string digits310(310, '9');
    struct Case {
        std::string text;
        double nearest;
    };
    // Range is judged by the value, not by the exponent as written: 1000e306 is 1e309 and
    // overflows, and 0.0001e-320 is 1e-324, which rounds to zero. The last two entries do fit a
    // double but no 64-bit integer, and they keep their text as well.
    const Case kept[] = {
        {"1e400", inf},
        {"-1e400", -inf},
        {"1E+99999999999999999999", inf},
        {"1000e306", inf},
        {"0.0001e-320", 0.0},
        {"1e-400", 0.0},
        {"-1e-400", -0.0},
        {digits310, inf},
        {"-" + digits310, -inf},
        {"18446744073709551616", 18446744073709551616.0},
        {"-9223372036854775809", -9223372036854775809.0},
    };
    ParseOptions keep;
    keep.keep_number_text = true;
    for (const Case& c : kept) {
        // Inside an array the number ends at a bracket instead of at the end of the text, and the
        // writers have to carry the kept text through a container.
        const Value v = parsed("[" + c.text + "]", keep);
        ASSERT_TRUE(v.is_array() && v.as_array().size() == 1) << c.text;
        const Value& number = v.as_array()[0];
        ASSERT_NE(number.number_text(), nullptr) << c.text;
        EXPECT_EQ(*number.number_text(), c.text);
        EXPECT_TRUE(number.is_float() && number.is_number()) << c.text;
        EXPECT_FALSE(number.is_integer()) << c.text;
        // Zero gets its own branch because comparing doubles ignores its sign: -1e-400 must read
        // as -0.0, which only `signbit` can tell from 0.0.
        if (c.nearest == 0) {
            EXPECT_EQ(number.as_double(), 0.0) << c.text;
            EXPECT_EQ(std::signbit(number.as_double()), std::signbit(c.nearest)) << c.text;
        } else {
            EXPECT_DOUBLE_EQ(number.as_double(), c.nearest) << c.text;
        }
        // The digits may look like an integer, but the value counts as a float, so the integer
        // accessor gives nothing instead of a clipped number.
        EXPECT_FALSE(number.as_i64().has_value()) << c.text;
        EXPECT_EQ(write_compact(v), "[" + c.text + "]");
        EXPECT_EQ(write_indented(v), "[\n  " + c.text + "\n]");
        Writer w;
        w.begin_object().field("n", number).end_object();
        EXPECT_EQ(w.text(), "{\"n\":" + c.text + "}");
        // Reading the output back needs the same option, since by default a text such as 1e400 is
        // refused.
        EXPECT_EQ(parsed(write_compact(v), keep), v) << c.text;
    }
    // Numbers that fit read as without the option.
    for (const char* text : {"0", "-0", "7", "-1", "18446744073709551615", "-9223372036854775808",
                             "1.5", "1e308", "4.9e-324", "1.0", "0.00001e309", "100e306"}) {
        // These lie just inside the limits: 0.00001e309 is 1e304 and 100e306 is 1e308, so both are
        // ordinary doubles despite their exponents. Kept text must be absent here, or the option
        // would change how normal numbers compare and print.
        const Value v = parsed(text, keep);
        EXPECT_EQ(v.number_text(), nullptr) << text;
        EXPECT_EQ(v, parsed(text)) << text;
        EXPECT_EQ(write_compact(v), write_compact(parsed(text))) << text;
    }
    // The wording follows the kept spelling, not the stored kind: digits alone are called an
    // integer although `is_integer` is false for such a value, and an exponent makes it floating
    // point.
    EXPECT_EQ(describe_found(parsed(digits310, keep)), "integer `" + digits310 + "`");
    EXPECT_EQ(describe_found(parsed("1e400", keep)), "floating point `1e400`");
    // Without it, as always: beyond the range is refused, below it is zero.
    EXPECT_EQ(parse_error("1e400"), "number out of range at line 1 column 5");
    EXPECT_EQ(parse_error(digits310), "number out of range at line 1 column 310");
    EXPECT_EQ(parsed("1e-400"), Value(0.0));
    // Text that is not a number stays an error either way.
    for (const char* text : {"1e", "-", "01", "1.", "1e400x", "--1"})
        EXPECT_NE(parse_error(text, keep), "(parsed)") << text;
}

TEST(JsonParse, ScalarsContainersAndWhitespace) {
    // Uses all four JSON whitespace characters, before and after the document and around its
    // punctuation. The empty object and the empty array must stay different values.
    const Value v = parsed(" \t\r\n{\"a\" : [ true , false , null ] ,\"b\":{}, \"c\":[]}\n");
    Object expected;
    expected["a"] = Array{Value(true), Value(false), Value()};
    expected["b"] = Object{};
    expected["c"] = Array{};
    EXPECT_EQ(v, Value(expected));
}

TEST(JsonParse, SyntaxErrorsNameTheFaultAndItsPlace) {
    struct Case {
        // A `std::string`, because one case holds a NUL byte in the middle, where a C string would
        // end. That case also passes its length of 5 explicitly.
        std::string text;
        const char* error;
    };
    const Case cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"   ", "EOF while parsing a value at line 1 column 3"},
        {"x", "expected value at line 1 column 1"},
        {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        {"1 2", "trailing characters at line 1 column 3"},
        {"{} x", "trailing characters at line 1 column 4"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"{\"a\":1,2:3}", "key must be a string at line 1 column 8"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"[", "EOF while parsing a list at line 1 column 1"},
        {"[1", "EOF while parsing a list at line 1 column 2"},
        {"[1,", "EOF while parsing a value at line 1 column 3"},
        {"{", "EOF while parsing an object at line 1 column 1"},
        {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
        {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
        {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
        {"\"abc", "EOF while parsing a string at line 1 column 4"},
        {"tru", "EOF while parsing a value at line 1 column 3"},
        {"trux", "expected ident at line 1 column 4"},
        {"nul", "EOF while parsing a value at line 1 column 3"},
        {"nope", "expected ident at line 1 column 2"},
        {"01", "invalid number at line 1 column 2"},
        {"-", "EOF while parsing a value at line 1 column 1"},
        {"-x", "invalid number at line 1 column 2"},
        {"1.", "EOF while parsing a value at line 1 column 2"},
        {"1.x", "invalid number at line 1 column 3"},
        {"1e", "EOF while parsing a value at line 1 column 2"},
        {"1e+x", "invalid number at line 1 column 4"},
        {".5", "expected value at line 1 column 1"},
        {"+1", "expected value at line 1 column 1"},
        {"1e400", "number out of range at line 1 column 5"},
        {"-1e400", "number out of range at line 1 column 6"},
        {"[1e99999999999999999999]", "number out of range at line 1 column 23"},
        {"\"\\x\"", "invalid escape at line 1 column 3"},
        {"\"\\u12x4\"", "invalid escape at line 1 column 6"},
        {"\"\\u12\"", "EOF while parsing a string at line 1 column 6"},
        {"\"a\tb\"",
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {std::string("\"a\0b\"", 5),
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"a\nb\"",
         "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
        {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
        {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
        {"\"\\ud800\"", "unexpected end of hex escape at line 1 column 8"},
        {"\"\\ud800\\n\"", "unexpected end of hex escape at line 1 column 9"},
        {"\"\xFF\"", "invalid unicode code point at line 1 column 2"},
        {"\"\x80\"", "invalid unicode code point at line 1 column 2"},
        {"\"\xC0\x80\"", "invalid unicode code point at line 1 column 2"},      // overlong
        {"\"\xE0\x80\x80\"", "invalid unicode code point at line 1 column 3"},  // overlong
        {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 3"},  // a surrogate
        {"\"\xF4\x90\x80\x80\"",
         "invalid unicode code point at line 1 column 3"},  // above U+10FFFF
        {"\"\xC3(\"", "invalid unicode code point at line 1 column 3"},
        {"\"\xE2\x82", "EOF while parsing a string at line 1 column 3"},
        {"{\n  \"a\": 1,\n  \"b\": x\n}", "expected value at line 3 column 8"},
        {"[\n1,\n2\n", "EOF while parsing a list at line 4 column 0"},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_error(c.text), c.error) << c.text;
}

TEST(JsonParse, StringsDecodeEscapesAndKeepUtf8) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {R"("")", ""},
        {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
        {R"("\u0041\u00e9\u20AC")", "A\xC3\xA9\xE2\x82\xAC"},
        {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
        {R"("\uDBFF\uDFFF")", "\xF4\x8F\xBF\xBF"},
        {R"("\u0000")", std::string(1, '\0')},
        {"\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xEF\xBF\xBF\"",
         "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xEF\xBF\xBF"},
        {"\"a\x7F\"", "a\x7F"},
    };
    for (const Case& c : cases) {
        const Value v = parsed(c.text);
        ASSERT_TRUE(v.is_string()) << c.text;
        EXPECT_EQ(v.as_string(), c.expected) << c.text;
    }
}

// Long strings are scanned a word at a time: every byte that ends a plain
// run is found wherever it falls in a word, also near the end of the text.
TEST(JsonParse, LongStringsFindEveryStopWhereverItFalls) {
    struct Stop {
        std::string bytes;    // placed after `lead` plain bytes
        std::string decoded;  // what it reads as, or
        std::string error;    // the message, before " at line 1 column ..."
        std::size_t column;   // the error's column past the lead
    };
    // An empty `error` means that the text must parse to `decoded`. The space and 0x7F do not end
    // a run: they are the plain bytes next to the control characters and to the non-ASCII bytes,
    // so a scan whose bounds are off by one fails on them.
    const Stop stops[] = {
        {"\\n", "\n", "", 0},
        {"\\u00e9", "\xC3\xA9", "", 0},
        {"\xC3\xA9", "\xC3\xA9", "", 0},
        {"\x7F", "\x7F", "", 0},
        {" ", " ", "", 0},
        {"\x1F", "", "control character (\\u0000-\\u001F) found while parsing a string", 2},
        {std::string(1, '\0'), "",
         "control character (\\u0000-\\u001F) found while parsing a string", 2},
        {"\x80", "", "invalid unicode code point", 2},
        {"\xFF", "", "invalid unicode code point", 2},
    };
    // With eight-byte words, leads 0 to 19 put the stop at every offset within a word at least
    // twice. The tails leave less than a word, exactly one, or more than two after it, so the end
    // of the text is met in different ways too.
    for (std::size_t lead = 0; lead <= 19; ++lead) {
        for (std::size_t tail : {0, 1, 7, 8, 9, 17}) {
            const std::string before(lead, 'a'), after(tail, 'b');
            for (const Stop& stop : stops) {
                const std::string text = "\"" + before + stop.bytes + after + "\"";
                // The stop is shown as a number because several of these bytes cannot be printed.
                // The cast to `unsigned char` keeps those from 0x80 up from coming out negative.
                const std::string where = "lead " + std::to_string(lead) + " tail " +
                                          std::to_string(tail) + " stop " +
                                          std::to_string(static_cast<unsigned char>(stop.bytes[0]));
                if (stop.error.empty()) {
                    const Value v = parsed(text);
                    ASSERT_TRUE(v.is_string()) << where;
                    EXPECT_EQ(v.as_string(), before + stop.decoded + after) << where;
                } else {
                    // The opening quote is column 1, so with lead 3 the plain bytes fill columns 2
                    // to 4 and the stop is at 5, which is 3 + 2.
                    EXPECT_EQ(parse_error(text), stop.error + " at line 1 column " +
                                                     std::to_string(lead + stop.column))
                        << where;
                }
            }
            // The closing quote itself, and a text that ends inside the string.
            EXPECT_EQ(parse_error("\"" + before + "\"" + after),
                      after.empty()
                          ? "(parsed)"
                          : "trailing characters at line 1 column " + std::to_string(lead + 3))
                << lead << " " << tail;
            // Here the stop byte is left out and no quote closes the string, so the column counts
            // the opening quote and every plain byte.
            EXPECT_EQ(
                parse_error("\"" + before + after),
                "EOF while parsing a string at line 1 column " + std::to_string(lead + tail + 1))
                << lead << " " << tail;
        }
    }
}

TEST(JsonParse, RepeatedKeysKeepTheLastUnlessRefused) {
    // By default a repeated key is no error: the later value replaces the earlier one, so "a" ends
    // up as 3.
    EXPECT_EQ(parsed(R"({"a":1,"b":2,"a":3})"), Value(Object{{"a", 3}, {"b", 2}}));
    ParseOptions strict;
    strict.reject_duplicate_keys = true;
    // Column 16 is the closing quote of the second "a", so the repeat is refused as soon as the
    // key is read, before its value.
    EXPECT_EQ(parse_error(R"({"a":1,"b":2,"a":3})", strict),
              "duplicate field `a` at line 1 column 16");
    EXPECT_EQ(parse_error("[{\"x\":{}},\n {\"x\":1,\"x\":2}]", strict),
              "duplicate field `x` at line 2 column 11");
    // The same key in different objects is no repeat.
    EXPECT_EQ(parsed(R"([{"a":1},{"a":2},{"a":{"a":3}}])", strict).as_array().size(), 3u);
}

TEST(JsonParse, NestingBeyondTheLimitIsRefusedWithoutCrashing) {
    // 128 open containers are allowed and the 129th is refused at its own bracket, however much
    // text follows.
    EXPECT_EQ(parse_error(std::string(100000, '[')),
              "recursion limit exceeded at line 1 column 129");
    std::string deep_objects;
    for (int i = 0; i < 200; ++i) deep_objects += "{\"a\":";
    // Each `{"a":` is five bytes, so the 129th brace stands at 128 * 5 + 1 = 641. Objects count
    // towards the limit just as arrays do.
    EXPECT_EQ(parse_error(deep_objects), "recursion limit exceeded at line 1 column 641");

    // Both sides of the limit are tried with balanced brackets, so the only possible reason for
    // refusal is the depth.
    const std::string at_limit = std::string(128, '[') + std::string(128, ']');
    EXPECT_TRUE(parse(at_limit).has_value());
    const std::string past_limit = std::string(129, '[') + std::string(129, ']');
    EXPECT_EQ(parse_error(past_limit), "recursion limit exceeded at line 1 column 129");

    ParseOptions shallow;
    // The limit counts containers, not scalars: the 1 inside two arrays is still fine at depth 2,
    // and the third bracket is refused.
    shallow.max_depth = 2;
    EXPECT_TRUE(parse("[[1]]", shallow).has_value());
    EXPECT_EQ(parse_error("[[[1]]]", shallow), "recursion limit exceeded at line 1 column 3");
}

// Covers raw UTF-8, escapes, a surrogate pair, an exponent, literals and empty containers. Keep it
// an object that ends with its closing brace: after added whitespace, or with a bare number as the
// document, some shorter prefix would parse and the truncation test would fail.
constexpr std::string_view kSample =
    "{\n"
    "  \"captureDelay\": 3,\n"
    "  \"language\": \"tr\",\n"
    "  \"name\": \"caf\xC3\xA9 \\\"\\u20ac\\\"\",\n"
    "  \"ratio\": -1.25e-3,\n"
    "  \"savedSizes\": [\n"
    "    {\"height\": 1080, \"name\": \"Full HD\", \"width\": 1920},\n"
    "    {\"height\": 720, \"name\": \"\\ud83d\\ude00\", \"width\": 1280}\n"
    "  ],\n"
    "  \"flags\": [true, false, null],\n"
    "  \"nested\": {\"a\": {\"b\": []}, \"c\": {}}\n"
    "}";

TEST(JsonParse, EveryTruncationOfADocumentIsAnErrorWithAPlace) {
    ASSERT_TRUE(parse(kSample).has_value());
    // Stops one byte short of the whole text, which does parse. Wherever the cut falls, even
    // inside a literal, an escape or a UTF-8 sequence, the error must say that the text ended and
    // not that a byte is wrong.
    for (std::size_t n = 0; n < kSample.size(); ++n) {
        auto v = parse(kSample.substr(0, n));
        ASSERT_FALSE(v.has_value()) << "prefix of " << n << " bytes parsed";
        ASSERT_TRUE(v.error().line.has_value()) << n;
        ASSERT_TRUE(v.error().column.has_value()) << n;
        EXPECT_NE(v.error().message.find("EOF while parsing"), std::string::npos)
            << n << ": " << v.error().to_string();
    }
}

TEST(JsonParse, EveryCorruptedByteOfADocumentIsHandled) {
    // Each byte in turn replaced by one that cannot stand there or is
    // malformed UTF-8: parse must answer (value or error), never crash.
    for (char bad : {'\x01', '\xFF', '"', '}', ']', ','}) {
        for (std::size_t i = 0; i < kSample.size(); ++i) {
            // A fresh copy for each position keeps exactly one byte replaced at a time.
            std::string text(kSample);
            text[i] = bad;
            auto v = parse(text);
            // Some replacements leave a valid document, such as a comma in place of a letter
            // inside a string. So success is accepted, and only a failure is checked, for having a
            // line.
            if (!v) {
                EXPECT_TRUE(v.error().line.has_value()) << i;
            }
        }
    }
}

TEST(JsonWrite, CompactAndIndentedForms) {
    // Starts as null and becomes an object at the first `[]`. The keys are set as b, a, c, d but
    // written in byte order.
    Value v;
    v["b"] = Array{Value(1), Value(2.5), Value("x")};
    v["a"] = Object{{"inner", Value(true)}, {"empty", Object{}}};
    v["c"] = Array{};
    v["d"] = nullptr;
    EXPECT_EQ(write_compact(v),
              R"({"a":{"empty":{},"inner":true},"b":[1,2.5,"x"],"c":[],"d":null})");
    // Each level indents by two spaces, empty containers stay on one line, and no newline follows
    // the last brace.
    EXPECT_EQ(write_indented(v),
              "{\n"
              "  \"a\": {\n"
              "    \"empty\": {},\n"
              "    \"inner\": true\n"
              "  },\n"
              "  \"b\": [\n"
              "    1,\n"
              "    2.5,\n"
              "    \"x\"\n"
              "  ],\n"
              "  \"c\": [],\n"
              "  \"d\": null\n"
              "}");
    EXPECT_EQ(write_indented(Value(Array{})), "[]");
    EXPECT_EQ(write_indented(Value(7)), "7");
    EXPECT_EQ(write(Value(-3)), "-3");
    EXPECT_EQ(write(Value(std::numeric_limits<std::uint64_t>::max())), "18446744073709551615");
    EXPECT_EQ(write(Value(static_cast<long long>(std::numeric_limits<std::int64_t>::min()))),
              "-9223372036854775808");
}

TEST(JsonWrite, ParsedDocumentsRoundTrip) {
    const Value v = parsed(kSample);
    EXPECT_EQ(parsed(write_compact(v)), v);
    EXPECT_EQ(parsed(write_indented(v)), v);
    // Written text is canonical: writing what was read from it gives it back.
    const std::string compact = write_compact(v);
    // Comparing values alone would miss a change in spelling or layout, so the texts are compared
    // as well.
    EXPECT_EQ(write_compact(parsed(compact)), compact);
    const std::string indented = write_indented(v);
    EXPECT_EQ(write_indented(parsed(indented)), indented);
}

// A whole float read from text is written with ".0", so a value that only
// passes through (a settings patch, a project) keeps its form; the same
// double made in code keeps the plain number format.
TEST(JsonWrite, FloatsReadFromTextKeepTheirForm) {
    struct Case {
        const char* text;
        const char* written;
    };
    // A whole double read from an exponent is spelled out, 1e2 as 100.0, but 1e21 keeps its
    // exponent and gets no ".0". -0 and -0.0 are both negative zero, yet each comes back in its
    // own form. An integer too big for 64 bits is a double but is written with all its digits,
    // without ".0".
    const Case cases[] = {
        {"1.0", "1.0"},
        {"-2.0", "-2.0"},
        {"0.0", "0.0"},
        {"-0.0", "-0.0"},
        {"1e2", "100.0"},
        {"2.5", "2.5"},
        {"1e21", "1e21"},
        {"1", "1"},
        {"-0", "-0"},
        {"18446744073709551616", "18446744073709551616"},
        {R"([1.0,{"a":3.0,"b":3}])", R"([1.0,{"a":3.0,"b":3}])"},
    };
    for (const Case& c : cases) {
        const Value v = parsed(c.text);
        EXPECT_EQ(write_compact(v), c.written) << c.text;
        // Writing a value directly and passing it through a `Writer` must give the same text.
        Writer w;
        w.begin_array().value(v).end_array();
        EXPECT_EQ(w.text(), std::string("[") + c.written + "]") << c.text;
    }
    EXPECT_EQ(write_compact(Value(1.0)), "1");
    // The remembered form affects writing only: a 1.0 read from text equals one made in code
    // although the two are written differently.
    EXPECT_EQ(parsed("1.0"), Value(1.0));
}

TEST(JsonWrite, WriterKeepsTheOrderItIsGiven) {
    Writer compact;
    // Members come out in call order, z before a, with no sorting. `field` gives key and value in
    // one call, while `key` must be followed by a value or by a container that is opened next.
    compact.begin_object().field("z", 1).field("a", "x").key("list").begin_array();
    compact.value(true).value(nullptr).value(Value(Object{{"k", 1}})).end_array();
    compact.key("empty").begin_object().end_object().field("n", -2.5).end_object();
    EXPECT_EQ(compact.text(), R"({"z":1,"a":"x","list":[true,null,{"k":1}],"empty":{},"n":-2.5})");

    Writer indented(Style::indented);
    // A whole `Value` handed to the writer indents from the depth already open: the object in the
    // list starts at four spaces, its "k" at six, and the 1 at eight.
    indented.begin_object().field("z", 1).key("list").begin_array().value(
        Value(Object{{"k", Array{Value(1)}}}));
    indented.begin_array().end_array().end_array().key("v").value(Value(Array{})).end_object();
    EXPECT_EQ(indented.take(),
              "{\n"
              "  \"z\": 1,\n"
              "  \"list\": [\n"
              "    {\n"
              "      \"k\": [\n"
              "        1\n"
              "      ]\n"
              "    },\n"
              "    []\n"
              "  ],\n"
              "  \"v\": []\n"
              "}");
}

// An object made with its key table writes the table's keys first, in
// that order, then any other in byte order, in every written form; copies
// and nesting keep the order, and equality does not look at it.
TEST(JsonWrite, AnOrderedObjectWritesItsTableFirst) {
    // Static storage keeps the table alive longer than every value made with it. "absent" has no
    // matching member and must leave no trace in the output.
    static constexpr std::array<std::string_view, 3> order = {"secret", "email", "absent"};
    const Value counts =
        Value::ordered_object(Object{{"email", 1}, {"zz", 2}, {"secret", 0}, {"aa", 3}}, order);
    EXPECT_EQ(write_compact(counts), R"({"secret":0,"email":1,"aa":3,"zz":2})");
    EXPECT_EQ(write_indented(Value(Object{{"counts", counts}})),
              "{\n  \"counts\": {\n    \"secret\": 0,\n    \"email\": 1,\n    \"aa\": 3,\n"
              "    \"zz\": 2\n  }\n}");
    Writer w;
    w.begin_object().field("c", counts).end_object();
    EXPECT_EQ(w.text(), R"({"c":{"secret":0,"email":1,"aa":3,"zz":2}})");
    // Compared with an ordinary object holding the same members, which would be written in a
    // different order.
    EXPECT_EQ(counts, Value(Object{{"email", 1}, {"zz", 2}, {"secret", 0}, {"aa", 3}}));
    EXPECT_EQ(write_compact(Value::ordered_object(Object{}, order)), "{}");
}

TEST(JsonWriteDeathTest, WriterMisuseStops) {
    // `EXPECT_DEATH` runs the block in a child process and matches its error output, so misuse
    // must end the program with a message naming the mistake. Here a value is given inside an
    // object with no key before it.
    EXPECT_DEATH(
        {
            Writer w;
            w.begin_object().value(1);
        },
        "member without a key");
    EXPECT_DEATH(
        {
            Writer w;
            w.begin_array().end_object();
        },
        "end_object");
}

TEST(JsonNumberFormat, WholeNumbersShortestFormsAndNonFinite) {
    struct Case {
        double value;
        const char* text;
    };
    // Whole numbers are written digit by digit below 9e15 in magnitude, so 1e15 is not shortened.
    // From there on the shorter spelling wins: 9e15 keeps its exponent, while 9007199254740992
    // stays plain because its exponent form would be longer. JSON has no NaN or infinity, so these
    // become null.
    const Case cases[] = {
        {0.0, "0"},
        {-0.0, "-0"},
        {3.0, "3"},
        {-42.0, "-42"},
        {1e15, "1000000000000000"},
        {8999999999999999.0, "8999999999999999"},
        {-8999999999999999.0, "-8999999999999999"},
        {9e15, "9e15"},
        {-9e15, "-9e15"},
        {9007199254740992.0, "9007199254740992"},
        {1e16, "1e16"},
        {1e21, "1e21"},
        {2.5, "2.5"},
        {0.1, "0.1"},
        {0.30000000000000004, "0.30000000000000004"},
        {1e-7, "1e-7"},
        {-1.5e-7, "-1.5e-7"},
        {123456.789, "123456.789"},
        {1e15 + 0.5, "1000000000000000.5"},
        {1.7976931348623157e308, "1.7976931348623157e308"},
        {-1.7976931348623157e308, "-1.7976931348623157e308"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(format_number(c.value), c.text) << c.text;
        EXPECT_EQ(write(Value(c.value)), c.text);
        Writer w;
        w.value(c.value);
        EXPECT_EQ(w.text(), c.text);
        // Every finite form reads back to the same double, sign of zero included.
        if (std::isfinite(c.value)) {
            // A whole value such as 3 reads back as an integer, so the comparison goes through
            // `as_double` and not through equality of values. The non-finite cases are left out
            // because null holds no number.
            const Value back = parsed(c.text);
            EXPECT_EQ(back.as_double(), c.value) << c.text;
            EXPECT_EQ(std::signbit(back.as_double()), std::signbit(c.value)) << c.text;
        }
    }
}

TEST(JsonNumberFormat, PairsKeepTheFloatForm) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double first, second;
        const char* text;
    };
    // Unlike a plain `Value(1.0)`, which is written as 1, the numbers of a pair show ".0" when
    // whole, zero of either sign included. 1e21 keeps its exponent form, and a non-finite part
    // becomes null without affecting the other.
    const Case cases[] = {
        {12, 7.5, "[12.0,7.5]"},
        {nan, 3, "[null,3.0]"},
        {-0.0, 0.0, "[-0.0,0.0]"},
        {-std::numeric_limits<double>::infinity(), 1e21, "[null,1e21]"},
        {0.1, -1.5e-7, "[0.1,-1.5e-7]"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(write(number_pair(c.first, c.second)), c.text);
        Writer w;
        w.begin_object().key("at").value(number_pair(c.first, c.second)).end_object();
        EXPECT_EQ(w.text(), std::string(R"({"at":)") + c.text + "}");
        // Read back, the pair is the same two numbers.
        const Value back = parsed(c.text);
        for (std::size_t i = 0; i < 2; ++i) {
            const double want = i == 0 ? c.first : c.second;
            if (std::isfinite(want)) {
                EXPECT_EQ(back.as_array()[i].as_double(), want) << c.text;
                EXPECT_EQ(std::signbit(back.as_array()[i].as_double()), std::signbit(want));
            } else {
                EXPECT_TRUE(back.as_array()[i].is_null()) << c.text;
            }
        }
    }
}

TEST(JsonQuote, EscapesOnlyWhatMustBeEscaped) {
    struct Case {
        std::string text;
        const char* quoted;
    };
    // Only quotes, backslashes and bytes below 0x20 are escaped, with the short form where JSON
    // has one and otherwise four lowercase hex digits. The slash, 0x7F and UTF-8 text pass through
    // unchanged.
    const Case cases[] = {
        {"plain", R"("plain")"},
        {"a\"b\\c", R"("a\"b\\c")"},
        {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
        {std::string("\x00\x01\x1F", 3), R"("\u0000\u0001\u001f")"},
        {"a/b", R"("a/b")"},
        {"\x7F", "\"\x7F\""},
        {"caf\xC3\xA9 \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xF0\x9F\x98\x80\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(quote(c.text), c.quoted);
        EXPECT_EQ(parsed(c.quoted).as_string(), c.text);
    }
}

// Text that is not UTF-8 (a file name may hold any bytes) never reaches the
// written JSON: each maximal ill-formed part becomes one U+FFFD, in every
// form and every place a string stands, so what is written always reads back.
TEST(JsonWrite, BytesThatAreNotUtf8ComeOutAsReplacementCharacters) {
    struct Case {
        std::string bytes;
        std::string shown;
    };
    // A sequence cut short counts as one part: E2 82 is a valid beginning, so it gives one
    // replacement. ED A0 80 gives three, because A0 may not follow ED: ED stands alone, and the
    // two bytes after it are each a stray continuation. The quote or control character after a cut
    // is not swallowed and is still escaped.
    const Case cases[] = {
        {"bad\xFF.pdf", "bad\uFFFD.pdf"},
        {"\xC0\xAF", "\uFFFD\uFFFD"},                      // overlong '/'
        {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},            // a surrogate
        {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
        {"x\xE2\x82", "x\uFFFD"},                          // cut at the end
        {"\xE2\x82\"", "\uFFFD\""},                        // cut before a quote
        {"\xF0\x9F\x98\n", "\uFFFD\n"},                    // cut before a control
        {"caf\xC3\xA9\x80\xF0\x9F\x98\x80", "caf\xC3\xA9\uFFFD\xF0\x9F\x98\x80"},
    };
    for (const Case& c : cases) {
        const std::string expected = quote(c.shown);
        EXPECT_EQ(quote(c.bytes), expected) << c.bytes;
        // The same bytes serve as a key and as a nested string, since both places have to be
        // repaired.
        const Value object(Object{{c.bytes, Value(Array{Value(c.bytes)})}});
        for (const Style style : {Style::compact, Style::indented}) {
            const std::string text = write(object, style);
            const auto back = parse(text);
            ASSERT_TRUE(back) << text;
            EXPECT_EQ(*back, Value(Object{{c.shown, Value(Array{Value(c.shown)})}})) << text;
        }
        Writer w;
        // Covers the three ways a string enters the writer: as a key, as a direct value and inside
        // a `Value`. Each must repair it and set the flag checked below.
        w.begin_object().field(c.bytes, c.bytes).key("v").value(Value(c.bytes)).end_object();
        EXPECT_EQ(w.text(), "{" + expected + ":" + expected + ",\"v\":" + expected + "}");
        EXPECT_TRUE(w.replaced_ill_formed_text()) << c.bytes;
    }
    // A record that must refuse such text rather than show it can tell.
    Writer clean;
    clean.begin_array().value("caf\xC3\xA9").value(Value(Array{Value("a")})).end_array();
    EXPECT_FALSE(clean.replaced_ill_formed_text());
}

TEST(JsonMessages, FoundParts) {
    struct Case {
        Value value;
        std::string found;
    };
    const Case cases[] = {
        {Value(), "null"},
        {Value(true), "boolean `true`"},
        {Value(false), "boolean `false`"},
        {Value(7), "integer `7`"},
        {Value(-1), "integer `-1`"},
        {Value(70000), "integer `70000`"},
        {Value(85.5), "floating point `85.5`"},
        {Value(5.0), "floating point `5.0`"},
        {Value(-0.0), "floating point `-0.0`"},
        {Value(1e-7), "floating point `0.0000001`"},
        {Value(1e21), "floating point `1000000000000000000000.0`"},
        {Value(1.5e300), "floating point `15" + std::string(299, '0') + ".0`"},
        {Value("a"), "string \"a\""},
        {Value("say \"hi\"\\\n"), "string \"say \\\"hi\\\"\\\\\\n\""},
        {Value(std::string("\x01", 1)), "string \"\\u{1}\""},
        {Value("caf\xC3\xA9"), "string \"caf\xC3\xA9\""},
        {Value(Array{}), "sequence"},
        {Value(Object{}), "map"},
    };
    for (const Case& c : cases) EXPECT_EQ(describe_found(c.value), c.found);
}

TEST(JsonMessages, Forms) {
    EXPECT_EQ(missing_field("mode"), "missing field `mode`");
    EXPECT_EQ(duplicate_field("mode"), "duplicate field `mode`");
    EXPECT_EQ(invalid_type(Value(85.5), "u8"), "invalid type: floating point `85.5`, expected u8");
    EXPECT_EQ(invalid_type(Value(), "a boolean"), "invalid type: null, expected a boolean");
    EXPECT_EQ(invalid_value(Value(70000), "u16"), "invalid value: integer `70000`, expected u16");
    EXPECT_EQ(invalid_value(Value(-1), "u32"), "invalid value: integer `-1`, expected u32");
    // Text given as the found part is used as it stands, whereas a string `Value` would be
    // described as a string and quoted.
    EXPECT_EQ(invalid_value("map", "map with a single key"),
              "invalid value: map, expected map with a single key");
    EXPECT_EQ(invalid_type(std::string("sequence"), "struct Rect"),
              "invalid type: sequence, expected struct Rect");
    EXPECT_EQ(invalid_length(12, "struct RecordingOptions with 15 elements"),
              "invalid length 12, expected struct RecordingOptions with 15 elements");

    constexpr std::array<std::string_view, 3> three{"folder", "ask", "clipboard"};
    constexpr std::array<std::string_view, 2> two{"display", "window"};
    constexpr std::array<std::string_view, 1> one{"only"};
    // The wording depends on the number of names: "one of" with commas for three, "or" for two,
    // the bare name for one, and a separate sentence for none. Names keep the order of the list.
    EXPECT_EQ(unknown_variant("Folder", three),
              "unknown variant `Folder`, expected one of `folder`, `ask`, `clipboard`");
    EXPECT_EQ(unknown_variant("Window", two),
              "unknown variant `Window`, expected `display` or `window`");
    EXPECT_EQ(unknown_variant("x", one), "unknown variant `x`, expected `only`");
    EXPECT_EQ(unknown_variant("x", {}), "unknown variant `x`, there are no variants");
    EXPECT_EQ(unknown_field("z", two), "unknown field `z`, expected `display` or `window`");
    EXPECT_EQ(unknown_field("z", {}), "unknown field `z`, there are no fields");

    EXPECT_EQ((Error{"expected value", 3, 8}).to_string(), "expected value at line 3 column 8");
    // An error without a line and column leaves out the " at line" part altogether.
    EXPECT_EQ((Error{"missing field `mode`", std::nullopt, std::nullopt}).to_string(),
              "missing field `mode`");
}

TEST(JsonValue, IntegersCompareByValueWhateverTheirSourceType) {
    EXPECT_EQ(Value(1), Value(1u));
    EXPECT_EQ(Value(1), Value(1LL));
    // The sign of the value decides the kind, not the C++ type it came from: zero and above are
    // stored as unsigned. That is why 1, 1u and 1LL are equal, while 1 and 1.0 are not.
    EXPECT_EQ(Value(0).kind(), Kind::unsigned_integer);
    EXPECT_EQ(Value(-1L).kind(), Kind::negative_integer);
    EXPECT_NE(Value(1), Value(1.0));
    EXPECT_NE(Value("1"), Value(1));
}

TEST(JsonValue, NumberAccessors) {
    const Value big(std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(big.as_u64(), std::numeric_limits<std::uint64_t>::max());
    // The integer accessors give nothing when the value does not fit, and do the same for floats,
    // even whole ones, and for strings. `as_double`, in contrast, ends the process on a value that
    // is not a number.
    EXPECT_EQ(big.as_i64(), std::nullopt);
    EXPECT_EQ(Value(-5).as_i64(), -5);
    EXPECT_EQ(Value(-5).as_u64(), std::nullopt);
    EXPECT_EQ(Value(5).as_i64(), 5);
    EXPECT_EQ(Value(5.0).as_u64(), std::nullopt);
    EXPECT_EQ(Value("5").as_i64(), std::nullopt);
    EXPECT_EQ(Value(-5).as_double(), -5.0);
    // A double cannot hold 2^64 - 1 exactly. Both the literal and the converted value round to
    // 2^64, so they are equal.
    EXPECT_EQ(big.as_double(), 18446744073709551615.0);
    EXPECT_TRUE(Value(5).is_number());
    EXPECT_TRUE(Value(5.5).is_number());
    EXPECT_FALSE(Value(5.5).is_integer());
}

TEST(JsonValue, MembersAreFoundAndCreated) {
    Value v;
    // `find` never creates a member and returns a null pointer on null, strings and arrays too.
    // `[]` does create: `v["a"]["b"]` turns the null `v` and then the new member "a" into objects.
    EXPECT_EQ(v.find("a"), nullptr);
    v["a"]["b"] = 2;
    v["c"] = "x";
    ASSERT_NE(v.find("a"), nullptr);
    ASSERT_NE(v.find("a")->find("b"), nullptr);
    EXPECT_EQ(*v.find("a")->find("b"), Value(2));
    EXPECT_EQ(v.find("c")->find("b"), nullptr);
    EXPECT_EQ(Value(Array{}).find("a"), nullptr);
    EXPECT_EQ(write(v), R"({"a":{"b":2},"c":"x"})");
}

TEST(JsonValueDeathTest, WrongKindAccessStops) {
    // The expected text is a regular expression, so parentheses and brackets need escaping. The
    // cast to void shows that the result is dropped on purpose.
    EXPECT_DEATH((void)Value(1).as_string(),
                 "as_string\\(\\) used on a value of kind unsigned integer");
    EXPECT_DEATH((void)Value("x").as_double(), "as_double");
    // `[]` turns a null into an object but does not overwrite a number: using it on one ends the
    // process.
    EXPECT_DEATH(Value(1)["k"], "operator\\[\\]");
}

}  // namespace
}  // namespace quillex::json
