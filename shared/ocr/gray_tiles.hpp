// Cutting an image into overlapping tiles for the image engines, and the
// grey conversion they read: one byte per pixel, transparency shown on white.
#pragma once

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

// Columns [x0, x1) and rows [y0, y1) of `image` as Rec. 709 luma composited
// over white; the bounds lie within the image.
GrayImage crop_to_gray(const image::Image& image, std::uint32_t x0, std::uint32_t x1,
                       std::uint32_t y0, std::uint32_t y1);

}  // namespace quillex::ocr
