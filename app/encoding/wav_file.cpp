/*
 * Writes 16-bit stereo WAV files and reads PCM or float ones back as stereo frames. The writer
 * puts down a header with zero sizes, appends frames while counting their bytes, and fills in the
 * sizes in finish. The reader walks the chunks up to the sample data, then next takes one frame at
 * a time, with remaining_ as the count of unread data bytes that seek_frame resets. System
 * failures are reported with the errno text, unusable files with kUnsupported.
 */
#include "app/encoding/wav_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

#include "quillex/platform/files.hpp"

namespace quillex::encoding {
namespace {

// Reads errno, so it must be called right after the failing call, before another one can change
// it.
std::string last_error() { return platform::IoError::from_errno(errno).text(); }

constexpr std::string_view kUnsupported = "studio_export_failed";
constexpr std::uint32_t kMaxFormatChunk = 4096;

// Built byte by byte, so the result does not depend on the machine's byte order. The top byte is
// widened first to keep its shift unsigned.
std::uint32_t le32(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t{p[3]} << 24);
}
std::uint16_t le16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

void put32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

void put16(unsigned char* p, std::uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

// The RIFF size counts what follows its own field: 44 header bytes less 8 is 36, plus the data. A
// frame is 2 channels of 2 bytes, so a rate of 48000 gives 192000 bytes per second.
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

// Infinities become 0 like NaN, not full scale. The scale is symmetric: 1 gives 32767, -1 gives
// -32767, and 0.5 gives 16383.5, rounded to 16384.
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
    // The data size is not known yet; until finish runs, the header describes an empty file.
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
    // Counted in 64 bits and only after a complete frame, so the total cannot wrap at 4 GiB.
    data_bytes_ += 4;
    return {};
}

// Must come last: it moves the file position into the header and then closes the stream, so no
// frame may be written afterwards.
std::expected<void, std::string> WavWriter::finish() {
    std::FILE* f = file_.get();
    unsigned char sizes[4];
    // The cap leaves room for the 36 added below: 0xFFFFFFD3 + 36 is 0xFFFFFFF7, which still fits
    // in 32 bits.
    const auto data = static_cast<std::uint32_t>(std::min<std::uint64_t>(data_bytes_, 0xFFFFFFD3u));
    put32(sizes, 36 + data);
    if (std::fseek(f, 4, SEEK_SET) != 0 || std::fwrite(sizes, 1, 4, f) != 4)
        return std::unexpected(last_error());
    put32(sizes, data);
    if (std::fseek(f, 40, SEEK_SET) != 0 || std::fwrite(sizes, 1, 4, f) != 4)
        return std::unexpected(last_error());
    // Flushed explicitly because the closer discards the result of fclose, and a full disk may
    // show up only here.
    if (std::fflush(f) != 0) return std::unexpected(last_error());
    file_.reset();
    return {};
}

std::expected<WavReader, std::string> WavReader::open(const std::filesystem::path& path) {
    WavReader w;
    // Never waits on a FIFO or a device in the file's place.
    auto opened = platform::open_regular_file(path);
    if (!opened) return std::unexpected(opened.error().text());
    // Passes get() and releases afterwards, so the descriptor keeps its owner if fdopen fails.
    w.file_.reset(::fdopen(opened->fd.get(), "rb"));
    if (!w.file_) return std::unexpected(last_error());
    (void)opened->fd.release();  // the stream owns it now
    unsigned char riff[12];
    if (std::fread(riff, 1, 12, w.file_.get()) != 12 || std::memcmp(riff, "RIFF", 4) != 0 ||
        std::memcmp(riff + 8, "WAVE", 4) != 0)
        return std::unexpected(std::string(kUnsupported));
    bool have_format = false;
    // Chunks other than these two are skipped. Seeking past the end of the file succeeds, so a
    // file without a data chunk ends the loop at the next short read.
    while (true) {
        unsigned char chunk[8];
        if (std::fread(chunk, 1, 8, w.file_.get()) != 8)
            return std::unexpected(std::string(kUnsupported));
        const std::uint32_t size = le32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            // A format chunk is 16 to 40 bytes; a damaged size must not
            // become an allocation of gigabytes.
            if (size < 16 || size > kMaxFormatChunk)
                return std::unexpected(std::string(kUnsupported));
            std::vector<unsigned char> fmt(size);
            if (std::fread(fmt.data(), 1, size, w.file_.get()) != size)
                return std::unexpected(std::string(kUnsupported));
            std::uint16_t tag = le16(fmt.data());
            // 0xFFFE marks the extensible format, whose real tag is the first two bytes of the
            // sub-format at offset 24; hence the minimum of 26 bytes.
            if (tag == 0xFFFE && size >= 26) tag = le16(fmt.data() + 24);
            w.channels_ = le16(fmt.data() + 2);
            const std::uint32_t rate = le32(fmt.data() + 4);
            w.bits_ = le16(fmt.data() + 14);
            w.float_ = tag == 3;
            // RIFF pads odd-sized chunks with one byte that the size does not count.
            if (size % 2) std::fgetc(w.file_.get());
            if ((tag != 1 && tag != 3) || w.channels_ < 1 || w.channels_ > 2 || rate < 8000 ||
                rate > 384000 ||
                (w.float_ ? w.bits_ != 32 : (w.bits_ % 8 || !w.bits_ || w.bits_ > 32)))
                return std::unexpected(std::string(kUnsupported));
            w.rate_ = rate;
            have_format = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            // Samples cannot be interpreted without a format, so the format chunk has to come
            // first.
            if (!have_format) return std::unexpected(std::string(kUnsupported));
            w.remaining_ = size;
            w.data_size_ = size;
            // The position is now at the first sample, the base for each later seek.
            const long at = std::ftell(w.file_.get());
            if (at < 0) return std::unexpected(last_error());
            w.data_start_ = static_cast<std::uint64_t>(at);
            return w;
        } else if (std::fseek(w.file_.get(), size + (size % 2), SEEK_CUR) != 0) {
            return std::unexpected(std::string(kUnsupported));
        }
    }
}

std::expected<void, std::string> WavReader::seek_frame(std::uint64_t frame) {
    const std::uint64_t offset = frame * channels_ * (bits_ / 8);
    // An offset equal to the data size is allowed and makes next report the end. For 16-bit
    // stereo, frame 10 lies at 10 * 2 * 2 = 40 bytes.
    if (offset > data_size_) return std::unexpected(std::string(kUnsupported));
    if (std::fseek(file_.get(), static_cast<long>(data_start_ + offset), SEEK_SET) != 0)
        return std::unexpected(last_error());
    remaining_ = static_cast<std::uint32_t>(data_size_ - offset);
    return {};
}

std::expected<std::optional<std::pair<float, float>>, std::string> WavReader::next() {
    float values[2] = {0, 0};
    const std::uint32_t width = bits_ / 8;
    for (std::uint16_t c = 0; c < channels_; ++c) {
        // Running out before the first channel is a normal end, even with a few stray bytes left;
        // before the second it means half a frame, which is an error.
        if (remaining_ < width) {
            if (c == 0) return std::optional<std::pair<float, float>>{};
            return std::unexpected(std::string(kUnsupported));
        }
        unsigned char b[4] = {};
        if (std::fread(b, 1, width, file_.get()) != width) {
            // The file may be shorter than its data chunk claims; that too ends the data quietly
            // when it happens at the first channel.
            if (c == 0 && std::feof(file_.get())) return std::optional<std::pair<float, float>>{};
            return std::unexpected(std::feof(file_.get()) ? std::string(kUnsupported)
                                                          : last_error());
        }
        remaining_ -= width;
        float v;
        if (float_) {
            std::memcpy(&v, b, 4);
        } else {
            // 64 bits leave room for the sign step even with 32-bit samples. For 16 bits, 0xFFFE
            // is 65534, less 65536 is -2, divided by 32768. For 8 bits, 0 becomes -128 / 128 = -1.
            std::int64_t raw = 0;
            for (std::uint32_t i = 0; i < width; ++i) raw |= std::int64_t{b[i]} << (8 * i);
            if (width == 1)
                raw -= 128;  // 8-bit WAV data is unsigned
            else if (raw & (std::int64_t{1} << (bits_ - 1)))
                raw -= std::int64_t{1} << bits_;
            v = static_cast<float>(static_cast<double>(raw) / std::ldexp(1.0, bits_ - 1));
        }
        // Integer samples are already in range; this matters for float files, where 1.5 becomes 1
        // and NaN becomes 0.
        values[c] = std::isfinite(v) ? std::clamp(v, -1.0f, 1.0f) : 0.0f;
    }
    if (channels_ == 1) values[1] = values[0];
    return std::optional<std::pair<float, float>>{{values[0], values[1]}};
}

}  // namespace quillex::encoding
