/*
 * Runs the actions from linux_entry_point_actions against the fixture's app. The first test
 * changes the app's capture state and reads the tray entries built from it; the second calls two
 * actions directly and looks at their answers. No tray icon is needed, because tray_menu_items
 * returns plain items.
 */
#include "app/shell/tray_menu_integration.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "app/capture/capture_recovery.hpp"
#include "app/capture/capture_session_test_host.hpp"
#include "app/shell/dispatcher.hpp"
#include "app/shell/editor_link.hpp"
#include "app/shell/shell_test_fixture.hpp"

namespace quillex::shell {
namespace {

std::optional<platform::TrayItem> restore_item(const std::vector<platform::TrayItem>& items) {
    for (const auto& item : items)
        if (item.id == "restore-last-capture") return item;
    return std::nullopt;
}

class LinuxActionsTest : public testing::ShellTest {};

TEST_F(LinuxActionsTest, RestoreItemFollowsTheKeptCapture) {
    const EntryPointActions actions = linux_entry_point_actions();
    capture::CaptureSystem& system = app_capture_system(*app_);
    // Reads the state anew at each call, so the three checks below see it as it is at that moment.
    // A missing entry counts as disabled, but also fails the test.
    auto enabled = [&] {
        const auto item = restore_item(tray_menu_items("en", read_tray_menu_state(*app_, actions)));
        EXPECT_TRUE(item.has_value());
        return item && item->enabled;
    };
    EXPECT_FALSE(enabled());

    {
        std::lock_guard lock(system.state.session_mutex);
        capture::schedule_capture_recovery(
            system, capture::testing::test_session("5", capture::CaptureAction::region),
            capture::Draft{});
    }
    EXPECT_TRUE(enabled());

    // Past its deadline the entry no longer counts, even before its expiry runs.
    {
        std::lock_guard lock(system.state.recovery_mutex);
        // Moving the deadline back spares a wait and leaves the entry in place, so the deadline
        // alone must disable the item.
        system.state.recovery->deadline = platform::MonotonicTime{};
    }
    EXPECT_FALSE(enabled());
}

TEST_F(LinuxActionsTest, RestoreIsBuiltAndAnswersAtOnce) {
    const EntryPointActions actions = linux_entry_point_actions();
    // Nothing to restore: the task ends silently, the action itself never fails.
    EXPECT_TRUE(actions.restore_last_capture(*app_).has_value());
    // The clipboard's editor entry goes through the editor's one gate.
    ASSERT_TRUE(app_editor_state(*app_).try_take_gate());
    // With the gate held here, the action must answer with the error at once.
    EXPECT_EQ(actions.open_clipboard_in_editor(*app_).error(),
              "The image editor is busy. Try again in a moment.");
    app_editor_state(*app_).release_gate();
}

}  // namespace
}  // namespace quillex::shell
