// A web-page section of several pages composed on the import's thread while
// a second thread stores the finished strips: the two meet at a rendezvous,
// so the composer is never more than one strip ahead of the writer and at
// most two strips exist at once.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "app/document/document_spool.hpp"
#include "app/document_review/tile_compose.hpp"

namespace quillex::document_capture {

using ComposedSlice = document_review::ComposedPage;
using CompositionNotes = std::vector<document_review::CompositionNote>;

// Runs the composition with a sink that hands each strip to the writer.
using SliceComposer =
    std::function<document::DocResult<CompositionNotes>(const document_review::PageSink& sink)>;
// Stores one strip (the writer's body calls it once per strip, in order).
using SliceStore = std::function<document::DocResult<void>(ComposedSlice slice)>;

// The composer's result unless the writer failed or ended abnormally; the
// writer's error wins over the "Slice writer stopped." the composer then met.
document::DocResult<CompositionNotes> compose_with_slice_writer(const SliceComposer& compose,
                                                                const SliceStore& store);

// The section's strips composed into the spool, each page at `dpi`.
document::DocResult<CompositionNotes> compose_with_slice_writer(
    document::DocumentSpool& spool, std::optional<double> dpi, double dpr, double zoom,
    const document_review::CompositionPlan& plan, const document_review::TileLoader& load,
    const std::optional<pdf::PageLayer>& layer);

}  // namespace quillex::document_capture
