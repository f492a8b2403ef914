// The tiles of a captured web page, one at a time or in pairs: a decoded
// viewport screenshot cropped and scaled to its place, the check that a
// tile overlapping the one above it really sits where it was reported (or
// at exactly one nearby shift), and the painting that keeps sticky page
// elements from covering content that an earlier tile already painted.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "app/document/document_manifest.hpp"
#include "shared/image/image.hpp"

namespace quillex::document_review {

// Half-open: columns x0..x1-1, rows y0..y1-1.
struct TileRect {
    std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    friend bool operator==(const TileRect&, const TileRect&) = default;
};
struct PageRect {
    std::int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    friend bool operator==(const PageRect&, const PageRect&) = default;
};

struct TilePlan {
    std::vector<TileRect> masks;  // scaled tile pixels
    std::uint32_t source_width = 0, source_height = 0;
    std::uint32_t target_width = 0, target_height = 0;
    std::int64_t x = 0, y = 0;
    std::optional<TileRect> source_crop;  // source pixels
};

struct PreparedTile {
    image::Image image;
    std::vector<std::uint64_t> row_hashes;
    std::vector<std::uint8_t> row_mask;
    std::vector<TileRect> masks;  // clipped to the image
    std::uint64_t cost() const { return image.pixels.size() + 9ull * image.height; }
};

document::DocResult<PreparedTile> prepare_tile(image::Image decoded, const TilePlan& plan);

// (row of A, row of B) for each document row both show, unmasked in both.
using RowPairs = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
RowPairs comparable_row_pairs(const PreparedTile& a, std::int64_t ya, const PreparedTile& b,
                              std::int64_t yb);
// Shifts -16..16 but 0, increasing, each with at least 8 row pairs.
std::vector<std::pair<std::int32_t, RowPairs>> shift_candidates(const PreparedTile& a,
                                                                std::int64_t ya,
                                                                const PreparedTile& b,
                                                                std::int64_t yb);
bool rows_look_alike(const PreparedTile& a, const PreparedTile& b, const RowPairs& pairs);

struct SeamMatch {
    std::int64_t y = 0;
    // A shift that alone explains the overlap, or no explanation at all.
    enum class Note : std::uint8_t { none, realigned, mismatch } note = Note::none;
    std::int32_t shift = 0;
    friend bool operator==(const SeamMatch&, const SeamMatch&) = default;
};
SeamMatch match_seam(const PreparedTile& previous, std::int64_t previous_y,
                     const PreparedTile& tile, std::int64_t y);

struct PageCanvas {
    image::Image image;  // as wide as the crop
    std::int64_t top = 0;
    std::vector<PageRect> painted;
};
// Paints `rect` (inside the tile, the crop and the page) of the tile at
// (tx, ty); inside the tile's masks only where nothing was painted yet.
void draw_tile_rows(PageCanvas& canvas, std::int64_t crop_x, const PreparedTile& tile,
                    std::int64_t tx, std::int64_t ty, const PageRect& rect);

std::vector<std::pair<std::int64_t, std::int64_t>> merge_spans(
    std::vector<std::pair<std::int64_t, std::int64_t>> spans);

}  // namespace quillex::document_review
