// The Gallery page of the real main window in a real web view, walked as a
// user walks it: a card's Rename opened and cancelled, then opened and used.
// The keyboard focus comes back to the card's Rename button each time, also
// once the renamed card is built anew.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "app/settings/settings.hpp"
#include "app/shell/page_script_support.hpp"
#include "app/shell/web_bridge_fixture.hpp"
#include "shared/json/json.hpp"

namespace quillex::shell {
namespace {

using namespace std::chrono_literals;

// The walk renames one card twice: first cancelled, where the focus must return to the very button
// that was pressed, then submitted, where it must reach whichever Rename button the page holds
// afterwards. That is why rename() and dialog() query the document anew on each call, while
// pressed keeps the old element for comparison. focusOn turns a timeout into false, so a lost
// focus arrives as a reported value with the focused element's name instead of ending the walk as
// an error.
constexpr std::string_view kWalk = R"JS(
const $ = (s) => document.querySelector(s);
const named = (el) => (el && el !== document.body ? el.getAttribute('aria-label') || el.textContent.trim() : '');
// The view draws in a microtask: a task queued after the typing runs once it drew.
const type = (el, text) => {
  el.value = text;
  el.dispatchEvent(new Event('input', { bubbles: true }));
  return new Promise((resolve) => setTimeout(resolve, 0));
};
const rename = () => $('.gallery-card button[aria-label="Rename"]');
const dialog = () => $('.gallery-dialog input');
const focusOn = (what) =>
  until(() => document.activeElement && what(document.activeElement), 'the focus', 10000).then(
    () => true,
    () => false,
  );
(async () => {
  try {
    await until(() => $('.app-nav button[data-page="history"]'), 'the main window');
    $('.app-nav button[data-page="history"]').click();
    await until(rename, 'a card with Rename');
    const pressed = rename();
    pressed.focus();
    pressed.click();
    await until(dialog, 'the rename dialog');
    $('.gallery-dialog button.secondary').click();
    await until(() => !dialog(), 'the dialog to close');
    const back = await focusOn((el) => el === pressed);
    tell('cancelled', { back, focused: named(document.activeElement) });

    rename().focus();
    rename().click();
    await until(dialog, 'the rename dialog again');
    await type(dialog(), 'Renamed');
    $('.gallery-dialog button[type="submit"]').click();
    await until(() => ($('.gallery-card .gallery-title') || {}).textContent === 'Renamed.png', 'the renamed card');
    const rebuilt = rename() !== pressed;
    const after = await focusOn((el) => el === rename());
    tell('renamed', { after, rebuilt, focused: named(document.activeElement) });
    tell('done');
  } catch (error) {
    tell('error', { message: String((error && error.message) || error) });
  }
})();
)JS";

class GalleryPageTest : public testing::WebBridgeTest {
  protected:
    void SetUp() override {
        WebBridgeTest::SetUp();
        // A fatal assertion in the base SetUp leaves only that function, so this one must stop by
        // itself.
        if (HasFatalFailure()) return;
        app_pages_ = true;
        // The defaults are edited in their JSON form and parsed back, so the stored settings have
        // passed the normal reading. English is needed because the script finds the button by its
        // label "Rename".
        auto value = settings::settings_to_value(settings::default_settings());
        ASSERT_TRUE(value);
        (*value)["language"] = "en";
        (*value)["onboarded"] = true;
        auto stored = settings::settings_from_value(*value);
        ASSERT_TRUE(stored) << stored.error();
        // This happens before the test opens its window, so the page starts with these settings.
        app_->state().settings.replace(*stored);
    }
};

TEST_F(GalleryPageTest, RenameGivesTheFocusBackToTheCardsRenameButton) {
    // The content does not matter here, only that a file with this name exists to be renamed.
    const std::filesystem::path shot = data_.write("Shot.png", "not really a picture");
    ASSERT_TRUE(
        app_->state().history.history_add_entry("save", shot.string(), std::nullopt, nullptr));

    platform::WindowOptions main{.label = "main", .url = "index.html", .title = "quillex"};
    main.inner_size = platform::ScreenSize{1000, 720};
    // The helpers go first because kWalk calls until and tell without defining them.
    main.initialization_script = std::string(testing::kPageScriptHelpers) + std::string(kWalk);
    ASSERT_TRUE(app_->web()->create_window(main));
    (void)app_->web()->focus("main");

    ASSERT_TRUE(spin_until([&] { return report("done") || report("error"); }, 120s))
        << all_reports();
    // After an error the reports read below may be absent, and dereferencing them would be
    // undefined.
    ASSERT_FALSE(report("error")) << all_reports();
    const json::Value cancelled = *report("cancelled");
    EXPECT_TRUE(cancelled.find("back")->as_bool()) << json::write_compact(cancelled);
    const json::Value renamed = *report("renamed");
    // Without a rebuilt card, the next check would only prove that the old button got its focus
    // back.
    EXPECT_TRUE(renamed.find("rebuilt")->as_bool()) << json::write_compact(renamed);
    EXPECT_TRUE(renamed.find("after")->as_bool()) << json::write_compact(renamed);
    // The dialog is given "Renamed" without an extension, and Shot.png must become Renamed.png in
    // the same folder.
    EXPECT_TRUE(std::filesystem::is_regular_file(shot.parent_path() / "Renamed.png"));
}

}  // namespace
}  // namespace quillex::shell
