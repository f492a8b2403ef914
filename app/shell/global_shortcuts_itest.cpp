// The desktop integration on a real X server: shortcuts pressed through
// XTest, a chord another client holds, and the entries written into a
// private HOME.
#include <glib.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/settings/settings_apply.hpp"
#include "app/shell/tray_menu_integration.hpp"
#include "app/shell/tray_menu_test_support.hpp"
#include "platform/testing/main_loop_spin.hpp"
#include "platform/testing/scoped_temp_dir.hpp"
#include "quillex/platform/main_loop.hpp"

// Xlib's macros must come after the test headers.
#include "app/capture/screen_grab_itest_support.hpp"
#include "platform/linux/gui/global_shortcuts_itest_keyboard.hpp"

namespace quillex::shell {
namespace {

namespace fs = std::filesystem;

using platform::testing::spin_until;

// The test desktop's window manager holds PrintScreen itself, so the
// bindings here avoid the bare key.
settings::Settings test_bindings() {
    settings::Settings s = settings::default_settings();
    s.shortcuts["region"] = {"CommandOrControl+Shift+S", "Alt+F12"};
    s.shortcuts["fullscreenSave"] = {"Shift+PrintScreen"};
    return s;
}

class DesktopIntegrationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto ready = platform::init_gui();
        ASSERT_TRUE(ready) << ready.error().message;
        ASSERT_NE(keyboard.get(), nullptr);
        auto made = std::make_unique<LinuxDesktopIntegration>(fake.actions, notes.notifier());
        desktop = made.get();
        AppEnvironment environment{
            [this]() -> std::expected<fs::path, std::string> { return data.path(); },
            [this]() -> platform::IoResult<fs::path> { return program; },
        };
        app = std::make_unique<App>(std::move(environment), std::vector<std::string>{"quillex"},
                                    std::move(made));
        desktop->attach(*app);
        program = data.write("bin/quillex", "#!/bin/sh\n");
    }
    void TearDown() override {
        if (desktop) desktop->unregister_all_shortcuts();
        app.reset();
    }

    // Another client on the shared display may hold the keyboard for a
    // moment: a chord that did not arrive within 5 s is pressed again. Each
    // chord must add its own call: one that only counted a late earlier
    // press would let a chord that does nothing pass.
    bool press_until_seen(std::initializer_list<KeySym> chord) {
        const std::size_t calls = fake.calls.entries().size() + 1;
        return spin_until(
            [&] {
                keyboard.chord(chord);
                return spin_until([&] { return fake.calls.entries().size() >= calls; },
                                  std::chrono::seconds(5));
            },
            std::chrono::seconds(20));
    }

    testing::FakeActions fake;
    testing::FakeNotifier notes;
    platform::testing::XTestKeyboard keyboard;
    platform::testing::ScopedTempDir data;
    fs::path program;
    std::unique_ptr<App> app;
    LinuxDesktopIntegration* desktop = nullptr;
};

TEST_F(DesktopIntegrationTest, DefaultShortcutsPressedThroughXTestRunTheirActions) {
    ASSERT_TRUE(desktop->register_shortcuts(test_bindings()));
    ASSERT_TRUE(press_until_seen({XK_Alt_L, XK_F12}));
    ASSERT_TRUE(press_until_seen({XK_Control_L, XK_Shift_L, XK_s}));
    // Shift+PrintScreen with the other Shift held too sets the Shift flag.
    // The keys stay down until the press is handled, as a person's would.
    for (KeySym k : {XK_Shift_L, XK_Shift_R, XK_Print}) keyboard.key(k, true);
    const bool pressed = spin_until([&] { return fake.calls.entries().size() == 3; });
    for (KeySym k : {XK_Print, XK_Shift_R, XK_Shift_L}) keyboard.key(k, false);
    ASSERT_TRUE(pressed);
    EXPECT_EQ(fake.calls.entries(), (std::vector<std::string>{"start region", "start region",
                                                              "start fullscreenSave shift"}));
}

TEST_F(DesktopIntegrationTest, ADocumentCaptureShortcutNamesTheWindowThatHadTheFocus) {
    capture::itest::TestWindowProcess other({});
    ASSERT_TRUE(other.id()) << "the test window did not appear";
    const std::uint32_t id = *other.id();
    auto& windows = platform::system_windows();
    ASSERT_TRUE(windows.restore(id));
    ASSERT_TRUE(spin_until([&] {
        auto active = windows.active_window();
        return active && *active == id;
    })) << "the window manager did not activate the test window";

    std::mutex mutex;
    std::vector<CaptureRequest> requests;
    desktop->actions().dispatch_capture = [&](App&,
                                              const CaptureRequest& request) -> ActionOutcome {
        std::lock_guard lock(mutex);
        requests.push_back(request);
        return std::unexpected(std::string(kNotAvailable));
    };
    settings::Settings s = settings::default_settings();
    // Only this binding: the defaults would hold chords the later tests need free.
    for (auto& [action, bindings] : s.shortcuts) bindings.clear();
    s.shortcuts["captureDocument"] = {"Alt+F11"};
    ASSERT_TRUE(desktop->register_shortcuts(s));
    keyboard.chord({XK_Alt_L, XK_F11});
    ASSERT_TRUE(spin_until([&] {
        std::lock_guard lock(mutex);
        return !requests.empty();
    }));
    std::lock_guard lock(mutex);
    ASSERT_TRUE(requests[0].foreground);
    EXPECT_EQ(requests[0].foreground->window, std::optional<std::uint64_t>(id));
    EXPECT_TRUE(requests[0].foreground->other_process);
    EXPECT_FALSE(requests[0].shift);
}

// Another client (the desktop's own screenshot tool, say) holds one chord:
// that binding is refused and named, every other one works.
TEST_F(DesktopIntegrationTest, ABindingAnotherClientHoldsIsRefusedAndTheOthersStillWork) {
    ASSERT_TRUE(keyboard.grab(XK_s, ControlMask | ShiftMask));

    auto registered = desktop->register_shortcuts(test_bindings());
    ASSERT_FALSE(registered);
    EXPECT_EQ(registered.error(),
              "The shortcut \"CommandOrControl+Shift+S\" is already in use by another program.");
    EXPECT_EQ(refused_shortcuts(), std::vector<std::string>{"CommandOrControl+Shift+S"});
    desktop->report_startup_shortcut_failure(registered.error());
    EXPECT_EQ(app->state().settings.shortcut_error(), registered.error());
    // The notice names the held shortcut as the windows show it, in the
    // user's language.
    EXPECT_EQ(notes.shown.entries(),
              (std::vector<std::string>{"quillex: The shortcut \"Ctrl + Shift + S\" is "
                                        "already in use by another program."}));
    const std::string language = app->state().settings.snapshot().language;
    app->state().settings.update([](settings::Settings& s) { s.language = "de-DE"; });
    desktop->report_startup_shortcut_failure(registered.error());
    EXPECT_EQ(notes.shown.entries().back(),
              "quillex: Das Tastenkürzel „Ctrl + Shift + S“ wird bereits von einem "
              "anderen Programm verwendet.");
    app->state().settings.update([&](settings::Settings& s) { s.language = language; });

    // The bindings registered before and after the refused one stay active.
    ASSERT_TRUE(press_until_seen({XK_Alt_L, XK_F12}));
    ASSERT_TRUE(press_until_seen({XK_Shift_L, XK_Print}));
    testing::settle(*app);
    EXPECT_EQ(fake.calls.entries(),
              (std::vector<std::string>{"start region", "start fullscreenSave"}));

    // Unregistering forgets what was refused.
    desktop->unregister_all_shortcuts();
    EXPECT_TRUE(refused_shortcuts().empty());
    keyboard.ungrab(XK_s, ControlMask | ShiftMask);
}

// The desktop holds PrintScreen (most do, as this test desktop's window
// manager does): a settings change that adds a shortcut is stored and the
// new key works, while PrintScreen stays refused and named; a change that
// adds a key another client holds fails on that key alone, said once.
TEST_F(DesktopIntegrationTest, AKeyTheDesktopHoldsBlocksOnlyTheChangesThatBindIt) {
    // Held here unless the window manager holds it already: either way
    // another client has it.
    const bool print_ours = keyboard.grab(XK_Print, 0, std::chrono::milliseconds(200));
    settings::Settings initial = settings::default_settings();
    initial.language = "en";
    app->state().settings.replace(initial);
    auto startup = desktop->register_shortcuts(initial);
    ASSERT_FALSE(startup);
    const std::string print_held =
        "The shortcut \"PrintScreen\" is already in use by another program.";
    ASSERT_EQ(startup.error(), print_held);
    app->state().settings.set_shortcut_error(startup.error());
    settings::SettingsContext context = app->settings_context();

    settings::SettingsChange add{app->state().settings.snapshot()};
    add.settings.shortcuts["activeWindow"] = {"CommandOrControl+Alt+W"};
    auto stored = settings::apply_settings_change(context, add);
    ASSERT_TRUE(stored) << stored.error();
    EXPECT_EQ(app->state().settings.snapshot().shortcuts.at("activeWindow"),
              std::vector<std::string>{"CommandOrControl+Alt+W"});
    EXPECT_EQ(app->state().settings.shortcut_error(), print_held);
    EXPECT_EQ(refused_shortcuts(), std::vector<std::string>{"PrintScreen"});
    ASSERT_TRUE(press_until_seen({XK_Control_L, XK_Alt_L, XK_w}));
    EXPECT_EQ(fake.calls.entries().back(), "start activeWindow");

    ASSERT_TRUE(keyboard.grab(XK_q, ControlMask | Mod1Mask));
    settings::SettingsChange held{app->state().settings.snapshot()};
    held.settings.shortcuts["captureText"] = {"CommandOrControl+Alt+Q"};
    auto refused = settings::apply_settings_change(context, held);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              "Could not register the shortcuts: The shortcut \"Ctrl + Alt + Q\" is already in "
              "use by another program.");
    EXPECT_TRUE(app->state().settings.snapshot().shortcuts.at("captureText").empty());
    EXPECT_EQ(app->state().settings.shortcut_error(), print_held);
    // What worked before works again.
    ASSERT_TRUE(press_until_seen({XK_Control_L, XK_Alt_L, XK_w}));
    EXPECT_EQ(fake.calls.entries().back(), "start activeWindow");

    keyboard.ungrab(XK_q, ControlMask | Mod1Mask);
    if (print_ours) keyboard.ungrab(XK_Print, 0);
}

// Points HOME and the XDG folders at a temporary folder while it lives.
class PrivateHome {
  public:
    PrivateHome() {
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
            const char* value = ::getenv(name);
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        ::setenv("HOME", dir.path().c_str(), 1);
        ::unsetenv("XDG_CONFIG_HOME");
        ::unsetenv("XDG_DATA_HOME");
    }
    ~PrivateHome() {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }
    platform::testing::ScopedTempDir dir;

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(DesktopIntegrationTest, AutostartOnAndOffWritesAndRemovesTheEntryAndTheSnapshotUndoes) {
    PrivateHome home;
    const fs::path entry = home.dir / ".config/autostart/quillex.desktop";
    ASSERT_EQ(desktop->autostart_enabled(), false);
    auto snapshot = desktop->read_autostart_entries();
    ASSERT_TRUE(snapshot);

    ASSERT_TRUE(desktop->set_autostart_entry(true));
    EXPECT_EQ(desktop->autostart_enabled(), true);
    EXPECT_NE(home.dir.read(".config/autostart/quillex.desktop")
                  .find("Exec=\"" + program.string() + "\" --background"),
              std::string::npos);
    // A failed apply puts the earlier state back.
    ASSERT_TRUE(desktop->restore_autostart_entries(*snapshot));
    EXPECT_FALSE(fs::exists(entry));

    ASSERT_TRUE(desktop->set_autostart_entry(true));
    ASSERT_TRUE(desktop->set_autostart_entry(false));
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_EQ(desktop->autostart_enabled(), false);
}

TEST_F(DesktopIntegrationTest, SchemeRegistrationStaysInsideTheUsersFolders) {
    PrivateHome home;
    ASSERT_TRUE(desktop->set_url_scheme_registration(true));
    EXPECT_TRUE(fs::exists(home.dir / ".local/share/applications/quillex-url-handler.desktop"));
    EXPECT_NE(home.dir.read(".config/mimeapps.list")
                  .find("x-scheme-handler/quillex=quillex-url-handler.desktop;"),
              std::string::npos);
    ASSERT_TRUE(desktop->set_url_scheme_registration(false));
    EXPECT_FALSE(fs::exists(home.dir / ".local/share/applications/quillex-url-handler.desktop"));
}

}  // namespace
}  // namespace quillex::shell
