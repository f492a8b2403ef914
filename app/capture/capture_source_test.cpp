#include "app/capture/capture_source.hpp"

#include <gtest/gtest.h>

namespace quillex::capture {
namespace {

SourceSnapshot desktop(CaptureAction action = CaptureAction::region, bool window_selected = false) {
    return {action,
            window_selected,
            {
                {{100, 100, 400, 300}, "  Editor ", " notes.txt - Editor "},
                {{0, 0, 1000, 800}, "Browser", "Start page"},
                {{600, 600, 100, 100}, "", "Nameless"},
            }};
}

TEST(CaptureSourceWindow, PicksTheWindowTheSelectionShows) {
    struct Case {
        const char* what;
        std::optional<Rect> selection;
        std::optional<SourceWindowName> expected;
    };
    const SourceWindowName editor{"Editor", "notes.txt - Editor"};
    const SourceWindowName browser{"Browser", "Start page"};
    const Case cases[] = {
        {"the window's exact area", Rect{100, 100, 400, 300}, editor},
        {"the exact area of a window behind", Rect{0, 0, 1000, 800}, browser},
        {"inside the front window", Rect{150, 150, 100, 100}, editor},
        {"mostly on the front window", Rect{250, 100, 400, 300}, editor},
        {"centre on the front window, most of it off", Rect{50, 50, 600, 600}, browser},
        {"centre off the front window", Rect{350, 100, 400, 300}, browser},
        {"over a window without a name", Rect{610, 610, 50, 50}, browser},
        {"outside every window", Rect{1200, 900, 10, 10}, std::nullopt},
        {"an empty selection", Rect{150, 150, 0, 10}, std::nullopt},
        {"no selection", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(capture_source_window(desktop(), c.selection), c.expected) << c.what;
}

TEST(CaptureSourceWindow, OnlyRegionLikeCapturesWithoutAWindowChoiceHaveOne) {
    const Rect inside{150, 150, 100, 100};
    EXPECT_TRUE(capture_source_window(desktop(CaptureAction::repeat_area), inside));
    EXPECT_TRUE(capture_source_window(desktop(CaptureAction::active_window), inside));
    EXPECT_FALSE(capture_source_window(desktop(CaptureAction::fullscreen_save), inside));
    EXPECT_FALSE(capture_source_window(desktop(CaptureAction::region, true), inside));
}

}  // namespace
}  // namespace quillex::capture
