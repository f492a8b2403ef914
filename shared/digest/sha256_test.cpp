#include "shared/digest/sha256.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace quillex::digest
