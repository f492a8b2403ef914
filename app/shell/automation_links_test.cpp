/*
 * Tests launcher links from the plain parsing up to the running action. The first two tests need
 * no app and feed tables of links and argument lists to the parsing functions. The others run on
 * the fixture's app, with callbacks that mostly log their calls, so the log shows whether an
 * action got through. Where a link goes through the argument handler it runs as a task, and the
 * test has to wait before it reads the log; direct calls of run_launcher_action can be checked at
 * once.
 */
#include "app/shell/automation_links.hpp"

#include <gtest/gtest.h>

#include <future>

#include "app/capture/capture_start.hpp"
#include "app/shell/shell_test_fixture.hpp"
#include "app/shell/tray_menu_integration.hpp"
#include "app/shell/tray_menu_test_support.hpp"

namespace quillex::shell {
namespace {

using testing::FakeActions;

TEST(LauncherLinks, ActionsMatchExactlyWithOneTrailingSlash) {
    struct Case {
        std::string link;
        std::optional<LauncherAction> action;
    };
    // The bare prefix has 10 characters and fails the length check. With a third slash it has 11,
    // passes, and is refused because no action has an empty name. With two slashes after the name
    // one is cut, and "capture-area/" matches nothing.
    const Case cases[] = {
        {"quillex://capture-area", LauncherAction::capture_area},
        {"quillex://capture-area/", LauncherAction::capture_area},
        {"quillex://capture-area//", std::nullopt},
        {"quillex://Capture-Area", std::nullopt},
        {"quillex://capture-area?x=1", std::nullopt},
        {"QUILLEX://capture-area", std::nullopt},
        {"quillex:capture-area", std::nullopt},
        {"quillex://capture-fullscreen", LauncherAction::capture_fullscreen},
        {"quillex://capture-active-window", LauncherAction::capture_active_window},
        {"quillex://capture-document", LauncherAction::capture_document},
        {"quillex://capture-text", LauncherAction::capture_text},
        {"quillex://pin-area", LauncherAction::pin_area},
        {"quillex://toggle-quick-recording", LauncherAction::toggle_quick_recording},
        {"quillex://open-settings/", LauncherAction::open_settings},
        {"quillex://", std::nullopt},
        {"quillex:///", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(launcher_action_from_link(c.link), c.action) << c.link;
}

TEST(LauncherLinks, OnlyTheSecondArgumentMakesALinkCall) {
    using Args = std::vector<std::string>;
    // `handled` and `action` are checked apart, since a list can be a launcher call and still have
    // nothing to run.
    struct Case {
        Args args;
        bool accept;
        bool handled;
        std::optional<LauncherAction> action;
    };
    // The flag counts only in second place: behind "--background" the list is not a launcher call
    // at all. A fourth argument, a missing link or an unknown action leaves it handled without an
    // action.
    const Case cases[] = {
        {{"quillex", "--automation-url", "quillex://capture-fullscreen"},
         true,
         true,
         LauncherAction::capture_fullscreen},
        {{"quillex", "--automation-url", "quillex://capture-fullscreen"},
         false,
         true,
         std::nullopt},
        {{"quillex", "--automation-url", "quillex://capture-fullscreen", "extra"},
         true,
         true,
         std::nullopt},
        {{"quillex", "--automation-url"}, true, true, std::nullopt},
        {{"quillex", "--automation-url", "quillex://rm-rf"}, true, true, std::nullopt},
        {{"quillex", "--background", "--automation-url", "quillex://capture-area"},
         true,
         false,
         std::nullopt},
        {{"quillex", "--Automation-url", "quillex://capture-area"}, true, false, std::nullopt},
        {{"quillex"}, true, false, std::nullopt},
    };
    for (const auto& c : cases) {
        const LinkDecision d = decide_automation_url(c.args, c.accept);
        EXPECT_EQ(d.handled, c.handled) << c.args.size();
        EXPECT_EQ(d.action, c.action) << c.args.size();
    }
}

class LauncherActions : public testing::ShellTest {
  protected:
    // Tasks still running use the fakes below: end them first.
    void TearDown() override { app_.reset(); }
    // These members are destroyed before the app_ of the base class, so without the reset in
    // TearDown a late task could reach callbacks that are gone.
    FakeActions fake;
    LauncherLinks links;
    void accept(bool on) {
        app_->state().settings.update(
            [on](settings::Settings& s) { s.accept_launcher_links = on; });
    }
};

TEST_F(LauncherActions, CaptureLinksRunOnlyWhileAccepted) {
    const std::vector<std::string> args = {"quillex", "--automation-url",
                                           "quillex://capture-fullscreen"};
    accept(false);
    EXPECT_TRUE(handle_automation_url_arg(*app_, args, links, fake.actions));
    // An empty log proves something only once a task that the call may have started has had its
    // turn.
    testing::settle(*app_);
    EXPECT_TRUE(fake.calls.entries().empty());

    accept(true);
    EXPECT_TRUE(handle_automation_url_arg(*app_, args, links, fake.actions));
    // The action runs on a task, so its entry can come after the handler has returned.
    ASSERT_TRUE(fake.calls.wait_for(1));
    // "fullscreenSave" is the dispatcher's name for the link's "capture-fullscreen".
    EXPECT_EQ(fake.calls.entries(), (std::vector<std::string>{"dispatch fullscreenSave launcher"}));
}

TEST_F(LauncherActions, SettingTurnedOffBeforeTheTaskRunsStopsIt) {
    accept(false);
    // Called directly, as the task would do it after the setting went off between the start of the
    // task and its first step. The check at the top of run_launcher_action has to stop it.
    run_launcher_action(*app_, LauncherAction::capture_area, links, fake.actions);
    EXPECT_TRUE(fake.calls.entries().empty());
}

TEST_F(LauncherActions, QuickRecordingAsksFirstAndOneDialogAtATime) {
    accept(true);
    std::promise<void> release;
    // Shared, because the same callback runs again after the release; the later wait then returns
    // at once.
    std::shared_future<void> released = release.get_future().share();
    testing::CallLog dialogs;
    std::atomic<bool> answer{true};
    // Logs the message before it waits, so one entry in the log means that the first link holds
    // the claim and its question is open.
    fake.actions.confirm = [&](App&,
                               const std::string& message) -> std::expected<bool, std::string> {
        dialogs.add(message);
        released.wait();
        return answer.load();
    };
    // Needs a thread of its own, since the run stays blocked in the question until the release
    // below.
    auto first = std::async(std::launch::async, [&] {
        run_launcher_action(*app_, LauncherAction::toggle_quick_recording, links, fake.actions);
    });
    ASSERT_TRUE(dialogs.wait_for(1));
    // A second link while the dialog is open is dropped.
    run_launcher_action(*app_, LauncherAction::toggle_quick_recording, links, fake.actions);
    // Reached only because the second link was dropped without a question. Had it asked as well,
    // it would have waited on this same thread for a release that comes after it.
    release.set_value();
    first.get();
    EXPECT_EQ(dialogs.entries(),
              (std::vector<std::string>{std::string(i18n::native_text("en", 91))}));
    // Two links, one toggle: the dropped one is not made up for after the first has finished.
    EXPECT_EQ(fake.calls.entries(), (std::vector<std::string>{"toggle"}));

    // Cancel toggles nothing; neither does OK once the setting went off meanwhile.
    answer = false;
    run_launcher_action(*app_, LauncherAction::toggle_quick_recording, links, fake.actions);
    answer = true;
    // Turns the setting off while the question is open and then says OK, which puts the check
    // after the answer to the test.
    fake.actions.confirm = [&](App&, const std::string&) -> std::expected<bool, std::string> {
        accept(false);
        return true;
    };
    run_launcher_action(*app_, LauncherAction::toggle_quick_recording, links, fake.actions);
    // The single entry is still the one from the first link; neither of the last two runs added
    // another.
    EXPECT_EQ(fake.calls.entries(), (std::vector<std::string>{"toggle"}));
}

// Answers the confirmation as the user would and keeps what it was asked.
class FakeDialogs final : public platform::Dialogs {
  public:
    // Can hold an error as well as an answer, which stands for a dialog that could not be shown.
    platform::GuiResult<bool> answer = true;
    std::vector<std::string> asked;
    platform::GuiResult<bool> confirm(std::string_view title, std::string_view message) override {
        asked.push_back(std::string(title) + ": " + std::string(message));
        return answer;
    }
    platform::GuiResult<bool> ask(std::string_view title, std::string_view message,
                                  std::string_view confirm_label,
                                  std::string_view cancel_label) override {
        // Adds the button labels, which confirm above leaves out, so the entry shows which of the
        // two was called and with which labels.
        asked.push_back(std::string(title) + ": " + std::string(message) + " [" +
                        std::string(confirm_label) + "|" + std::string(cancel_label) + "]");
        return answer;
    }
};

TEST_F(LauncherActions, QuickRecordingConfirmationIsAQuillexQuestion) {
    accept(true);
    FakeDialogs dialogs;
    // Puts the app's own question in place of the fake one. It refers to `dialogs`, so an answer
    // set between runs counts for the next one.
    fake.actions.confirm = confirm_through(dialogs);
    // Its buttons are the catalogue's, not the toolkit's stock ones in the
    // process locale.
    const std::string question = "quillex: " + std::string(i18n::native_text("en", 91)) + " [" +
                                 std::string(i18n::native_text("en", i18n::kTextOk)) + "|" +
                                 std::string(i18n::native_text("en", 75)) + "]";
    struct Case {
        platform::GuiResult<bool> answer;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {true, {"toggle"}},
        {false, {}},
        // A dialog that cannot be shown toggles nothing.
        {std::unexpected(platform::GuiError{"The desktop is not available."}), {}},
    };
    for (const auto& c : cases) {
        // The log grows over the cases, so each looks only at what was added since. The first
        // starts at 0 and finds one "toggle"; the second starts at 1 and finds nothing.
        const std::size_t before = fake.calls.entries().size();
        dialogs.asked.clear();
        dialogs.answer = c.answer;
        run_launcher_action(*app_, LauncherAction::toggle_quick_recording, links, fake.actions);
        EXPECT_EQ(dialogs.asked, (std::vector<std::string>{question}));
        const auto all = fake.calls.entries();
        EXPECT_EQ(std::vector<std::string>(all.begin() + before, all.end()), c.calls)
            << c.answer.has_value();
    }
    // Changes the language of the running app; the next question must follow it without a new
    // confirm function.
    settings::Settings german = app_->state().settings.snapshot();
    german.language = "de-DE";
    app_->state().settings.replace(german);
    dialogs.answer = false;
    dialogs.asked.clear();
    run_launcher_action(*app_, LauncherAction::toggle_quick_recording, links, fake.actions);
    // The labels are written out here instead of read from the catalogue, so a wrong German entry
    // for either button would show.
    EXPECT_EQ(dialogs.asked,
              (std::vector<std::string>{"quillex: " + std::string(i18n::native_text("de-DE", 91)) +
                                        " [OK|Abbrechen]"}));
    dialogs.answer = std::unexpected(platform::GuiError{"The desktop is not available."});
    // Called without the launcher action around it, to see that the dialog's error comes through
    // as its plain message.
    auto failed = confirm_through(dialogs)(*app_, "question");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "The desktop is not available.");
}

TEST_F(LauncherActions, TheDesktopsDispatcherRefusesWhatThisBuildCannotCapture) {
    // The desktop's own callbacks, not the fakes, so the requests below reach the real dispatcher.
    const EntryPointActions actions = linux_entry_point_actions();
    struct Case {
        const char* action;
        std::string error;
    };
    // The two are refused for different reasons. "capture-area" is the name used in links, which
    // the dispatcher does not know; run_launcher_action has to translate it to "region" first.
    const Case cases[] = {
        {"captureScrolling", std::string(kNotAvailable)},
        {"capture-area", i18n::interface_text(capture::kInvalidCaptureAction)},
    };
    for (const auto& c : cases) {
        CaptureRequest request;
        request.action = c.action;
        request.from_launcher = true;
        request.foreground = ForegroundWindow{42, true};
        auto outcome = actions.dispatch_capture(*app_, request);
        ASSERT_FALSE(outcome) << c.action;
        EXPECT_EQ(outcome.error(), c.error) << c.action;
    }
}

TEST_F(LauncherActions, OpenSettingsLeavesTheRequestPending) {
    accept(true);
    run_launcher_action(*app_, LauncherAction::open_settings, links, fake.actions);
    // Holds whether or not a main window can be shown here, because the flag is set before the
    // window is asked for.
    EXPECT_TRUE(app_->pending_launcher_settings.load());
}

}  // namespace
}  // namespace quillex::shell
