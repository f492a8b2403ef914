/*
 * Runs compose_job_pages on synthetic screenshots whose pixels are computed from their column and
 * row, so a row in an output page can be traced to the web page row it came from. The helper
 * compose turns a list of shots into a plan, hands tiles out through a loader, gathers pages
 * through a sink and returns both pages and notes. The tests then compare whole pixel ranges and
 * the exact list of notes. The last test builds its plan by hand to reach scaling, text layers and
 * a sink that refuses.
 */
#include "app/document_review/tile_compose.hpp"

#include <gtest/gtest.h>

namespace quillex::document_review {
namespace {

using Kind = CompositionNote::Kind;
constexpr std::uint32_t W = 64;

// Pixel (x, y) of the synthetic web page: no two rows alike.
std::array<std::uint8_t, 4> web_pixel(std::int64_t x, std::int64_t y) {
    // Column 0 of row 80 gives the bytes 560 & 255 = 48, 1040 & 255 = 16 and 80 / 3 = 26.
    return {std::uint8_t((y * 7 + x * 3) & 0xFF), std::uint8_t((y * 13 + (x * y) % 17) & 0xFF),
            std::uint8_t((y / 3 + x * 5) & 0xFF), 255};
}

// Draws web rows first to first + height - 1. The stride has no padding, so two such images can be
// compared as plain byte vectors.
image::Image web_rows(std::int64_t first, std::uint32_t height) {
    image::Image img;
    img.width = W;
    img.height = height;
    img.stride = W * 4;
    img.pixels.resize(std::size_t(W) * 4 * height);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < W; ++x) {
            const auto px = web_pixel(x, first + y);
            std::copy(px.begin(), px.end(), img.row(y) + x * 4);
        }
    return img;
}

// The difference content_first - reported is the error that the seam check has to find: {165, 160}
// is 5 rows off.
struct Shot {
    std::int64_t content_first;  // the rows the tile really shows
    std::int64_t reported;       // where the capture said it was
    std::vector<TileRect> masks = {};
};

// The sink fills pages while the composition runs, so pages delivered before a failure stay here
// beside the error in notes.
struct Composed {
    std::vector<ComposedPage> pages;
    document::DocResult<std::vector<CompositionNote>> notes;
};

// Both callbacks refer to locals of this function and may be called only until it returns.
Composed compose(const std::vector<Shot>& shots, std::uint32_t crop_height,
                 std::uint32_t page_height, CompositionBudgets budgets = {},
                 std::optional<pdf::PageLayer> layer = {},
                 std::function<void(image::Image&, std::size_t)> touch = {}) {
    CompositionPlan plan;
    plan.crop_width = W;
    plan.crop_height = crop_height;
    plan.page_height = page_height;
    // Rounds up, so that a partly filled last page counts: (330 + 119) / 120 = 3.
    plan.page_count = (crop_height + page_height - 1) / page_height;
    for (const Shot& s : shots) {
        TilePlan t;
        t.source_width = t.target_width = W;
        // Source and target sizes are equal, so preparing a tile neither crops nor resamples it.
        t.source_height = t.target_height = 100;
        t.y = s.reported;
        t.masks = s.masks;
        plan.tiles.push_back(t);
    }
    Composed out;
    const TileLoader load = [&](std::size_t i) -> document::DocResult<image::Image> {
        image::Image img = web_rows(shots[i].content_first, 100);
        // Runs on the drawn tile before the composition sees it; the index lets a test alter one
        // tile alone.
        if (touch) touch(img, i);
        return img;
    };
    const PageSink sink = [&](ComposedPage page) -> document::DocResult<void> {
        out.pages.push_back(std::move(page));
        return {};
    };
    out.notes = compose_job_pages(1, 1, plan, load, layer, sink, budgets);
    return out;
}

// Rows first.. of the page agree with the web page.
bool shows_web_rows(const image::Image& page, std::int64_t first) {
    return page.pixels == web_rows(first, page.height).pixels;
}

TEST(ComposeJobPages, OverlappingTilesMakePagesOfTheWebPage) {
    // Tiles of 100 rows every 80 rows; the third really sits 5 rows lower.
    const std::vector<Shot> shots = {{0, 0}, {80, 80}, {165, 160}, {245, 245}};
    // The budgets must not change the result. The second set starts with 64 * 4 * 60 = 15360, less
    // than the 25600 bytes of pixels in one tile.
    for (const CompositionBudgets& budgets :
         {CompositionBudgets{}, CompositionBudgets{W * 4 * 60, 1, 1, 1}}) {
        Composed c = compose(shots, 330, 120, budgets);
        ASSERT_TRUE(c.notes) << c.notes.error().message;
        // Only tile 2 is noted. Tile 3 was reported correctly at 245 and still agrees with tile 2
        // after that one has moved from 160 to 165.
        EXPECT_EQ(*c.notes, (std::vector<CompositionNote>{{Kind::seamRealigned, 2, 5}}));
        ASSERT_EQ(c.pages.size(), 3u);
        for (std::size_t p = 0; p < 3; ++p) {
            // Page p begins at web row p * 120, so a seam placed one row off would change bytes on
            // its page.
            EXPECT_TRUE(shows_web_rows(c.pages[p].image, std::int64_t(p) * 120)) << p;
            EXPECT_EQ(c.pages[p].continues, p > 0);
        }
        EXPECT_EQ(c.pages[2].image.height, 90u);  // 330 = 120 + 120 + 90
    }
}

TEST(ComposeJobPages, UncoveredRowsStayWhiteAndSeamsBeyondReachAreReported) {
    // Tile 1 really shows rows 100 lower than reported, beyond any shift.
    Composed c = compose({{0, 0}, {180, 80}}, 300, 100);
    ASSERT_TRUE(c.notes);
    // The overlap compares web rows 80..99 with 180..199, and no shift within 16 rows brings those
    // together, so tile 1 stays at 80.
    EXPECT_EQ(*c.notes, (std::vector<CompositionNote>{{Kind::seamMismatch, 1}}));
    ASSERT_EQ(c.pages.size(), 3u);
    // Page 0: tile 0's rows 0..79, then tile 1 (wrongly placed, but where it
    // was reported) wins; page 1 ends white below tile 1; page 2 is white.
    auto rows_equal = [](const image::Image& page, std::uint32_t from, std::uint32_t count,
                         std::int64_t web_first) {
        // Compares one run of bytes across several rows, which works because the rows of both
        // images lie back to back.
        const image::Image want = web_rows(web_first, count);
        return std::equal(want.pixels.begin(), want.pixels.end(), page.row(from));
    };
    // Looks at all four bytes of a pixel, so untouched rows must be opaque as well as white.
    auto white = [](const image::Image& page, std::uint32_t from, std::uint32_t count) {
        return std::all_of(page.row(from), page.row(from) + std::size_t(count) * W * 4,
                           [](std::uint8_t b) { return b == 255; });
    };
    EXPECT_TRUE(rows_equal(c.pages[0].image, 0, 80, 0));
    EXPECT_TRUE(rows_equal(c.pages[0].image, 80, 20, 180));
    // Page 1 starts at row 100, which is row 20 of tile 1 and so web row 200. The tile ends at row
    // 180, which is row 80 of this page.
    EXPECT_TRUE(rows_equal(c.pages[1].image, 0, 80, 200));
    EXPECT_TRUE(white(c.pages[1].image, 80, 20));
    EXPECT_TRUE(white(c.pages[2].image, 0, 100));

    // With no tiles the loader is not asked for one, and the pages still come: (250 + 99) / 100 =
    // 3.
    Composed none = compose({}, 250, 100);
    ASSERT_TRUE(none.notes);
    ASSERT_EQ(none.pages.size(), 3u);
    for (const ComposedPage& page : none.pages)
        EXPECT_TRUE(std::all_of(page.image.pixels.begin(), page.image.pixels.end(),
                                [](std::uint8_t b) { return b == 255; }));
}

TEST(ComposeJobPages, AStickyHeaderStaysWhereThePageFirstGotIt) {
    // Every viewport shows a header in its first 10 rows, drawn black.
    std::vector<Shot> shots;
    // Reported and real positions agree, so a realignment here could only come from the headers.
    for (std::int64_t y : {0, 80, 160}) shots.push_back({y, y, {{0, 0, W, 10}}});
    auto blacken = [](image::Image& img, std::size_t) {
        for (std::uint32_t y = 0; y < 10; ++y)
            for (std::uint32_t x = 0; x < W; ++x) std::fill_n(img.row(y) + x * 4, 3, 0);
    };
    Composed c = compose(shots, 260, 260, {}, {}, blacken);
    ASSERT_TRUE(c.notes) << c.notes.error().message;
    // In the overlap 80..99 the masked rows 80..89 are skipped, and the 10 pairs left are enough
    // for a comparison that succeeds.
    EXPECT_TRUE(c.notes->empty());
    ASSERT_EQ(c.pages.size(), 1u);
    const image::Image& page = c.pages[0].image;
    auto black_row = [&](std::uint32_t y) { return page.row(y)[0] == 0 && page.row(y)[1] == 0; };
    EXPECT_TRUE(black_row(0));
    // Row 9 of the web page would start with the bytes 63 and 117, so black here is the header of
    // the first tile.
    EXPECT_TRUE(black_row(9));
    // Where later viewports' headers lie, the content painted before stays.
    for (std::uint32_t y : {80u, 85u, 160u, 165u}) {
        // The first byte of these web rows is 48, 83, 96 and 131, so none of them could pass for
        // black.
        EXPECT_FALSE(black_row(y)) << y;
        EXPECT_EQ(page.row(y)[0], web_pixel(0, y)[0]) << y;
    }
}

TEST(ComposeJobPages, ScaleNotesLayersAndErrors) {
    CompositionPlan plan;
    plan.scale = 2;
    plan.crop_width = 10;
    plan.crop_height = 200;
    plan.page_height = 100;
    plan.page_count = 2;
    // This loader fails when called, so the successes below also show that a plan without tiles
    // loads nothing.
    const TileLoader no_tiles = [](std::size_t) -> document::DocResult<image::Image> {
        return std::unexpected(document::DocumentError{});
    };
    std::vector<ComposedPage> pages;
    const PageSink keep = [&](ComposedPage p) -> document::DocResult<void> {
        pages.push_back(std::move(p));
        return {};
    };
    // CSS pixels scaled by 2: the span's centre at y 130 lands on page 1 at 30.
    pdf::PageLayer layer;
    layer.text.push_back({"word", 1, 60, 2, 5});
    layer.links.push_back({"https://example.com/", 0, 500, 1, 1});  // below the crop
    // The values 1 and 2 fit the plan's scale of 2 and give no note; 1.5 and 1 further down do not
    // fit it.
    auto notes = compose_job_pages(1, 2, plan, no_tiles, layer, keep);
    ASSERT_TRUE(notes);
    EXPECT_TRUE(notes->empty());
    ASSERT_EQ(pages.size(), 2u);
    // A page that receives no text and no links has no layer at all, rather than an empty one.
    EXPECT_FALSE(pages[0].layer);
    ASSERT_TRUE(pages[1].layer);
    // Doubled, the span reads 2, 120, 4, 10. Page 1 starts at row 100, which leaves 20.
    EXPECT_EQ(pages[1].layer->text, (std::vector<pdf::TextSpan>{{"word", 2, 20, 4, 10}}));
    // The link's 500 doubles to 1000, far past the 200 rows of the crop, so it lands on no page.
    EXPECT_TRUE(pages[1].layer->links.empty());

    auto off = compose_job_pages(1.5, 1, plan, no_tiles, std::nullopt, keep);
    ASSERT_TRUE(off);
    ASSERT_EQ(off->size(), 1u);
    // A scale that does not fit is only noted; the pages are still composed.
    EXPECT_EQ(off->front().kind, Kind::scaleMismatch);

    // A sink that refuses ends the composition with its error.
    int calls = 0;
    const PageSink full = [&](ComposedPage) -> document::DocResult<void> {
        ++calls;
        return std::unexpected(
            document::DocumentError{document::DocumentError::Kind::TooLarge, "full"});
    };
    auto refused = compose_job_pages(1, 2, plan, no_tiles, std::nullopt, full);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "full");
    // The plan has two pages, so a single call shows that nothing more is offered after the
    // refusal.
    EXPECT_EQ(calls, 1);

    // A tile whose file is not the size its header says.
    Composed wrong = compose({{0, 0}}, 100, 100, {}, {}, [](image::Image& img, std::size_t) {
        // Height and buffer shrink together, so the image is consistent in itself and differs only
        // from the 100 rows in the plan.
        img.height = 99;
        img.pixels.resize(img.stride * 99);
    });
    ASSERT_FALSE(wrong.notes);
    EXPECT_EQ(wrong.notes.error().message, "A tile image differs from its header.");
}

}  // namespace
}  // namespace quillex::document_review
