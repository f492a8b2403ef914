#include "shared/text_scan/sensitive_data.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillex::text_scan {
namespace {

using C = SensitiveCategory;

// An expected span named by the text it covers (its first occurrence at or
// after `from`).
struct Hit {
    C category;
    std::string part;
    std::size_t from = 0;
};

std::vector<SensitiveSpan> spans_of(const std::string& text, const std::vector<Hit>& hits) {
    std::vector<SensitiveSpan> out;
    for (const auto& h : hits) {
        const std::size_t at = text.find(h.part, h.from);
        EXPECT_NE(at, std::string::npos) << h.part << " not in " << text;
        out.push_back({h.category, at, at + h.part.size()});
    }
    return out;
}

std::string describe(const std::string& text, const std::vector<SensitiveSpan>& spans) {
    std::string out;
    for (const auto& s : spans)
        out += std::string(category_name(s.category)) + "[" +
               text.substr(s.start, s.end - s.start) + "] ";
    return out;
}

struct Case {
    std::string text;
    std::vector<Hit> expected;
};

void check_cases(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        const auto got = find_sensitive_spans(c.text);
        ASSERT_TRUE(got.has_value()) << got.error() << " on " << c.text.substr(0, 80);
        EXPECT_EQ(*got, spans_of(c.text, c.expected))
            << "text: " << c.text.substr(0, 200) << "\n got: " << describe(c.text, *got);
    }
}

TEST(FindSensitiveSpans, Ibans) {
    check_cases({
        {"DE89 3704 0044 0532 0130 00", {{C::iban, "DE89 3704 0044 0532 0130 00"}}},
        {"DE89370400440532013000", {{C::iban, "DE89370400440532013000"}}},
        {"GB82 WEST 1234 5698 7654 32", {{C::iban, "GB82 WEST 1234 5698 7654 32"}}},
        {"DE89 3704 0044 0532 0130 01", {}},
        {"DE89370400440532013000ABC", {}},
        // printed in groups of four across a line break, in lower case
        {"iban de89 3704 0044\n0532 0130 00.", {{C::iban, "de89 3704 0044\n0532 0130 00"}}},
    });
}

TEST(FindSensitiveSpans, CardNumbers) {
    check_cases({
        {"4111 1111 1111 1111", {{C::card, "4111 1111 1111 1111"}}},
        {"411I 1111 1111 1111", {{C::card, "411I 1111 1111 1111"}}},
        {"0000 0000 0000 0000", {}},
        {"4111 1111 1111 1111 1111", {}},
        {"4111-1111-1111-1112", {}},  // Luhn fails, and no phone shape either
    });
}

TEST(FindSensitiveSpans, PhoneNumbers) {
    check_cases({
        {"Tel: +49 30 1234567", {{C::phone, "+49 30 1234567"}}},
        {"+1 (555) 123-4567", {{C::phone, "+1 (555) 123-4567"}}},
        {"call 555 1234", {{C::phone, "555 1234"}}},
        {"ring 0301234567 now", {{C::phone, "0301234567"}}},
        {"Invoice 0301234567", {}},
        {"id 0301234567", {}},
        {"ring 01301234567", {{C::phone, "01301234567"}}},
        {"ring 21301234567", {}},
        {"55512345", {}},
        {"phone 55512345", {{C::phone, "55512345"}}},
        {"2024-01-15", {}},
        {"12-05-2024", {}},
        {"Tel 12.05.2024", {{C::phone, "12.05.2024"}}},
        {"version 555 1234", {}},
    });
}

TEST(FindSensitiveSpans, IpAddresses) {
    check_cases({
        {"host 192.168.1.10 ok", {{C::ip, "192.168.1.10"}}},
        {"at 192.168.1.10.", {{C::ip, "192.168.1.10"}}},
        {"Version 1.2.3.4", {}},
        {"v 10.0.0.1", {}},
        {"1.2.3.4.5", {}},
        {"see 10.0.0.1-5", {}},
        {"10.0.0.1+", {}},
        {"192.168.001.001", {}},
        {"tel 192.168.1.10", {{C::ip, "192.168.1.10"}}},
        {"gw 10 . 0 . 0 . 1 up", {{C::ip, "10 . 0 . 0 . 1"}}},
        {"fe80::1", {{C::ip, "fe80::1"}}},
        {"2001:db8::1.", {{C::ip, "2001:db8::1"}}},
        {"fe80 :: 1", {{C::ip, "::"}, {C::ip, "fe80 :: 1"}}},
        // the IPv4 step runs first and finds the embedded address too
        {"::ffff:192.0.2.1", {{C::ip, "192.0.2.1"}, {C::ip, "::ffff:192.0.2.1"}}},
        {"12:30", {}},
        {"1:2:3:4:5:6:7:8:9", {}},
        // Word characters of the patterns' boundaries: a superscript digit
        // is none, a combining mark is one (so "x" + U+0301 joins the digits).
        {"\u00b21.2.3.4", {{C::ip, "1.2.3.4"}}},
        {"1.2.3.4\u00bd", {{C::ip, "1.2.3.4"}}},
        {"x\u03011.2.3.4", {}},
        {"\u03011.2.3.4", {}},
    });
}

TEST(FindSensitiveSpans, EmailAddresses) {
    check_cases({
        {"mail ada@example.org now", {{C::email, "ada@example.org"}}},
        {"ada . lovelace @ example . org", {{C::email, "ada . lovelace @ example . org"}}},
        {"not an address: ada@localhost", {}},
    });
}

TEST(FindSensitiveSpans, SecretsByFormAndByAssignment) {
    const std::string letters = "abcdefghijklmnopqrstu";  // 21 different lower-case letters
    const std::string mixed = "abcdefghijKlmnopqrstu";
    check_cases({
        {"key: " + letters, {}},
        {"key: " + mixed, {{C::secret, mixed}}},
        {"api_key = \"" + mixed + "\",", {{C::secret, mixed}}},
        {"token: 0123456789abcdef0123456789abcdef", {}},
        {"token: 123e4567-e89b-12d3-a456-426614174000", {}},
        {"password: " + std::string(20, 'a'), {}},
        {"password: Ab1cD2eF3gH4iJ5", {}},  // 15 characters
        {"password: Ab1cD2eF3gH4iJ5k", {{C::secret, "Ab1cD2eF3gH4iJ5k"}}},
        {"use AKIAQQQQQQQQQQQQQQQQ today", {{C::secret, "AKIAQQQQQQQQQQQQQQQQ"}}},
        {"-----BEGIN RSA PRIVATE KEY-----\nMIIEowIBAAKCAQEA",
         {{C::secret, "-----BEGIN RSA PRIVATE KEY-----"}}},
    });
}

TEST(FindSensitiveSpans, EmptyAndInvalidTextGiveNothing) {
    for (const std::string text : {"", "mail ada@example.org \xFF", "nothing to see here"}) {
        const auto got = find_sensitive_spans(text);
        ASSERT_TRUE(got.has_value()) << text;
        EXPECT_TRUE(got->empty()) << text;
    }
}

std::string repeated(std::string_view part, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += part;
    return out;
}

// A tall table of amounts is one long phone candidate, deeper than the
// JIT's stack: the findings after it must still be seen.
TEST(FindSensitiveSpans, ALongTableOfNumbersHidesNothingAfterIt) {
    const std::string tail = "Card 4111 1111 1111 1111 or +44 20 7946 0958, ada@example.org";
    std::vector<Case> cases;
    const std::pair<std::string_view, std::size_t> tables[] = {
        {"12.50\n", 20}, {"12.50\n", 150}, {"12.50\n", 2000}, {"12.50 12.50 12.50 12.50\n", 400}};
    for (const auto& [row, rows] : tables) {
        const std::string text = repeated(row, rows) + tail;
        const std::size_t from = text.size() - tail.size();
        cases.push_back({text,
                         {{C::email, "ada@example.org", from},
                          {C::card, "4111 1111 1111 1111", from},
                          {C::phone, "+44 20 7946 0958", from}}});
    }
    check_cases(cases);
}

// A text no engine can search to its end is an error, never a clean text.
TEST(FindSensitiveSpans, ASearchThatCannotFinishIsAnError) {
    const std::string text = repeated("1 ", 300'000) + "ada@example.org";
    EXPECT_FALSE(find_sensitive_spans(text).has_value());
}

TEST(FindSpans, ALiteralReportsEveryOverlappingMatchAndNothingElse) {
    auto aa = Regex::compile("aa", true);
    ASSERT_TRUE(aa.has_value());
    EXPECT_EQ(find_spans("aaa", &*aa),
              SpanSearch(std::vector<SensitiveSpan>{{C::literal, 0, 2}, {C::literal, 1, 3}}));

    auto word = Regex::compile("total", true);
    ASSERT_TRUE(word.has_value());
    const std::string text = "ada@example.org DE89370400440532013000 Total";
    EXPECT_EQ(find_spans(text, &*word),
              SpanSearch(std::vector<SensitiveSpan>{{C::literal, 39, 44}}));
    EXPECT_FALSE(find_spans(text, nullptr).value().empty());
}

TEST(FindSpans, ALiteralAfterMultiByteCharactersStepsByWholeCharacters) {
    auto pattern = Regex::compile("üü", true);
    ASSERT_TRUE(pattern.has_value());
    const std::string text = "xüüü";
    EXPECT_EQ(find_spans(text, &*pattern),
              SpanSearch(std::vector<SensitiveSpan>{{C::literal, 1, 5}, {C::literal, 3, 7}}));
}

}  // namespace
}  // namespace quillex::text_scan
