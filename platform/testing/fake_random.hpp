// A random source that repeats fixed bytes, for predictable names and ids.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "quillex/platform/system.hpp"

namespace quillex::platform::testing {

class FakeRandom final : public RandomSource {
  public:
    // Gives `bytes` over and over; an empty list gives zeros.
    explicit FakeRandom(std::vector<std::uint8_t> bytes = {});
    IoResult<void> fill(std::span<std::uint8_t> out) override;
    // Makes every later fill fail with `error`.
    void fail_with(IoError error);

  private:
    std::mutex mutex_;
    std::vector<std::uint8_t> bytes_;
    std::size_t next_ = 0;
    std::optional<IoError> error_;
};

}  // namespace quillex::platform::testing
