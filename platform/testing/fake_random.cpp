/*
 * Serves bytes from a fixed list under a mutex, with a position that carries over between calls.
 */
#include "platform/testing/fake_random.hpp"

namespace quillex::platform::testing {

FakeRandom::FakeRandom(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

IoResult<void> FakeRandom::fill(std::span<std::uint8_t> out) {
    std::lock_guard lock(mutex_);
    if (error_) return std::unexpected(*error_);
    for (std::uint8_t& byte : out) {
        // With bytes {5, 6} a fill of three gives 5, 6, 5, and the next one starts at 6.
        byte = bytes_.empty() ? 0 : bytes_[next_++ % bytes_.size()];
    }
    return {};
}

void FakeRandom::fail_with(IoError error) {
    std::lock_guard lock(mutex_);
    error_ = std::move(error);
}

}  // namespace quillex::platform::testing
