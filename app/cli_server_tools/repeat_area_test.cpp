/*
 * Checks whether displays cover a rectangle and what decide_repeat_area offers for a given capture
 * and record, each through a table of cases. The second table starts from exact_record and inputs,
 * which agree with each other, and each altered record departs from them in one respect.
 */
#include "app/cli_server_tools/repeat_area.hpp"

#include <gtest/gtest.h>

namespace quillex::cli_server_tools {
namespace {

using capture::CaptureAction;

TEST(CoversArea, LShapedAndSideBySideLayouts) {
    // An L: a wide monitor on top, a narrower one below its left part, so
    // the bottom right is a gap.
    const std::vector<Rect> l_shape{{0, 0, 200, 100}, {0, 100, 100, 100}};
    const std::vector<Rect> side_by_side{{0, 0, 100, 100}, {100, 0, 100, 100}};
    const std::vector<Rect> stacked_gap{{0, 0, 100, 40}, {0, 60, 100, 40}};
    struct Case {
        const char* name;
        Rect area;
        const std::vector<Rect>* displays;
        bool covered;
    };
    const std::vector<Rect> none;
    // "Down the left leg" runs from y 50 to 190: the top display covers it to 100, and the lower
    // one, starting there, to 200. "Past the right edge" ends at x 210, and nothing spans the
    // strip from 200. "Across a horizontal gap" stops at y 40 because the next display starts at
    // 60.
    const Case cases[] = {
        {"inside the top", {10, 10, 180, 80}, &l_shape, true},
        {"down the left leg", {10, 50, 80, 140}, &l_shape, true},
        {"into the gap", {90, 90, 20, 20}, &l_shape, false},
        {"the whole bounding box", {0, 0, 200, 200}, &l_shape, false},
        {"across the seam", {50, 10, 100, 80}, &side_by_side, true},
        {"past the right edge", {150, 10, 60, 10}, &side_by_side, false},
        {"across a horizontal gap", {10, 30, 10, 40}, &stacked_gap, false},
        {"touching both, no gap", {10, 0, 10, 40}, &stacked_gap, true},
        {"no displays", {0, 0, 10, 10}, &none, false},
        {"no displays, no height", {0, 0, 10, 0}, &none, true},
        {"no width", {5, 5, 0, 10}, &none, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(covers_area(c.area, *c.displays), c.covered);
    }
}

RegionLayout two_displays() {
    return {0, 0, 1.0, {{1, 1.0f, {0, 0, 100, 100}}, {2, 1.5f, {100, 0, 100, 100}}}};
}

// An area drawn at half size on a 200 × 100 desktop shown as 100 × 50.
LastRegion exact_record() {
    // The first rectangle is in desktop pixels, the last in overlay pixels. They must change
    // together, or the exact cases fail.
    return {{20, 10, 60, 40}, RegionSource{two_displays(), 100, 50, {10, 5, 30, 20}}};
}

RepeatAreaInputs inputs(CaptureAction mode, bool remember = true) {
    return {mode, remember, two_displays(), 200, 100, 100, 50};
}

TEST(RepeatArea, Decision) {
    const Rect drawn{10, 5, 30, 20};
    auto moved = exact_record();
    moved.source->layout.displays[1].bounds.x = 101;
    auto rescaled = exact_record();
    rescaled.source->layout.displays[1].scale = 2.0f;
    auto reordered = exact_record();
    // The same displays cover the same pixels; their order alone makes the layouts differ.
    std::swap(reordered.source->layout.displays[0], reordered.source->layout.displays[1]);
    auto off_by_one = exact_record();
    // Still on the desktop and covered by the displays, as 20 + 61 is 81, so only mapping the
    // drawn rectangle again catches it.
    off_by_one.area.width = 61;
    auto other_image = exact_record();
    other_image.source->image_width = 120;
    auto outside = exact_record();
    // 150 + 60 is 210, past the desktop width of 200, while source and layout still match.
    outside.area = {150, 10, 60, 40};
    auto no_source = exact_record();
    no_source.source.reset();

    struct Case {
        const char* name;
        RepeatAreaInputs in;
        std::optional<LastRegion> stored;
        // Members in order are the remembered selection, the repeat selection and the notice, so
        // the position within a row's braces tells which one is filled.
        RepeatAreaChoice expected;
    };
    auto without_layout = inputs(CaptureAction::repeat_area);
    without_layout.layout.reset();
    // The same mismatch shows differently by mode: a repeat explains it with a notice, while a
    // region capture just has nothing selected.
    const Case cases[] = {
        {"repeat, exact", inputs(CaptureAction::repeat_area), exact_record(), {{}, drawn, {}}},
        {"region, exact", inputs(CaptureAction::region), exact_record(), {drawn, {}, {}}},
        {"repeat, nothing stored",
         inputs(CaptureAction::repeat_area),
         std::nullopt,
         {{}, {}, kTextNoAreaYet}},
        {"region, nothing stored", inputs(CaptureAction::region), std::nullopt, {}},
        {"repeat, no source",
         inputs(CaptureAction::repeat_area),
         no_source,
         {{}, {}, kTextAreaLayoutUnknown}},
        // Without its source the area is scaled down to the overlay.
        {"region, no source",
         inputs(CaptureAction::region),
         no_source,
         {Rect{10, 5, 30, 20}, {}, {}}},
        {"monitor moved",
         inputs(CaptureAction::repeat_area),
         moved,
         {{}, {}, kTextAreaNoLongerFits}},
        {"scale changed",
         inputs(CaptureAction::repeat_area),
         rescaled,
         {{}, {}, kTextAreaNoLongerFits}},
        {"monitors reordered",
         inputs(CaptureAction::repeat_area),
         reordered,
         {{}, {}, kTextAreaNoLongerFits}},
        {"mapped again differs by a pixel",
         inputs(CaptureAction::repeat_area),
         off_by_one,
         {{}, {}, kTextAreaNoLongerFits}},
        {"overlay of another size", inputs(CaptureAction::region), other_image, {}},
        {"outside the desktop",
         inputs(CaptureAction::repeat_area),
         outside,
         {{}, {}, kTextAreaNoLongerFits}},
        {"no current layout", without_layout, exact_record(), {{}, {}, kTextAreaNoLongerFits}},
        {"remember off", inputs(CaptureAction::region, false), exact_record(), {}},
        {"another mode", inputs(CaptureAction::active_window), exact_record(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decide_repeat_area(c.in, c.stored), c.expected);
    }
    // The remember setting governs only region captures; a repeat reads the record even with it
    // off.
    EXPECT_FALSE(repeat_area_reads_record(inputs(CaptureAction::region, false)));
    EXPECT_TRUE(repeat_area_reads_record(inputs(CaptureAction::repeat_area, false)));
}

}  // namespace
}  // namespace quillex::cli_server_tools
