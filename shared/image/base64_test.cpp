#include "shared/image/base64.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillex::image {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

std::string decoded_or_error(std::string_view text) {
    auto decoded = base64_decode(text);
    if (!decoded) return "error: " + decoded.error();
    return std::string(decoded->begin(), decoded->end());
}

TEST(Base64, KnownTextsAndTheirFaults) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"", ""},
        {"Zg==", "f"},
        {"Zm8=", "fo"},
        {"Zm9v", "foo"},
        {"Zm9vYg==", "foob"},
        {"Zm9vYmE=", "fooba"},
        {"Zm9vYmFy", "foobar"},
        {"+/+/", "\xFB\xFF\xBF"},
        {"AAAA", std::string(3, '\0')},
        {"Zm9", "error: Invalid base64 length 3"},
        {"Zm9vY", "error: Invalid base64 length 5"},
        {"Zm9v Zm9v", "error: Invalid base64 length 9"},
        {"Zm9vZ-9v", "error: Invalid base64 symbol at offset 5"},
        {"Zm9vZm9_", "error: Invalid base64 symbol at offset 7"},
        {"Zm9vZm==Zm9v", "error: Invalid base64 symbol at offset 6"},
        {"=m9v", "error: Invalid base64 symbol at offset 0"},
        {"Z===", "error: Invalid base64 symbol at offset 1"},
        {"Zh==", "error: Invalid base64 padding at offset 0"},
        {"Zm9=", "error: Invalid base64 padding at offset 0"},
        {"Zm9vZm9=", "error: Invalid base64 padding at offset 4"},
    };
    for (const Case& c : cases) EXPECT_EQ(decoded_or_error(c.text), c.expected) << c.text;
}

// Every byte value in every place of a text long enough for the decoder's
// blocks of 32 symbols, and in the last quad: a symbol decodes to its six
// bits and leaves every other byte zero, anything else is refused at its
// offset.
TEST(Base64, EveryByteInEveryPlace) {
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int byte = 0; byte < 256; ++byte) {
        const std::size_t symbol = alphabet.find(static_cast<char>(byte));
        for (std::size_t at = 0; at < 100; ++at) {
            std::string text(100, 'A');
            text[at] = static_cast<char>(byte);
            const auto decoded = base64_decode(text);
            if (symbol == std::string::npos) {
                // '=' last is padding ("AAA=" keeps two bytes); anywhere else
                // it is refused like any other byte that is no symbol.
                if (byte == '=' && at == 99) {
                    EXPECT_EQ(decoded.value(), std::vector<std::uint8_t>(74, 0));
                    continue;
                }
                ASSERT_FALSE(decoded.has_value()) << byte << " at " << at;
                EXPECT_EQ(decoded.error(), "Invalid base64 symbol at offset " + std::to_string(at))
                    << byte << " at " << at;
                continue;
            }
            ASSERT_TRUE(decoded.has_value()) << byte << " at " << at;
            ASSERT_EQ(decoded->size(), 75u);
            // The six bits land at bit 18 - 6 * (at % 4) of their quad's 24.
            const std::size_t quad = at / 4 * 3;
            const std::uint32_t v = static_cast<std::uint32_t>(symbol) << (18 - 6 * (at % 4));
            const std::uint32_t got =
                ((*decoded)[quad] << 16) | ((*decoded)[quad + 1] << 8) | (*decoded)[quad + 2];
            EXPECT_EQ(got, v) << byte << " at " << at;
            std::size_t others = 0;
            for (std::size_t k = 0; k < decoded->size(); ++k)
                others += (k < quad || k >= quad + 3) && (*decoded)[k] != 0;
            EXPECT_EQ(others, 0u) << byte << " at " << at;
        }
    }
}

TEST(Base64, EncodingRoundTripsEveryLength) {
    std::vector<std::uint8_t> data;
    for (std::size_t n = 0; n < 300; ++n) {
        const std::string text = base64_encode(data);
        EXPECT_EQ(text.size(), (n + 2) / 3 * 4);
        const auto back = base64_decode(text);
        ASSERT_TRUE(back.has_value()) << n;
        EXPECT_EQ(*back, data) << n;
        data.push_back(static_cast<std::uint8_t>(n * 37 + 11));
    }
    EXPECT_EQ(base64_encode(bytes_of("foobar")), "Zm9vYmFy");
    // A large text, and a fault past many whole blocks.
    data.assign(300'000, 0);
    for (std::size_t k = 0; k < data.size(); ++k)
        data[k] = static_cast<std::uint8_t>(k * 131 + k / 7);
    std::string text = base64_encode(data);
    EXPECT_EQ(base64_decode(text).value(), data);
    text[399'983] = '.';
    EXPECT_EQ(decoded_or_error(text), "error: Invalid base64 symbol at offset 399983");
}

}  // namespace
}  // namespace quillex::image
