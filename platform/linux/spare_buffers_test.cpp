#include "quillex/platform/spare_buffers.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace quillex::platform {
namespace {

// A buffer of `bytes` bytes all set to `fill`, to recognise it when it comes back.
std::vector<std::uint8_t> marked(std::size_t bytes, std::uint8_t fill) {
    return std::vector<std::uint8_t>(bytes, fill);
}

struct Taken {
    std::vector<std::uint8_t> buffer;
    bool zeroed = false;
};
Taken take(std::size_t bytes) {
    Taken t;
    t.buffer = take_spare_buffer(bytes, t.zeroed);
    return t;
}

// Takes back whatever the cases left, so that each starts with none kept.
void drain() {
    for (unsigned bits = 21; bits >= 10; --bits)
        for (int i = 0; i < 2; ++i) (void)take(std::size_t{1} << bits);
}

TEST(SpareBuffers, AHandedBackBufferServesTheNextTakeThatFitsIt) {
    drain();
    const struct {
        const char* name;
        std::size_t handed_back;
        std::size_t asked;
        bool reused;
    } cases[] = {
        {"the same size", 1 << 16, 1 << 16, true},
        {"half its size", 1 << 16, 1 << 15, true},
        {"less than half: not held for a small take", 1 << 16, (1 << 15) - 1, false},
        {"larger than it", 1 << 16, (1 << 16) + 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recycle_grab_buffer(marked(c.handed_back, 0xab));
        Taken t = take(c.asked);
        ASSERT_EQ(t.buffer.size(), c.asked);
        EXPECT_EQ(t.zeroed, !c.reused);
        // A reused buffer keeps its old bytes (the caller overwrites them);
        // a new one is zero-filled.
        EXPECT_EQ(t.buffer.front(), c.reused ? 0xab : 0);
        EXPECT_EQ(t.buffer.back(), c.reused ? 0xab : 0);
        drain();
    }
}

TEST(SpareBuffers, TheTwoLargestHandedBackAreKeptAndEachTakeGetsTheSmallestThatFits) {
    drain();
    // A grab's pixels and the file made from them, then a small one that
    // must not push either out.
    recycle_grab_buffer(marked(1 << 20, 1));
    recycle_grab_buffer(marked(1 << 18, 2));
    recycle_grab_buffer(marked(1 << 12, 3));
    Taken file = take(1 << 18);
    EXPECT_FALSE(file.zeroed);
    EXPECT_EQ(file.buffer.front(), 2);
    Taken grab = take(1 << 19);
    EXPECT_FALSE(grab.zeroed);
    EXPECT_EQ(grab.buffer.front(), 1);
    EXPECT_TRUE(take(1 << 12).zeroed) << "the smallest was not kept";
    // A third larger one replaces the smaller of the two.
    recycle_grab_buffer(std::move(grab.buffer));
    recycle_grab_buffer(std::move(file.buffer));
    recycle_grab_buffer(marked(1 << 19, 4));
    EXPECT_TRUE(take((1 << 18) - 1).zeroed) << "the smaller was kept";
    EXPECT_EQ(take(1 << 19).buffer.front(), 4);
    EXPECT_EQ(take(1 << 20).buffer.front(), 1);
    drain();
}

}  // namespace
}  // namespace quillex::platform
