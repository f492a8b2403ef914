// The settings views in the real app, driven from the keyboard as a user
// would: a fresh profile opens the first-run setup, whose folder step uses
// the desktop's folder chooser and whose end marks the profile onboarded; a
// shortcut recorded on the settings page is registered at once and starts a
// capture; and the page follows the language list of the environment.
// Screenshots of each step are kept under <build>/test-artifacts.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/waiting.hpp"
#include "shared/image/image.hpp"
#include "shared/json/json.hpp"

// X11 last: its macros clash with names in the headers above.
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "tests/desktop_flow/running_app.hpp"

namespace quillex::config {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using platform::testing::wait_until;
using quillex::testing::grab_screen;
using quillex::testing::Rect;
using quillex::testing::RunningApp;
using quillex::testing::shown_client_windows_of;
using quillex::testing::ShownWindow;

// The stored settings, or nothing while the file is missing or unreadable.
std::optional<json::Value> stored_settings(const RunningApp& app) {
    std::ifstream in(app.settings_file());
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    auto parsed = json::parse(text.str());
    if (!parsed || !parsed->is_object()) return std::nullopt;
    return *parsed;
}

const json::Value* field(const json::Value& record, std::string_view key) {
    return record.find(key);
}

class SettingsViews : public quillex::testing::DisplayTest {
  protected:
    std::optional<ShownWindow> main_window(const RunningApp& app) {
        for (const ShownWindow& w : shown_client_windows_of(display, app.pid()))
            if (w.rect.width >= 700 && w.rect.height >= 520 &&
                w.rect.width < DisplayWidth(display, DefaultScreen(display)))
                return w;
        return std::nullopt;
    }

    // Waits until the page in `window` stops changing: two grabs in a row
    // alike, not blank, and painted all over (the bare screen is black).
    void settle(const Rect& window, const std::string& artifact) {
        std::vector<std::uint8_t> last;
        const auto painted = [](const image::Image& picture) {
            std::size_t black = 0;
            for (std::size_t i = 0; i + 3 < picture.pixels.size(); i += 4)
                if (picture.pixels[i] == 0 && picture.pixels[i + 1] == 0 &&
                    picture.pixels[i + 2] == 0)
                    ++black;
            return black * 50 < picture.pixels.size() / 4;
        };
        const bool settled = wait_until(
            [&] {
                auto grab = grab_screen(display, window, artifact);
                const bool same =
                    grab.colours > 16 && painted(grab.picture) && grab.picture.pixels == last;
                last = std::move(grab.picture.pixels);
                return same;
            },
            30s, 300ms);
        EXPECT_TRUE(settled) << "the page never settled: " << artifact;
    }

    // Waits for the main window and for its page to settle.
    ShownWindow settled_main_window(const RunningApp& app, const std::string& artifact) {
        std::optional<ShownWindow> main;
        EXPECT_TRUE(wait_until([&] { return (main = main_window(app)).has_value(); }, 30s))
            << "the main window never showed";
        if (!main) return {};
        settle(main->rect, artifact);
        return *main;
    }

    // Waits until the setup page shows step `step` (1 to 3) with its heading
    // focused: the progress bar filled that far and the heading's focus ring.
    bool wait_for_setup_step(const ShownWindow& main, int step) {
        const auto near = [](const std::uint8_t* p, int r, int g, int b) {
            return std::abs(p[0] - r) < 24 && std::abs(p[1] - g) < 24 && std::abs(p[2] - b) < 24;
        };
        const int filled_x = 218 + 544 * step / 3 - 20;
        return wait_until(
            [&] {
                auto grab = grab_screen(display, main.rect, "settings-setup-waiting.png");
                if (grab.picture.width < 980 || grab.picture.height < 200) return false;
                const std::uint8_t* bar = grab.picture.row(78) + filled_x * 4;
                const std::uint8_t* ring = grab.picture.row(126) + 214 * 4;
                return near(bar, 53, 132, 228) && near(ring, 0, 115, 44);
            },
            20s, 100ms);
    }

    void focus(const ShownWindow& window) { quillex::testing::focus_window(display, window.id); }

    void key(KeySym symbol, std::vector<KeySym> modifiers = {}) {
        quillex::testing::press_key(display, symbol, std::move(modifiers));
    }

    void click(int x, int y) {
        XTestFakeMotionEvent(display, -1, x, y, 0);
        XTestFakeButtonEvent(display, 1, True, 0);
        XTestFakeButtonEvent(display, 1, False, 0);
        XSync(display, False);
    }

    void keys(KeySym symbol, int times, std::vector<KeySym> modifiers = {}) {
        for (int i = 0; i < times; ++i) key(symbol, modifiers);
    }

    void type(const std::string& text) { quillex::testing::type_text(display, text); }

    std::optional<ShownWindow> dialog_of(const RunningApp& app, const ShownWindow& main) {
        for (const ShownWindow& w : shown_client_windows_of(display, app.pid()))
            if (w.id != main.id && w.rect.width > 200 && w.rect.height > 200) return w;
        return std::nullopt;
    }

    // Presses `symbol` until `done` holds: a key that reaches the page or
    // the shortcut layer before it listens is lost and pressed again.
    bool press_until(KeySym symbol, std::vector<KeySym> modifiers,
                     const std::function<bool()>& done, std::chrono::milliseconds timeout) {
        return wait_until(
            [&] {
                key(symbol, modifiers);
                return wait_until(done, 1500ms);
            },
            timeout);
    }

    // Moves through the first-run setup to its end with "Skip setup".
    void skip_setup(RunningApp& app, const ShownWindow& main) {
        focus(main);
        ASSERT_TRUE(wait_for_setup_step(main, 1)) << "the setup page did not open";
        // From the focused heading of the first step: three shortcut rows
        // (2 + 0 + 1 combinations, each row with its add button), "See all
        // shortcuts", then "Skip setup".
        keys(XK_Tab, 8);
        key(XK_Return);
        ASSERT_TRUE(wait_until(
            [&] {
                auto s = stored_settings(app);
                return s && field(*s, "onboarded") && field(*s, "onboarded")->as_bool();
            },
            15s))
            << "skipping the setup did not mark the profile onboarded";
    }

    // A fresh profile with the setup skipped, on the settings page's
    // general tab. The focus left with the setup page, so the way to the
    // settings is a click on the last navigation button, in the fixed header.
    ShownWindow settings_after_setup(RunningApp& app, const std::string& name) {
        const ShownWindow main = settled_main_window(app, name + "-setup.png");
        EXPECT_NE(main.id, 0u);
        if (main.id == 0) return main;
        skip_setup(app, main);
        settled_main_window(app, name + "-capture-page.png");
        focus(main);
        click(main.rect.x + 508, main.rect.y + 25);
        settle(main.rect, name + "-general-tab.png");
        return main;
    }
};

TEST_F(SettingsViews, AFreshProfileIsSetUpWithTheChosenFolder) {
    RunningApp app({});
    ASSERT_GT(app.pid(), 0);
    const fs::path chosen = app.root() / "home" / "Shots";
    fs::create_directories(chosen);
    const ShownWindow main = settled_main_window(app, "settings-setup-first-step.png");
    ASSERT_NE(main.id, 0u);
    EXPECT_FALSE(fs::exists(app.settings_file())) << "nothing is saved before the user acts";
    focus(main);
    ASSERT_TRUE(wait_for_setup_step(main, 1)) << "a fresh profile did not open the setup";

    // Shortcuts step: from the focused heading past the three rows (5
    // buttons), "See all shortcuts" and "Skip setup" to "Next".
    keys(XK_Tab, 9);
    key(XK_Return);
    ASSERT_TRUE(wait_for_setup_step(main, 2)) << "Next did not lead to the folder step";
    // Folder step: the destination select, then "Choose folder".
    keys(XK_Tab, 2);
    std::optional<ShownWindow> chooser;
    ASSERT_TRUE(press_until(
        XK_Return, {}, [&] { return (chooser = dialog_of(app, main)).has_value(); }, 20s))
        << "the folder chooser never opened";
    grab_screen(display, chooser->rect, "settings-setup-folder-chooser.png");
    focus(*chooser);
    // Typed from the home folder: the chooser's completion lists each folder
    // of a typed path, and GTK leaks the names of files deleted in a folder
    // while it lists it — the shared /tmp under a loaded test run.
    key(XK_l, {XK_Control_L});
    type("~/" + chosen.filename().string() + "/");
    ASSERT_TRUE(press_until(
        XK_Return, {}, [&] { return !dialog_of(app, main).has_value(); }, 20s))
        << "the folder chooser did not close";
    focus(main);
    settle(main.rect, "settings-setup-folder-chosen.png");

    // "Choose folder" keeps the focus; past "Use default", "Skip setup"
    // and "Back" lies "Next", which saves the step.
    keys(XK_Tab, 4);
    key(XK_Return);
    std::optional<json::Value> stored;
    ASSERT_TRUE(wait_until(
        [&] {
            stored = stored_settings(app);
            return stored && field(*stored, "saveDirectory") &&
                   field(*stored, "saveDirectory")->as_string() == chosen.string();
        },
        15s))
        << "the folder step did not save " << chosen;
    EXPECT_FALSE(field(*stored, "onboarded")->as_bool()) << "the setup is not over yet";
    ASSERT_TRUE(wait_for_setup_step(main, 3)) << "Next did not lead to the last step";

    // Last step: "Select area", "Skip setup", "Back", then "Finish".
    keys(XK_Tab, 4);
    key(XK_Return);
    ASSERT_TRUE(wait_until(
        [&] {
            stored = stored_settings(app);
            return stored && field(*stored, "onboarded")->as_bool();
        },
        15s))
        << "finishing did not mark the profile onboarded";
    EXPECT_EQ(field(*stored, "saveDirectory")->as_string(), chosen.string());
    EXPECT_EQ(field(*stored, "imageDestination")->as_string(), "folder");
    grab_screen(display, main.rect, "settings-setup-finished.png");
    EXPECT_TRUE(app.running());
}

TEST_F(SettingsViews, ARecordedShortcutStartsACapture) {
    RunningApp app({});
    ASSERT_GT(app.pid(), 0);
    ShownWindow main;
    ASSERT_NO_FATAL_FAILURE(main = settings_after_setup(app, "settings-shortcut"));
    // The shown tab, then the next one: Shortcuts; into its panel past the
    // two combinations of the first action to its add button.
    key(XK_Tab);
    key(XK_Right);
    settle(main.rect, "settings-shortcut-keys-tab.png");
    keys(XK_Tab, 3);
    key(XK_Return);
    settle(main.rect, "settings-shortcut-recording.png");
    key(XK_k, {XK_Control_L, XK_Alt_L});
    settle(main.rect, "settings-shortcut-recorded.png");
    // "Save changes" at the right of the footer kept at the page's bottom.
    click(main.rect.x + 880, main.rect.y + 596);

    std::optional<json::Value> stored;
    ASSERT_TRUE(wait_until(
        [&] {
            stored = stored_settings(app);
            if (!stored) return false;
            const json::Value* region = field(*stored, "shortcuts")->find("region");
            return region && region->is_array() && region->as_array().size() == 3 &&
                   region->as_array()[2].as_string() == "CommandOrControl+Alt+K";
        },
        15s))
        << "the recorded shortcut was not saved";
    grab_screen(display, main.rect, "settings-shortcut-saved.png");
    // The files tab, for the record: its example name comes from the app.
    click(main.rect.x + 116, main.rect.y + 234);
    settle(main.rect, "settings-files-tab.png");

    const auto covers_screen = [&](const ShownWindow& w) {
        return w.rect.width >= DisplayWidth(display, DefaultScreen(display)) &&
               w.rect.height >= DisplayHeight(display, DefaultScreen(display));
    };
    const auto overlay_shown = [&] {
        for (const ShownWindow& w : shown_client_windows_of(display, app.pid()))
            if (covers_screen(w)) return true;
        return false;
    };
    EXPECT_FALSE(overlay_shown());
    ASSERT_TRUE(press_until(XK_k, {XK_Control_L, XK_Alt_L}, overlay_shown, 20s))
        << "the recorded shortcut did not start a capture";
    key(XK_Escape);
    EXPECT_TRUE(app.running());
}

TEST_F(SettingsViews, ChangingTheLanguageSwitchesTheWindow) {
    RunningApp app({}, {"LANGUAGE=en_US", "LC_ALL=", "LC_MESSAGES=", "LANG=C.UTF-8"});
    ASSERT_GT(app.pid(), 0);
    ShownWindow main;
    ASSERT_NO_FATAL_FAILURE(main = settings_after_setup(app, "settings-language"));
    const Rect header{main.rect.x, main.rect.y, main.rect.width, 50};
    const auto english_header = grab_screen(display, header, "settings-language-header-en.png");

    // The shown tab, the appearance segment, then the language select,
    // where typing picks "Deutsch"; then "Save changes".
    keys(XK_Tab, 3);
    key(XK_d);
    settle(main.rect, "settings-language-picked.png");
    click(main.rect.x + 880, main.rect.y + 596);
    ASSERT_TRUE(wait_until(
        [&] {
            auto s = stored_settings(app);
            return s && field(*s, "language") && field(*s, "language")->as_string() == "de-DE";
        },
        15s))
        << "the language was not saved";
    // The window follows the saved language when its change event arrives,
    // which on a loaded machine can be after the screen has looked still.
    EXPECT_TRUE(wait_until(
        [&] {
            return grab_screen(display, header, "settings-language-header-de.png").picture.pixels !=
                   english_header.picture.pixels;
        },
        20s, 200ms))
        << "the navigation kept its English labels";
    settle(main.rect, "settings-language-after.png");
    EXPECT_TRUE(app.running());
}

// The page's language follows LANGUAGE before LANG, as the native texts do:
// the same page under a German language list differs from the English one.
TEST_F(SettingsViews, ThePageFollowsTheLanguageList) {
    auto page_under = [&](const std::string& language, const std::string& artifact) {
        RunningApp app({}, {"LANGUAGE=" + language, "LANG=C.UTF-8", "LC_ALL=", "LC_MESSAGES="});
        const ShownWindow main = settled_main_window(app, artifact);
        // Above the status line, which shows whatever the back end answered
        // first at start.
        const Rect page{main.rect.x, main.rect.y, main.rect.width, 530};
        return grab_screen(display, page, artifact).picture;
    };
    const auto english = page_under("en_US:en", "settings-language-en.png");
    const auto german = page_under("de_AT:en", "settings-language-de.png");
    ASSERT_EQ(english.width, german.width);
    ASSERT_FALSE(english.pixels.empty());
    EXPECT_NE(english.pixels, german.pixels)
        << "the page reads the same under a German language list";
    const auto english_again = page_under("en_GB", "settings-language-en-again.png");
    EXPECT_EQ(english.pixels, english_again.pixels)
        << "two English pages differ: the comparison says nothing";
}

}  // namespace
}  // namespace quillex::config
