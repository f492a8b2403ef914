/*
 * Tables of cases check how a capture finds the window it is named after. The region tests pass a
 * fixed three-window snapshot and a selection to capture_source_window. The focus tests build a
 * fake window system holding one good window, let each case spoil one thing, and ask
 * foreground_source_window for the name.
 */
#include "app/capture/capture_source.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "platform/testing/fake_screen.hpp"

namespace quillex::capture {
namespace {

// Front to back: an editor covering x 100 to 500 and y 100 to 400, a browser behind it, and a
// nameless window at the back. The padded editor strings show that names come out trimmed.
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
    // The editor needs the selection's centre and half its area. Rect{250, 100, 400, 300} has its
    // centre at x 450 and 250 of its 400 columns on the editor, so it counts. Rect{50, 50, 600,
    // 600} has its centre there too, but just 120000 of 360000 pixels, so the browser takes it.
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

// The selection lies well inside the editor, so the action and the explicit window choice alone
// decide these results.
TEST(CaptureSourceWindow, OnlyRegionLikeCapturesWithoutAWindowChoiceHaveOne) {
    const Rect inside{150, 150, 100, 100};
    EXPECT_TRUE(capture_source_window(desktop(CaptureAction::repeat_area), inside));
    EXPECT_TRUE(capture_source_window(desktop(CaptureAction::active_window), inside));
    EXPECT_FALSE(capture_source_window(desktop(CaptureAction::fullscreen_save), inside));
    EXPECT_FALSE(capture_source_window(desktop(CaptureAction::region, true), inside));
}

TEST(ForegroundSourceWindow, NamesTheFocusedWindowOfAnotherProgram) {
    using platform::testing::FakeWindowSystem;
    const platform::ScreenError gone{"XGetWindowProperty", "BadWindow"};
    struct Case {
        const char* what;
        std::function<void(FakeWindowSystem&)> arrange;
        std::optional<SourceWindowName> expected;
    };
    // Losing the title still leaves a name with an empty title, while losing the application name
    // leaves nothing.
    const Case cases[] = {
        {"the focused window, trimmed", [](FakeWindowSystem&) {},
         SourceWindowName{"Gedit", "notes.txt - gedit"}},
        {"no focused window", [](FakeWindowSystem& w) { w.active = std::nullopt; }, std::nullopt},
        {"the focus query fails", [&](FakeWindowSystem& w) { w.active = std::unexpected(gone); },
         std::nullopt},
        {"the focused window closed", [](FakeWindowSystem& w) { w.windows.clear(); }, std::nullopt},
        {"one of our own windows", [](FakeWindowSystem& w) { w.windows[7].pid = w.own_pid; },
         std::nullopt},
        {"no application name", [](FakeWindowSystem& w) { w.app_names[7] = "  "; }, std::nullopt},
        {"the application name is unreadable",
         [&](FakeWindowSystem& w) { w.app_names[7] = std::unexpected(gone); }, std::nullopt},
        {"the title is unreadable",
         [&](FakeWindowSystem& w) { w.titles[7] = std::unexpected(gone); },
         SourceWindowName{"Gedit", ""}},
    };
    for (const Case& c : cases) {
        // A new fake for each case keeps one arrangement from leaking into the next. The active
        // value wraps an optional id, so "nothing focused" and "query failed" stay separate
        // outcomes.
        FakeWindowSystem windows;
        windows.windows[7] = platform::DesktopWindow{7, 99, platform::WindowRole::normal};
        windows.active = std::optional<std::uint32_t>(7);
        windows.app_names[7] = " Gedit";
        windows.titles[7] = "notes.txt - gedit  ";
        c.arrange(windows);
        EXPECT_EQ(foreground_source_window(windows), c.expected) << c.what;
    }
}

}  // namespace
}  // namespace quillex::capture
