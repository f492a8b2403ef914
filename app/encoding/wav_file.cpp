#include "app/encoding/wav_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "quillex/platform/files.hpp"

namespace quillex::encoding {
namespace {

std::string last_error() { return platform::IoError::from_errno(errno).text(); }

void put32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

void put16(unsigned char* p, std::uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void fill_header(unsigned char* h, std::uint32_t rate, std::uint32_t data_bytes) {
    std::memcpy(h, "RIFF", 4);
    put32(h + 4, 36 + data_bytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    put16(h + 20, 1);
    put16(h + 22, 2);
    put32(h + 24, rate);
    put32(h + 28, rate * 4);
    put16(h + 32, 4);
    put16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, data_bytes);
}

}  // namespace

std::int16_t pcm16_sample(float value) {
    if (!std::isfinite(value)) return 0;
    const double scaled = std::round(static_cast<double>(std::clamp(value, -1.0f, 1.0f)) * 32767.0);
    return static_cast<std::int16_t>(std::clamp(scaled, -32768.0, 32767.0));
}

std::expected<WavWriter, std::string> WavWriter::create(const std::filesystem::path& path,
                                                        std::uint32_t rate) {
    WavWriter w;
    w.file_.reset(std::fopen(path.c_str(), "wb"));
    if (!w.file_) return std::unexpected(last_error());
    unsigned char header[44];
    fill_header(header, rate, 0);
    // The rate goes back into the header at the end, so keep it there.
    if (std::fwrite(header, 1, sizeof header, w.file_.get()) != sizeof header)
        return std::unexpected(last_error());
    return w;
}

std::expected<void, std::string> WavWriter::write_frame(float left, float right) {
    unsigned char frame[4];
    put16(frame, static_cast<std::uint16_t>(pcm16_sample(left)));
    put16(frame + 2, static_cast<std::uint16_t>(pcm16_sample(right)));
    if (std::fwrite(frame, 1, 4, file_.get()) != 4) return std::unexpected(last_error());
    data_bytes_ += 4;
    return {};
}

std::expected<void, std::string> WavWriter::finish() {
    std::FILE* f = file_.get();
    unsigned char sizes[4];
    const auto data = static_cast<std::uint32_t>(std::min<std::uint64_t>(data_bytes_, 0xFFFFFFD3u));
    put32(sizes, 36 + data);
    if (std::fseek(f, 4, SEEK_SET) != 0 || std::fwrite(sizes, 1, 4, f) != 4)
        return std::unexpected(last_error());
    put32(sizes, data);
    if (std::fseek(f, 40, SEEK_SET) != 0 || std::fwrite(sizes, 1, 4, f) != 4)
        return std::unexpected(last_error());
    if (std::fflush(f) != 0) return std::unexpected(last_error());
    file_.reset();
    return {};
}

}  // namespace quillex::encoding
