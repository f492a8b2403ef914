/*
 * Checks that encoding and decoding agree on arbitrary bytes, fixes the exact byte layout, and
 * feeds decode_start damaged or oversized bodies that must give nullopt.
 */
#include "platform/linux/gui/single_instance_wire.hpp"

#include <gtest/gtest.h>

namespace quillex::platform::detail {
namespace {

std::string str(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s.push_back(static_cast<char>(b));
    return s;
}

TEST(StartWire, RoundTripsAnyBytes) {
    // The explicit length 4 keeps the zero byte inside the argument; a plain literal would end at
    // it. The empty argument must survive as well.
    ForwardedStart start{
        .arguments = {"/usr/bin/quillex", "", "--cli-request", std::string("a\0b\xff", 4)},
        .working_directory = "/home/ada/työ"};
    auto decoded = decode_start(encode_start(start));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->arguments, start.arguments);
    EXPECT_EQ(decoded->working_directory, start.working_directory);
}

TEST(StartWire, LayoutIsLittleEndianLengthThenBytes) {
    ForwardedStart start{.arguments = {"ab"}, .working_directory = "/"};
    EXPECT_EQ(encode_start(start), str({1, 0, 0, 0, '/', 2, 0, 0, 0, 'a', 'b'}));
    EXPECT_EQ(decode_length(str({0x04, 0x03, 0x02, 0x01})), 0x01020304u);
}

TEST(StartWire, RefusesDamagedBodies) {
    const std::string good =
        encode_start({.arguments = {"quillex", "--background"}, .working_directory = "/tmp"});
    struct Case {
        const char* what;
        std::string body;
    };
    // `good` is 4+4 + 4+7 + 4+12 = 35 bytes. Dropping the last 12 and 2 more leaves 21, which ends
    // two bytes into the last length; the first 6 bytes end two bytes into "/tmp".
    const Case cases[] = {
        {"empty", ""},
        {"cut in the first length", good.substr(0, 3)},
        {"cut inside the folder", good.substr(0, 6)},
        {"cut inside a later length", good.substr(0, good.size() - 12 - 2)},
        {"cut inside the last argument", good.substr(0, good.size() - 1)},
        {"length beyond the body", str({9, 0, 0, 0, 'x'})},
        {"huge length", str({0xff, 0xff, 0xff, 0xff})},
        {"bytes left over", good + "\x01"},
        {"too large", encode_start({.arguments = {std::string(kMaxStartBytes, 'x')}})},
    };
    for (const auto& c : cases) EXPECT_FALSE(decode_start(c.body)) << c.what;
}

TEST(StartWire, RefusesTooManyArguments) {
    // The body is 4 + 4096 * 5 = 20484 bytes, far below kMaxStartBytes, so only the string count
    // can refuse the extra argument.
    ForwardedStart start{.arguments = std::vector<std::string>(kMaxStartStrings, "a")};
    EXPECT_TRUE(decode_start(encode_start(start)));
    start.arguments.push_back("a");
    EXPECT_FALSE(decode_start(encode_start(start)));
}

}  // namespace
}  // namespace quillex::platform::detail
