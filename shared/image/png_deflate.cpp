// PNG writing with libdeflate: the rows are filtered here and compressed in
// one call, which is several times faster than zlib at its fastest level for
// screen images of the same size.
#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "shared/image/codec_detail.hpp"

namespace quillex::image::detail {
namespace {

constexpr std::size_t pixel_bytes = 4;

std::uint8_t paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return std::uint8_t(a);
    return std::uint8_t(pb <= pc ? b : c);
}

// The usual heuristic: the filter whose output, read as signed bytes, has
// the smallest sum of magnitudes.
std::uint64_t filtered_cost(const std::uint8_t* data, std::size_t size) {
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < size; ++i) sum += data[i] < 128 ? data[i] : 256 - data[i];
    return sum;
}

void put_u32(std::uint8_t* out, std::uint32_t value) {
    out[0] = std::uint8_t(value >> 24);
    out[1] = std::uint8_t(value >> 16);
    out[2] = std::uint8_t(value >> 8);
    out[3] = std::uint8_t(value);
}

// Fills in the length and CRC of a chunk whose 4-byte type starts at
// `type_at` and whose `length` data bytes follow it; the CRC goes after them.
void seal_chunk(std::uint8_t* type_at, std::uint32_t length) {
    put_u32(type_at - 4, length);
    put_u32(type_at + 4 + length,
            std::uint32_t(libdeflate_crc32(0, type_at, 4 + std::size_t(length))));
}

struct CompressorDeleter {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

}  // namespace

void filter_row(int type, std::span<const std::uint8_t> row, std::span<const std::uint8_t> previous,
                std::uint8_t* out) {
    const std::size_t n = row.size();
    const std::uint8_t* cur = row.data();
    const std::uint8_t* up = previous.empty() ? nullptr : previous.data();
    auto above = [&](std::size_t i) -> int { return up ? up[i] : 0; };
    switch (type) {
        case 0:
            std::memcpy(out, cur, n);
            break;
        case 1:
            std::memcpy(out, cur, std::min(n, pixel_bytes));
            for (std::size_t i = pixel_bytes; i < n; ++i)
                out[i] = std::uint8_t(cur[i] - cur[i - pixel_bytes]);
            break;
        case 2:
            for (std::size_t i = 0; i < n; ++i) out[i] = std::uint8_t(cur[i] - above(i));
            break;
        case 3:
            for (std::size_t i = 0; i < n; ++i) {
                const int left = i >= pixel_bytes ? cur[i - pixel_bytes] : 0;
                out[i] = std::uint8_t(cur[i] - ((left + above(i)) >> 1));
            }
            break;
        case 4:
            for (std::size_t i = 0; i < n; ++i) {
                const int left = i >= pixel_bytes ? cur[i - pixel_bytes] : 0;
                const int corner = i >= pixel_bytes ? above(i - pixel_bytes) : 0;
                out[i] = std::uint8_t(cur[i] - paeth(left, above(i), corner));
            }
            break;
    }
}

Result<std::vector<std::uint8_t>> png_encode_libdeflate(const ImageView& image,
                                                        const PngOptions& options) {
    const std::size_t row_bytes = std::size_t(image.width) * pixel_bytes;
    const std::size_t line = row_bytes + 1;
    std::vector<std::uint8_t> filtered;
    if (!try_resize(filtered, line * image.height)) return fail(ErrorKind::Memory, "Out of memory");

    std::array<std::vector<std::uint8_t>, 5> trial;
    if (options.filter == PngFilter::Adaptive) {
        for (auto& t : trial) {
            if (!try_resize(t, row_bytes)) return fail(ErrorKind::Memory, "Out of memory");
        }
    }
    for (std::uint32_t y = 0; y < image.height; ++y) {
        const std::span<const std::uint8_t> row =
            image.pixels.subspan(std::size_t(y) * image.stride, row_bytes);
        const std::span<const std::uint8_t> previous =
            y == 0 ? std::span<const std::uint8_t>()
                   : image.pixels.subspan((y - 1) * image.stride, row_bytes);
        std::uint8_t* out = filtered.data() + std::size_t(y) * line;
        if (options.filter != PngFilter::Adaptive) {
            out[0] = std::uint8_t(int(options.filter) - int(PngFilter::None));
            filter_row(out[0], row, previous, out + 1);
            continue;
        }
        int best = 0;
        std::uint64_t best_cost = UINT64_MAX;
        for (int type = 0; type < 5; ++type) {
            filter_row(type, row, previous, trial[type].data());
            const std::uint64_t cost = filtered_cost(trial[type].data(), row_bytes);
            if (cost < best_cost) {
                best = type;
                best_cost = cost;
            }
        }
        out[0] = std::uint8_t(best);
        std::memcpy(out + 1, trial[best].data(), row_bytes);
    }

    std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(
        libdeflate_alloc_compressor(std::clamp(options.level, 0, 12)));
    if (!compressor) return fail(ErrorKind::Memory, "Out of memory");

    static constexpr std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    constexpr std::size_t ihdr_at = 8 + 4;                     // type of IHDR
    constexpr std::size_t idat_at = ihdr_at + 4 + 13 + 4 + 4;  // type of IDAT
    const std::size_t bound = libdeflate_zlib_compress_bound(compressor.get(), filtered.size());
    std::vector<std::uint8_t> out;
    if (!try_resize(out, idat_at + 4 + bound + 4 + 12))
        return fail(ErrorKind::Memory, "Out of memory");
    std::memcpy(out.data(), signature, 8);

    std::uint8_t* ihdr = out.data() + ihdr_at;
    std::memcpy(ihdr, "IHDR", 4);
    put_u32(ihdr + 4, image.width);
    put_u32(ihdr + 8, image.height);
    const std::uint8_t rgba8[5] = {8, 6, 0, 0,
                                   0};  // depth, colour type, compression, filter, interlace
    std::memcpy(ihdr + 12, rgba8, 5);
    seal_chunk(ihdr, 13);

    std::uint8_t* idat = out.data() + idat_at;
    std::memcpy(idat, "IDAT", 4);
    const std::size_t compressed = libdeflate_zlib_compress(compressor.get(), filtered.data(),
                                                            filtered.size(), idat + 4, bound);
    if (compressed == 0)
        return fail(ErrorKind::Encode, "PNG encoding failed: the compressor ran out of room");
    if (compressed > 0x7fffffff) return fail(ErrorKind::Encode, "Image is too large for PNG");
    seal_chunk(idat, std::uint32_t(compressed));

    std::uint8_t* iend = idat + 4 + compressed + 4 + 4;
    std::memcpy(iend, "IEND", 4);
    seal_chunk(iend, 0);
    out.resize(std::size_t(iend - out.data()) + 4 + 4);
    return out;
}

}  // namespace quillex::image::detail
