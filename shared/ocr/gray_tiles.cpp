#include "shared/ocr/gray_tiles.hpp"

#include <algorithm>
#include <cstdlib>

namespace quillex::ocr {
namespace {

// Rows closer than this to the row above in every pixel are quiet: the
// anti-aliased rim of a glyph differs by more, a shaded ground by less.
constexpr int kQuietStep = 12;
// The fewest quiet rows in a run where a cut may go (a gap of three rows).
constexpr std::uint32_t kShortestGap = 2;

}  // namespace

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

std::vector<TileSpan> quiet_row_bands(const GrayImage& gray, std::size_t count) {
    const std::uint32_t h = gray.height, w = gray.width;
    if (count < 2 || h < 2 * count) return {{0, h, 0, h}};
    // quiet[y]: row y is like row y - 1.
    std::vector<bool> quiet(h, false);
    for (std::uint32_t y = 1; y < h; ++y) {
        const std::uint8_t* above = gray.pixels.data() + std::size_t{y - 1} * w;
        const std::uint8_t* row = above + w;
        bool like = true;
        for (std::uint32_t x = 0; x < w && like; ++x)
            like = std::abs(int(row[x]) - int(above[x])) <= kQuietStep;
        quiet[y] = like;
    }
    std::vector<TileSpan> bands;
    std::uint32_t start = 0;
    // A cut moves at most this far, so that a band keeps at least half of
    // its even height.
    const std::uint64_t reach = h / (4 * count);
    for (std::size_t i = 1; i < count; ++i) {
        const auto even = static_cast<std::uint32_t>(std::uint64_t{h} * i / count);
        const std::uint32_t from = static_cast<std::uint32_t>(even - reach) + 1;
        const std::uint32_t to = static_cast<std::uint32_t>(even + reach);
        // The longest run of quiet rows within [from, to), the nearer one to
        // the even position among runs of one length.
        std::uint32_t best_cut = 0, best_run = 0, best_distance = 0;
        for (std::uint32_t y = std::max(from, start + 1); y < to;) {
            if (!quiet[y]) {
                ++y;
                continue;
            }
            const std::uint32_t run_start = y;
            while (y < to && quiet[y]) ++y;
            const std::uint32_t run = y - run_start, cut = run_start + run / 2;
            const std::uint32_t distance = cut > even ? cut - even : even - cut;
            if (run > best_run || (run == best_run && distance < best_distance)) {
                best_cut = cut;
                best_run = run;
                best_distance = distance;
            }
        }
        if (best_run < kShortestGap) continue;
        bands.push_back({start, best_cut, start, best_cut});
        start = best_cut;
    }
    bands.push_back({start, h, start, h});
    return bands;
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
