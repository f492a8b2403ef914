// The settings window's Shortcuts tab in the real app: while a shortcut is
// recorded, a combination the app already has reaches the page, which
// refuses it as a duplicate, and opens no capture; once the recording ends
// the combination is a shortcut again. Read back from the screen by the
// app's own OCR.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include "app/settings/settings.hpp"
#include "shared/image/image.hpp"
#include "shared/ocr/ocr.hpp"
#include "tests/desktop_flow/screen_words.hpp"
// clang-format off
#include "tests/desktop_flow/running_app.hpp"
#include "tests/desktop_flow/stored_settings.hpp"
// clang-format on

namespace quillex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::testing::wait_until;
using quillex::testing::grab_screen;
using quillex::testing::RunningApp;
using quillex::testing::ShownWindow;

class ShortcutRecording : public quillex::testing::DisplayTest {};

TEST_F(ShortcutRecording, AKnownCombinationIsRefusedWhileRecordingAndWorksAfter) {
    RunningApp app({}, {}, [&](const fs::path& root) {
        settings::Settings values = settings::default_settings();
        values.onboarded = true;
        ASSERT_TRUE(quillex::testing::store_settings(root, values));
    });
    ASSERT_GT(app.pid(), 0);
    const auto main = quillex::testing::wait_for_main_window(display, app);
    ASSERT_TRUE(main) << "the main window never showed";
    ASSERT_EQ(quillex::testing::run_cli_of(app, {"settings", "open", "--tab", "keys"}).status, 0);

    const auto read_window = [&](const char* file) {
        return quillex::testing::read_words(display, main->rect, file);
    };
    // The capture overlay covers the whole screen.
    const auto overlay_shown = [&] {
        for (const ShownWindow& w : quillex::testing::shown_client_windows_of(display, app.pid()))
            if (w.rect.width >= 1900 && w.rect.height >= 1000) return true;
        return false;
    };
    // The window keeps the focus it had: a focus change would end the
    // recording, as leaving the button does.
    const auto press_region_shortcut = [&] {
        quillex::testing::press_key(display, XK_s, {XK_Control_L, XK_Shift_L});
    };

    // The first row is "Select an area and annotate", which has
    // Ctrl+Shift+S; one click on its add button starts a recording (a
    // second would stop it).
    quillex::testing::focus_window(display, main->id);
    std::optional<std::pair<int, int>> add;
    ASSERT_TRUE(wait_until(
        [&] {
            return (add = quillex::testing::find_words(read_window("shortcut-tab.png"), "Add",
                                                       "shortcut"))
                .has_value();
        },
        60s))
        << "no add button (see test-artifacts/shortcut-tab.png)";
    quillex::testing::click_at(display, main->rect.x + add->first, main->rect.y + add->second);
    ASSERT_TRUE(wait_until(
        [&] {
            return quillex::testing::find_words(read_window("shortcut-recording.png"), "Press",
                                                "keys")
                .has_value();
        },
        60s))
        << "no recording started (see test-artifacts/shortcut-recording.png)";

    press_region_shortcut();
    EXPECT_TRUE(wait_until(
        [&] {
            return quillex::testing::find_words(read_window("shortcut-duplicate.png"), "already",
                                                "assigned")
                .has_value();
        },
        60s))
        << "no duplicate refusal (see test-artifacts/shortcut-duplicate.png)";
    EXPECT_FALSE(overlay_shown()) << "the recorded combination opened a capture";

    // Escape ends the recording; the combination captures again.
    quillex::testing::press_key(display, XK_Escape);
    ASSERT_TRUE(wait_until(
        [&] {
            return !quillex::testing::find_words(read_window("shortcut-ended.png"), "Press",
                                                 "keys");
        },
        60s))
        << "Escape did not end the recording (see test-artifacts/shortcut-ended.png)";
    EXPECT_TRUE(wait_until(
        [&] {
            press_region_shortcut();
            return wait_until(overlay_shown, 10s);
        },
        60s))
        << "the shortcut stayed held after the recording";
    EXPECT_TRUE(app.running());
}

}  // namespace
}  // namespace quillex
