/*
 * Turns the segments of a scrolling capture into one result. The sink runs during the capture and
 * opens a spool at the first segment it may not hold. finish_scroll_segments must come last: it
 * permits holding, sends the remaining segment through the stitcher's sink, then takes the image
 * or document out of the shared state. Both sides lock the state's mutex.
 */
#include "app/scrolling/segment_sink.hpp"

#include <algorithm>
#include <utility>

namespace quillex::scrolling {

const json::Record<ReviewOpened>& json_record(json::For<ReviewOpened>) {
    static const auto record = json::Record<ReviewOpened>("ReviewOpened")
                                   .field("documentId", &ReviewOpened::document_id)
                                   .field("pages", &ReviewOpened::pages);
    return record;
}

std::expected<void, std::string> session_segment_sink(SegmentSinkState& state,
                                                      StitchedSegment segment) {
    std::lock_guard lock(state.mutex);
    // Recorded before any return, so the direction survives a failed spool creation.
    state.any_reversed = state.any_reversed || segment.reversed;
    if (state.hold_single && !state.spool && segment.index == 0) {
        state.held = std::move(segment.image);
        return {};
    }
    // A failed creation leaves the spool empty, so the next segment tries again.
    if (!state.spool) {
        if (!state.create_spool) return std::unexpected(std::string("not available in this build"));
        auto spool = state.create_spool(SpoolSourceKind::scroll, state.source);
        if (!spool) return std::unexpected(std::move(spool.error()));
        state.spool = std::move(*spool);
    }
    return state.spool->push_page(segment.image, segment.index != 0);
}

SegmentSink make_session_sink(std::shared_ptr<SegmentSinkState> state) {
    // The closure shares ownership, so the state lives as long as any copy of the sink.
    return [state = std::move(state)](StitchedSegment segment) {
        return session_segment_sink(*state, std::move(segment));
    };
}

namespace {

// Pages captured scrolling up arrive bottom first; they form one strip
// when every later page continues the previous one at the same width.
bool one_strip(const std::vector<SpoolPageRecord>& pages) {
    if (pages.empty()) return true;
    return std::all_of(pages.begin() + 1, pages.end(), [&](const SpoolPageRecord& p) {
        return p.continues && p.width == pages.front().width;
    });
}

}  // namespace

ScrollOutcome finish_scroll_segments(SegmentSinkState& state, ScrollStitcher&& stitcher) {
    {
        // Released before the sink runs, because the session sink locks this same non-recursive
        // mutex.
        std::lock_guard lock(state.mutex);
        state.hold_single = true;
    }
    // Index, direction and sink are read before the stitcher is given up to segment_image.
    const std::uint32_t index = stitcher.segments_done;
    const bool reversed = stitcher.direction < 0;
    SegmentSink sink = stitcher.sink;
    auto sent = sink(StitchedSegment{segment_image(std::move(stitcher)), index, reversed});
    std::lock_guard lock(state.mutex);
    if (!sent) return FailedOutcome{std::move(sent.error())};
    if (state.spool) {
        auto& pages = state.spool->page_records();
        // A strip that does not hold together is finished in capture order
        // rather than thrown away.
        if (state.any_reversed && pages.size() >= 2 && one_strip(pages)) {
            std::reverse(pages.begin(), pages.end());
            // Three pages flagged false, true, true read true, true, false once reversed, so the
            // flags are set anew by position.
            for (std::size_t i = 0; i < pages.size(); ++i) pages[i].continues = i != 0;
        }
        auto summary = state.spool->finish();
        // Dropped even when finish failed, so the state never keeps a used spool.
        state.spool.reset();
        if (!summary) return FailedOutcome{std::move(summary.error())};
        return std::move(*summary);
    }
    if (state.held) {
        image::Image image = std::move(*state.held);
        state.held.reset();
        return image;
    }
    return NoOutcome{};
}

}  // namespace quillex::scrolling
