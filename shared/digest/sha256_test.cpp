/*
 * Checks sha256, Sha256Stream and hmac_sha256 in two ways: against digests written out as hex, and
 * against what OpenSSL computes for the same bytes. The one-shot digest is tested first and then
 * serves as the reference for the stream, so a failure in the stream test alone points at how
 * pieces are joined. Many comparisons go through hex, which makes a mismatch print as text. The
 * tests share no state; each builds its own input.
 */
#include "shared/digest/sha256.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <string>
#include <vector>

namespace quillex::digest {
namespace {

TEST(Sha256, KnownDigestsInBothCases) {
    struct Case {
        std::string input;
        std::string lower;
    };
    // The third message is 56 bytes long, so its padding no longer fits in the same block and a
    // second one is needed. The last is given its length because a plain literal would end at the
    // zero byte and leave just "a".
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
        // The text and byte-span overloads must agree on the same data, zero bytes included.
        EXPECT_EQ(sha256(std::span<const std::uint8_t>(bytes)), d);
        EXPECT_EQ(hex(d), c.lower);
    }
    const Sha256 abc = sha256("abc");
    // hex also takes part of a digest: 4 bytes give 8 characters, and no bytes give empty text.
    EXPECT_EQ(hex(std::span(abc).first(4), HexCase::upper), "BA7816BF");
    EXPECT_EQ(hex({}), "");
}

// Lengths around the block and padding boundaries, where a final block is
// added or not, and one long input, each checked against OpenSSL's.
TEST(Sha256, MatchesOpenSslAtEveryPaddingBoundary) {
    std::vector<std::uint8_t> bytes(1 << 20);
    // Only the low byte is kept, so i * 131 alone would repeat every 256 bytes; adding i >> 9
    // shifts the pattern every 512 bytes.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 131 + (i >> 9));
    // Padding takes at least 9 bytes, one marker and an 8-byte length. 55 + 9 = 64 just fills a
    // block, while 56 needs another; 119 and 120 are the same pair one block on, since 119 + 9 =
    // 128.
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

// The pieces may split the data anywhere, across blocks and inside them; a
// stream that finished starts afresh.
TEST(Sha256Stream, AnySplitGivesTheOneShotDigest) {
    std::vector<std::uint8_t> bytes(5000);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    const std::span<const std::uint8_t> all(bytes);
    const Sha256 whole = sha256(all);
    for (std::size_t piece : {1u, 3u, 55u, 63u, 64u, 65u, 1000u, 4999u, 5000u}) {
        SCOPED_TRACE(piece);
        Sha256Stream stream;
        // The last piece is cut to what is left: with pieces of 64, 78 of them cover 4992 bytes
        // and one more holds the remaining 8.
        for (std::size_t at = 0; at < all.size(); at += piece)
            stream.update(all.subspan(at, std::min(piece, all.size() - at)));
        // An empty update must leave the digest as it is.
        stream.update(std::span<const std::uint8_t>());
        EXPECT_EQ(stream.finish(), whole);
        // The same object is used again straight after finish, so anything left over from the 5000
        // bytes would show in this digest.
        stream.update("abc");
        EXPECT_EQ(hex(stream.finish()),
                  "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    }
    Sha256Stream nothing;
    EXPECT_EQ(hex(nothing.finish()),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// The published HMAC-SHA256 vectors (keys shorter than, equal to after
// hashing, and longer than the 64-byte block), and each against OpenSSL's own.
TEST(HmacSha256, KnownVectorsAndOpenSsl) {
    struct Case {
        std::string key;
        std::string data;
        std::string expected;
    };
    std::string counting;
    // The key is the 25 bytes 0x01 to 0x19.
    for (char c = 1; c <= 25; ++c) counting.push_back(c);
    const std::vector<Case> cases = {
        {std::string(20, '\x0b'), "Hi There",
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"Jefe", "what do ya want for nothing?",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {std::string(20, '\xaa'), std::string(50, '\xdd'),
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {counting, std::string(50, '\xcd'),
         "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {std::string(131, '\xaa'),
         "This is a test using a larger than block-size key and a larger than block-size data. "
         "The key needs to be hashed before being used by the HMAC algorithm.",
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
        {"", "", ""},
        {std::string(64, 'k'), "", ""},
        {"", std::string(1000, 'd'), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data.substr(0, 20));
        // The buffer has room for OpenSSL's largest digest; size tells how much was written, and
        // just that part is compared.
        std::array<unsigned char, EVP_MAX_MD_SIZE> theirs{};
        unsigned size = 0;
        ASSERT_NE(HMAC(EVP_sha256(), c.key.data(), static_cast<int>(c.key.size()),
                       reinterpret_cast<const unsigned char*>(c.data.data()), c.data.size(),
                       theirs.data(), &size),
                  nullptr);
        const std::optional<Sha256> ours = hmac_sha256(c.key, c.data);
        ASSERT_TRUE(ours.has_value());
        EXPECT_EQ(hex(*ours), hex(std::span(theirs).first(size)));
        // An empty expected marks a case with no written-out vector, such as the empty key or the
        // key of exactly 64 bytes; there OpenSSL's answer alone decides.
        if (!c.expected.empty()) {
            EXPECT_EQ(hex(*ours), c.expected);
        }
    }
}

}  // namespace
}  // namespace quillex::digest
