/*
 * Checks the exact JSON of the status report and the rule that decides whether a desktop
 * notification is shown. Both tests work on the shell fixture's app, and a fake notifier records
 * what would have been shown.
 */
#include "app/shell/native_status.hpp"

#include <gtest/gtest.h>

#include "app/shell/notifications.hpp"
#include "app/shell/shell_test_fixture.hpp"
#include "app/shell/tray_menu_test_support.hpp"

namespace quillex::shell {
namespace {

using NativeStatus = testing::ShellTest;

TEST_F(NativeStatus, ReportsStartUpProblemsVersionAndPath) {
    // The whole compact text is compared, so a renamed, added or reordered key fails here.
    EXPECT_EQ(json::write_compact(native_status_report(*app_)),
              "{\"appStoreBuild\":false,\"executablePath\":\"/opt/quillex/bin/"
              "quillex\",\"nativeVersion\":\"" +
                  std::string(kAppVersion) +
                  "\",\"recordingSupported\":true,\"settingsError\":null,\"shortcutError\":null}");

    app_->state().settings.set_shortcut_error(
        "The shortcut \"F1\" is already in use by another program.");
    app_->state().settings.set_settings_error("settings.json was damaged");
    // The byte 0xFF never occurs in valid UTF-8, so the report must carry U+FFFD (EF BF BD) in its
    // place.
    executable_ = "/opt/q\xff/quillex";
    const json::Value status = native_status_report(*app_);
    EXPECT_EQ(status.find("shortcutError")->as_string(),
              "The shortcut \"F1\" is already in use by another program.");
    EXPECT_EQ(status.find("settingsError")->as_string(), "settings.json was damaged");
    EXPECT_EQ(status.find("executablePath")->as_string(), "/opt/q\xEF\xBF\xBD/quillex");
}

using DesktopNotifications = testing::ShellTest;

TEST_F(DesktopNotifications, ShowTheTextInTheCurrentLanguageUnlessSwitchedOff) {
    testing::FakeNotifier notes;
    app_->state().settings.update([](settings::Settings& s) { s.language = "tr"; });
    notify_desktop(*app_, 52, notes.notifier());
    EXPECT_EQ(notes.shown.entries(),
              (std::vector<std::string>{"quillex: " + std::string(i18n::native_text("tr", 52))}));

    app_->state().settings.update([](settings::Settings& s) { s.notifications = false; });
    // The count must stay at the one entry recorded before the switch, whichever of these texts is
    // asked for.
    for (i18n::TextId id : {20, 52, 106, 126, 128, 131, 171, 172, 173, 174})
        notify_desktop(*app_, id, notes.notifier());
    EXPECT_EQ(notes.shown.entries().size(), 1u);
}

}  // namespace
}  // namespace quillex::shell
