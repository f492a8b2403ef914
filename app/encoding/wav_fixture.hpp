// Tests: a 16-bit PCM WAV file written byte by byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quillex::encoding::testing {

// The header, then `data` as the samples; a `fmt_size` other than 16 makes
// a damaged header.
inline std::string wav_file(std::uint32_t rate, std::uint16_t channels, const std::string& data,
                            std::uint32_t fmt_size = 16) {
    std::string out = "RIFF0000WAVEfmt ";
    const auto put = [&](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out += static_cast<char>(v >> (8 * i));
    };
    put(fmt_size, 4);
    put(1, 2);
    put(channels, 2);
    put(rate, 4);
    put(rate * channels * 2, 4);
    put(channels * 2, 2);
    put(16, 2);
    out += "data";
    put(static_cast<std::uint32_t>(data.size()), 4);
    return out + data;
}

}  // namespace quillex::encoding::testing
