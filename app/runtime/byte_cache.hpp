// The process-wide cache of media thumbnails: blobs keyed by name (a file's
// path text) and stamped with the file's size and modification time, within
// a fixed budget, least recently used out first. Invalidated names keep
// their generation so that a load begun before the invalidation does not
// put a stale blob back.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quillex::runtime {

struct ByteStamp {
    std::uint64_t length = 0;
    std::optional<std::int64_t> modified;  // file time as the file system reports it
    friend bool operator==(const ByteStamp&, const ByteStamp&) = default;
};

inline constexpr std::uint64_t kByteCacheBudget = 50'331'648;  // 48 MiB

// Not thread-safe by itself: callers hold `mutex` around every call, as
// with_byte_cache does.
class ByteCache {
  public:
    explicit ByteCache(std::uint64_t budget = kByteCacheBudget) : budget_(budget) {}

    std::mutex mutex;
    std::uint64_t cache_generation = 0;

    std::optional<std::vector<std::uint8_t>> byte_cache_lookup(std::string_view name,
                                                               const ByteStamp& stamp);
    void byte_cache_insert(std::string_view name, const ByteStamp& stamp,
                           std::vector<std::uint8_t> blob);
    void byte_cache_remove(std::string_view name);
    bool byte_cache_invalidated_since(std::string_view name, std::uint64_t generation) const;
    // One generation step for the whole batch; every name is removed and
    // remembered at the new generation.
    void invalidate(const std::vector<std::string>& names);

    std::uint64_t total() const { return total_; }
    std::size_t size() const { return entries_.size(); }

  private:
    struct Entry {
        std::vector<std::uint8_t> blob;
        ByteStamp stamp;
        std::uint64_t use = 0;
    };
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const {
            return std::hash<std::string_view>{}(s);
        }
    };
    using EntryMap = std::unordered_map<std::string, Entry, Hash, std::equal_to<>>;

    std::uint64_t budget_;
    std::uint64_t total_ = 0;
    std::uint64_t use_counter_ = 0;
    EntryMap entries_;
    std::map<std::uint64_t, std::string> order_;
    std::unordered_map<std::string, std::uint64_t, Hash, std::equal_to<>> invalidations_;
};

// Load with the cache: a hit is returned at once; on a miss `produce` runs
// without the lock and its blob is stored unless the name was invalidated
// meanwhile. `produce` gives nothing when it fails, which is not cached.
template <class Produce>
std::optional<std::vector<std::uint8_t>> load_with_cache(ByteCache& cache, std::string_view name,
                                                         const ByteStamp& stamp,
                                                         Produce&& produce) {
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(cache.mutex);
        if (auto hit = cache.byte_cache_lookup(name, stamp)) return hit;
        generation = cache.cache_generation;
    }
    std::optional<std::vector<std::uint8_t>> blob = produce();
    if (!blob) return blob;
    std::lock_guard lock(cache.mutex);
    if (!cache.byte_cache_invalidated_since(name, generation))
        cache.byte_cache_insert(name, stamp, *blob);
    return blob;
}

}  // namespace quillex::runtime
