/*
 * Runs tables of templates and raw names through the naming functions and compares whole results,
 * so padding, trimming, cutting and the appended extension are checked together. The expansion
 * tests share one fixed local time and pass the counter in, which makes each result repeatable.
 * Length limits are reached with repeat, and expected stems near the limit are counted in bytes,
 * not characters.
 */
#include "shared/file_names/name_template.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quillex::file_names {
namespace {

// Month, day, hour, minute and second have one digit each, so a lost zero pad would show.
const LocalDateTime kCaptureTime{.year = 2026,
                                 .month = 3,
                                 .day = 7,
                                 .hour = 9,
                                 .minute = 5,
                                 .second = 3,
                                 .nanosecond = 123456700};

// n counts copies, not bytes: 120 copies of a two-byte letter fill the 240-byte stem.
std::string repeat(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

struct ExpandCase {
    std::string name_template;
    std::uint64_t counter;
    std::string expected;
};

TEST(ExpandNameTemplate, Tokens) {
    // A width pads but never shortens, so 12345 passes width 4 unchanged. "+3" and "003" both read
    // as 3. The counter 18446744073709551615 is the largest unsigned 64-bit value and must print
    // in full.
    const ExpandCase cases[] = {
        {"{date} {time}", 7, "2026-03-07 09-05-03.png"},
        {"{year}-{month}-{day} {hour}.{minute}.{second} {type} {width}x{height} #{counter}", 7,
         "2026-03-07 09.05.03 region 1920x1080 #7.png"},
        {"Shot {counter:4}", 7, "Shot 0007.png"},
        {"Shot {counter:4}", 12345, "Shot 12345.png"},
        {"{counter:+3} {counter:003}", 7, "007 007.png"},
        {"{counter:1}", 0, "0.png"},
        {"{counter}", 18446744073709551615u, "18446744073709551615.png"},
        {"{counter:240}", 7, repeat("0", 239) + "7.png"},
        // 241 bytes: the stem is cut to 240, dropping the last digit.
        {"a{counter:240}", 7, "a" + repeat("0", 239) + ".png"},
    };
    for (const auto& c : cases) {
        FileNameRequest request{c.name_template, "fallback", "png", "region", 1920, 1080};
        EXPECT_EQ(expand_name_template(request, kCaptureTime, c.counter), c.expected)
            << c.name_template;
    }
}

// Such text is copied unchanged; the sanitising that follows still drops its colons.
TEST(ExpandNameTemplate, TextThatIsNoTokenStaysAsWritten) {
    // Numbers outside 1 to 240, a minus sign, a bare plus and a number too large for 64 bits are
    // no widths. Token names match exactly, so a capital letter or a leading space is enough to
    // miss. "{a{date}" is one token up to the first closing brace, and "x{date" has none.
    const char* kept[] = {"{counter:0}",
                          "{counter:241}",
                          "{counter:x}",
                          "{counter:}",
                          "{counter:-3}",
                          "{counter:+}",
                          "{counter:99999999999999999999}",
                          "{Date}",
                          "{foo}",
                          "{a{date}",
                          "x{date",
                          "{}",
                          "{ date}"};
    for (const char* t : kept) {
        FileNameRequest request{t, "fallback", "png", "region", 1, 1};
        std::string expected = t;
        std::erase(expected, ':');
        EXPECT_EQ(expand_name_template(request, kCaptureTime, 7), expected + ".png") << t;
    }
}

TEST(ExpandNameTemplate, SanitisesTheExpansion) {
    // The tokens give "Report: region/1920x1080", whose colon and slash vanish without a
    // replacement.
    FileNameRequest request{"Report: {type}/{width}x{height}", "", "png", "region", 1920, 1080};
    EXPECT_EQ(expand_name_template(request, kCaptureTime, 1), "Report region1920x1080.png");
    // An extension written in the template is part of the stem here; trim_file_stem is the one
    // that drops it.
    request.name_template = "{date}.png";
    EXPECT_EQ(expand_name_template(request, kCaptureTime, 1), "2026-03-07.png.png");
    // Replaced text is sanitised too: a type of "con" makes a reserved name.
    request.name_template = "{type}";
    request.type = "con";
    EXPECT_EQ(expand_name_template(request, kCaptureTime, 1), "_con.png");
}

TEST(ExpandNameTemplate, FallsBackWhenNothingUsableRemains) {
    // Question marks are all removed, which leaves the template empty and brings in the fallback.
    // The second half makes both unusable, one by trimming and one by removal, so the timestamp
    // stem remains.
    FileNameRequest request{"???", "Quillex-fallback", "jpg", "region", 1, 1};
    EXPECT_EQ(expand_name_template(request, kCaptureTime, 1), "Quillex-fallback.jpg");
    request.name_template = " . . ";
    request.fallback = "::";
    EXPECT_EQ(expand_name_template(request, kCaptureTime, 1),
              "Quillex-20260307-090503-123456700.jpg");
}

TEST(ExpandNameTemplate, UsesOnlyTheFirst512Characters) {
    // 510 dots push "{date}" past the cut, leaving "{d" without its closing brace.
    FileNameRequest request{repeat(".", 510) + "{date}", "", "png", "", 0, 0};
    EXPECT_EQ(expand_name_template(request, kCaptureTime, 1), "{d.png");
    // Characters count, not bytes: 300 two-byte letters keep their first 120 (240 bytes).
    request.name_template = repeat("\u00e9", 300);
    EXPECT_EQ(expand_name_template(request, kCaptureTime, 1), repeat("\u00e9", 120) + ".png");
}

struct SanitizeCase {
    std::string input;
    std::optional<std::string> expected;
};

TEST(SanitizeFileName, Cases) {
    // Removed characters leave no gap, and U+200B is neither removed nor trimmed. Wide spaces such
    // as U+3000 are trimmed at the edges like plain ones. COM0, NUL1 and CONSOLE only resemble
    // device names and stay as they are, as does LPT with a superscript four.
    const SanitizeCase cases[] = {
        {"  ..name..  ", "name"},
        {"a\x01"
         "b\"c*d/e:f<g>h?i\\j|k\x7f",
         "abcdefghijk"},
        {"\u200Eab\u202Ec\uFEFF\u2066d\u061C", "abcd"},
        {"a\u0085b\u009Fc", "abc"},
        {"zero\u200Bwidth", "zero\u200Bwidth"},
        {"\u00A0\u3000x\u2003", "x"},
        {"shot.final.v2", "shot.final.v2"},
        {"con", "_con"},
        {"Con.txt", "_Con.txt"},
        {"COM1", "_COM1"},
        {"lpt\u00B3.log", "_lpt\u00B3.log"},
        {"CONIN$", "_CONIN$"},
        {"conout$.x.y", "_conout$.x.y"},
        {"aux", "_aux"},
        {"COM0", "COM0"},
        {"CONSOLE", "CONSOLE"},
        {"NUL1", "NUL1"},
        {"LPT\u2074", "LPT\u2074"},
        {"", std::nullopt},
        {"...", std::nullopt},
        {"\t \n", std::nullopt},
        {"?*:", std::nullopt},
        // The 240-byte cut, then trailing space trimmed again.
        {repeat("a", 239) + " b", repeat("a", 239)},
        // A device name of the full 240 bytes keeps them all behind its "_".
        {"con." + repeat("a", 235) + "b", "_con." + repeat("a", 235) + "b"},
        // A cut never splits a character: 239 bytes + a 2-byte letter keeps 239.
        {repeat("a", 239) + "\u00e9", repeat("a", 239)},
        // Ill-formed bytes become U+FFFD rather than invalid names.
        {"a\xff"
         "b",
         "a\uFFFDb"},
    };
    for (const auto& c : cases) EXPECT_EQ(sanitize_file_name(c.input), c.expected) << c.input;
}

// A caller that puts more around the stem gives it fewer bytes; the cut
// still falls between characters and the device prefix counts.
TEST(SanitizeFileName, FitsTheBytesItIsGiven) {
    // 107 two-byte letters take 214 bytes, so a limit of 213 leaves room for 106. The emoji after
    // "ab" would end at byte 6 and is dropped whole. At 4 bytes "con.txt" is first cut to "con",
    // which is reserved and takes the fourth byte for its "_".
    struct Case {
        std::string input;
        std::size_t max_bytes;
        std::optional<std::string> expected;
    } cases[] = {
        {repeat("\u015f", 107), 213, repeat("\u015f", 106)},
        {repeat("\u015f", 107), 214, repeat("\u015f", 107)},
        {"ab\U0001F600", 5, "ab"},
        {"ab \U0001F600", 5, "ab"},
        {"con.txt", 4, "_con"},
        {"con", 3, "_co"},
        {"abc", 0, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto stem = sanitize_file_name(c.input, c.max_bytes);
        EXPECT_EQ(stem, c.expected) << c.input << " in " << c.max_bytes;
        if (stem) {
            EXPECT_LE(stem->size(), c.max_bytes);
        }
    }
}

TEST(TrimFileStem, Cases) {
    // The extension is found after trailing dots and spaces are gone, in upper or lower case. A
    // different one stays in the stem, and a name with nothing usable before its extension gives
    // no result.
    struct Case {
        std::string name, extension;
        std::optional<std::string> expected;
    } cases[] = {
        {"Holiday.PNG ", "png", "Holiday.png"},
        {"Holiday.jpg", "png", "Holiday.jpg.png"},
        {".png", "png", std::nullopt},
        {"a.b.PnG...", "png", "a.b.png"},
        {"notes", "md", "notes.md"},
        {"  spaced  ", "gif", "spaced.gif"},
        {"con.png", "png", "_con.png"},
        {"?.png", "png", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(trim_file_stem(c.name, c.extension), c.expected) << c.name;
}

TEST(TimestampFileStem, Forms) {
    EXPECT_EQ(timestamp_file_stem(kCaptureTime, false), "Quillex-20260307-090503-123456700");
    EXPECT_EQ(timestamp_file_stem({.year = 2026,
                                   .month = 3,
                                   .day = 7,
                                   .hour = 9,
                                   .minute = 5,
                                   .second = 3,
                                   .nanosecond = 500000000},
                                  true),
              "Quillex-Edit-20260307-090503-500000000");
    // Second 60 is printed as given, and the unset nanosecond becomes nine zeros.
    EXPECT_EQ(
        timestamp_file_stem(
            {.year = 2026, .month = 12, .day = 31, .hour = 23, .minute = 59, .second = 60}, false),
        "Quillex-20261231-235960-000000000");
}

}  // namespace
}  // namespace quillex::file_names
