#include "shared/ocr/gray_tiles.hpp"

namespace quillex::ocr {

std::vector<TileSpan> overlapping_spans(std::uint32_t length, std::uint32_t tile,
                                        std::uint32_t overlap) {
    if (length <= tile) return {{0, length, 0, length}};
    const std::uint32_t half = overlap / 2;
    std::vector<TileSpan> spans;
    std::uint32_t start = 0, end = tile, keep = 0;
    while (true) {
        spans.push_back({start, end, keep, end + half - overlap});
        const std::uint32_t next_start = end - overlap;
        const std::uint64_t candidate_end = std::uint64_t{next_start} + tile;
        const std::uint32_t next_keep = next_start + half;
        if (candidate_end < length) {
            start = next_start;
            end = static_cast<std::uint32_t>(candidate_end);
            keep = next_keep;
            continue;
        }
        spans.push_back({next_start, length, next_keep, length});
        return spans;
    }
}

GrayImage crop_to_gray(const image::Image& image, std::uint32_t x0, std::uint32_t x1,
                       std::uint32_t y0, std::uint32_t y1) {
    GrayImage out;
    out.width = x1 - x0;
    out.height = y1 - y0;
    out.pixels.resize(std::size_t{out.width} * out.height);
    std::uint8_t* dst = out.pixels.data();
    for (std::uint32_t y = y0; y < y1; ++y) {
        const std::uint8_t* p = image.row(y) + std::size_t{x0} * 4;
        for (std::uint32_t x = x0; x < x1; ++x, p += 4) {
            const std::uint32_t lum = (2126u * p[0] + 7152u * p[1] + 722u * p[2]) / 10000u;
            const std::uint32_t a = p[3];
            *dst++ = static_cast<std::uint8_t>((lum * a + 255u * (255u - a)) / 255u);
        }
    }
    return out;
}

}  // namespace quillex::ocr
