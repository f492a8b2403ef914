/*
 * Checks the label registry and the round trip of hiding and restoring against a fake host. The
 * host's window table holds visibility, client area and focus, and its log records the calls in
 * order, so the tests can check both the end state and the sequence. The fixture mixes shown,
 * hidden and unopened windows to show which ones a grab leaves alone.
 */
#include "app/capture/own_windows.hpp"

#include <gtest/gtest.h>

#include "app/capture/capture_session_test_host.hpp"

namespace quillex::capture {
namespace {

using testing::TestHost;

TEST(CaptureExclusions, TakesEachOutlineOnce) {
    CaptureExclusions own;
    EXPECT_TRUE(own.outlines().empty());
    own.add_outline(7);
    own.add_outline(7);
    own.add_outline(9);
    own.remove_outline(7);
    own.remove_outline(42);
    EXPECT_EQ(own.outlines(), std::vector<std::uint64_t>{9});
}

// Labels keep the order in which they were added, which is also the order of hiding. Adding a
// label twice or removing an unknown one changes nothing.
TEST(CaptureExclusions, StartsWithTheMainWindowAndTakesEachLabelOnce) {
    CaptureExclusions own;
    EXPECT_EQ(own.labels(), std::vector<std::string>{"main"});
    own.add("pin-1");
    own.add("pin-1");
    own.add("hud");
    EXPECT_EQ(own.labels(), (std::vector<std::string>{"main", "pin-1", "hud"}));
    own.remove("pin-1");
    own.remove("never-added");
    EXPECT_EQ(own.labels(), (std::vector<std::string>{"main", "hud"}));
}

class OwnWindowsTest : public ::testing::Test {
  protected:
    // `main` and `pin-1` show and `main` has the focus; `hud` exists but is hidden. `card` has no
    // entry in the host's table, so it must be skipped before its visibility is asked for.
    void SetUp() override {
        host.windows["main"] = {true, {10, 20, 300, 200}, true};
        host.windows["pin-1"] = {true, {500, 40, 64, 64}, false};
        host.windows["hud"] = {false, {0, 0, 10, 10}, false};
        own.add("pin-1");
        own.add("hud");
        own.add("card");  // registered but not open
    }
    TestHost host;
    CaptureExclusions own;
};

TEST_F(OwnWindowsTest, ShownWindowsGoAndComeBackWhereTheyWereWithTheFocus) {
    auto hidden = hide_own_windows(host, own);
    ASSERT_TRUE(hidden) << hidden.error();
    // The records carry no way back of their own, which marks them as windows to be shown through
    // the host. Equality compares only whether such a function is present, since `std::function`
    // objects cannot be compared with each other.
    EXPECT_EQ(*hidden, (std::vector<HiddenWindow>{{"main", {10, 20, 300, 200}, true},
                                                  {"pin-1", {500, 40, 64, 64}, false}}));
    EXPECT_FALSE(host.windows["main"].visible);
    EXPECT_FALSE(host.windows["pin-1"].visible);
    EXPECT_EQ(host.window_log, (std::vector<std::string>{"hide main", "hide pin-1"}));
    EXPECT_TRUE(host.sleeps.empty()) << "the hide itself waits, not a timer";

    // The window manager put them elsewhere while they were away.
    host.windows["main"].client = {0, 0, 300, 200};
    host.windows["pin-1"].client = {0, 0, 64, 64};
    // Drops the hide entries so that the log below holds the restore alone.
    host.window_log.clear();
    ASSERT_TRUE(restore_own_windows(host, *hidden));
    EXPECT_TRUE(host.windows["main"].visible);
    EXPECT_EQ(host.windows["main"].client, (platform::ScreenRect{10, 20, 300, 200}));
    EXPECT_EQ(host.windows["pin-1"].client, (platform::ScreenRect{500, 40, 64, 64}));
    EXPECT_FALSE(host.windows["hud"].visible) << "a hidden window stays hidden";
    // `main` is shown first but focused last, after `pin-1` is back.
    EXPECT_EQ(host.window_log, (std::vector<std::string>{"show main", "show pin-1", "focus main"}));
}

// With nothing hidden the list is empty but still a success, and restoring it makes no call that
// the log would show.
TEST_F(OwnWindowsTest, NothingShowingMeansNothingToDo) {
    host.windows["main"].visible = false;
    host.windows["pin-1"].visible = false;
    auto hidden = hide_own_windows(host, own);
    ASSERT_TRUE(hidden);
    EXPECT_TRUE(hidden->empty());
    ASSERT_TRUE(restore_own_windows(host, *hidden));
    EXPECT_TRUE(host.window_log.empty());
}

TEST_F(OwnWindowsTest, AFailedHideGivesBackWhatWasAlreadyHidden) {
    host.hide_error = "BadWindow";
    // Only the second window fails, so `main` is already hidden when the error arrives and has to
    // be rolled back.
    host.hide_error_label = "pin-1";
    auto failed = hide_own_windows(host, own);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "BadWindow");
    EXPECT_TRUE(host.windows["main"].visible) << "main came back";
    // The rollback is a full restore and therefore returns the focus too. `pin-1` does not appear,
    // as its hide did not succeed.
    EXPECT_EQ(host.window_log, (std::vector<std::string>{"hide main", "show main", "focus main"}));
}

TEST_F(OwnWindowsTest, OutlinesGoAfterTheWindowsAndComeBackWithoutPlacing) {
    host.outlines = {{3, true}, {4, false}};
    own.add_outline(3);
    own.add_outline(4);  // not showing
    own.add_outline(5);  // already destroyed
    auto hidden = hide_own_windows(host, own);
    ASSERT_TRUE(hidden) << hidden.error();
    ASSERT_EQ(hidden->size(), 3u);
    EXPECT_EQ(hidden->back(), (HiddenWindow{{}, {}, false, 3}));
    EXPECT_FALSE(host.outlines[3]);
    EXPECT_EQ(host.window_log,
              (std::vector<std::string>{"hide main", "hide pin-1", "hide outline 3"}));

    host.window_log.clear();
    ASSERT_TRUE(restore_own_windows(host, *hidden));
    EXPECT_TRUE(host.outlines[3]);
    EXPECT_FALSE(host.outlines[4]) << "a frame that was not showing stays hidden";
    EXPECT_EQ(host.window_log, (std::vector<std::string>{"show main", "show pin-1",
                                                         "show outline 3", "focus main"}));
}

TEST_F(OwnWindowsTest, AFailedOutlineHideGivesBackTheWindows) {
    own.add_outline(3);
    host.outlines = {{3, true}};
    host.outline_hide_error = "The main thread did not answer";
    auto failed = hide_own_windows(host, own);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "The main thread did not answer");
    EXPECT_TRUE(host.windows["main"].visible);
    EXPECT_TRUE(host.windows["pin-1"].visible);
}

}  // namespace
}  // namespace quillex::capture
