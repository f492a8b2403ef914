// Noise suppression for a microphone: 480-sample frames (10 ms) at
// 48 kHz, samples as floats on the 16-bit scale. The output lags the input
// by one frame: each call gives the cleaned frame fed in the call before
// (silence on the first call).
#pragma once

#include <expected>
#include <memory>
#include <span>
#include <string>

namespace quillex::platform {

inline constexpr std::size_t kNoiseFrame = 480;

class NoiseFilter {
  public:
    virtual ~NoiseFilter() = default;
    virtual void process(std::span<const float, kNoiseFrame> in,
                         std::span<float, kNoiseFrame> out) = 0;
};

std::expected<std::unique_ptr<NoiseFilter>, std::string> create_noise_filter();

}  // namespace quillex::platform
