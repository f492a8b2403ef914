// Cutting an image into overlapping tiles for the image engines, and the
// grey conversion they read: one byte per pixel, transparency shown on white.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "shared/image/image.hpp"

namespace quillex::ocr {

struct GrayImage {
    std::vector<std::uint8_t> pixels;  // width x height bytes, rows top to bottom
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// One tile along one axis: [start, end) is read, and a result counts for the
// tile only when its centre lies in [keep_start, keep_end). The keep ranges
// of an axis meet exactly, so every coordinate belongs to one tile.
struct TileSpan {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::uint32_t keep_start = 0;
    std::uint32_t keep_end = 0;
    friend bool operator==(const TileSpan&, const TileSpan&) = default;
};

// Tiles of at most `tile` pixels over an axis of `length` >= 1, neighbours
// overlapping by `overlap` < `tile`.
std::vector<TileSpan> overlapping_spans(std::uint32_t length, std::uint32_t tile,
                                        std::uint32_t overlap);

// The rows of `gray` in about `count` bands of similar height that keep all
// they read, for reading whole lines of text on several threads. Each cut
// lies in the middle of the longest run of quiet rows (every pixel within a
// few grey levels of the one above: a gap between lines of text, on a flat
// or gently shaded ground) near its even position; a cut with no such run
// near it is left out, and the bands beside it become one.
std::vector<TileSpan> quiet_row_bands(const GrayImage& gray, std::size_t count);

// Columns [x0, x1) and rows [y0, y1) of `image` as Rec. 709 luma composited
// over white; the bounds lie within the image.
GrayImage crop_to_gray(const image::Image& image, std::uint32_t x0, std::uint32_t x1,
                       std::uint32_t y0, std::uint32_t y1);

}  // namespace quillex::ocr
