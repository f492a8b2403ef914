/*
 * Checks the action names in both directions, and the two selection predicates, against one
 * hand-written table, then checks that near misses of valid names are refused.
 */
#include "app/capture/capture_action.hpp"

#include <gtest/gtest.h>

namespace quillex::capture {
namespace {

TEST(CaptureActionNames, EachNameReadsBackAndOthersAreRefused) {
    struct Case {
        std::string_view name;
        CaptureAction action;
        bool selection;
        bool selection_only;
    };
    // Each row gives the name, the enum value and the expected answers of is_selection_action and
    // is_selection_only_action. A row with selection_only set also has selection set. The loop
    // covers just these rows, so a new action needs its own row to be tested.
    const Case cases[] = {
        {"region", CaptureAction::region, true, false},
        {"repeatArea", CaptureAction::repeat_area, true, false},
        {"activeWindow", CaptureAction::active_window, true, false},
        {"cliSelect", CaptureAction::cli_select, true, true},
        {"capturePin", CaptureAction::capture_pin, true, true},
        {"pickColour", CaptureAction::pick_colour, true, false},
        {"captureText", CaptureAction::capture_text, true, true},
        {"captureScrolling", CaptureAction::capture_scrolling, true, true},
        {"fullscreenSave", CaptureAction::fullscreen_save, false, false},
        {"fullscreenUpload", CaptureAction::fullscreen_upload, false, false},
        {"captureDocument", CaptureAction::capture_document, false, false},
    };
    for (const Case& c : cases) {
        // EXPECT_EQ does not stop the loop, so the trace tells which action a failure belongs to.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(capture_action_from_name(c.name), c.action);
        EXPECT_EQ(capture_action_name(c.action), c.name);
        EXPECT_EQ(is_selection_action(c.action), c.selection);
        EXPECT_EQ(is_selection_only_action(c.action), c.selection_only);
    }
    // Names match exactly; the delayed area capture is a start option, not an action.
    for (std::string_view other : {"Region", "region ", "", "delayedAreaCapture", "pick_colour"})
        EXPECT_EQ(capture_action_from_name(other), std::nullopt) << other;
}

}  // namespace
}  // namespace quillex::capture
