// The desktop integration inside the running program: launcher links given
// at start, a shortcut pressed through XTest, a shortcut another client
// holds at start, autostart switched through save_settings, and a question
// still open when the app ends.
#include <gio/gio.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/settings/settings.hpp"
#include "app/shell/app.hpp"
#include "app/shell/dispatcher.hpp"
#include "app/shell/shell_test_fixture.hpp"
#include "app/shell/tray_menu_integration.hpp"
#include "platform/linux/gui/notifications_itest_service.hpp"
#include "platform/testing/main_loop_spin.hpp"
#include "platform/testing/processes.hpp"
#include "platform/testing/scoped_temp_dir.hpp"
#include "platform/testing/waiting.hpp"
#include "quillex/platform/main_loop.hpp"
#include "quillex/platform/process.hpp"
#include "shared/i18n/i18n.hpp"

// Xlib's macros must come after the other headers.
#include <X11/Xatom.h>

#include "platform/linux/gui/global_shortcuts_itest_keyboard.hpp"

namespace quillex::shell {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using platform::testing::wait_until;

// The summary and body of every notification shown, as "summary: body".
std::vector<std::string> shown_texts(platform::testing::FakeNotificationService& service) {
    std::vector<std::string> texts;
    for (const auto& shown : service.shown()) texts.push_back(shown.summary + ": " + shown.body);
    return texts;
}

// The client windows of process `pid` that the window manager shows.
std::vector<std::string> shown_windows_of(int pid) {
    std::vector<std::string> titles;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return titles;
    const Atom client_list = XInternAtom(display, "_NET_CLIENT_LIST", False);
    const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
    const auto property = [&](Window window, Atom name, Atom type,
                              unsigned long& count) -> unsigned char* {
        Atom actual = 0;
        int format = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, window, name, 0, 4096, False, type, &actual, &format,
                               &count, &after, &data) != Success)
            return nullptr;
        return data;
    };
    unsigned long count = 0;
    if (unsigned char* list = property(DefaultRootWindow(display), client_list, XA_WINDOW, count)) {
        const auto* windows = reinterpret_cast<const Window*>(list);
        for (unsigned long i = 0; i < count; ++i) {
            unsigned long n = 0;
            unsigned char* owner = property(windows[i], pid_atom, XA_CARDINAL, n);
            const bool ours = owner != nullptr && n == 1 &&
                              static_cast<int>(*reinterpret_cast<long*>(owner)) == pid;
            if (owner) XFree(owner);
            XWindowAttributes attributes{};
            if (!ours || !XGetWindowAttributes(display, windows[i], &attributes) ||
                attributes.map_state != IsViewable)
                continue;
            char* title = nullptr;
            XFetchName(display, windows[i], &title);
            titles.emplace_back(title ? title : "");
            if (title) XFree(title);
        }
        XFree(list);
    }
    XCloseDisplay(display);
    return titles;
}

// The real program under a private HOME, data and runtime folder, with a
// settings file of the test's choosing and its standard error in a file.
class RunningAppTest : public ::testing::Test {
  protected:
    RunningAppTest() { ::chmod(runtime_.path().c_str(), 0700); }
    ~RunningAppTest() override { stop(); }

    void write_settings(const settings::Settings& s) const {
        home_.write(".local/share/com.tevran.quillex/settings.json",
                    settings::settings_file_text(s));
    }

    void start(const std::vector<std::string>& arguments) {
        platform::SpawnOptions options;
        options.program = "/bin/sh";
        options.arguments = {"-c", "exec \"$0\" \"$@\" 2>\"$QUILLEX_TEST_STDERR\"",
                             QUILLEX_APP_BINARY};
        options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
        options.environment_mode = platform::EnvironmentMode::add;
        options.environment = {{"HOME", home_.path().string()},
                               {"XDG_CONFIG_HOME", (home_ / ".config").string()},
                               {"XDG_DATA_HOME", (home_ / ".local/share").string()},
                               {"XDG_RUNTIME_DIR", runtime_.path().string()},
                               {"QUILLEX_TEST_STDERR", (home_ / "stderr.txt").string()}};
        options.stdout_mode = platform::StdioMode::null;
        auto child = platform::spawn(options);
        ASSERT_TRUE(child) << child.error().text();
        app_ = std::move(*child);
        ASSERT_TRUE(wait_until(
            [&] { return fs::exists(home_ / ".local/share/com.tevran.quillex/cli-info.json"); },
            30s))
            << "the app did not finish its start-up: " << standard_error();
    }
    void stop() {
        if (!app_) return;
        // Only the app: a web helper killed while it starts makes WebKit abort.
        // Its exit is judged, with time for a sanitizer's report to be written.
        platform::testing::end_program(*app_);
        app_.reset();
    }
    std::vector<std::string> windows() const { return shown_windows_of(app_->pid()); }
    std::string standard_error() const {
        std::ifstream in(home_ / "stderr.txt");
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }

    platform::testing::ScopedTempDir home_;
    platform::testing::ScopedTempDir runtime_;
    std::optional<platform::Child> app_;
};

// A link the app takes starts a full-screen capture: its overlay window
// shows. One it ignores or refuses leaves the app in the background.
TEST_F(RunningAppTest, LauncherLinksActOnlyWhenAcceptedAndWellFormed) {
    struct Case {
        bool accept;
        std::vector<std::string> arguments;
        bool acts;
    };
    const std::vector<Case> cases = {
        {false, {"--automation-url", "quillex://capture-fullscreen"}, false},
        {true, {"--automation-url", "quillex://capture-fullscreen"}, true},
        {true, {"--automation-url", "quillex://capture-fullscreen/"}, true},
        {true, {"--automation-url", "quillex://capture-fullscreen", "--background"}, false},
        {true, {"--automation-url", "quillex://capture-everything"}, false},
        {true, {"--automation-url", "quillex://Capture-Fullscreen"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments) +
                     (c.accept ? " accepted" : " not accepted"));
        settings::Settings s = settings::default_settings();
        s.accept_launcher_links = c.accept;
        write_settings(s);
        start(c.arguments);
        if (c.acts) {
            // A capture whose overlay takes longer to open than the app
            // allows ends without one; on a loaded machine the first overlay
            // of a fresh app, which starts the web engine, may: try again.
            bool shown = false;
            for (int attempt = 0; attempt < 3 && !shown; ++attempt) {
                if (attempt > 0) {
                    stop();
                    start(c.arguments);
                }
                shown = wait_until([&] { return !windows().empty(); }, 20s);
            }
            EXPECT_TRUE(shown) << standard_error();
            EXPECT_THAT(windows(), ::testing::Contains("quillex - Screen capture"));
        } else {
            wait_until([] { return false; }, 1500ms);
            EXPECT_THAT(windows(), ::testing::IsEmpty());
        }
        stop();
    }
}

TEST_F(RunningAppTest, APressedShortcutRunsItsActionAndATakenOneIsReportedAtStart) {
    platform::testing::FakeNotificationService notifications;
    ASSERT_TRUE(notifications.owns_name());
    platform::testing::XTestKeyboard keyboard;
    ASSERT_NE(keyboard.get(), nullptr);
    settings::Settings s = settings::default_settings();
    s.shortcuts["region"] = {"Alt+F12"};
    write_settings(s);
    const std::string overlay_title(i18n::native_text(s.language, 19));
    // The held shortcut is named, not only "could not register shortcuts",
    // and named as the windows show keys.
    const std::string shortcuts_failed =
        "quillex: " + i18n::native_message(s.language, 263, {{"{shortcut}", "Alt + F12"}});

    start({"--background"});
    EXPECT_THAT(windows(), ::testing::IsEmpty());
    // The region capture opens its overlay over the desktop. The app may
    // take its shortcuts a moment after its start-up file is written: the
    // chord is pressed again while no overlay shows.
    EXPECT_TRUE(wait_until(
        [&] {
            keyboard.chord({XK_Alt_L, XK_F12});
            return wait_until([&] { return !windows().empty(); }, 3s);
        },
        30s))
        << standard_error();
    EXPECT_THAT(windows(), ::testing::Contains(overlay_title));
    EXPECT_THAT(shown_texts(notifications), ::testing::IsEmpty());
    stop();

    ASSERT_TRUE(keyboard.grab(XK_F12, Mod1Mask));
    start({"--background"});
    EXPECT_TRUE(wait_until([&] { return shown_texts(notifications).size() == 1; }, 30s))
        << standard_error();
    EXPECT_THAT(shown_texts(notifications), ::testing::ElementsAre(shortcuts_failed));
    EXPECT_THAT(standard_error(),
                ::testing::HasSubstr("Global shortcuts unavailable: The shortcut \"Alt+F12\" is "
                                     "already in use by another program."));
    // A chord another program holds never reaches the app.
    keyboard.chord({XK_Alt_L, XK_F12});
    wait_until([] { return false; }, 1500ms);
    EXPECT_THAT(windows(), ::testing::IsEmpty());
    stop();
    keyboard.ungrab(XK_F12, Mod1Mask);
}

// save_settings in an app with the desktop side attached, HOME private.
class AutostartSettingTest : public testing::ShellTest {
  protected:
    AutostartSettingTest() {
        for (const char* name : {"HOME", "XDG_CONFIG_HOME"}) {
            const char* value = ::getenv(name);
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        ::setenv("HOME", home_.path().c_str(), 1);
        ::unsetenv("XDG_CONFIG_HOME");
        executable_ = folder_.write("bin/quillex", "#!/bin/sh\n");
        auto made = make_linux_desktop_integration();
        LinuxDesktopIntegration* desktop = made.get();
        AppEnvironment environment{
            [this]() -> std::expected<fs::path, std::string> { return folder_.path(); },
            [this]() -> platform::IoResult<fs::path> { return executable_; },
        };
        app_ = std::make_unique<App>(std::move(environment), std::vector<std::string>{"quillex"},
                                     std::move(made));
        desktop->attach(*app_);
    }
    ~AutostartSettingTest() override {
        app_.reset();
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

    std::optional<Answer> save_with_autostart(bool on) {
        auto loaded = call("get_settings");
        if (!loaded) return std::nullopt;
        auto record = json::parse(loaded->data);
        if (!record) return std::nullopt;
        (*record)["launchAtStartup"] = on;
        return call("save_settings", testing::object({{"settings", *record}}));
    }

    platform::testing::ScopedTempDir home_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(AutostartSettingTest, SwitchingAutostartWritesAndRemovesTheEntry) {
    const fs::path entry = home_ / ".config/autostart/quillex.desktop";
    auto on = save_with_autostart(true);
    ASSERT_TRUE(on);
    ASSERT_TRUE(on->ok()) << on->data;
    ASSERT_TRUE(fs::exists(entry));
    EXPECT_THAT(home_.read(".config/autostart/quillex.desktop"),
                ::testing::HasSubstr("Exec=\"" + executable_.string() + "\" --background"));
    auto loaded = call("get_settings");
    ASSERT_TRUE(loaded);
    EXPECT_THAT(loaded->data, ::testing::HasSubstr(R"("launchAtStartup":true)"));

    auto off = save_with_autostart(false);
    ASSERT_TRUE(off);
    ASSERT_TRUE(off->ok()) << off->data;
    EXPECT_FALSE(fs::exists(entry));
}

// The shown question dialog whose text is `message`, if any.
GtkMessageDialog* shown_question(const std::string& message) {
    GtkMessageDialog* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* it = windows; it != nullptr; it = it->next) {
        if (!GTK_IS_MESSAGE_DIALOG(it->data) || !gtk_widget_get_visible(GTK_WIDGET(it->data)))
            continue;
        gchar* text = nullptr;
        g_object_get(it->data, "text", &text, nullptr);
        if (text != nullptr && message == text) found = GTK_MESSAGE_DIALOG(it->data);
        g_free(text);
    }
    g_list_free(windows);
    return found;
}

class QuestionAtTheEndTest : public testing::ShellTest {
  protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display";
        ASSERT_TRUE(platform::init_gui());
    }
};

// The app ends while a window's question waits for the user: the shutdown
// answers it Cancel without the main loop, which no longer turns, so the
// pool job that asked ends and the app after it; a later question is
// answered at once.
TEST_F(QuestionAtTheEndTest, TheShutdownAnswersAnOpenQuestionCancel) {
    const std::string message = "Close this document?";
    const auto question = [&] {
        return Call::with_arguments(
            "confirm_question",
            testing::object({{"message", json::Value(message)}, {"confirm", json::Value("Close")}}),
            "document-review");
    };
    auto asked = std::make_shared<std::promise<Answer>>();
    auto answer = asked->get_future();
    ASSERT_TRUE(
        invoke_dispatch(*app_, question(), [asked](Answer a) { asked->set_value(std::move(a)); }));
    GtkMessageDialog* dialog = nullptr;
    ASSERT_TRUE(platform::testing::spin_until(
        [&] { return (dialog = shown_question(message)) != nullptr; }, 30s));

    auto ended = std::make_shared<std::vector<std::string>>();
    app_->observe_teardown([ended](std::string_view step) { ended->emplace_back(step); });
    app_->shutdown();
    if (answer.wait_for(30s) != std::future_status::ready) {
        ADD_FAILURE() << "the shutdown left the question waiting";
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
        platform::testing::spin_until(
            [&] { return answer.wait_for(0s) == std::future_status::ready; });
        return;
    }
    EXPECT_EQ(answer.get().data, "false");
    EXPECT_EQ(std::count(ended->begin(), ended->end(), "questions_ended"), 1);
    bool marker = false;
    platform::post_to_main([&marker] { marker = true; });
    ASSERT_TRUE(platform::testing::spin_until([&] { return marker; }));
    EXPECT_EQ(shown_question(message), nullptr) << "the dialog closed";

    auto later = call(question());
    ASSERT_TRUE(later) << "a later question waited";
    EXPECT_EQ(later->data, "false");
    EXPECT_EQ(shown_question(message), nullptr);
    app_.reset();  // the pools' end waits for no question
}

}  // namespace
}  // namespace quillex::shell
