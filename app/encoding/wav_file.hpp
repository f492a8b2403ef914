// A 16-bit stereo PCM WAV file written frame by frame; its sizes go into
// the 44-byte header when it is finished.
#pragma once

#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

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

// A PCM (8 to 32 bits) or 32-bit float WAV file of 1 or 2 channels at 8 to
// 384 kHz, read frame by frame as stereo floats within -1..1 (a mono file
// on both channels, values that are not finite as 0). Any other file, and a
// stereo file that ends between its two samples, is "studio_export_failed".
class WavReader {
  public:
    static std::expected<WavReader, std::string> open(const std::filesystem::path& path);
    std::uint32_t rate() const { return rate_; }
    std::uint16_t channels() const { return channels_; }
    std::uint64_t frames() const { return data_size_ / (std::uint64_t(channels_) * (bits_ / 8)); }
    // Moves to the frame (at most frames()).
    std::expected<void, std::string> seek_frame(std::uint64_t frame);
    // The next frame, or nothing at the end of the data.
    std::expected<std::optional<std::pair<float, float>>, std::string> next();

  private:
    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, Closer> file_;
    std::uint16_t channels_ = 0;
    std::uint16_t bits_ = 0;
    bool float_ = false;
    std::uint32_t rate_ = 0;
    std::uint32_t remaining_ = 0;
    std::uint32_t data_size_ = 0;
    std::uint64_t data_start_ = 0;
};

}  // namespace quillex::encoding
