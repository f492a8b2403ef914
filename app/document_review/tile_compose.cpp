/*
 * Turns a plan of captured tiles into page images, handed to the sink in page order. Each tile is
 * loaded, aligned with the tile before it in its column and painted onto the open pages it
 * touches; then every page that no later tile can reach goes out. The final placements are kept
 * for the whole run, so a page without a canvas can be painted again from reloaded tiles. Text and
 * links are scaled, cropped and split before the first tile, because pages take their layer as
 * they leave.
 */
#include "app/document_review/tile_compose.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <set>

namespace quillex::document_review {

namespace {

using document::DocResult;
using SharedTile = std::shared_ptr<const PreparedTile>;

// The upward shift in pixels allowed for when judging whether a tile can still reach a page. If
// seam matching moved a tile up by more, a page could leave before that tile was painted.
constexpr std::int64_t max_correction = 16;

double hundredths(double v) { return std::round(v * 100) / 100; }

// Where a tile finally lies, after seam correction, with the size of its prepared image. It
// outlives the pixels, so a rebuilt page gets the same layout.
struct Placement {
    std::int64_t x = 0, y = 0;
    std::uint32_t width = 0, height = 0;
};

// The latest tile of a column, against which the next one is matched. `y` is the corrected
// position, `index` gives the age for eviction, and the shared pointer keeps the pixels alive
// without the tile cache.
struct ColumnEntry {
    SharedTile tile;
    std::size_t index = 0;
    std::int64_t y = 0;
    std::uint64_t cost = 0;
};

class Composer {
  public:
    Composer(const CompositionPlan& plan, const TileLoader& load, const PageSink& sink,
             const CompositionBudgets& budgets)
        : plan_(plan), load_(load), sink_(sink), budgets_(budgets) {
        const std::size_t n = plan.tiles.size();
        // Entry k is the highest point that tiles k and later may still reach. Planned tops of 0,
        // 900 and 1800 give -16, 884 and 1784. The extra last entry is the maximum, so after the
        // last tile no page has to wait.
        suffix_min_.assign(n + 1, std::numeric_limits<std::int64_t>::max());
        for (std::size_t k = n; k-- > 0;) {
            const std::int64_t y = plan.tiles[k].y;
            // Subtracting from a value this close to the lower limit would overflow a signed
            // integer, so the limit itself is taken.
            const std::int64_t top = y < std::numeric_limits<std::int64_t>::min() + max_correction
                                         ? std::numeric_limits<std::int64_t>::min()
                                         : y - max_correction;
            suffix_min_[k] = std::min(top, suffix_min_[k + 1]);
        }
    }

    std::vector<std::optional<pdf::PageLayer>> page_layers;
    std::vector<CompositionNote> notes;

    DocResult<void> run() {
        // Sends the pages that lie wholly above the reach of the first tile. With no tiles at all,
        // every page leaves here as plain white.
        if (auto ok = emit_ready_pages(0); !ok) return ok;
        for (std::size_t i = 0; i < plan_.tiles.size(); ++i)
            if (auto ok = place_tile(i); !ok) return ok;
        return emit_ready_pages(plan_.tiles.size());
    }

  private:
    std::int64_t page_top(std::uint32_t p) const {
        return plan_.crop_y + std::int64_t(p) * plan_.page_height;
    }
    std::uint32_t page_rows(std::uint32_t p) const {
        // The last page takes the rest: a crop of 2500 rows cut at 1000 gives page 2 just 500. The
        // plan must not count pages that start below the crop, or this unsigned difference wraps
        // round.
        return std::min<std::uint32_t>(plan_.crop_height - p * plan_.page_height,
                                       plan_.page_height);
    }
    std::uint64_t page_bytes(std::uint32_t p) const {
        return std::uint64_t(page_rows(p)) * plan_.crop_width * 4;
    }
    bool meets_columns(const Placement& t) const {
        return std::max(t.x, plan_.crop_x) <
               std::min(plan_.crop_x + std::int64_t(plan_.crop_width), t.x + std::int64_t(t.width));
    }

    PageCanvas white_canvas(std::uint32_t p) const {
        PageCanvas canvas;
        canvas.image.width = plan_.crop_width;
        canvas.image.height = page_rows(p);
        canvas.image.stride = std::size_t(plan_.crop_width) * 4;
        // 255 in all four bytes is opaque white, which stays wherever no tile is painted.
        canvas.image.pixels.assign(canvas.image.stride * canvas.image.height, 255);
        canvas.top = page_top(p);
        return canvas;
    }

    // Paints the tile's part of the page, when it has one.
    void paint(PageCanvas& canvas, std::uint32_t p, const PreparedTile& tile,
               const Placement& t) const {
        // The rectangle is what tile, crop columns and page rows have in common, with exclusive
        // ends. An empty one returns early, so `painted` holds real areas only. It is added after
        // the drawing, which therefore sees just the areas of earlier tiles.
        const std::int64_t top = page_top(p);
        const PageRect rect{
            std::max(t.x, plan_.crop_x), std::max(t.y, top),
            std::min(plan_.crop_x + std::int64_t(plan_.crop_width), t.x + std::int64_t(t.width)),
            std::min(top + std::int64_t(page_rows(p)), t.y + std::int64_t(t.height))};
        if (rect.x0 >= rect.x1 || rect.y0 >= rect.y1) return;
        draw_tile_rows(canvas, plan_.crop_x, tile, t.x, t.y, rect);
        canvas.painted.push_back(rect);
    }

    // Does not fill the cache; callers decide what is worth keeping. A tile may be asked for more
    // than once, so the loader must be able to deliver any index again.
    DocResult<SharedTile> prepared(std::size_t j) {
        if (auto hit = cache_.find(j); hit != cache_.end()) return hit->second;
        auto decoded = load_(j);
        if (!decoded) return std::unexpected(decoded.error());
        auto tile = prepare_tile(std::move(*decoded), plan_.tiles[j]);
        if (!tile) return std::unexpected(tile.error());
        return std::make_shared<const PreparedTile>(std::move(*tile));
    }

    void tile_cache_insert(std::size_t j, const SharedTile& tile) {
        // A tile that does not fit is left out and nothing is evicted for it. The cost is another
        // load, not a wrong page.
        if (cache_.contains(j) || cache_cost_ + tile->cost() > budgets_.tile_bytes) return;
        cache_cost_ += tile->cost();
        cache_.emplace(j, tile);
    }

    // Page p painted anew from the placed tiles 0..k-1.
    DocResult<PageCanvas> rebuild(std::uint32_t p, std::size_t k, bool cache_reaching) {
        PageCanvas canvas = white_canvas(p);
        const std::int64_t top = page_top(p), bottom = top + page_rows(p);
        // Goes in placement order, so overlaps come out as in the first painting. Tiles that miss
        // the page are skipped before they are loaded.
        for (std::size_t j = 0; j < k; ++j) {
            const Placement& t = placements_[j];
            if (!(t.y < bottom && t.y + std::int64_t(t.height) > top) || !meets_columns(t))
                continue;
            auto tile = prepared(j);
            if (!tile) return std::unexpected(tile.error());
            paint(canvas, p, **tile, t);
            // A tile that runs past the bottom is needed for the next page too, so it is offered
            // to the cache.
            if (cache_reaching && t.y + std::int64_t(t.height) > bottom)
                tile_cache_insert(j, *tile);
        }
        return canvas;
    }

    DocResult<void> place_tile(std::size_t i) {
        const TilePlan& tp = plan_.tiles[i];
        auto tile = prepared(i);
        if (!tile) return std::unexpected(tile.error());
        std::int64_t y = tp.y;
        const auto column_key = std::pair(tp.x, tp.target_width);
        // Only tiles with the same x and target width are compared. The first of a column keeps
        // its planned y.
        if (auto previous = columns_.find(column_key); previous != columns_.end()) {
            const SeamMatch match =
                match_seam(*previous->second.tile, previous->second.y, **tile, y);
            y = match.y;
            if (match.note == SeamMatch::Note::realigned)
                notes.push_back(
                    {CompositionNote::Kind::seamRealigned, std::uint32_t(i), match.shift});
            else if (match.note == SeamMatch::Note::mismatch)
                notes.push_back({CompositionNote::Kind::seamMismatch, std::uint32_t(i)});
        }
        const Placement t{tp.x, y, (*tile)->image.width, (*tile)->image.height};
        // One entry per tile, in order: rebuild and the cache cleanup look placements up by tile
        // number.
        placements_.push_back(t);

        bool must_cache = false;
        const std::int64_t crop_bottom = plan_.crop_y + std::int64_t(plan_.crop_height);
        const std::int64_t row0 = std::max(t.y, plan_.crop_y);
        const std::int64_t row1 = std::min(crop_bottom, t.y + std::int64_t(t.height));
        if (meets_columns(t) && next_page_ < plan_.page_count && row0 < row1) {
            // With the crop at 100 and pages of 1000 rows, a tile over rows 1050 to 2150 gives 950
            // / 1000 = 0 and 2049 / 1000 = 2. The end is exclusive, hence the -1: a tile ending at
            // 2100 stops at page 1. Pages already sent are left out.
            const auto first =
                std::max<std::int64_t>(next_page_, (row0 - plan_.crop_y) / plan_.page_height);
            const auto last = std::min<std::int64_t>(plan_.page_count - 1,
                                                     (row1 - 1 - plan_.crop_y) / plan_.page_height);
            for (std::int64_t pp = first; pp <= last; ++pp) {
                const auto p = std::uint32_t(pp);
                const std::int64_t top = page_top(p);
                if (!(t.y < top + std::int64_t(page_rows(p)) && t.y + std::int64_t(t.height) > top))
                    break;
                // An empty store accepts a page of any size, so one page larger than the whole
                // budget can still be painted.
                if (!store_.contains(p) && !store_.empty() &&
                    store_bytes_ + page_bytes(p) > budgets_.page_bytes) {
                    deferred_.insert(p);
                    must_cache = true;
                    break;
                }
                // The page was put off earlier and now fits. Tiles 0 to i-1 are painted here, and
                // tile i follows through the paint call below, so i itself must not be included.
                if (deferred_.erase(p)) {
                    auto canvas = rebuild(p, i, false);
                    if (!canvas) return std::unexpected(canvas.error());
                    store_.emplace(p, std::move(*canvas));
                    store_bytes_ += page_bytes(p);
                }
                if (!store_.contains(p)) {
                    store_.emplace(p, white_canvas(p));
                    store_bytes_ += page_bytes(p);
                }
                paint(store_.at(p), p, **tile, t);
            }
        }
        if (must_cache) tile_cache_insert(i, *tile);

        columns_[column_key] = ColumnEntry{*tile, i, y, (*tile)->cost()};
        auto total_cost = [&] {
            std::uint64_t sum = 0;
            for (const auto& [key, entry] : columns_) sum += entry.cost;
            return sum;
        };
        // Drops the columns whose last tile is oldest. The newest entry stays even when it alone
        // exceeds the budget; a column that was dropped starts again without a seam check.
        while (columns_.size() > 1 && (columns_.size() > budgets_.column_entries ||
                                       total_cost() > budgets_.column_bytes)) {
            auto oldest = std::min_element(
                columns_.begin(), columns_.end(),
                [](const auto& a, const auto& b) { return a.second.index < b.second.index; });
            columns_.erase(oldest);
        }
        return emit_ready_pages(i + 1);
    }

    DocResult<void> emit_ready_pages(std::size_t k) {
        while (next_page_ < plan_.page_count) {
            const std::uint32_t p = next_page_;
            const std::int64_t bottom = page_top(p) + page_rows(p);
            // Pages leave strictly in order, so the first one still within reach ends the loop. A
            // tile that could start exactly at `bottom` does not hold the page back.
            if (suffix_min_[k] < bottom) return {};
            deferred_.erase(p);
            PageCanvas canvas;
            if (auto held = store_.find(p); held != store_.end()) {
                canvas = std::move(held->second);
                store_.erase(held);
                store_bytes_ -= std::min(store_bytes_, page_bytes(p));
            } else {
                auto built = rebuild(p, k, true);
                if (!built) return std::unexpected(built.error());
                canvas = std::move(*built);
            }
            // Later pages begin at `bottom`, so tiles that end there or above cannot be needed
            // again and free their share of the budget.
            for (auto it = cache_.begin(); it != cache_.end();) {
                const Placement& t = placements_[it->first];
                if (t.y + std::int64_t(t.height) <= bottom) {
                    cache_cost_ -= std::min(cache_cost_, it->second->cost());
                    it = cache_.erase(it);
                } else {
                    ++it;
                }
            }
            ComposedPage page;
            page.image = std::move(canvas.image);
            if (p < page_layers.size()) page.layer = page_layers[p];
            page.continues = p > 0;
            if (auto ok = sink_(std::move(page)); !ok) return ok;
            next_page_ = p + 1;
        }
        return {};
    }

    // These four are references: the caller's objects must live until run has returned.
    const CompositionPlan& plan_;
    const TileLoader& load_;
    const PageSink& sink_;
    const CompositionBudgets& budgets_;
    std::vector<std::int64_t> suffix_min_;
    std::vector<Placement> placements_;
    std::map<std::pair<std::int64_t, std::uint32_t>, ColumnEntry> columns_;
    std::map<std::size_t, SharedTile> cache_;
    std::uint64_t cache_cost_ = 0;
    std::map<std::uint32_t, PageCanvas> store_;
    std::uint64_t store_bytes_ = 0;
    std::set<std::uint32_t> deferred_;
    std::uint32_t next_page_ = 0;
};

template <class Box>
bool meets_area(const Box& b, double width, double height) {
    // A box without width or height counts as a point, judged by its corner. The overlap test
    // below would lose one at x = 0, since 0 + 0 > 0 is false.
    if (b.w == 0 || b.h == 0) return b.x >= 0 && b.x < width && b.y >= 0 && b.y < height;
    return b.x < width && b.x + b.w > 0 && b.y < height && b.y + b.h > 0;
}

}  // namespace

std::string_view composition_note_name(CompositionNote::Kind kind) {
    switch (kind) {
        case CompositionNote::Kind::seamRealigned:
            return "seamRealigned";
        case CompositionNote::Kind::seamMismatch:
            return "seamMismatch";
        case CompositionNote::Kind::scaleMismatch:
            break;
    }
    return "scaleMismatch";
}

std::vector<pdf::PageLayer> split_page_layer(const pdf::PageLayer& layer, std::uint32_t width,
                                             std::uint32_t height, std::uint32_t page_height) {
    // Rounds up: 2500 rows at 1000 a page give 3499 / 1000 = 3. A height or page height of zero
    // still gives one page.
    const std::uint32_t count =
        std::max<std::uint32_t>(1, page_height ? (height + page_height - 1) / page_height : 1);
    std::vector<pdf::PageLayer> pages(count);
    auto place = [&](auto box, auto& (*list)(pdf::PageLayer&)) {
        if (!meets_area(box, width, height)) return;
        const double centre = box.y + box.h / 2;
        // A box at y 990 with height 30 has its centre at 1005, so with 1000 rows a page it goes
        // to page 1 with y = -10. The clamp keeps centres outside the area on the first or last
        // page.
        const auto page =
            std::uint32_t(std::clamp<double>(std::floor(centre / page_height), 0, count - 1));
        box.y = hundredths(box.y - double(page) * page_height);
        list(pages[page]).push_back(std::move(box));
    };
    for (const auto& span : layer.text)
        place(
            span, +[](pdf::PageLayer& l) -> std::vector<pdf::TextSpan>& { return l.text; });
    for (const auto& link : layer.links)
        place(
            link, +[](pdf::PageLayer& l) -> std::vector<pdf::LinkRect>& { return l.links; });
    return pages;
}

document::DocResult<std::vector<CompositionNote>> compose_job_pages(
    double dpr, double zoom, const CompositionPlan& plan, const TileLoader& load,
    const std::optional<pdf::PageLayer>& layer, const PageSink& sink,
    const CompositionBudgets& budgets) {
    Composer composer(plan, load, sink, budgets);
    // The scale may match either the pixel ratio or the ratio times zoom, within one percent. For
    // 2 and 1.5, scales near 2 or 3 pass and 2.5 is noted. The note comes ahead of any seam notes.
    if (std::abs(plan.scale - dpr) > 0.01 * dpr &&
        std::abs(plan.scale - dpr * zoom) > 0.01 * dpr * zoom) {
        CompositionNote note;
        note.kind = CompositionNote::Kind::scaleMismatch;
        note.scale = plan.scale;
        note.dpr = dpr;
        note.zoom = zoom;
        composer.notes.push_back(note);
    }
    if (layer) {
        pdf::PageLayer scaled = *layer;
        auto convert = [&](auto& box) {
            // Positions are scaled and then moved to the crop's corner, sizes are just scaled. At
            // scale 2 with crop_y 100, a y of 80 becomes 60 and a height of 10 becomes 20.
            box.x = hundredths(box.x * plan.scale - double(plan.crop_x));
            box.y = hundredths(box.y * plan.scale - double(plan.crop_y));
            box.w = hundredths(box.w * plan.scale);
            box.h = hundredths(box.h * plan.scale);
        };
        for (auto& span : scaled.text) convert(span);
        for (auto& link : scaled.links) convert(link);
        for (auto& page :
             split_page_layer(scaled, plan.crop_width, plan.crop_height, plan.page_height)) {
            // An empty page still gets an entry, without a value, because layers are looked up by
            // page number.
            if (page.text.empty() && page.links.empty())
                composer.page_layers.emplace_back();
            else
                composer.page_layers.emplace_back(std::move(page));
        }
    }
    if (auto ok = composer.run(); !ok) return std::unexpected(ok.error());
    return std::move(composer.notes);
}

}  // namespace quillex::document_review
