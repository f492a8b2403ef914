/*
 * Exercises the window listing, restoring, focus handling and frame resizing against a real X
 * server, with test windows that belong to separate processes. Most tests use the default display,
 * where openbox manages the windows; two start a private Xvfb server to see the behaviour without
 * a window manager. Because the server, the window manager and the test processes act
 * asynchronously, tests that change state outside the code under test poll until the change is
 * visible before they check the result. Raw Xlib calls set up windows or read sizes independently
 * of the platform layer.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "app/capture/screen_grab.hpp"
#include "app/capture/screen_grab_itest_support.hpp"
#include "app/capture/window_list.hpp"
#include "quillex/platform/windows.hpp"

namespace quillex::capture {
namespace {

using itest::TestWindowProcess;

// Returns a copy of the record, or nullopt when the id is absent, so a test can check both
// presence and absence with one call.
std::optional<WindowRecord> find(const std::vector<WindowRecord>& records, std::uint32_t id) {
    auto it = std::ranges::find(records, id, &WindowRecord::id);
    if (it == records.end()) return std::nullopt;
    return *it;
}

TEST(WindowListOnX, ListsAnotherProcessWindowWithTitleAppAndFrame) {
    QUILLEX_REQUIRE_DISPLAY();
    TestWindowProcess window({});
    ASSERT_TRUE(window.id()) << "the test window did not appear";
    const std::uint32_t id = *window.id();

    // Details on, minimized windows off: this goes through the overload that uses the system's
    // windows and the process-wide name cache.
    auto listed = list_capturable_windows(true, false);
    ASSERT_TRUE(listed) << listed.error();
    auto record = find(*listed, id);
    ASSERT_TRUE(record) << "window " << id << " not listed";
    // The escaped bytes are one two-byte UTF-8 character, so the title also shows that text beyond
    // ASCII survives the trip.
    EXPECT_EQ(record->title, "Quillex test window \xc3\xbc");
    EXPECT_EQ(record->app_name, "QuillexItest");
    EXPECT_FALSE(record->minimized);
    // The frame encloses the 320 x 200 client area and its decorations.
    const auto [cx, cy] = itest::client_origin(id);
    // Only bounds are checked, since the width of the decorations depends on the window manager's
    // theme.
    EXPECT_LE(record->x, cx);
    EXPECT_LE(record->y, cy);
    EXPECT_GE(record->x + record->width, cx + 320);
    EXPECT_GE(record->y + record->height, cy + 200);
    EXPECT_GT(record->height, 200) << "openbox draws a title bar";

    // The newest window is in front of every other listed one.
    EXPECT_EQ(listed->front().id, id);

    // The same window without details keeps its geometry and leaves both texts empty.
    auto plain = list_capturable_windows(false, false);
    ASSERT_TRUE(plain) << plain.error();
    auto bare = find(*plain, id);
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->title, "");
    EXPECT_EQ(bare->app_name, "");
    EXPECT_EQ(bare->x, record->x);
    EXPECT_EQ(bare->width, record->width);
}

TEST(WindowListOnX, AWindowGrabReturnsTheContentAtItsFramePosition) {
    QUILLEX_REQUIRE_DISPLAY();
    TestWindowProcess window({});
    ASSERT_TRUE(window.id());
    auto listed = list_capturable_windows(false, false);
    ASSERT_TRUE(listed) << listed.error();
    auto record = find(*listed, *window.id());
    ASSERT_TRUE(record);
    // The grab takes whole pixels, while the record holds its frame as doubles.
    auto grab = gdi_capture_screen_rect(
        static_cast<std::int32_t>(record->x), static_cast<std::int32_t>(record->y),
        static_cast<std::int32_t>(record->width), static_cast<std::int32_t>(record->height));
    ASSERT_TRUE(grab) << grab.error();
    const auto [cx, cy] = itest::client_origin(*window.id());
    // The grab starts at the frame's corner, so the client area lies inside it at the difference
    // of the two origins: a frame at x 100 with its client at x 101 gives a left offset of 1. The
    // frame never starts right of or below the client, which keeps the unsigned values from
    // wrapping.
    const auto left = static_cast<std::uint32_t>(cx - record->x);
    const auto top = static_cast<std::uint32_t>(cy - record->y);
    EXPECT_TRUE(itest::matches(*grab, left, top, 320, 200, itest::window_pattern, 0, 0));
}

TEST(WindowListOnX, LeavesOutOwnWindowsAndDocks) {
    QUILLEX_REQUIRE_DISPLAY();
    TestWindowProcess dock(
        {.width = 400, .height = 30, .title = "panel", .wm_class = "Panel", .dock = true});
    ASSERT_TRUE(dock.id());
    // A window of this very process.
    Display* d = XOpenDisplay(nullptr);
    Window own = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 100, 100, 0, 0, 0);
    // Xlib takes 32-bit property data as an array of long, so the process id must be held in a
    // long and not in pid_t.
    const long pid = getpid();
    // This property is how a window names its process; without it the window would count as one of
    // unknown process and would be listed.
    XChangeProperty(d, own, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    XMapWindow(d, own);
    // Waits until the server has handled the requests, because the listing below reads through
    // another connection.
    XSync(d, False);
    auto& system = platform::system_windows();
    // The screen lists it like any other window; the listing must not.
    ASSERT_TRUE(itest::wait_until([&] {
        auto raw = system.capturable_windows();
        return raw && std::ranges::find(*raw, static_cast<std::uint32_t>(own),
                                        &platform::DesktopWindow::id) != raw->end();
    }));
    // Minimized windows are included here, so the exclusions hold under the widest listing.
    auto listed = list_capturable_windows(true, true);
    ASSERT_TRUE(listed) << listed.error();
    EXPECT_FALSE(find(*listed, static_cast<std::uint32_t>(own)));
    EXPECT_FALSE(find(*listed, *dock.id()));
    // The dock is present in the raw enumeration with its role, which shows that the filter left
    // it out and not the enumeration.
    auto raw = system.capturable_windows();
    ASSERT_TRUE(raw);
    auto dock_entry = std::ranges::find(*raw, *dock.id(), &platform::DesktopWindow::id);
    ASSERT_NE(dock_entry, raw->end()) << "the screen lists the dock with its role";
    EXPECT_EQ(dock_entry->role, platform::WindowRole::dock);
    XDestroyWindow(d, own);
    XCloseDisplay(d);
}

TEST(WindowListOnX, AMinimizedWindowIsListedOnRequestAndRestored) {
    QUILLEX_REQUIRE_DISPLAY();
    TestWindowProcess window({});
    ASSERT_TRUE(window.id());
    const std::uint32_t id = *window.id();
    // The frame while shown is the reference for the size reported once the window is minimized.
    auto before = list_capturable_windows(false, false);
    ASSERT_TRUE(before);
    auto shown = find(*before, id);
    ASSERT_TRUE(shown);

    ASSERT_TRUE(window.iconify());
    auto& system = platform::system_windows();
    // Iconifying is only a request to the window manager, so the state is polled before the
    // listings are compared.
    ASSERT_TRUE(itest::wait_until([&] {
        auto w = system.describe(id);
        return w && *w && (*w)->minimized;
    })) << "the window manager did not minimize the window";

    auto without = list_capturable_windows(false, false);
    ASSERT_TRUE(without);
    EXPECT_FALSE(find(*without, id));
    auto with = list_capturable_windows(false, true);
    ASSERT_TRUE(with);
    auto minimized = find(*with, id);
    ASSERT_TRUE(minimized);
    EXPECT_TRUE(minimized->minimized);
    EXPECT_EQ(minimized->width, shown->width);
    EXPECT_EQ(minimized->height, shown->height);

    // Runs with real sleeps, as this overload passes no replacement for them.
    auto restored = restore_target_window(id);
    ASSERT_TRUE(restored) << restored.error();
    EXPECT_TRUE(*restored);
    auto after = system.describe(id);
    ASSERT_TRUE(after && *after);
    EXPECT_FALSE((*after)->minimized);
    // A second call finds the window on screen and answers false, which is a success that had
    // nothing to do.
    auto again = restore_target_window(id);
    ASSERT_TRUE(again) << again.error();
    EXPECT_FALSE(*again);
}

// The focus a capture takes from another program goes back to it.
TEST(WindowListOnX, TheFocusedWindowOfAnotherProcessGetsTheFocusBack) {
    QUILLEX_REQUIRE_DISPLAY();
    TestWindowProcess first({});
    TestWindowProcess second({});
    ASSERT_TRUE(first.id() && second.id()) << "the test windows did not appear";
    platform::WindowSystem& windows = platform::system_windows();
    // False also when the active window cannot be read, so a passing failure is simply polled
    // again.
    const auto focused = [&windows](std::uint32_t id) {
        auto active = windows.active_window();
        return active && *active && **active == id;
    };
    // Restoring a window that is not minimized gives it the focus; the same call is what
    // give_focus_back uses.
    ASSERT_TRUE(windows.restore(*first.id()));
    ASSERT_TRUE(itest::wait_until([&] { return focused(*first.id()); }))
        << "openbox did not focus it";
    EXPECT_EQ(foreign_focused_window(windows), first.id());

    // The second window takes the focus away, as a capture would, so that giving it back is a
    // visible change.
    ASSERT_TRUE(windows.restore(*second.id()));
    ASSERT_TRUE(itest::wait_until([&] { return focused(*second.id()); }));
    EXPECT_TRUE(give_focus_back(windows, *first.id()));
    EXPECT_TRUE(itest::wait_until([&] { return focused(*first.id()); }))
        << "the remembered window did not get the focus back";
}

TEST(WindowListOnX, WithoutAWindowManagerTheRootsChildrenAreTheWindows) {
    // Declared before the window and the connection, so that it is destroyed last and both end
    // while their server still runs.
    itest::PrivateServer server("800x600x24");
    ASSERT_FALSE(server.name().empty()) << "Xvfb did not start";
    TestWindowProcess window({.display = server.name(), .managed = false});
    ASSERT_TRUE(window.id()) << "the test window did not appear";
    auto system = platform::open_window_system(server.name());
    auto listed = list_capturable_windows(*system, true, false);
    ASSERT_TRUE(listed) << listed.error();
    // Nothing else runs on the private server, so the exact count can be checked, unlike on the
    // shared display.
    ASSERT_EQ(listed->size(), 1u);
    // No frame: the window is its client area, at the position it asked for.
    EXPECT_EQ(listed->front(), (WindowRecord{*window.id(), "Quillex test window \xc3\xbc",
                                             "QuillexItest", 0, 0, 320, 200, false}));
}

TEST(WindowListOnX, AGoneWindowIsAnAnswerNotACrash) {
    QUILLEX_REQUIRE_DISPLAY();
    auto& system = platform::system_windows();
    // An id that no client is expected to hold; in decimal it is the 536870896 of the message
    // below.
    const std::uint32_t missing = 0x1ffffff0;
    auto described = system.describe(missing);
    // A missing window is a successful answer with no value from describe, but an error from
    // title. Restoring builds on the first and so reports the window as unavailable instead of an
    // X error.
    ASSERT_TRUE(described) << described.error().text;
    EXPECT_FALSE(described->has_value());
    auto title = system.title(missing);
    ASSERT_FALSE(title);
    EXPECT_NE(title.error().text.find("BadWindow"), std::string::npos) << title.error().text;
    auto restored = restore_target_window(missing);
    ASSERT_FALSE(restored);
    EXPECT_EQ(restored.error(), "Window 536870896 is no longer available.");
}

// The client area's size as the X server has it.
std::pair<int, int> client_size(const std::string& display_name, std::uint32_t id) {
    Display* d = XOpenDisplay(display_name.empty() ? nullptr : display_name.c_str());
    XWindowAttributes a{};
    XGetWindowAttributes(d, id, &a);
    XCloseDisplay(d);
    return {a.width, a.height};
}

TEST(WindowListOnX, ResizingAFrameGivesItTheSizeWithOrWithoutAWindowManager) {
    QUILLEX_REQUIRE_DISPLAY();
    // Lives outside the loop, since the second case connects to it by name.
    itest::PrivateServer bare("800x600x24");
    ASSERT_FALSE(bare.name().empty()) << "Xvfb did not start";
    struct Case {
        const char* what;
        std::string display;
        bool managed;
    };
    for (const Case& c :
         {Case{"openbox", "", true}, Case{"no window manager", bare.name(), false}}) {
        SCOPED_TRACE(c.what);
        TestWindowProcess window(
            {.width = 300, .height = 180, .display = c.display, .managed = c.managed});
        ASSERT_TRUE(window.id()) << "the test window did not appear";
        const std::uint32_t id = *window.id();
        auto system = platform::open_window_system(c.display);
        auto described = system->describe(id);
        ASSERT_TRUE(described && *described && (*described)->frame);
        const platform::WindowFrame old = *(*described)->frame;
        // What the decorations add to the client area, 0 where there is no window manager. With
        // decorations of 2 x 22, for example, a 400 x 250 frame must leave a client of 398 x 228.
        const double extra_width = old.width - 300;
        const double extra_height = old.height - 180;

        // The size asked for is that of the whole frame, and the call gets up to ten seconds for
        // the change.
        auto resized = system->resize_frame(id, 400, 250, std::chrono::seconds(10));
        ASSERT_TRUE(resized) << resized.error().operation << ": " << resized.error().text;
        EXPECT_EQ(resized->before.width, old.width);
        EXPECT_EQ(resized->before.height, old.height);
        EXPECT_EQ(resized->after.width, 400);
        EXPECT_EQ(resized->after.height, 250);
        EXPECT_EQ(resized->after.x, old.x);
        EXPECT_EQ(resized->after.y, old.y);
        // The frame around the client keeps its size; the client takes the rest.
        EXPECT_EQ(client_size(c.display, id),
                  (std::pair<int, int>(static_cast<int>(400 - extra_width),
                                       static_cast<int>(250 - extra_height))));
        auto now = system->describe(id);
        ASSERT_TRUE(now && *now && (*now)->frame);
        EXPECT_EQ((*now)->frame->width, 400);
        EXPECT_EQ((*now)->frame->height, 250);

        // Asking for the size the window already has must succeed as well, although no change of
        // size will follow.
        auto same = system->resize_frame(id, 400, 250, std::chrono::seconds(10));
        ASSERT_TRUE(same) << same.error().text;
        EXPECT_EQ(same->before.width, 400);
        EXPECT_EQ(same->after.width, 400);
    }
}

TEST(WindowListOnX, AWindowThatCannotTakeTheSizeIsAnErrorAndKeepsItsSize) {
    QUILLEX_REQUIRE_DISPLAY();
    TestWindowProcess window({.width = 300, .height = 180});
    ASSERT_TRUE(window.id()) << "the test window did not appear";
    const std::uint32_t id = *window.id();
    {
        // Fixed-size hints, as a dialog that cannot be resized sets them.
        Display* d = XOpenDisplay(nullptr);
        XSizeHints hints{};
        hints.flags = PMinSize | PMaxSize;
        // Equal minimum and maximum sizes are how a window declares that it cannot be resized.
        hints.min_width = hints.max_width = 300;
        hints.min_height = hints.max_height = 180;
        XSetWMNormalHints(d, id, &hints);
        // The hints must have reached the server before resize_frame reads them through its own
        // connection.
        XSync(d, False);
        XCloseDisplay(d);
    }
    auto& system = platform::system_windows();
    struct Case {
        const char* what;
        std::uint32_t id, width, height;
        const char* text;
    };
    // The 1 x 1 case breaks the fixed-size hints too, yet expects the message about the frame, so
    // the room inside the frame has to be judged before the size limits.
    for (const Case& c : {
             Case{"fixed size", id, 400, 250, "the window's size limits rule the size out"},
             Case{"smaller than the frame", id, 1, 1,
                  "the size leaves no room inside the window's frame"},
             Case{"gone", 0x1ffffff0, 400, 250, "the window is no longer there"},
         }) {
        SCOPED_TRACE(c.what);
        auto resized = system.resize_frame(c.id, c.width, c.height, std::chrono::seconds(10));
        ASSERT_FALSE(resized);
        EXPECT_EQ(resized.error().text, c.text);
    }
    // Read after all the refused requests, so none of them may have resized the window on the way
    // to its error.
    EXPECT_EQ(client_size("", id), (std::pair<int, int>(300, 180)));
}

}  // namespace
}  // namespace quillex::capture
