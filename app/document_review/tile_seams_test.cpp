/*
 * Checks tile preparation, seam matching, painting and span merging on small images drawn from a
 * formula. tile_of sends its drawing through prepare_tile, so the matching tests work on the
 * hashes and masks that the real preparation computes. Most expectations stand in tables of cases
 * whose numbers sit right at a limit, such as 7 overlapping rows or one pixel of size difference.
 */
#include "app/document_review/tile_seams.hpp"

#include <gtest/gtest.h>

namespace quillex::document_review {
namespace {

using Note = SeamMatch::Note;

// Document row r of a synthetic page: every row differs from every other,
// unless `period` makes the content repeat.
std::uint8_t doc_byte(std::int64_t row, std::uint32_t x, unsigned c, std::int64_t period) {
    // The double modulo folds negative rows into the period too: row -1 with period 4 becomes 3.
    // Without a period the added 1000 keeps slightly negative rows from wrapping.
    const std::uint64_t r =
        period ? std::uint64_t(((row % period) + period) % period) : std::uint64_t(row + 1000);
    return std::uint8_t((r * 37 + x * 11 + c * 71 + (r * x) % 13) & 0xFF);
}

// The tile showing document rows first..first+height-1.
PreparedTile tile_of(std::int64_t first, std::uint32_t height, std::uint32_t width = 120,
                     std::int64_t period = 0, std::vector<TileRect> masks = {}) {
    image::Image img;
    img.width = width;
    img.height = height;
    img.stride = std::size_t(width) * 4;
    img.pixels.resize(img.stride * height);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            for (unsigned c = 0; c < 4; ++c)
                img.row(y)[x * 4 + c] = c == 3 ? 255 : doc_byte(first + y, x, c, period);
    // Equal source and target sizes keep the pixels as drawn, so a difference between two tiles
    // comes from their content alone.
    TilePlan plan;
    plan.source_width = plan.target_width = width;
    plan.source_height = plan.target_height = height;
    plan.masks = std::move(masks);
    auto tile = prepare_tile(std::move(img), plan);
    EXPECT_TRUE(tile);
    return std::move(*tile);
}

TEST(SeamMatch, OverlapsAreCheckedAndMovedOnlyByOneShiftThatExplainsThem) {
    // The previous tile shows rows 0..99 in every case, and the new one is also 100 rows high, so
    // a nominal position of 80 means 20 shared rows.
    struct Case {
        const char* what;
        std::int64_t content_first;  // the new tile's real first row
        std::int64_t nominal;        // where it was reported
        std::uint32_t width = 120;
        std::int64_t period = 0;
        // Lists the position, the note and the shift; a bare position stands for no note and shift
        // 0.
        SeamMatch expected;
    };
    // With period 4, content from row 85 placed at 80 fits at shifts 1, 5, 9, -3 and more, so none
    // is chosen. In the 7-row case the content is wrong, yet the tile passes because 8 pairs are
    // needed. At width 119 the hashes are not used.
    const Case cases[] = {
        {"identical overlap", 80, 80, 120, 0, {80}},
        {"content 5 rows lower", 85, 80, 120, 0, {85, Note::realigned, 5}},
        {"content 3 rows higher", 77, 80, 120, 0, {77, Note::realigned, -3}},
        {"a repeating pattern matches at several shifts", 85, 80, 120, 4, {80, Note::mismatch, 0}},
        {"more than 16 rows off", 100, 80, 120, 0, {80, Note::mismatch, 0}},
        {"an overlap of 7 rows is not tested", 60, 93, 120, 0, {93}},
        {"a narrower tile is compared by its pixels", 85, 80, 119, 0, {85, Note::realigned, 5}},
    };
    for (const Case& c : cases) {
        const PreparedTile previous = tile_of(0, 100, 120, c.period);
        const PreparedTile tile = tile_of(c.content_first, 100, c.width, c.period);
        EXPECT_EQ(match_seam(previous, 0, tile, c.nominal), c.expected) << c.what;
    }
}

TEST(SeamMatch, MaskedRowsStayOutOfTheComparison) {
    // A sticky header that differs in each viewport spoils nothing.
    PreparedTile previous = tile_of(0, 100);
    PreparedTile tile = tile_of(60, 100, 120, 0, {{0, 0, 120, 10}});
    for (std::uint32_t y = 0; y < 10; ++y) std::fill_n(tile.image.row(y), 120 * 4, 0);
    // The tile shows row 60 but was reported at 55. At shift 5 its masked rows fall on 60..69, and
    // the remaining rows agree.
    EXPECT_EQ(match_seam(previous, 0, tile, 55), (SeamMatch{60, Note::realigned, 5}));
    const RowPairs pairs = comparable_row_pairs(previous, 0, tile, 60);
    ASSERT_EQ(pairs.size(), 30u);  // rows 70..99; 60..69 are masked in the tile
    // Document row 70 is row 70 of the previous tile and row 10 of the new one, the first below
    // the mask.
    EXPECT_EQ(pairs.front(), (std::pair<std::uint32_t, std::uint32_t>(70, 10)));
}

TEST(SeamMatch, RowsAreComparedWithoutTheirEdgeColumns) {
    struct Case {
        // The ignored strip is a twelfth of the width, at most 24 columns: 23 / 12 = 1, and 600 /
        // 12 = 50 is capped at 24.
        std::uint32_t width, from, to;  // the columns changed in every row
        bool alike;
    };
    // 23 wide: columns 1 to 21 count; 600 wide: 24 to 575.
    const Case cases[] = {{23, 0, 1, true},     {23, 22, 23, true},    {23, 1, 2, false},
                          {23, 21, 22, false},  {600, 0, 24, true},    {600, 576, 600, true},
                          {600, 24, 48, false}, {600, 552, 576, false}};
    for (const Case& c : cases) {
        const PreparedTile a = tile_of(0, 20, c.width);
        PreparedTile b = tile_of(0, 20, c.width);
        RowPairs pairs;
        for (std::uint32_t y = 0; y < 20; ++y) {
            pairs.emplace_back(y, y);
            // Flipping turns alpha from 255 to 0. At width 23 that alone adds 255 for one column,
            // just over the limit of 3 * 21 * 4 = 252.
            for (std::uint32_t x = c.from; x < c.to; ++x)
                for (int k = 0; k < 4; ++k) b.image.row(y)[x * 4 + k] ^= 0xFF;
        }
        // With 20 pairs no row may fail, so one changed column inside the compared range is enough
        // for a false result.
        EXPECT_EQ(rows_look_alike(a, b, pairs), c.alike) << c.width << " " << c.from;
    }
    // The contents differ, but without pairs nothing speaks against a match.
    EXPECT_TRUE(rows_look_alike(tile_of(0, 5), tile_of(50, 5), {}));
}

TEST(PrepareTile, SizeCropScaleAndMasks) {
    image::Image img;
    img.width = 50;
    img.height = 40;
    img.stride = 200;
    img.pixels.assign(200 * 40, 128);
    TilePlan plan;
    plan.source_width = 50;
    plan.source_height = 40;
    plan.target_width = 50;
    plan.target_height = 40;
    // One row more than the image has, which must be refused even though a scaled size may be one
    // pixel off.
    plan.source_height = 41;
    EXPECT_EQ(prepare_tile(img, plan).error(),
              (document::DocumentError{document::DocumentError::Kind::Invalid,
                                       "A tile image differs from its header."}));
    plan.source_height = 40;
    // The width and height at the end are those expected of the prepared image, which can differ
    // from the target.
    struct Case {
        std::optional<TileRect> crop;
        std::uint32_t target_width, target_height, width, height;
    };
    const Case cases[] = {
        {std::nullopt, 49, 40, 50, 40},              // one pixel off: kept
        {std::nullopt, 48, 40, 48, 40},              // two: resampled
        {TileRect{10, 5, 30, 25}, 20, 20, 20, 20},   // cropped
        {TileRect{40, 30, 90, 90}, 10, 10, 10, 10},  // crop cut at the image's edge
    };
    for (const Case& c : cases) {
        plan.source_crop = c.crop;
        plan.target_width = c.target_width;
        plan.target_height = c.target_height;
        auto tile = prepare_tile(img, plan);
        ASSERT_TRUE(tile);
        EXPECT_EQ(tile->image.width, c.width);
        EXPECT_EQ(tile->image.height, c.height);
        // Hashes belong to the cropped and scaled rows, so their number follows the final height.
        EXPECT_EQ(tile->row_hashes.size(), c.height);
    }
    plan.source_crop.reset();
    plan.target_width = 50;
    plan.target_height = 40;
    // The first mask starts at row 50 of 40 and the third at column 60 of 50, so both vanish; the
    // second is cut from row 99 to 40.
    plan.masks = {{0, 50, 10, 60}, {5, 38, 10, 99}, {60, 0, 70, 10}};
    auto tile = prepare_tile(img, plan);
    ASSERT_TRUE(tile);
    EXPECT_EQ(tile->masks, (std::vector<TileRect>{{5, 38, 10, 40}}));
    // The mask covers only columns 5..9, yet rows 38 and 39 are flagged as a whole.
    std::vector<std::uint8_t> mask(40, 0);
    mask[38] = mask[39] = 1;
    EXPECT_EQ(tile->row_mask, mask);
}

TEST(DrawTileRows, AMaskedRowFillsOnlyWhatNoEarlierTilePainted) {
    PageCanvas canvas;
    canvas.image.width = 10;
    canvas.image.height = 2;
    canvas.image.stride = 40;
    canvas.image.pixels.assign(80, 255);
    // Canvas row 0 is document row 100, the same row at which both tiles are placed.
    canvas.top = 100;
    auto solid = [](std::uint8_t v, std::vector<TileRect> masks) {
        image::Image img;
        img.width = 10;
        img.height = 2;
        img.stride = 40;
        img.pixels.assign(80, v);
        TilePlan plan;
        plan.source_width = plan.target_width = 10;
        plan.source_height = plan.target_height = 2;
        plan.masks = std::move(masks);
        return *prepare_tile(std::move(img), plan);
    };
    // The first tile painted columns 0..5 of both rows.
    const PreparedTile first = solid(10, {});
    draw_tile_rows(canvas, 0, first, 0, 100, {0, 100, 6, 102});
    // Drawing does not record itself. Without this entry the second tile would see its whole mask
    // as a gap and fill it.
    canvas.painted.push_back({0, 100, 6, 102});
    // The second tile masks columns 2..8 of its first row.
    const PreparedTile second = solid(20, {{2, 0, 8, 1}});
    draw_tile_rows(canvas, 0, second, 0, 100, {0, 100, 10, 102});
    std::vector<int> row0, row1;
    for (std::uint32_t x = 0; x < 10; ++x) {
        row0.push_back(canvas.image.row(0)[x * 4]);
        row1.push_back(canvas.image.row(1)[x * 4]);
    }
    // Columns 0..1 and 8..9 lie outside the mask, so the second tile wins there. Columns 2..5 are
    // masked and painted and keep 10; columns 6..7 are masked but unpainted and take 20.
    EXPECT_EQ(row0, (std::vector<int>{20, 20, 10, 10, 10, 10, 20, 20, 20, 20}));
    // This row has no mask, so the second tile replaces the first one's columns as well.
    EXPECT_EQ(row1, (std::vector<int>(10, 20)));
}

TEST(MergeSpans, SortedAndJoined) {
    using Spans = std::vector<std::pair<std::int64_t, std::int64_t>>;
    // Covers no spans, unsorted spans, spans that only touch, and a span nested inside another.
    const std::pair<Spans, Spans> cases[] = {
        {{}, {}},
        {{{5, 8}, {1, 3}}, {{1, 3}, {5, 8}}},
        {{{1, 3}, {3, 5}}, {{1, 5}}},
        {{{1, 10}, {2, 4}, {9, 12}}, {{1, 12}}},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(merge_spans(in), out);
}

}  // namespace
}  // namespace quillex::document_review
