/*
 * Turns a decoded screenshot into a PreparedTile, decides where it sits against the tile above it,
 * and paints it into a page canvas. prepare_tile has to run first, since matching and painting
 * read the row hashes, row mask and clipped masks it computes. match_seam tests the overlap at the
 * reported position and then at nearby shifts, by hashes where the widths agree and by pixels
 * otherwise. draw_tile_rows reads the canvas's list of painted rectangles but does not extend it,
 * so the caller records each rectangle after drawing.
 */
#include "app/document_review/tile_seams.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/scrolling/scroll_stitch.hpp"
#include "shared/image_edit/resample.hpp"

namespace quillex::document_review {

using document::DocumentError;
using Kind = DocumentError::Kind;

namespace {

constexpr std::int32_t max_shift = 16;
// An overlap with fewer usable rows is accepted untested, and a shift that leaves fewer is not
// tried.
constexpr std::size_t min_pairs = 8;

// Exact comparison of whole rows. An empty list would agree, but match_seam passes only lists of
// at least min_pairs, and only for tiles of equal width.
bool hashes_agree(const PreparedTile& a, const PreparedTile& b, const RowPairs& pairs) {
    return std::all_of(pairs.begin(), pairs.end(), [&](const auto& p) {
        return a.row_hashes[p.first] == b.row_hashes[p.second];
    });
}

// Subtracts the smaller from the larger, so the unsigned result cannot wrap.
std::uint32_t absolute_difference(std::uint8_t a, std::uint8_t b) {
    return a > b ? std::uint32_t(a - b) : std::uint32_t(b - a);
}

}  // namespace

document::DocResult<PreparedTile> prepare_tile(image::Image decoded, const TilePlan& plan) {
    // Checked before cropping, because source_crop is given in pixels of the size the plan
    // expects.
    if (decoded.width != plan.source_width || decoded.height != plan.source_height)
        return std::unexpected(
            DocumentError{Kind::Invalid, "A tile image differs from its header."});
    image::Image image = std::move(decoded);
    if (plan.source_crop) {
        const TileRect& c = *plan.source_crop;
        // Cuts the crop at the image's edge: {40, 30, 90, 90} on a 50 by 40 image becomes 10 by 10
        // at (40, 30). An inverted crop, or one wholly outside, yields a zero size and is refused
        // below.
        const std::uint32_t x = std::min(c.x0, image.width);
        const std::uint32_t y = std::min(c.y0, image.height);
        const std::uint32_t w = std::min(image.width - x, c.x1 > c.x0 ? c.x1 - c.x0 : 0u);
        const std::uint32_t h = std::min(image.height - y, c.y1 > c.y0 ? c.y1 - c.y0 : 0u);
        if (w == 0 || h == 0)
            return std::unexpected(DocumentError{Kind::Invalid, "Pages must not be empty."});
        auto cut = image_edit::copy_region(image, x, y, w, h);
        if (!cut) return std::unexpected(DocumentError{Kind::Io, cut.error()});
        image = std::move(*cut);
    }
    const auto off = [](std::uint32_t a, std::uint32_t b) { return a > b ? a - b : b - a; };
    // A difference of one pixel is left alone, so the tile may be a pixel larger or smaller than
    // its target. The code below therefore uses the image's own size.
    if (off(image.width, plan.target_width) > 1 || off(image.height, plan.target_height) > 1) {
        auto scaled = image_edit::resample(image, plan.target_width, plan.target_height,
                                           image_edit::ResampleFilter::triangle);
        if (!scaled) return std::unexpected(DocumentError{Kind::Io, scaled.error()});
        image = std::move(*scaled);
    }
    PreparedTile tile;
    tile.row_mask.assign(image.height, 0);
    for (TileRect m : plan.masks) {
        // Masks are in scaled pixels, so they are clipped only now. Dropping the empty ones keeps
        // y0 < y1 <= height, which the fill below needs to stay in range.
        m.x1 = std::min(m.x1, image.width);
        m.y1 = std::min(m.y1, image.height);
        if (m.x0 >= m.x1 || m.y0 >= m.y1) continue;
        // Flags the whole row even if the mask covers a few columns. Comparisons skip such a row
        // entirely, while painting goes back to the masks for the exact columns.
        std::fill(tile.row_mask.begin() + m.y0, tile.row_mask.begin() + m.y1, std::uint8_t(1));
        tile.masks.push_back(m);
    }
    // Has to come before the image is moved into the tile.
    tile.row_hashes = scrolling::stitch_row_hashes(image::view_of(image));
    tile.image = std::move(image);
    return tile;
}

// With A at 0, B at 80 and 100 rows each, rows 80..99 give the pairs (80, 0) to (99, 19). Tiles
// that do not overlap give an empty list.
RowPairs comparable_row_pairs(const PreparedTile& a, std::int64_t ya, const PreparedTile& b,
                              std::int64_t yb) {
    RowPairs pairs;
    const std::int64_t from = std::max(ya, yb);
    const std::int64_t to =
        std::min(ya + std::int64_t(a.image.height), yb + std::int64_t(b.image.height));
    for (std::int64_t r = from; r < to; ++r) {
        const auto ra = std::uint32_t(r - ya), rb = std::uint32_t(r - yb);
        if (!a.row_mask[ra] && !b.row_mask[rb]) pairs.emplace_back(ra, rb);
    }
    return pairs;
}

// Only B moves. For 100-row tiles at 0 and 80, a shift of 12 leaves 8 rows and is kept; 13 leaves
// 7 and is dropped.
std::vector<std::pair<std::int32_t, RowPairs>> shift_candidates(const PreparedTile& a,
                                                                std::int64_t ya,
                                                                const PreparedTile& b,
                                                                std::int64_t yb) {
    std::vector<std::pair<std::int32_t, RowPairs>> candidates;
    for (std::int32_t s = -max_shift; s <= max_shift; ++s) {
        if (s == 0) continue;
        RowPairs pairs = comparable_row_pairs(a, ya, b, yb + s);
        if (pairs.size() >= min_pairs) candidates.emplace_back(s, std::move(pairs));
    }
    return candidates;
}

// Tolerant comparison: a row fails when its bytes differ by more than 3 on average, and up to 2%
// of the rows may fail. A strip at each side is left out.
bool rows_look_alike(const PreparedTile& a, const PreparedTile& b, const RowPairs& pairs) {
    const std::uint32_t w = std::min(a.image.width, b.image.width);
    const std::uint32_t m = std::min(w / 12, 24u);
    // As m is at most a twelfth of the width, only a width of 0 ends here.
    if (w <= 2 * m) return false;
    if (pairs.empty()) return true;
    // For a width of 120, m is 10: columns 10..109 count, 400 bytes a row, with a limit of 1200
    // for their summed differences.
    const std::size_t begin = std::size_t(m) * 4, length = std::size_t(w - 2 * m) * 4;
    const std::uint64_t limit = 3ull * length;
    // Rounds down, so below 50 pairs no row may fail; 120 pairs allow 2.
    const std::size_t allowed = std::size_t(std::floor(0.02 * double(pairs.size())));
    std::size_t failed = 0;
    for (const auto& [ra, rb] : pairs) {
        const std::uint8_t* pa = a.image.row(ra) + begin;
        const std::uint8_t* pb = b.image.row(rb) + begin;
        std::uint64_t sum = 0;
        // The sum is tested after each 256 bytes, so a clearly different row is given up early.
        for (std::size_t block = 0; block < length; block += 256) {
            const std::size_t end = std::min(length, block + 256);
            for (std::size_t i = block; i < end; ++i) sum += absolute_difference(pa[i], pb[i]);
            if (sum > limit) break;
        }
        if (sum > limit && ++failed > allowed) return false;
    }
    return true;
}

SeamMatch match_seam(const PreparedTile& previous, std::int64_t previous_y,
                     const PreparedTile& tile, std::int64_t y) {
    const RowPairs pairs = comparable_row_pairs(previous, previous_y, tile, y);
    if (pairs.size() < min_pairs) return {y};
    const bool same_width = previous.image.width == tile.image.width;
    // Equal hashes settle the common case cheaply. The pixel comparison also accepts small
    // differences and tiles of unequal width.
    if ((same_width && hashes_agree(previous, tile, pairs)) ||
        rows_look_alike(previous, tile, pairs))
        return {y};
    const auto candidates = shift_candidates(previous, previous_y, tile, y);
    std::vector<std::int32_t> kept;
    if (same_width)
        for (const auto& [s, p] : candidates)
            if (hashes_agree(previous, tile, p)) kept.push_back(s);
    // Pixels are consulted only when no shift matched exactly, so a near match cannot make an
    // exact one ambiguous.
    if (kept.empty())
        for (const auto& [s, p] : candidates)
            if (rows_look_alike(previous, tile, p)) kept.push_back(s);
    // Repeating content can fit at several shifts. Then nothing tells which one is right, and the
    // reported position is kept with a mismatch note.
    if (kept.size() == 1) return {y + kept.front(), SeamMatch::Note::realigned, kept.front()};
    return {y, SeamMatch::Note::mismatch, 0};
}

// After sorting, a span can only touch or overlap the last merged one. The maximum matters for
// nested spans: {1, 10} followed by {2, 4} must stay {1, 10}.
std::vector<std::pair<std::int64_t, std::int64_t>> merge_spans(
    std::vector<std::pair<std::int64_t, std::int64_t>> spans) {
    std::sort(spans.begin(), spans.end());
    std::vector<std::pair<std::int64_t, std::int64_t>> merged;
    for (const auto& span : spans) {
        if (!merged.empty() && span.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, span.second);
        else
            merged.push_back(span);
    }
    return merged;
}

void draw_tile_rows(PageCanvas& canvas, std::int64_t crop_x, const PreparedTile& tile,
                    std::int64_t tx, std::int64_t ty, const PageRect& rect) {
    // Takes document coordinates and subtracts the origin of the tile or of the canvas on each
    // side. Empty or reversed ranges do nothing, which the callers below rely on.
    auto copy = [&](std::int64_t r, std::int64_t from, std::int64_t to) {
        if (from >= to) return;
        const std::uint8_t* src = tile.image.row(std::uint32_t(r - ty)) + (from - tx) * 4;
        std::uint8_t* dst = canvas.image.row(std::uint32_t(r - canvas.top)) + (from - crop_x) * 4;
        std::copy(src, src + (to - from) * 4, dst);
    };
    using Spans = std::vector<std::pair<std::int64_t, std::int64_t>>;
    for (std::int64_t r = rect.y0; r < rect.y1; ++r) {
        const auto t = std::uint32_t(r - ty);
        if (!tile.row_mask[t]) {
            copy(r, rect.x0, rect.x1);
            continue;
        }
        Spans masked, painted;
        for (const TileRect& m : tile.masks) {
            if (t < m.y0 || t >= m.y1) continue;
            const std::int64_t from = std::max(rect.x0, tx + m.x0);
            const std::int64_t to = std::min(rect.x1, tx + m.x1);
            if (from < to) masked.emplace_back(from, to);
        }
        // These are rectangles drawn before this call. If the present one were already listed, its
        // masked parts would count as painted and stay unfilled.
        for (const PageRect& p : canvas.painted)
            if (r >= p.y0 && r < p.y1) painted.emplace_back(p.x0, p.x1);
        masked = merge_spans(std::move(masked));
        painted = merge_spans(std::move(painted));
        // Outside the masks the tile wins; inside them it only fills gaps.
        std::int64_t x = rect.x0;
        // With columns 0..9 to draw, a mask over 2..7 and 0..5 painted, this copies 0..1, skips to
        // 6, copies 6..7 and ends with 8..9.
        for (const auto& [m0, m1] : masked) {
            copy(r, x, m0);
            std::int64_t gap = m0;
            for (const auto& [p0, p1] : painted) {
                if (p1 <= gap || p0 >= m1) continue;
                copy(r, gap, std::min(p0, m1));
                gap = std::max(gap, p1);
            }
            // A painted span may reach past the mask, which puts gap beyond m1; the copy is then
            // empty.
            copy(r, gap, m1);
            x = m1;
        }
        copy(r, x, rect.x1);
    }
}

}  // namespace quillex::document_review
