/*
 * Keeps blobs by name beside an ordered map from use number to name, whose first element is the
 * least recently used. The entries, that order and the byte total change together, so each entry
 * has exactly one place in the order and its size is counted once.
 */
#include "app/runtime/byte_cache.hpp"

#include <utility>

namespace quillex::runtime {

std::optional<std::vector<std::uint8_t>> ByteCache::byte_cache_lookup(std::string_view name,
                                                                      const ByteStamp& stamp) {
    // Every lookup takes a use number, hit or miss.
    const std::uint64_t use = ++use_counter_;
    auto found = entries_.find(name);
    if (found == entries_.end() || found->second.stamp != stamp) return std::nullopt;
    Entry& entry = found->second;
    order_.erase(entry.use);
    entry.use = use;
    order_.emplace(use, found->first);
    return entry.blob;
}

void ByteCache::byte_cache_insert(std::string_view name, const ByteStamp& stamp,
                                  std::vector<std::uint8_t> blob) {
    // Goes before the size check, so a blob over the budget still clears the older one of its
    // name.
    byte_cache_remove(name);
    const std::uint64_t length = blob.size();
    if (length > budget_) return;
    // With a budget of 30 holding three blobs of 10, a new one of 15 drops two: 45, 35, then 25
    // fits.
    while (total_ + length > budget_ && !order_.empty()) {
        auto oldest = order_.begin();
        auto entry = entries_.find(oldest->second);
        total_ -= entry->second.blob.size();
        entries_.erase(entry);
        order_.erase(oldest);
    }
    const std::uint64_t use = ++use_counter_;
    total_ += length;
    order_.emplace(use, std::string(name));
    entries_.insert_or_assign(std::string(name), Entry{std::move(blob), stamp, use});
}

void ByteCache::byte_cache_remove(std::string_view name) {
    auto found = entries_.find(name);
    if (found == entries_.end()) return;
    total_ -= found->second.blob.size();
    order_.erase(found->second.use);
    entries_.erase(found);
}

bool ByteCache::byte_cache_invalidated_since(std::string_view name,
                                             std::uint64_t generation) const {
    auto found = invalidations_.find(name);
    return found != invalidations_.end() && found->second > generation;
}

void ByteCache::invalidate(const std::vector<std::string>& names) {
    // Stepped first, so a load that noted the earlier number finds these names newer, even those
    // not cached.
    ++cache_generation;
    for (const std::string& name : names) {
        byte_cache_remove(name);
        invalidations_.insert_or_assign(name, cache_generation);
    }
}

}  // namespace quillex::runtime
