// A captured web section composed from its tiles into page images: tiles
// placed in document pixels, their seams checked, cut into pages inside the
// crop, the section's text and links carried onto the pages, and each page
// handed on as soon as no later tile can reach it. Memory stays within
// fixed budgets: pages that do not fit are rebuilt later from the tiles.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "app/document_review/tile_seams.hpp"
#include "shared/pdf/page_layer.hpp"

namespace quillex::document_review {

struct CompositionPlan {
    std::vector<TilePlan> tiles;  // capture order
    double scale = 1;
    std::int64_t crop_x = 0, crop_y = 0;
    std::uint32_t crop_width = 0, crop_height = 0;
    std::uint32_t page_height = 0;
    std::uint32_t page_count = 0;
};

struct ComposedPage {
    image::Image image;
    std::optional<pdf::PageLayer> layer;
    bool continues = false;
};

struct CompositionNote {
    enum class Kind : std::uint8_t { seamRealigned = 0, seamMismatch = 1, scaleMismatch = 2 };
    Kind kind = Kind::seamRealigned;
    std::uint32_t tile = 0;
    std::int32_t shift = 0;
    double scale = 0, dpr = 0, zoom = 0;
    friend bool operator==(const CompositionNote&, const CompositionNote&) = default;
};
std::string_view composition_note_name(CompositionNote::Kind kind);

// The memory the composition may hold; the defaults are the app's.
struct CompositionBudgets {
    std::uint64_t page_bytes = 268'435'456;
    std::uint64_t tile_bytes = 268'435'456;
    std::uint64_t column_bytes = 268'435'456;
    std::size_t column_entries = 64;
};

using TileLoader = std::function<document::DocResult<image::Image>(std::size_t index)>;
using PageSink = std::function<document::DocResult<void>(ComposedPage page)>;

document::DocResult<std::vector<CompositionNote>> compose_job_pages(
    double dpr, double zoom, const CompositionPlan& plan, const TileLoader& load,
    const std::optional<pdf::PageLayer>& layer, const PageSink& sink,
    const CompositionBudgets& budgets = {});

// A layer in composed pixels cut into pages of `page_height` rows: each box
// that meets the area goes to the page of its vertical centre, its y made
// relative to that page and rounded to 0.01.
std::vector<pdf::PageLayer> split_page_layer(const pdf::PageLayer& layer, std::uint32_t width,
                                             std::uint32_t height, std::uint32_t page_height);

}  // namespace quillex::document_review
