/*
 * Exercises the cache through its public calls: stamp matching, byte accounting, eviction order
 * and invalidation during a load. Most tests call the cache directly without its mutex, as they
 * run on a single thread; the load test takes it because the load itself does.
 */
#include "app/runtime/byte_cache.hpp"

#include <gtest/gtest.h>

namespace quillex::runtime {
namespace {

std::vector<std::uint8_t> blob(std::size_t n, std::uint8_t fill = 1) {
    return std::vector<std::uint8_t>(n, fill);
}
// The length describes the file, not the blob, so blobs of other sizes can carry this stamp.
const ByteStamp kStamp{10, 1000};

TEST(ByteCache, StampMustMatchExactly) {
    ByteCache cache;
    cache.byte_cache_insert("/a.mp4", kStamp, blob(3, 7));
    cache.byte_cache_insert("/no-time.mp4", ByteStamp{10, std::nullopt}, blob(2));
    struct Case {
        const char* name;
        ByteStamp stamp;
        bool hit;
    } cases[] = {
        {"/a.mp4", kStamp, true},
        {"/a.mp4", {11, 1000}, false},
        {"/a.mp4", {10, 1001}, false},
        {"/a.mp4", {10, std::nullopt}, false},
        {"/A.mp4", kStamp, false},  // names compare byte for byte
        {"/no-time.mp4", {10, std::nullopt}, true},
        {"/no-time.mp4", {10, 0}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cache.byte_cache_lookup(c.name, c.stamp).has_value(), c.hit) << c.name;
    EXPECT_EQ(*cache.byte_cache_lookup("/a.mp4", kStamp), blob(3, 7));
    // A stale lookup leaves the entry in place.
    EXPECT_EQ(cache.size(), 2u);
    // The blobs of 3 and 2 bytes.
    EXPECT_EQ(cache.total(), 5u);
}

TEST(ByteCache, ReinsertCountsOnlyTheNewBlobAndRemoveOfUnknownIsHarmless) {
    ByteCache cache;
    cache.byte_cache_insert("x", kStamp, blob(100));
    cache.byte_cache_insert("x", kStamp, blob(40, 2));
    EXPECT_EQ(cache.size(), 1u);
    // The first 100 bytes are taken off before the 40 are added, otherwise this would be 140.
    EXPECT_EQ(cache.total(), 40u);
    EXPECT_EQ(*cache.byte_cache_lookup("x", kStamp), blob(40, 2));
    cache.byte_cache_remove("missing");
    EXPECT_EQ(cache.total(), 40u);
    cache.byte_cache_remove("x");
    EXPECT_EQ(cache.total(), 0u);
    EXPECT_FALSE(cache.byte_cache_lookup("x", kStamp));
}

TEST(ByteCache, BudgetEdgesAtTheRealSize) {
    ByteCache cache;
    cache.byte_cache_insert("a", kStamp, blob(1000));
    // A blob of exactly the budget is accepted, but no other byte fits beside it, so "a" has to
    // go.
    cache.byte_cache_insert("b", kStamp, blob(kByteCacheBudget));
    EXPECT_FALSE(cache.byte_cache_lookup("a", kStamp));
    EXPECT_TRUE(cache.byte_cache_lookup("b", kStamp));
    EXPECT_EQ(cache.total(), kByteCacheBudget);
    // One byte over the budget is not stored, and the earlier blob of the name is gone.
    cache.byte_cache_insert("b", kStamp, blob(kByteCacheBudget + 1));
    EXPECT_FALSE(cache.byte_cache_lookup("b", kStamp));
    EXPECT_EQ(cache.total(), 0u);
    EXPECT_EQ(cache.size(), 0u);
}

TEST(ByteCache, EvictsLeastRecentlyUsedAndHitsRefreshUse) {
    ByteCache cache(30);
    cache.byte_cache_insert("one", kStamp, blob(10));
    cache.byte_cache_insert("two", kStamp, blob(10));
    cache.byte_cache_insert("three", kStamp, blob(10));
    // The uses were 1, 2 and 3; this hit moves "one" from 1 to 4.
    ASSERT_TRUE(cache.byte_cache_lookup("one", kStamp));  // now "two" is the oldest
    // 30 + 15 is over 30, and dropping "two" still leaves 35, so "three" goes as well and the
    // total ends at 25.
    cache.byte_cache_insert("four", kStamp, blob(15));
    EXPECT_TRUE(cache.byte_cache_lookup("one", kStamp));
    EXPECT_FALSE(cache.byte_cache_lookup("two", kStamp));
    EXPECT_FALSE(cache.byte_cache_lookup("three", kStamp));
    EXPECT_TRUE(cache.byte_cache_lookup("four", kStamp));
    EXPECT_EQ(cache.total(), 25u);
}

TEST(ByteCache, LoadBegunBeforeAnInvalidationDoesNotStoreItsBlob) {
    ByteCache cache;
    int produced = 0;
    // Locking here works only because the load lets go of the mutex before it calls the producer;
    // the same thread must not lock it twice.
    auto purge_during_load = [&] {
        ++produced;
        // The history purge runs while the blob is being produced.
        std::lock_guard lock(cache.mutex);
        cache.invalidate({"/clip.mp4"});
        return std::optional(blob(4));
    };
    // The caller still gets the blob. Only the storing is skipped, as the load noted generation 0
    // and the name was invalidated at 1.
    EXPECT_EQ(*load_with_cache(cache, "/clip.mp4", kStamp, purge_during_load), blob(4));
    EXPECT_EQ(cache.size(), 0u);

    // A load that starts after the purge stores normally, and the next load hits.
    auto plain = [&] {
        ++produced;
        return std::optional(blob(4, 9));
    };
    // This load notes generation 1, and the invalidation at 1 is not later than that, so the blob
    // is stored.
    EXPECT_EQ(*load_with_cache(cache, "/clip.mp4", kStamp, plain), blob(4, 9));
    EXPECT_EQ(*load_with_cache(cache, "/clip.mp4", kStamp, plain), blob(4, 9));
    // One run for the purged load and one for the first plain load; the third load was a hit.
    EXPECT_EQ(produced, 2);

    // A failed production stores nothing.
    EXPECT_FALSE(load_with_cache(cache, "/other", kStamp,
                                 [] { return std::optional<std::vector<std::uint8_t>>(); }));
    // Still just "/clip.mp4".
    EXPECT_EQ(cache.size(), 1u);
}

TEST(ByteCache, InvalidationIsOneGenerationPerBatch) {
    ByteCache cache;
    cache.invalidate({"a", "b"});
    EXPECT_EQ(cache.cache_generation, 1u);
    EXPECT_TRUE(cache.byte_cache_invalidated_since("a", 0));
    EXPECT_TRUE(cache.byte_cache_invalidated_since("b", 0));
    // A load that noted generation 1 began after the batch, so the comparison is strict.
    EXPECT_FALSE(cache.byte_cache_invalidated_since("a", 1));
    EXPECT_FALSE(cache.byte_cache_invalidated_since("c", 0));
}

}  // namespace
}  // namespace quillex::runtime
