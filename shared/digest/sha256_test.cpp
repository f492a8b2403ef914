#include "shared/digest/sha256.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

namespace quillex::digest {
namespace {

TEST(Sha256, KnownDigestsInBothCases) {
    struct Case {
        std::string input;
        std::string lower;
    };
    const std::vector<Case> cases = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string("a\0b", 3),
         "59b271ae1bbcb1d31d41929817f4b16fb439eb4f31520b5ad1d5ce98920a7138"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const Sha256 d = sha256(c.input);
        const std::vector<std::uint8_t> bytes(c.input.begin(), c.input.end());
        EXPECT_EQ(sha256(std::span<const std::uint8_t>(bytes)), d);
        EXPECT_EQ(hex(d), c.lower);
    }
    const Sha256 abc = sha256("abc");
    EXPECT_EQ(hex(std::span(abc).first(4), HexCase::upper), "BA7816BF");
    EXPECT_EQ(hex({}), "");
}

// Lengths around the block and padding boundaries, where a final block is
// added or not, and one long input, each checked against OpenSSL's.
TEST(Sha256, MatchesOpenSslAtEveryPaddingBoundary) {
    std::vector<std::uint8_t> bytes(1 << 20);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 131 + (i >> 9));
    for (std::size_t size :
         {1u, 54u, 55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 127u, 128u, 129u, 1000u, 1u << 20}) {
        SCOPED_TRACE(size);
        const std::span<const std::uint8_t> input(bytes.data(), size);
        Sha256 expected{};
        unsigned length = 0;
        ASSERT_EQ(
            EVP_Digest(input.data(), input.size(), expected.data(), &length, EVP_sha256(), nullptr),
            1);
        EXPECT_EQ(hex(sha256(input)), hex(expected));
    }
}

}  // namespace
}  // namespace quillex::digest
