/*
 * Exercises the row hashing, the shift search and the stitcher on generated pages whose stitched
 * result can be computed directly. Frames cut from a page at chosen scroll positions are appended
 * one by one, and the image from segment_image, or the stack of all segments, is compared with the
 * matching stretch of the page. SinkLog stands in for the receiver of closed segments and can be
 * told to refuse them. A few tests go below the public calls, feeding made-up hash values or
 * changing the stitcher's members to reach rare branches.
 */
#include "app/scrolling/scroll_stitch.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "app/scrolling/stitch_test_pages.hpp"

namespace quillex::scrolling {
namespace {

using testing_pages::Page;

// Compares row by row through row(), so the two images may differ in stride. A failed assertion
// returns from this helper only, and the calling test carries on.
void expect_same(const image::Image& got, const image::Image& want) {
    ASSERT_EQ(got.width, want.width);
    ASSERT_EQ(got.height, want.height);
    for (std::uint32_t y = 0; y < want.height; ++y) {
        ASSERT_EQ(0, std::memcmp(got.row(y), want.row(y), std::size_t(want.width) * 4))
            << "first differing row " << y;
    }
}

// Builds a signature from chosen hash values, counted as frame_signature does, so that repeated
// and unique rows can be placed exactly.
FrameSignature signature_of(std::vector<std::uint64_t> hashes) {
    FrameSignature sig;
    sig.hashes = std::move(hashes);
    for (auto h : sig.hashes) ++sig.counts[h];
    return sig;
}

TEST(SipHash, MatchesTheReferenceVectors) {
    // The published SipHash-2-4 vectors with the key 00 01 .. 0f: the same
    // rounds serve the row hash with one compression and three final rounds.
    std::uint64_t k0 = 0x0706050403020100ULL;
    // Each key half is the key's eight bytes read lowest byte first, so byte 00 ends up in the low
    // end of k0.
    std::uint64_t k1 = 0x0f0e0d0c0b0a0908ULL;
    std::vector<std::uint8_t> message;
    EXPECT_EQ(siphash(message, k0, k1, 2, 4), 0x726fdb47dd0e0e31ULL);
    // Fifteen bytes make one whole word and a tail of seven, the longest tail there is; the empty
    // message above covers the case of no words at all.
    for (std::uint8_t i = 0; i < 15; ++i) message.push_back(i);
    EXPECT_EQ(siphash(message, k0, k1, 2, 4), 0xa129ca6149be45e5ULL);
    EXPECT_NE(siphash(message, 0, 0, 1, 3), siphash(message, 0, 0, 2, 4));
}

TEST(RowHashes, LeaveTheSideMarginsOut) {
    struct Case {
        std::uint32_t width;
        std::uint32_t margin;
    };
    // One width on each side of the rule: 11 / 12 gives no margin, 48 / 12 gives 4, and 600 / 12 =
    // 50 is capped at 24.
    for (Case c : {Case{11, 0}, Case{48, 4}, Case{600, 24}}) {
        SCOPED_TRACE(c.width);
        image::Image img = testing_pages::solid(c.width, 3, 10);
        auto before = stitch_row_hashes(image::view_of(img));
        ASSERT_EQ(before.size(), 3u);
        EXPECT_EQ(before[0], before[1]);
        if (c.margin > 0) {
            // These are the innermost margin pixels on both sides, so a margin one pixel too
            // narrow would change the hash.
            img.row(1)[(c.margin - 1) * 4] ^= 0xff;            // in the left margin
            img.row(1)[(c.width - c.margin) * 4 + 1] ^= 0xff;  // in the right margin
            EXPECT_EQ(stitch_row_hashes(image::view_of(img))[1], before[1]);
        }
        // Each edit goes to a row of its own, so one change cannot hide another. The byte offsets
        // 2 and 3 also show that the third and fourth byte of a pixel are hashed.
        img.row(2)[c.margin * 4 + 2] ^= 0x01;  // the first hashed pixel
        EXPECT_NE(stitch_row_hashes(image::view_of(img))[2], before[2]);
        img.row(0)[(c.width - c.margin - 1) * 4 + 3] ^= 0x01;  // the last hashed pixel
        EXPECT_NE(stitch_row_hashes(image::view_of(img))[0], before[0]);
    }
}

TEST(HeightLimit, FollowsWidthAndMaximum) {
    struct Case {
        std::uint32_t width, max_height, limit;
    };
    // Width 5,000 is bound by area (64,000,000 / 5,000 = 12,800), 1,920 by the given maximum and
    // 100 by the fixed cap of 32,768. Width 16,384 is one more than the maximum, which gives 0
    // just as an empty width does.
    for (Case c : {Case{0, 16'383, 0}, Case{1'920, 16'383, 16'383}, Case{5'000, 16'383, 12'800},
                   Case{30'000, 16'383, 0}, Case{100, 50'000, 32'768}, Case{16'384, 16'383, 0}}) {
        EXPECT_EQ(stitch_height_limit(c.width, c.max_height), c.limit) << c.width;
    }
}

TEST(ScrollOffset, FindsTheOneShiftOrNone) {
    Page page(64, 2'000);
    struct Case {
        std::string name;
        image::Image previous, current;
        std::optional<ScrollOffset> expected;
    };
    std::vector<Case> cases;
    // With 120 rows and no bands the overlap must be at least 30 rows, so shifts up to 90 are
    // tried; 37 leaves an overlap of 83.
    cases.push_back(
        {"down 37 rows", page.frame(100, 120), page.frame(137, 120), ScrollOffset{37, 0, 0}});
    cases.push_back(
        {"up 20 rows", page.frame(137, 120), page.frame(117, 120), ScrollOffset{-20, 0, 0}});
    cases.push_back({"header and footer", page.frame(100, 200, 60, 40),
                     page.frame(130, 200, 60, 40), ScrollOffset{30, 60, 40}});
    // Leading and trailing equal rows both count 120, and their sum is more than the frame holds,
    // which ends the search early.
    cases.push_back({"equal frames", page.frame(100, 120), page.frame(100, 120), std::nullopt});
    // A move by the full 120 rows leaves the two views no row in common.
    cases.push_back(
        {"moved past the overlap", page.frame(100, 120), page.frame(220, 120), std::nullopt});
    cases.push_back({"uniform rows", testing_pages::solid(64, 120, 7),
                     testing_pages::solid(64, 120, 7), std::nullopt});
    Page striped = Page::periodic(64, 2'000, 20);
    cases.push_back(
        {"repeating pattern", striped.frame(0, 120), striped.frame(13, 120), std::nullopt});
    Page doubled = Page::paired(64, 2'000);
    cases.push_back(
        {"rows occur twice", doubled.frame(100, 120), doubled.frame(104, 120), std::nullopt});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = find_scroll_offset(frame_signature(image::view_of(c.previous)),
                                      frame_signature(image::view_of(c.current)));
        EXPECT_EQ(got, c.expected);
    }
}

// Works on hash values alone, with 40 rows and no equal ends: the overlap must be at least 16
// rows, so the move of 6 is well within the 24 that are tried.
TEST(ScrollOffset, AFittingShiftNeedsFourUniqueRows) {
    // 40 rows in pairs of equal rows (20 values), moved by 6 rows: the shift
    // fits with many distinct values, but no row occurs once.
    std::vector<std::uint64_t> base;
    for (std::uint64_t i = 0; i < 40; ++i) base.push_back(10 + i / 2);
    // Drops the first 6 rows and adds 6 values found nowhere else, as a view scrolled down by 6
    // rows would show.
    auto moved_of = [](const std::vector<std::uint64_t>& rows) {
        std::vector<std::uint64_t> moved(rows.begin() + 6, rows.end());
        for (std::uint64_t i = 0; i < 6; ++i) moved.push_back(500 + i);
        return moved;
    };
    EXPECT_EQ(find_scroll_offset(signature_of(base), signature_of(moved_of(base))), std::nullopt);

    // Breaking up two pairs gives four rows that occur once: a match; one
    // pair gives two: still none.
    std::vector<std::uint64_t> marked = base;
    // Changes the second row of pairs 10 and 12, at indexes 21 and 25. The values 20, 910, 22 and
    // 912 then occur once in both signatures, which is exactly the four required.
    for (std::size_t j : {10u, 12u}) marked[j * 2 + 1] = 900 + j;
    EXPECT_EQ(find_scroll_offset(signature_of(marked), signature_of(moved_of(marked))),
              (ScrollOffset{6, 0, 0}));
    std::vector<std::uint64_t> one_pair = base;
    // Only the values 20 and 900 become unique here.
    one_pair[21] = 900;
    EXPECT_EQ(find_scroll_offset(signature_of(one_pair), signature_of(moved_of(one_pair))),
              std::nullopt);
}

// The returned sink holds a pointer to this object, so the log must outlive the stitcher and must
// not be moved. As refuse is read on each call, it can be set before or after the sink is made.
struct SinkLog {
    std::vector<StitchedSegment> segments;
    bool refuse = false;
    SegmentSink sink() {
        return [this](StitchedSegment s) -> std::expected<void, std::string> {
            if (refuse) return std::unexpected(std::string("full"));
            segments.push_back(std::move(s));
            return {};
        };
    }
};

TEST(Stitcher, ScrollingDownKeepsHeaderAndFooterOnce) {
    Page page(80, 3'000);
    SinkLog run;
    auto s = stitcher_new(image::view_of(page.frame(0, 200, 60, 40)), 16'383, 2'000, run.sink());
    ASSERT_TRUE(s);
    // The moves are 30, 30, 15 and 75 rows. The middle part is 100 rows high and needs 25 rows of
    // overlap, so 75 is the largest move that can be found.
    for (std::uint32_t top : {30u, 60u, 75u, 150u}) {
        EXPECT_EQ(stitcher_append(*s, image::view_of(page.frame(top, 200, 60, 40))),
                  StitchOutcome::Matched)
            << top;
    }
    EXPECT_EQ(s->direction, 1);
    EXPECT_EQ(s->stitched_height(), 200u + 150u);
    image::Image got = segment_image(std::move(*s));
    // The page content is the 100 visible rows plus 150 scrolled ones; header and footer add
    // another 100, giving the 350 rows checked above.
    expect_same(got, page.expected(0, 150 + 100, 60, 40));
    EXPECT_TRUE(run.segments.empty());
}

TEST(Stitcher, ScrollingUpReversesTheCanvasOnce) {
    Page page(80, 3'000);
    SinkLog run;
    auto s = stitcher_new(image::view_of(page.frame(500, 200, 60, 40)), 16'383, 2'000, run.sink());
    ASSERT_TRUE(s);
    // Moves of 30, 50 and 20 rows up. The first one flips the canvas; a flip on a later one would
    // put the rows out of order.
    for (std::uint32_t top : {470u, 420u, 400u}) {
        EXPECT_EQ(stitcher_append(*s, image::view_of(page.frame(top, 200, 60, 40))),
                  StitchOutcome::Matched);
    }
    EXPECT_EQ(s->direction, -1);
    // The preview is upright although the canvas is kept bottom row first.
    image::Image preview = stitch_preview(*s);
    image::Image full = page.expected(400, 200, 60, 40);
    ASSERT_EQ(preview.height, 240u);
    // The canvas has 200 + 100 = 300 rows, so the scale is 0.8 and the width becomes 64.
    ASSERT_EQ(preview.width, std::uint32_t(std::llround(80.0 * 240 / 300)));
    EXPECT_EQ(0, std::memcmp(preview.row(0), full.row(0), 4));
    // Preview row 239 samples source row 239 * 300 / 240 = 298, counted from the top although the
    // canvas starts at the bottom.
    EXPECT_EQ(0, std::memcmp(preview.row(239), full.row(239 * 300 / 240), 4));
    image::Image got = segment_image(std::move(*s));
    expect_same(got, full);
}

TEST(Stitcher, OutcomesThatChangeNothing) {
    Page page(80, 3'000);
    SinkLog run;
    auto s = stitcher_new(image::view_of(page.frame(0, 120)), 16'383, 2'000, run.sink());
    ASSERT_TRUE(s);
    ASSERT_EQ(stitcher_append(*s, image::view_of(page.frame(30, 120))), StitchOutcome::Matched);
    // Copies of the state after one accepted move. Every case below runs on the same stitcher, so
    // a case that changed anything would also upset the ones after it.
    auto canvas = s->canvas;
    auto last = s->last.hashes;
    struct Case {
        std::string name;
        image::Image frame;
        StitchOutcome outcome;
    };
    std::vector<Case> cases;
    cases.push_back({"same view", page.frame(30, 120), StitchOutcome::Identical});
    // Frames of another size are turned away before any row is hashed.
    cases.push_back({"taller frame", page.frame(30, 121), StitchOutcome::Unmatched});
    cases.push_back({"narrower frame", Page(79, 3'000).frame(30, 120), StitchOutcome::Unmatched});
    // The way back from 30 to 0 is 30 rows, within the third of 120 that counts as a backtrack.
    cases.push_back({"small move back", page.frame(0, 120), StitchOutcome::Backtracked});
    cases.push_back({"lost track", page.frame(900, 120), StitchOutcome::Unmatched});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(stitcher_append(*s, image::view_of(c.frame)), c.outcome);
        EXPECT_EQ(s->canvas, canvas);
        EXPECT_EQ(s->last.hashes, last);
        EXPECT_EQ(s->direction, 1);
    }
}

TEST(Stitcher, MovesBackBeyondAThirdAreUnmatched) {
    // H = 120: a move back of 40 rows is a backtrack, 41 is not.
    Page page(80, 3'000);
    SinkLog run;
    auto s = stitcher_new(image::view_of(page.frame(100, 120)), 16'383, 2'000, run.sink());
    ASSERT_TRUE(s);
    ASSERT_EQ(stitcher_append(*s, image::view_of(page.frame(150, 120))), StitchOutcome::Matched);
    EXPECT_EQ(stitcher_append(*s, image::view_of(page.frame(110, 120))),
              StitchOutcome::Backtracked);
    EXPECT_EQ(stitcher_append(*s, image::view_of(page.frame(109, 120))), StitchOutcome::Unmatched);
    // The last accepted frame is still the one at 150: going on from it works.
    EXPECT_EQ(stitcher_append(*s, image::view_of(page.frame(170, 120))), StitchOutcome::Matched);
    // The accepted moves are 50 and 20 rows, so the image has 120 + 70 = 190 rows; the two
    // rejected frames add nothing.
    expect_same(segment_image(std::move(*s)), page.expected(100, 190));
}

TEST(Stitcher, CreationBounds) {
    Page page(80, 3'000);
    SinkLog run;
    // Tests both sides of each bound: 23 rows are too few and 24 enough, while 120 rows fail
    // against a maximum of 100 but may fill one of 120 exactly.
    EXPECT_FALSE(stitcher_new(image::view_of(page.frame(0, 23)), 16'383, 2'000, run.sink()));
    EXPECT_TRUE(stitcher_new(image::view_of(page.frame(0, 24)), 16'383, 2'000, run.sink()));
    EXPECT_FALSE(stitcher_new(image::view_of(page.frame(0, 120)), 16'383, 0, run.sink()));
    EXPECT_FALSE(stitcher_new(image::view_of(page.frame(0, 120)), 100, 2'000, run.sink()));
    EXPECT_TRUE(stitcher_new(image::view_of(page.frame(0, 120)), 120, 2'000, run.sink()));
    // The width alone exceeds the maximum, so the height limit is 0 and even the smallest allowed
    // frame does not fit.
    image::Image wide = testing_pages::solid(30'000, 24, 3);
    EXPECT_FALSE(stitcher_new(image::view_of(wide), 16'383, 2'000, run.sink()));
}

// Stacks the segments and the remaining canvas and expects the same image as an unsplit run, so a
// band kept twice or a row lost at the seam would show.
TEST(Stitcher, SegmentsSplitAtTheRowLimitAndKeepTheBandWithTheNewOne) {
    struct Case {
        std::string name;
        bool up;
        std::uint32_t header, footer;
    };
    for (Case c : {Case{"down", false, 0, 0}, Case{"down with bands", false, 20, 10},
                   Case{"up", true, 0, 0}, Case{"up with bands", true, 20, 10}}) {
        SCOPED_TRACE(c.name);
        Page page(40, 4'000);
        SinkLog run;
        const std::uint32_t h = 80;
        // The rows of page content visible in one frame, between header and footer.
        const std::uint32_t mid = h - c.header - c.footer;
        std::uint32_t top = c.up ? 1'000 : 0;
        auto s = stitcher_new(image::view_of(page.frame(top, h, c.header, c.footer)), 200, 2'000,
                              run.sink());
        ASSERT_TRUE(s);
        // Eight moves of 15 fill the canvas from 80 to exactly 200 rows, which is still allowed;
        // the ninth would make 215 and closes the segment.
        for (int i = 0; i < 20; ++i) {
            top = c.up ? top - 15 : top + 15;
            ASSERT_EQ(stitcher_append(*s, image::view_of(page.frame(top, h, c.header, c.footer))),
                      StitchOutcome::Matched)
                << i;
        }
        ASSERT_GE(run.segments.size(), 1u);
        std::uint64_t sum = 0;
        for (std::size_t i = 0; i < run.segments.size(); ++i) {
            EXPECT_EQ(run.segments[i].index, i);
            EXPECT_EQ(run.segments[i].reversed, c.up);
            EXPECT_LE(run.segments[i].image.height, 200u);
            sum += run.segments[i].image.height;
        }
        EXPECT_EQ(s->total_rows, sum);
        EXPECT_EQ(s->segments_done, run.segments.size());
        const bool up = c.up;
        std::vector<image::Image> parts;
        // Moves the images out of the log, so the checks on height and order have to come first.
        for (auto& seg : run.segments) parts.push_back(std::move(seg.image));
        parts.push_back(segment_image(std::move(*s)));
        // When scrolling up, the first segment holds the lowest part of the page, so the parts are
        // stacked in reverse order of arrival.
        if (up) std::reverse(parts.begin(), parts.end());
        // After 20 moves of 15 rows the view stands at 700 going up or 300 going down; the content
        // spans both end positions plus one visible middle.
        std::uint32_t first = up ? top : 0;
        std::uint32_t last = up ? 1'000 : top;
        expect_same(testing_pages::stack(parts),
                    page.expected(first, last - first + mid, c.header, c.footer));
    }
}

TEST(Stitcher, SegmentLimitsAndSinkErrorsClose) {
    Page page(40, 4'000);
    struct Case {
        std::string name;
        std::uint32_t max_segments;
        bool refuse;
    };
    // The two cases stop at different points of the same change: a maximum of 1 is refused before
    // the sink is called, the other by the sink's own error.
    for (Case c : {Case{"one segment only", 1, false}, Case{"sink refuses", 2'000, true}}) {
        SCOPED_TRACE(c.name);
        SinkLog run;
        run.refuse = c.refuse;
        auto s = stitcher_new(image::view_of(page.frame(0, 80)), 200, c.max_segments, run.sink());
        ASSERT_TRUE(s);
        StitchOutcome outcome = StitchOutcome::Matched;
        std::uint32_t top = 0;
        // The bound on top ends the loop if Limit never comes, so a failure shows up as a wrong
        // outcome and not as a hang.
        while (outcome == StitchOutcome::Matched && top < 1'000) {
            top += 20;
            outcome = stitcher_append(*s, image::view_of(page.frame(top, 80)));
        }
        EXPECT_EQ(outcome, StitchOutcome::Limit);
        EXPECT_TRUE(s->closed);
        EXPECT_TRUE(run.segments.empty());
        // The canvas reached the limit: 200 rows, the first frame and six moves.
        EXPECT_EQ(top, 140u);
    }
}

TEST(Stitcher, AnOldSegmentOfOnlyItsBandIsDropped) {
    // A canvas that holds only the 30 footer rows when the move overflows.
    Page page(40, 4'000);
    SinkLog run;
    auto s = stitcher_new(image::view_of(page.frame(0, 80, 0, 30)), 80, 2'000, run.sink());
    ASSERT_TRUE(s);
    // Sets up the state by hand. Only the row count matters here, because this canvas is discarded
    // and its contents are never compared.
    s->canvas.resize(30 * s->row_bytes());
    s->row_limit = 40;
    // 30 rows plus a move of 20 pass the limit of 40 and start a new segment. The band of 30 is
    // all the old canvas has, so nothing is left to send.
    EXPECT_EQ(stitcher_append(*s, image::view_of(page.frame(20, 80, 0, 30))),
              StitchOutcome::Matched);
    EXPECT_TRUE(run.segments.empty());
    EXPECT_EQ(s->segments_done, 0u);
    // The change of segment works the limit out again from the width and the maximum of 80,
    // replacing the 40 set above.
    EXPECT_EQ(s->row_limit, 80u);
    EXPECT_EQ(s->canvas_rows(), 20u + 30u);
}

TEST(FlipRows, ReversesWholeRows) {
    // Three rows of two bytes and one byte over: the outer rows swap, the middle one stays, and
    // the incomplete row keeps its place at the end.
    std::vector<std::uint8_t> rows = {1, 1, 2, 2, 3, 3, 9};
    flip_rows(rows, 2);
    EXPECT_EQ(rows, (std::vector<std::uint8_t>{3, 3, 2, 2, 1, 1, 9}));
}

}  // namespace
}  // namespace quillex::scrolling
