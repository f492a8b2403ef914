#include "shared/text_scan/sensitive_patterns.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace quillex::text_scan {
namespace {

TEST(NormalizeScanText, MapsWidthsDashesAndSpacesKeepingTheCharacterCount) {
    struct Case {
        std::string_view input;
        std::string_view expected;
    };
    const Case cases[] = {
        {"ＡＢＣ－１２３", "ABC-123"},
        {"12–34—56−78", "12-34-56-78"},
        {"a‐b‑c‒d", "a-b-c-d"},
        {"12―34", "12―34"},  // the horizontal bar is not a dash here
        {"a\tb\u00A0c\u3000d\ne", "a b c d e"},
        {"", ""},
        {"straße ü", "straße ü"},
    };
    for (const auto& c : cases) EXPECT_EQ(normalize_scan_text(c.input), c.expected) << c.input;
}

TEST(HasWordBoundaries, DecidesOnTheCharactersAroundTheRange) {
    struct Case {
        std::string_view text;
        std::string_view part;
        bool expected;
    };
    const Case cases[] = {
        {"key 1.2.3.4 x", "1.2.3.4", true},
        {"IP1.2.3.4", "1.2.3.4", false},
        {"1.2.3.4_", "1.2.3.4", false},
        {"(1.2.3.4)", "1.2.3.4", true},
        {"1.2.3.4", "1.2.3.4", true},
        {"\u00B21.2", "1.2", false},
        {"\u00AA1.2", "1.2", false},
        {"1.2-", "1.2", true},
        {"1.2. ", "1.2", true},
        {"\u00E91.2", "1.2", false},  // an accented letter
        {"1.2\u0301", "1.2", true},   // a combining mark is no word character here
        {"1.2\u2167", "1.2", false},  // Roman numeral eight (Nl)
    };
    for (const auto& c : cases) {
        const std::size_t start = c.text.find(c.part);
        ASSERT_NE(start, std::string_view::npos);
        EXPECT_EQ(has_word_boundaries(c.text, start, start + c.part.size()), c.expected) << c.text;
    }
}

TEST(SensitivePatterns, LabelPatternsMatchOnlyWhenTheLabelEndsTheText) {
    struct Case {
        PatternId id;
        std::string_view text;
        bool expected;
    };
    const Case cases[] = {
        {PatternId::phone_label, "Tel.: ", true},
        {PatternId::phone_label, "Tel.: 1", false},
        {PatternId::phone_label, "Hotel ", false},
        {PatternId::phone_label, "ТЕЛЕФОН: ", true},
        {PatternId::phone_label, "TÉL ", true},
        {PatternId::phone_label, "Tel.:\n", true},
        {PatternId::version_label, "version ", true},
        {PatternId::version_label, "v", true},
        {PatternId::version_label, "rev-", true},
        {PatternId::version_label, "Build:", true},
        {PatternId::version_label, "version 2", false},
        {PatternId::reference_label, "Order number: ", true},
        {PatternId::reference_label, "Invoice #", true},
        {PatternId::reference_label, "paid ", false},
        {PatternId::uuid_value, "123E4567-e89b-12d3-a456-426614174000", true},
        {PatternId::uuid_value, "123E4567-e89b-12d3-a456-4266141740001", false},
        {PatternId::uuid_value, "x123E4567-e89b-12d3-a456-426614174000", false},
        {PatternId::uuid_value, "123E4567-e89b-12d3-a456-42661417400", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sensitive_pattern(c.id).matches(c.text), c.expected) << c.text;
}

TEST(SensitivePatterns, KnownTokensAreCaseSensitiveAndMustEndAtAWordBoundary) {
    const std::string aws = "AKIA" + std::string(16, 'Q');
    struct Case {
        std::string text;
        bool expected;
    };
    const Case cases[] = {
        {aws, true},
        {"ASIA" + std::string(16, '7'), true},
        {"akia" + std::string(16, 'Q'), false},
        {aws + "Q", false},
        {aws + "-", true},
        {"ghp_" + std::string(36, 'a'), true},
        {"ghx_" + std::string(36, 'a'), false},
        {"github_pat_" + std::string(40, 'B') + "_x", true},
        {"xoxb-123456789012-abc", true},
        {"sk_live_" + std::string(24, 'z'), true},
        {"sk_prod_" + std::string(24, 'z'), false},
        {"AIza" + std::string(17, 'x') + "-_" + std::string(16, 'x'), true},
        {"AIza" + std::string(34, 'x'), false},
        {"ya29." + std::string(20, 'k'), true},
        {"eyJhbGciOi.eyJzdWIi.c2ln", true},
        {"eyJhbG.e.c2ln", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sensitive_pattern(PatternId::known_token).matches(c.text), c.expected) << c.text;
}

TEST(SensitivePatterns, PrivateKeyHeadersOfPemAndPgpBlocks) {
    const auto& header = sensitive_pattern(PatternId::private_key_header);
    EXPECT_TRUE(header.matches("-----BEGIN PRIVATE KEY-----"));
    EXPECT_TRUE(header.matches("-----BEGIN RSA PRIVATE KEY-----"));
    EXPECT_TRUE(header.matches("--- begin openssh private\nkey ---"));
    EXPECT_TRUE(header.matches("-----BEGIN PGP PRIVATE KEY BLOCK-----"));
    EXPECT_FALSE(header.matches("-----BEGIN PUBLIC KEY-----"));
    EXPECT_FALSE(header.matches("-----BEGIN CERTIFICATE-----"));
}

TEST(SensitivePatterns, CaseFoldingCoversNonAsciiLettersAndTheKelvinSign) {
    // "şifre" in upper case, and the Kelvin sign standing for the k of "key".
    EXPECT_TRUE(sensitive_pattern(PatternId::secret_assignment).matches("ŞIFRE: abcdefghijklmnop"));
    EXPECT_TRUE(
        sensitive_pattern(PatternId::secret_assignment).matches("\u212Aey abcdefghijklmnop"));
    EXPECT_FALSE(sensitive_pattern(PatternId::secret_assignment).matches("key abcdefghijk"));
}

TEST(SensitivePatterns, ConcurrentFirstUseCompilesOnceAndSearchesAgree) {
    std::vector<std::thread> threads;
    std::vector<int> found(8, 0);
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&found, i] {
            found[i] = sensitive_pattern(PatternId::ipv4_candidate).matches("at 10.0.0.1 now");
        });
    for (auto& t : threads) t.join();
    for (int f : found) EXPECT_EQ(f, 1);
}

TEST(SensitiveCategoryNames, RoundTrip) {
    for (int code = 0; code <= 7; ++code) {
        const auto category = static_cast<SensitiveCategory>(code);
        EXPECT_EQ(category_from_name(category_name(category)), category);
    }
    EXPECT_EQ(category_name(SensitiveCategory::iban), "iban");
    EXPECT_FALSE(category_from_name("Email").has_value());
}

}  // namespace
}  // namespace quillex::text_scan
