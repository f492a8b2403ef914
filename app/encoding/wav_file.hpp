// A 16-bit stereo PCM WAV file written frame by frame; its sizes go into
// the 44-byte header when it is finished.
#pragma once

#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

namespace quillex::encoding {

class WavWriter {
  public:
    // Creates or truncates `path` and writes the header.
    static std::expected<WavWriter, std::string> create(const std::filesystem::path& path,
                                                        std::uint32_t rate);
    // One stereo frame; each value limited to -1..1, times 32767, rounded
    // half away from zero (not a number: 0).
    std::expected<void, std::string> write_frame(float left, float right);
    std::expected<void, std::string> finish();

  private:
    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, Closer> file_;
    std::uint64_t data_bytes_ = 0;
};

std::int16_t pcm16_sample(float value);

}  // namespace quillex::encoding
