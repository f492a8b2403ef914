#include "shared/text/text.hpp"

#include <gtest/gtest.h>

#include <string>

#include "shared/text/name_rules.hpp"

namespace quillex::text {
namespace {

TEST(Utf8, ValidityAndTheLossyFormAgree) {
    struct Case {
        std::string bytes;
        std::string lossy;  // to_valid_utf8; equal to bytes when they are valid
    };
    const Case cases[] = {
        {"", ""},
        {"plain ascii", "plain ascii"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},  // U+10FFFF, the last scalar value
        {"a\xFF"
         "b",
         "a\uFFFDb"},
        {"\xC0\xAF", "\uFFFD\uFFFD"},                      // overlong '/'
        {"\xE0\x80\xAF", "\uFFFD\uFFFD\uFFFD"},            // overlong, three bytes
        {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},            // a surrogate
        {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
        // A sequence cut short is one maximal subpart: one replacement.
        {"x\xE2\x82", "x\uFFFD"},
        {"\xE2\x82x", "\uFFFDx"},
        {"\xF0\x9F\x98", "\uFFFD"},
        {"\x80\x80", "\uFFFD\uFFFD"},
    };
    for (const Case& c : cases) {
        const bool valid = c.bytes == c.lossy;
        EXPECT_EQ(is_valid_utf8(c.bytes), valid) << c.bytes;
        EXPECT_EQ(to_valid_utf8(c.bytes), c.lossy) << c.bytes;
        EXPECT_TRUE(is_valid_utf8(to_valid_utf8(c.bytes))) << c.bytes;
    }
}

TEST(Utf8, DecodingStepsOverOneScalarOrOneSubpart) {
    const std::string text =
        "a\xC3\xA9\xE2\x82"
        "b";
    std::size_t pos = 0;
    bool valid = false;
    EXPECT_EQ(decode(text, pos, valid), U'a');
    EXPECT_TRUE(valid);
    EXPECT_EQ(decode(text, pos, valid), U'\u00E9');
    EXPECT_EQ(pos, 3u);
    EXPECT_EQ(decode(text, pos, valid), U'\uFFFD');
    EXPECT_FALSE(valid);
    EXPECT_EQ(pos, 5u);
    EXPECT_EQ(next_code_point(text, pos), U'b');
    EXPECT_EQ(pos, text.size());

    std::string out;
    for (char32_t cp : {U'A', U'\u00E9', U'\u20AC', U'\U0001F600'}) append_utf8(out, cp);
    EXPECT_EQ(out, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
}

TEST(WhiteSpace, TrimRemovesUnicodeWhiteSpaceAtBothEndsOnly) {
    struct Case {
        std::string text;
        std::string trimmed;
    };
    const Case cases[] = {
        {"", ""},
        {" \t\n\r\v\f", ""},
        {"  a b  ", "a b"},
        {"\u00A0\u3000x\u2028\u205F", "x"},  // no-break, ideographic, line separator
        {"\u0085x\u1680", "x"},
        {"\u200Bx", "\u200Bx"},          // zero width space is not White_Space
        {"\xFF x \xFF", "\xFF x \xFF"},  // ill-formed bytes are not white space
        {" \xE2\x80 ", "\xE2\x80"},      // a cut sequence stays, its blanks go
        {"x\xA0", "x\xA0"},              // a stray continuation byte is no U+00A0
    };
    for (const Case& c : cases) {
        EXPECT_EQ(trim_white_space(c.text), c.trimmed) << c.text;
        EXPECT_EQ(is_blank(c.text), c.trimmed.empty()) << c.text;
    }
}

TEST(Counting, ScalarsControlsAndCase) {
    EXPECT_EQ(scalar_count("a\xC3\xA9\xF0\x9F\x98\x80"), 3u);
    EXPECT_EQ(scalar_count("\xE2\x82x"), 2u);
    EXPECT_EQ(first_scalars("a\xC3\xA9"
                            "bc",
                            2),
              "a\xC3\xA9");
    EXPECT_EQ(first_scalars("ab", 5), "ab");
    EXPECT_TRUE(has_control_character("a\tb"));
    EXPECT_TRUE(has_control_character("a\xC2\x85"));  // U+0085, a C1 control
    EXPECT_FALSE(has_control_character("a\xC2\xA0 b"));
    // Names refuse controls and the marks that turn the text's direction.
    for (std::string_view hidden :
         {std::string_view("\0 evil", 6), std::string_view("a\tb"), std::string_view("a\xC2\x85"),
          std::string_view("\xE2\x80\xAE evil"), std::string_view("\xE2\x80\xAA"),
          std::string_view("\xE2\x81\xA6x"), std::string_view("\xE2\x81\xA9"),
          std::string_view("\xE2\x80\x8E"), std::string_view("\xE2\x80\x8F"),
          std::string_view("\xD8\x9C")})
        EXPECT_TRUE(has_hidden_name_character(hidden)) << hidden;
    // Right-to-left letters themselves are no marks.
    for (std::string_view plain : {"Imgur", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D",
                                   "a\xC2\xA0"
                                   "b",
                                   "\xE2\x80\x8B"})
        EXPECT_FALSE(has_hidden_name_character(plain)) << plain;
    EXPECT_EQ(lower_ascii("MiXeD \xC3\x89"), "mixed \xC3\x89");
}

TEST(Counting, TextIsCutAtACharacter) {
    EXPECT_EQ(cut_at_character("abcdef", 10), "abcdef");
    EXPECT_EQ(cut_at_character("abcdef", 3), "abc");
    // "\xC3\xA9" is two bytes: a cut inside it moves before it.
    EXPECT_EQ(cut_at_character("ab\xC3\xA9", 3), "ab");
    EXPECT_EQ(cut_at_character("ab\xC3\xA9", 4), "ab\xC3\xA9");
    EXPECT_EQ(cut_at_character("\xE2\x82\xAC", 2), "");
}

TEST(TextCase, EqualityIgnoresOnlyAsciiCase) {
    EXPECT_TRUE(text_equals_ignore_case("MP4", "mp4"));
    EXPECT_TRUE(text_equals_ignore_case("", ""));
    EXPECT_FALSE(text_equals_ignore_case("mp4 ", "mp4"));
    EXPECT_FALSE(text_equals_ignore_case("mp", "mp4"));
    EXPECT_FALSE(text_equals_ignore_case(std::nullopt, ""));
    EXPECT_FALSE(text_equals_ignore_case("\xc3\x84", "\xc3\xa4"));  // ASCII folding only
    EXPECT_FALSE(text_equals_ignore_case("[", "{"));                // not a bit flip of any byte
    EXPECT_EQ(optional_lowercase("MiXeD-1 \xc3\x84"), "mixed-1 \xc3\x84");
    EXPECT_EQ(optional_lowercase(std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace quillex::text
