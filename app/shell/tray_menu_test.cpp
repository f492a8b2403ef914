/*
 * Tests the tray menu in two halves. The TrayMenuItems tests pass a TrayMenuState and a language
 * to tray_menu_items and compare the entries that come back, with no app behind them. The
 * TrayMenuEvents tests send entry ids to a TrayMenu on the fixture's app and read the logs of the
 * fake actions and the fake notifier. Captures and other entries run as tasks, so those tests wait
 * for a log to fill before they compare it.
 */
#include "app/shell/tray_menu.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/shell/shell_test_fixture.hpp"
#include "app/shell/tray_menu_test_support.hpp"

namespace quillex::shell {
namespace {

using testing::FakeActions;
using testing::FakeNotifier;

std::vector<std::string> ids(const std::vector<platform::TrayItem>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(item.id);
    return out;
}

// Points into the given vector, so the items must outlive the result. An id that is not there
// gives null; the checks that use the result directly rely on the entry being in the menu.
// Children of a submenu are not searched.
const platform::TrayItem* find(const std::vector<platform::TrayItem>& items, std::string_view id) {
    for (const auto& item : items)
        if (item.id == id) return &item;
    return nullptr;
}

TEST(TrayMenuItems, DefaultMenuInOrderWithTheDelaySubmenu) {
    const auto items = tray_menu_items("en", {});
    EXPECT_EQ(ids(items),
              (std::vector<std::string>{"capture", "repeatArea", "activeWindow", "capture-text",
                                        "captureScrolling", "captureDocument", "pickColour",
                                        "capture-after", "annotate-clipboard",
                                        "restore-last-capture", "capture-pin", "pin-clipboard",
                                        "pin-close-all", "recording-toggle", "settings", "quit"}));
    const auto* after = find(items, "capture-after");
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->label, "Capture after…");
    std::vector<std::string> delays;
    // Writes a checked delay with a star, as in "capture-delay-five=5 s*". Reading checked this
    // way needs a value in it, so delay entries must carry one even when they are unchecked.
    for (const auto& d : after->children)
        delays.push_back(d.id + "=" + d.label + (*d.checked ? "*" : ""));
    // No star in the list: the default state has no delay chosen, which is not the same as the
    // delay "off".
    EXPECT_EQ(delays,
              (std::vector<std::string>{"capture-delay-off=Off", "capture-delay-three=3 s",
                                        "capture-delay-five=5 s", "capture-delay-ten=10 s"}));
    EXPECT_FALSE(find(items, "restore-last-capture")->enabled);
    EXPECT_FALSE(find(items, "pin-close-all")->enabled);
    EXPECT_TRUE(find(items, "capture")->enabled);
    EXPECT_EQ(find(items, "captureDocument")->label, "Capture document");
    EXPECT_EQ(find(items, "recording-toggle")->label, "Start or stop quick recording");
}

TEST(TrayMenuItems, StateDecidesEntriesChecksAndEnabledStates) {
    struct Case {
        std::string name;
        TrayMenuState state;
        bool cancel_shown;
        std::string checked;  // the delay entry checked; empty: none
        bool restore_enabled;
        bool close_enabled;
        bool interaction_shown;
    };
    // The state's values are, in order: a countdown is pending, the delay in seconds, a capture
    // can be restored, and the pins as a count and whether one is click-through. A delay of 0
    // checks "off", while 7 matches none of 0, 3, 5 and 10 and so checks nothing.
    const Case cases[] = {
        {"countdown pending", {true, 5, false, {}}, true, "", false, false, false},
        {"five seconds", {false, 5, false, {}}, false, "capture-delay-five", false, false, false},
        {"ten seconds", {false, 10, false, {}}, false, "capture-delay-ten", false, false, false},
        {"another delay", {false, 7, false, {}}, false, "", false, false, false},
        {"no delay chosen", {false, std::nullopt, false, {}}, false, "", false, false, false},
        {"capture to restore",
         {false, 0, true, {}},
         false,
         "capture-delay-off",
         true,
         false,
         false},
        {"one pin", {false, 0, false, {1, false}}, false, "capture-delay-off", false, true, false},
        {"click-through pin",
         {false, 0, false, {1, true}},
         false,
         "capture-delay-off",
         false,
         true,
         true},
    };
    for (const auto& c : cases) {
        const auto items = tray_menu_items("en", c.state);
        EXPECT_EQ(find(items, "cancel-countdown") != nullptr, c.cancel_shown) << c.name;
        // The submenu and the cancel entry exclude each other: a pending countdown swaps one for
        // the other. That is why the first case expects no checked delay although its state says
        // 5.
        EXPECT_EQ(find(items, "capture-after") == nullptr, c.cancel_shown) << c.name;
        // Joins the ids of the checked delays, so two checks at once would give a longer string
        // and fail, not pass on the first match.
        std::string checked;
        if (const auto* after = find(items, "capture-after"))
            for (const auto& d : after->children)
                if (*d.checked) checked += d.id;
        EXPECT_EQ(checked, c.checked) << c.name;
        EXPECT_EQ(find(items, "restore-last-capture")->enabled, c.restore_enabled) << c.name;
        EXPECT_EQ(find(items, "pin-close-all")->enabled, c.close_enabled) << c.name;
        EXPECT_EQ(find(items, "pin-restore-interaction") != nullptr, c.interaction_shown) << c.name;
    }
}

TEST(TrayMenuItems, LabelsFollowTheLanguage) {
    const auto items = tray_menu_items("tr", {});
    EXPECT_EQ(find(items, "capture")->label, "Alan yakala");
    EXPECT_EQ(find(items, "quit")->label, "Çıkış");
    EXPECT_EQ(find(items, "capture-after")->children[3].label, "10 sn");
    // Here the tag with a region does not select the Turkish texts that plain "tr" does; the
    // labels come out in English.
    const auto english = tray_menu_items("tr-TR", {});
    EXPECT_EQ(find(english, "capture")->label, "Capture region");
}

class TrayMenuEvents : public testing::ShellTest {
  protected:
    // Tasks still running use the fakes below: end them first.
    void TearDown() override { app_.reset(); }
    // The fakes and the shift state stand before the menu because its initialiser uses them, and
    // members are made in the order they are declared.
    FakeActions fake;
    FakeNotifier notes;
    platform::ShiftKeys shift;
    // The menu gets a function and not a value, so a test can change shift between two events and
    // the next one sees the change.
    TrayMenu menu{*app_, fake.actions, notes.notifier(), [this] { return shift; }};
};

TEST_F(TrayMenuEvents, CaptureEntriesStartTheirActionWithTheLiveShiftState) {
    struct Case {
        std::string id;
        platform::ShiftKeys shift;
        std::string started;
    };
    // Either shift key counts: the second case holds one of the two and the third the other, and
    // both are logged with "shift".
    const Case cases[] = {
        {"capture", {}, "start region"},
        {"capture", {false, true}, "start region shift"},
        {"capture-text", {true, false}, "start captureText shift"},
        {"captureDocument", {}, "start captureDocument"},
        {"capture-pin", {}, "start capturePin"},
        {"repeatArea", {}, "start repeatArea"},
    };
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        shift = c.shift;
        menu.handle_event(c.id);
        expected.push_back(c.started);
        // Waiting for this case's call before sending the next event keeps the log in the table's
        // order and leaves shift alone until the action has started.
        ASSERT_TRUE(fake.calls.wait_for(expected.size()));
    }
    EXPECT_EQ(fake.calls.entries(), expected);
    EXPECT_TRUE(notes.shown.entries().empty());
}

TEST_F(TrayMenuEvents, FailedCaptureShowsTheCaptureFailedNotification) {
    // The action's own text, "boom", must not reach the notification, which shows a fixed
    // sentence.
    fake.failure = "boom";
    menu.handle_event("capture");
    ASSERT_TRUE(notes.shown.wait_for(1));
    EXPECT_EQ(
        notes.shown.entries(),
        (std::vector<std::string>{"quillex: Screen capture failed. Check the app for details."}));
}

TEST_F(TrayMenuEvents, DelayEntriesSetTheNextCaptureDelayAndCancelEndsACountdown) {
    countdown::Countdowns& countdowns = app_->state().countdowns;
    EXPECT_EQ(countdowns.next_delay(), std::nullopt);
    menu.handle_event("capture-delay-five");
    EXPECT_EQ(countdowns.next_delay(), countdown::CaptureDelay::five);
    menu.handle_event("capture-delay-off");
    // Choosing "off" stores a value, unlike the empty state checked at the start.
    EXPECT_EQ(countdowns.next_delay(), countdown::CaptureDelay::off);

    // Sixty seconds is far longer than the test takes, so the countdown is still running when the
    // cancel entry arrives.
    auto held = countdowns.begin(countdown::CountdownDelay::exact_delay(std::chrono::seconds(60)));
    ASSERT_TRUE(held);
    menu.handle_event("cancel-countdown");
    EXPECT_EQ(countdowns.remaining_secs(std::chrono::steady_clock::now()).kind,
              countdown::CountdownProgress::Kind::cancelled);
}

TEST_F(TrayMenuEvents, OtherEntriesRunTheirTasksAndUnknownIdsNothing) {
    for (const char* id :
         {"recording-toggle", "annotate-clipboard", "restore-last-capture", "pin-clipboard",
          "pin-close-all", "pin-restore-interaction", "capture-after", "nonsense"})
        menu.handle_event(id);
    // Eight ids go in and six calls come out: "capture-after" merely opens its submenu and
    // "nonsense" is unknown.
    ASSERT_TRUE(fake.calls.wait_for(6));
    // The wait above ends at the sixth call. Letting the pools run dry gives a wrong seventh call
    // the time to show up in the log.
    testing::settle(*app_);
    auto calls = fake.calls.entries();
    // The tasks may finish in any order, so the names are sorted before the comparison.
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ(calls, (std::vector<std::string>{"annotate", "close-pins", "pin-clipboard",
                                               "pins-interactive", "restore", "toggle"}));
}

}  // namespace
}  // namespace quillex::shell
