/*
 * Checks how segments become a held image, a spooled document or a failure, with an in-memory
 * spool in place of a real one. state_for builds a state whose factory makes FakeSpool objects,
 * and these write into a SpoolLog that the test can read after the spool is gone. The SegmentSink
 * tests call the sink directly, while the FinishSegments tests pass a stitcher to
 * finish_scroll_segments. The log is held by reference, so each test declares it before the state.
 */
#include "app/scrolling/segment_sink.hpp"

#include <gtest/gtest.h>

#include "app/scrolling/stitch_test_pages.hpp"

namespace quillex::scrolling {
namespace {

using testing_pages::Page;

// What a spool was asked to do, kept after the spool is gone.
struct SpoolLog {
    int created = 0;
    int refused_creations = 0;  // creations still to refuse
    std::vector<SpoolSourceKind> kinds;
    std::vector<std::uint32_t> heights;  // in push order
    std::vector<SpoolPageRecord> finished;
    // Set when a spool dies without a successful finish, the case in which a real one removes its
    // folder.
    bool removed = false;
    bool refuse_push = false;
    bool refuse_finish = false;
};

class FakeSpool : public DocumentSpool {
  public:
    explicit FakeSpool(SpoolLog& log) : log_(log) {}
    ~FakeSpool() override {
        if (!finished_) log_.removed = true;
    }
    std::expected<void, std::string> push_page(const image::Image& page, bool continues) override {
        // Refuses before recording, so the log and the records hold accepted pages only.
        if (log_.refuse_push) return std::unexpected(std::string("A document is at most 2 GiB."));
        log_.heights.push_back(page.height);
        records_.push_back({page.width, continues});
        return {};
    }
    std::vector<SpoolPageRecord>& page_records() override { return records_; }
    std::expected<DocumentSummary, std::string> finish() override {
        // Returning before finished_ is set makes the destructor report the spool as removed.
        if (log_.refuse_finish)
            return std::unexpected(std::string("Every section needs at least one page."));
        finished_ = true;
        // Copied because finish_scroll_segments destroys the spool before the test can look; the
        // copy shows the pages in their final order.
        log_.finished = records_;
        return DocumentSummary{std::string(32, 'a'), records_.size(), std::nullopt};
    }

  private:
    SpoolLog& log_;
    std::vector<SpoolPageRecord> records_;
    bool finished_ = false;
};

std::shared_ptr<SegmentSinkState> state_for(SpoolLog& log) {
    auto state = std::make_shared<SegmentSinkState>();
    state->source.title = "Page";
    state->create_spool = [&log](SpoolSourceKind kind, const DocumentSource& source)
        -> std::expected<std::unique_ptr<DocumentSpool>, std::string> {
        EXPECT_EQ(source.title, std::optional<std::string>("Page"));
        // Counts down, so with a value of 1 the first call fails and the second succeeds.
        if (log.refused_creations > 0) {
            --log.refused_creations;
            return std::unexpected(std::string("disk full"));
        }
        ++log.created;
        log.kinds.push_back(kind);
        return std::make_unique<FakeSpool>(log);
    };
    return state;
}

image::Image rows(std::uint32_t height, std::uint32_t width = 8) {
    return testing_pages::solid(width, height, 1);
}

TEST(SegmentSink, AHeldFirstSegmentNeverMakesADocument) {
    SpoolLog log;
    auto state = state_for(log);
    // Set by hand here; in a full run finish_scroll_segments does it just before the last segment.
    state->hold_single = true;
    ASSERT_TRUE(session_segment_sink(*state, {rows(40), 0, false}));
    ASSERT_TRUE(session_segment_sink(*state, {rows(50), 0, false}));  // replaces the first
    EXPECT_EQ(log.created, 0);
    ASSERT_TRUE(state->held);
    EXPECT_EQ(state->held->height, 50u);
}

TEST(SegmentSink, SegmentsOfALongCaptureBecomeOneStripOfPages) {
    SpoolLog log;
    auto state = state_for(log);
    ASSERT_TRUE(session_segment_sink(*state, {rows(100), 0, false}));
    // Holding is now allowed, but the open spool takes precedence and the 30-row segment becomes
    // its second page.
    state->hold_single = true;
    ASSERT_TRUE(session_segment_sink(*state, {rows(30), 1, false}));
    EXPECT_EQ(log.created, 1);
    EXPECT_EQ(log.kinds, std::vector<SpoolSourceKind>{SpoolSourceKind::scroll});
    EXPECT_EQ(log.heights, (std::vector<std::uint32_t>{100, 30}));
    auto& records = state->spool->page_records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_FALSE(records[0].continues);
    EXPECT_TRUE(records[1].continues);
    EXPECT_FALSE(state->held);
}

TEST(SegmentSink, ReversedSegmentsAreRememberedAndFailedCreationsRetried) {
    SpoolLog log;
    log.refused_creations = 1;
    auto state = state_for(log);
    auto first = session_segment_sink(*state, {rows(100), 0, true});
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error(), "disk full");
    EXPECT_FALSE(state->spool);
    EXPECT_TRUE(state->any_reversed);
    // This segment is not reversed, yet any_reversed stays true because the sink never clears it.
    ASSERT_TRUE(session_segment_sink(*state, {rows(100), 1, false}));
    EXPECT_TRUE(state->any_reversed);
    EXPECT_EQ(log.created, 1);
}

// A capture of `moves` steps of 15 rows over 80-row frames, in segments of
// at most 200 rows.
ScrollStitcher capture(const std::shared_ptr<SegmentSinkState>& state, const Page& page, bool up,
                       int moves) {
    // Going up, 30 moves of 15 rows end at row 550, well clear of zero, where the unsigned offset
    // would wrap.
    std::uint32_t top = up ? 1'000 : 0;
    auto s =
        stitcher_new(image::view_of(page.frame(top, 80)), 200, 2'000, make_session_sink(state));
    for (int i = 0; i < moves; ++i) {
        top = up ? top - 15 : top + 15;
        EXPECT_EQ(stitcher_append(*s, image::view_of(page.frame(top, 80))), StitchOutcome::Matched);
    }
    // The last segment has not reached the sink yet; finish_scroll_segments sends it.
    return std::move(*s);
}

TEST(FinishSegments, GivesTheImageOrTheDocumentInTopDownOrder) {
    Page page(40, 4'000);
    struct Case {
        std::string name;
        bool up;
        int moves;
        std::size_t pages;  // 0: a single image
    };
    // Five moves give 80 + 75 = 155 rows, which fit one 200-row segment; thirty give 80 + 450 =
    // 530, which need three.
    for (Case c : {Case{"one segment", false, 5, 0}, Case{"down, three pages", false, 30, 3},
                   Case{"up, three pages", true, 30, 3}}) {
        SCOPED_TRACE(c.name);
        SpoolLog log;
        auto state = state_for(log);
        ScrollOutcome outcome = finish_scroll_segments(*state, capture(state, page, c.up, c.moves));
        if (c.pages == 0) {
            ASSERT_TRUE(std::holds_alternative<image::Image>(outcome));
            EXPECT_EQ(std::get<image::Image>(outcome).height, 80u + 5 * 15);
            EXPECT_EQ(log.created, 0);
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<DocumentSummary>(outcome));
        EXPECT_EQ(std::get<DocumentSummary>(outcome).pages, c.pages);
        ASSERT_EQ(log.finished.size(), c.pages);
        // The flags must read false, true, true in both directions, so an upward capture needs
        // them rewritten after the reversal.
        for (std::size_t i = 0; i < c.pages; ++i) EXPECT_EQ(log.finished[i].continues, i != 0);
        EXPECT_FALSE(log.removed);
    }
}

TEST(FinishSegments, ABrokenReversedStripIsKeptInCaptureOrder) {
    SpoolLog log;
    auto state = state_for(log);
    ASSERT_TRUE(session_segment_sink(*state, {rows(100, 8), 0, true}));
    ASSERT_TRUE(session_segment_sink(*state, {rows(100, 9), 1, true}));  // another width
    Page page(8, 400);
    auto s = stitcher_new(image::view_of(page.frame(0, 40)), 200, 2'000, make_session_sink(state));
    // Two segments were sent by hand, so the stitcher's last one must carry index 2. Widths of 8,
    // 9 and 8 then fail one_strip, which leaves the pages as pushed.
    s->segments_done = 2;
    ScrollOutcome outcome = finish_scroll_segments(*state, std::move(*s));
    ASSERT_TRUE(std::holds_alternative<DocumentSummary>(outcome));
    ASSERT_EQ(log.finished.size(), 3u);
    EXPECT_EQ(log.finished[0].width, 8u);
    EXPECT_EQ(log.finished[1].width, 9u);
}

TEST(FinishSegments, LostPagesAreAFailureNotNothing) {
    Page page(40, 4'000);
    struct Case {
        std::string name;
        bool refuse_push, refuse_finish;
        std::string reason;
    };
    for (Case c : {Case{"push refused", true, false, "A document is at most 2 GiB."},
                   Case{"finish refused", false, true, "Every section needs at least one page."}}) {
        SCOPED_TRACE(c.name);
        SpoolLog log;
        auto state = state_for(log);
        // Twenty moves give 80 + 300 = 380 rows, more than one segment, so the spool is already
        // open when the refusals are switched on below. A lone segment would be held and meet
        // neither refusal.
        ScrollStitcher s = capture(state, page, false, 20);
        log.refuse_push = c.refuse_push;
        log.refuse_finish = c.refuse_finish;
        ScrollOutcome outcome = finish_scroll_segments(*state, std::move(s));
        ASSERT_TRUE(std::holds_alternative<FailedOutcome>(outcome));
        EXPECT_EQ(std::get<FailedOutcome>(outcome).reason, c.reason);
    }
}

}  // namespace
}  // namespace quillex::scrolling
