/*
 * Checks the listing filter, the name caches, the focus rules and the restore sequence against a
 * fake window system, without a display. The tests fill the fake with windows, titles, paths and
 * names, then compare both the results and the calls the fake counted or recorded. Hooks on the
 * fake change a window's state when it is shown, restored or described, which plays the part of a
 * window manager. Sleeps are recorded instead of waited for, so the restore timing can be checked
 * exactly.
 */
#include "app/capture/window_list.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/testing/fake_screen.hpp"

namespace quillex::capture {
namespace {

using namespace std::chrono_literals;
using platform::DesktopWindow;
using platform::ScreenError;
using platform::WindowFrame;
using platform::WindowRole;
using platform::testing::FakeWindowSystem;

// The defaults describe a window that is listed as it stands, so each test spells out only what
// makes its own window different.
DesktopWindow window(std::uint32_t id, std::uint32_t pid, WindowFrame frame = {10, 20, 300, 200},
                     bool minimized = false, std::optional<WindowRole> role = WindowRole::normal) {
    DesktopWindow w;
    w.id = id;
    w.pid = pid;
    w.role = role;
    w.minimized = minimized;
    w.frame = frame;
    return w;
}

// Each test gets its own name cache in place of the process-wide one, so names stored by one test
// cannot answer a lookup in another.
class WindowListTest : public ::testing::Test {
  protected:
    // A listing needs the window in both places: its state by id, and its place in the stacking
    // order. Tests that only describe a window set the first alone.
    void add(const DesktopWindow& w) {
        fake.windows[w.id] = w;
        fake.stacking.push_back(w.id);
    }
    std::vector<std::uint32_t> ids(bool details, bool minimized) {
        auto listed = detail::list_capturable_windows(fake, details, minimized, names);
        // A failed listing is recorded but does not stop the test, so the ids are read only when
        // there are some.
        EXPECT_TRUE(listed) << listed.error();
        std::vector<std::uint32_t> out;
        if (listed) {
            for (const WindowRecord& r : *listed) out.push_back(r.id);
        }
        return out;
    }
    FakeWindowSystem fake;
    detail::AppNameCache names;
};

TEST_F(WindowListTest, KeepsTheOrderAndLeavesOutOwnWindowsAndShellSurfaces) {
    add(window(1, 100));
    add(window(2, fake.own_pid));                                         // ours
    add(window(3, 101, {0, 1040, 1920, 40}, false, WindowRole::dock));    // a panel
    add(window(4, 102, {0, 0, 1920, 1080}, false, WindowRole::desktop));  // the desktop
    add(window(5, 103, {1, 1, 50, 50}, false, std::nullopt));             // type unreadable: gone
    add(window(6, 0));                                                    // process unknown
    add(window(7, 104));
    EXPECT_EQ(ids(false, false), (std::vector<std::uint32_t>{1, 6, 7}));
    // Asking for details and minimized windows widens what is read, not which own windows or shell
    // surfaces are let through.
    EXPECT_EQ(ids(true, true), (std::vector<std::uint32_t>{1, 6, 7}));
}

TEST_F(WindowListTest, MinimizedWindowsOnlyOnRequestWithTheirRestoredFrame) {
    add(window(1, 100, {10, 20, 300, 200}, true));
    add(window(2, 100, {0, 0, 0, 0}, true));                           // no usable restored frame
    add(window(3, 101, {0, 1040, 1920, 40}, true, WindowRole::dock));  // a minimized panel
    add(window(4, 101));
    EXPECT_EQ(ids(false, false), (std::vector<std::uint32_t>{4}));
    auto listed = detail::list_capturable_windows(fake, false, true, names);
    ASSERT_TRUE(listed);
    // Windows 1, 2 and 4; the minimized panel stays out even when minimized windows are asked for.
    ASSERT_EQ(listed->size(), 3u);
    EXPECT_EQ((*listed)[0], (WindowRecord{1, "", "", 10, 20, 300, 200, true}));
    // A 0 x 0 frame is not copied, yet the window is still listed.
    EXPECT_EQ((*listed)[1], (WindowRecord{2, "", "", 0, 0, 0, 0, true}));
    EXPECT_EQ((*listed)[2].id, 4u);
    EXPECT_FALSE((*listed)[2].minimized);
}

TEST_F(WindowListTest, AWindowWithoutReadableBoundsIsLeftOut) {
    DesktopWindow no_frame = window(1, 100);
    no_frame.frame.reset();
    add(no_frame);
    DesktopWindow minimized_no_frame = window(2, 100, {}, true);
    minimized_no_frame.frame.reset();
    add(minimized_no_frame);
    // The same missing frame has two outcomes: window 1 should be on screen and is dropped, while
    // window 2 is minimized and stays, with bounds of 0.
    EXPECT_EQ(ids(false, true), (std::vector<std::uint32_t>{2}));
}

TEST_F(WindowListTest, WithoutDetailsNoTitleOrProcessIsRead) {
    add(window(1, 100));
    fake.titles[1] = "Editor";
    auto listed = detail::list_capturable_windows(fake, false, false, names);
    ASSERT_TRUE(listed);
    EXPECT_EQ((*listed)[0], (WindowRecord{1, "", "", 10, 20, 300, 200, false}));
    // The counters show that nothing was asked for, which empty texts alone could not prove.
    EXPECT_EQ(fake.title_calls, 0);
    EXPECT_EQ(fake.app_name_calls, 0);
    EXPECT_TRUE(fake.process_path_calls.empty());
}

TEST_F(WindowListTest, DetailsNameEachProcessOnceAndEachExecutableOnceAcrossListings) {
    add(window(1, 100));
    add(window(2, 100));
    add(window(3, 200));
    fake.titles[1] = "One";
    // An unreadable title leaves the text empty and keeps the window in the list.
    fake.titles[2] = std::unexpected(ScreenError{"XGetWindowProperty", "BadWindow (os error 3)"});
    fake.titles[3] = "Bad \xff byte";
    fake.process_paths[100] = "/usr/bin/Editor";
    fake.process_paths[200] = "/USR/BIN/editor";  // the same executable, spelled in other case
    fake.app_names[1] = "Editor";
    // Must not appear in the result: window 3 finds its name under the path that window 1 stored.
    fake.app_names[3] = "Other name";
    auto listed = detail::list_capturable_windows(fake, true, false, names);
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 3u);
    EXPECT_EQ((*listed)[0].title, "One");
    EXPECT_EQ((*listed)[1].title, "");
    // The byte that is not valid UTF-8 comes back as the three bytes of the replacement character
    // U+FFFD.
    EXPECT_EQ((*listed)[2].title, "Bad \xEF\xBF\xBD byte");
    EXPECT_EQ((*listed)[0].app_name, "Editor");
    EXPECT_EQ((*listed)[1].app_name, "Editor");
    EXPECT_EQ((*listed)[2].app_name, "Editor");  // served from the executable cache
    // Windows 1 and 2 share process 100, so the second is served by the listing's own cache and
    // the path is read once.
    EXPECT_EQ(fake.process_path_calls[100], 1);
    // One lookup serves three windows: window 1 asks, window 2 shares its process, and window 3's
    // path becomes the same key once lower-cased.
    EXPECT_EQ(fake.app_name_calls, 1);
    EXPECT_EQ(names.size(), 1u);

    // A second listing asks the processes again but not their names.
    ASSERT_TRUE(detail::list_capturable_windows(fake, true, false, names));
    // The cache by process id ends with its listing, so the path is read again; the name cache by
    // path carries over.
    EXPECT_EQ(fake.process_path_calls[100], 2);
    EXPECT_EQ(fake.app_name_calls, 1);
}

TEST_F(WindowListTest, UnreadableProcessesAndUnknownOnesAreNamedDirectlyAndNotCached) {
    add(window(1, 300));  // process path unreadable (another user's process)
    add(window(2, 0));    // no process id at all
    add(window(3, 0));
    fake.app_names[1] = "Firefox";
    fake.app_names[2] = "XTerm";
    fake.app_names[3] = "Gimp";
    auto listed = detail::list_capturable_windows(fake, true, false, names);
    ASSERT_TRUE(listed);
    // Windows 2 and 3 both have process id 0 but keep different names, because 0 is not treated as
    // a shared process.
    EXPECT_EQ((*listed)[0].app_name, "Firefox");
    EXPECT_EQ((*listed)[1].app_name, "XTerm");
    EXPECT_EQ((*listed)[2].app_name, "Gimp");
    // None of the three had a path to serve as a key.
    EXPECT_EQ(names.size(), 0u);
    EXPECT_FALSE(fake.process_path_calls.contains(0));

    fake.app_names.clear();  // the name lookup fails: an empty name
    listed = detail::list_capturable_windows(fake, true, false, names);
    ASSERT_TRUE(listed);
    // Had the earlier name been kept across listings, this would still be the old one.
    EXPECT_EQ((*listed)[0].app_name, "");
}

TEST_F(WindowListTest, AFailedEnumerationIsTheError) {
    fake.list_error =
        ScreenError{"XQueryTree", "BadWindow (invalid Window parameter) (os error 3)"};
    auto listed = detail::list_capturable_windows(fake, true, true, names);
    ASSERT_FALSE(listed);
    // The error text joins the failed operation and its message with a colon.
    EXPECT_EQ(listed.error(), "XQueryTree: BadWindow (invalid Window parameter) (os error 3)");
}

// The focus a capture takes is given back only to another process's window,
// and only while that window is still on screen.
TEST_F(WindowListTest, FocusIsRememberedForOtherProcessesAndGivenBackWhileOnScreen) {
    add(window(7, 100));
    add(window(8, fake.own_pid));
    add(window(9, 0));  // names no process
    // The active window has three states to cover: an id, no window, and a failed read. The last
    // two must both remember nothing.
    struct Remember {
        const char* name;
        std::expected<std::optional<std::uint32_t>, ScreenError> active;
        std::optional<std::uint32_t> remembered;
    };
    const Remember remember[] = {
        {"another process's window", std::optional<std::uint32_t>(7), 7},
        {"a window without a process", std::optional<std::uint32_t>(9), 9},
        {"one of ours", std::optional<std::uint32_t>(8), std::nullopt},
        {"none focused", std::optional<std::uint32_t>(), std::nullopt},
        {"a focused window that is gone", std::optional<std::uint32_t>(55), std::nullopt},
        {"unreadable", std::unexpected(ScreenError{"XGetWindowProperty", "BadWindow"}),
         std::nullopt},
    };
    for (const Remember& c : remember) {
        fake.active = c.active;
        EXPECT_EQ(foreign_focused_window(fake), c.remembered) << c.name;
    }

    // Both belong to another process, so only their being off screen can make the focus request
    // fail.
    DesktopWindow minimized = window(10, 100, {0, 0, 50, 50}, true);
    DesktopWindow unmapped = window(11, 100);
    unmapped.mapped = false;
    add(minimized);
    add(unmapped);
    struct GiveBack {
        std::uint32_t id;
        bool given;
    };
    for (const GiveBack& c :
         {GiveBack{7, true}, GiveBack{10, false}, GiveBack{11, false}, GiveBack{55, false}}) {
        // Cleared for each case, so the comparison below sees only that case's calls.
        fake.actions.clear();
        EXPECT_EQ(give_focus_back(fake, c.id), c.given) << c.id;
        // A refusal must also leave the window system untouched, not just return false.
        EXPECT_EQ(fake.actions, c.given ? std::vector<std::string>{fmt::format("restore {}", c.id)}
                                        : std::vector<std::string>{})
            << c.id;
    }
}

TEST(AppNameCache, StartsAgainWhenFull) {
    detail::AppNameCache cache;
    // Fills the cache to exactly its capacity with the keys /bin/0 to /bin/511.
    for (std::size_t i = 0; i < detail::AppNameCache::capacity; ++i)
        cache.store(fmt::format("/bin/{}", i), "n");
    EXPECT_EQ(cache.size(), 512u);
    cache.store("/bin/0", "again");  // a known key does not empty it
    EXPECT_EQ(cache.size(), 512u);
    // The 513th key empties the map first, so it is the only entry afterwards and /bin/1 is gone.
    cache.store("/bin/new", "new");
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_EQ(cache.find("/bin/new"), "new");
    EXPECT_FALSE(cache.find("/bin/1"));
}

class RestoreTest : public ::testing::Test {
  protected:
    // Passes a sleep that only notes its length in milliseconds, so the list shows both how often
    // and how long the code would have waited.
    std::expected<bool, std::string> restore(std::uint32_t id) {
        return restore_target_window(
            fake, id, [this](std::chrono::milliseconds d) { sleeps.push_back(d.count()); });
    }
    FakeWindowSystem fake;
    std::vector<long> sleeps;
};

TEST_F(RestoreTest, AWindowThatIsNotMinimizedNeedsNothing) {
    // A 1 x 1 frame would fail the check for usable bounds, but that check applies only after a
    // restore.
    fake.windows[7] = window(7, 100, {0, 0, 1, 1});  // even without a usable size
    EXPECT_EQ(restore(7), false);
    EXPECT_TRUE(fake.actions.empty());
    EXPECT_TRUE(sleeps.empty());
}

TEST_F(RestoreTest, UnavailableTargets) {
    fake.windows[2] = window(2, fake.own_pid, {}, true);
    fake.windows[3] = window(3, 100, {}, true, WindowRole::dock);
    fake.windows[4] = window(4, 100, {}, true, std::nullopt);
    // In order: an id that was never added, one of our own windows, a dock, and a window without a
    // readable role. They share one message.
    for (std::uint32_t id : {1u, 2u, 3u, 4u}) {
        auto result = restore(id);
        ASSERT_FALSE(result) << id;
        EXPECT_EQ(result.error(), fmt::format("Window {} is no longer available.", id));
    }
    // The largest 32-bit id is printed as an unsigned number.
    EXPECT_EQ(restore(4294967295u).error(), "Window 4294967295 is no longer available.");
    // Each refusal comes before the first request, so no window was shown or restored on the way.
    EXPECT_TRUE(fake.actions.empty());
}

TEST_F(RestoreTest, ShowingTheWindowRestoresIt) {
    fake.windows[7] = window(7, 100, {10, 10, 300, 200}, true);
    // Stands for a window manager that reacts to the plain show request.
    fake.on_show = [](FakeWindowSystem& f, std::uint32_t id) { f.windows[id].minimized = false; };
    EXPECT_EQ(restore(7), true);
    EXPECT_EQ(fake.actions, (std::vector<std::string>{"show 7"}));
    // One wait of 50 ms before the state is read back, then the final 200 ms once the bounds are
    // usable at the first attempt.
    EXPECT_EQ(sleeps, (std::vector<long>{50, 200}));
}

TEST_F(RestoreTest, AWindowThatStaysMinimizedIsAskedToRestoreAfterThreeWaits) {
    fake.windows[7] = window(7, 100, {10, 10, 300, 200}, true);
    // Showing has no effect here, so only the stronger request brings the window back.
    fake.on_restore = [](FakeWindowSystem& f, std::uint32_t id) {
        f.windows[id].minimized = false;
    };
    EXPECT_EQ(restore(7), true);
    EXPECT_EQ(fake.actions, (std::vector<std::string>{"show 7", "restore 7"}));
    // The three waits run out before the restore; the first attempt after it finds usable bounds,
    // which adds only the final 200 ms.
    EXPECT_EQ(sleeps, (std::vector<long>{50, 50, 50, 200}));
}

TEST_F(RestoreTest, UsableBoundsAreAwaitedForTwelveAttempts) {
    fake.windows[7] = window(7, 100, {10, 10, 300, 200}, true);
    // Back on screen but only 1 pixel high for a while, then full size.
    int describes = 0;
    fake.on_show = [](FakeWindowSystem& f, std::uint32_t id) {
        f.windows[id].minimized = false;
        f.windows[id].frame = WindowFrame{10, 10, 300, 1};
    };
    fake.on_describe = [&describes](FakeWindowSystem& f, std::uint32_t id) {
        // Describe runs once at the start, twice for the minimized checks after the show, and then
        // once per attempt. The sixth call is therefore the third attempt.
        if (++describes == 6) f.windows[id].frame = WindowFrame{10, 10, 300, 200};
    };
    EXPECT_EQ(restore(7), true);
    // One wait after showing, two for the attempts that saw a height of 1, then the final 200 ms.
    EXPECT_EQ(sleeps, (std::vector<long>{50, 50, 50, 200}));

    // With the hooks gone nothing changes window 8, so it stays minimized through both requests.
    fake.on_show = nullptr;
    fake.on_describe = nullptr;
    fake.windows[8] = window(8, 100, {10, 10, 300, 200}, true);  // never comes back
    sleeps.clear();
    auto result = restore(8);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Window 8 did not restore in time.");
    // Three waits after showing and one after each of the twelve attempts, with no final 200 ms
    // because the window never became usable.
    EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), 50), 3 + 12);
    EXPECT_EQ(fake.actions.back(), "restore 8");
}

}  // namespace
}  // namespace quillex::capture
