/*
 * Drives the chooser's commands and window events against the fixture's app and compares the
 * answers word for word. Each chooser test first stores a waiting chooser in the app's pending
 * slot, then reaches it through the command dispatcher or a window event. The slot is the shared
 * state: `store` fills it, `view` looks without taking, and `take` empties it. The rows of the
 * command table run in order on one stored chooser, so their order matters.
 */
#include "app/shell/document_chooser_link.hpp"

#include <gtest/gtest.h>

#include "app/shell/answer_records.hpp"
#include "app/shell/shell_test_fixture.hpp"
#include "app/shell/window_events.hpp"

namespace quillex::shell {
namespace {

namespace dc = document_capture;
using testing::object;
using testing::ShellTest;

// Builds a chooser for a Firefox window. The state row below expects these names back, along with
// the scroll routes that follow from them.
dc::PendingChooser waiting_chooser() {
    dc::DocTarget target;
    target.display_name = "Mozilla Firefox";
    target.title = "Notes - Mozilla Firefox";
    target.exe_name = "firefox";
    target.app_class = dc::AppClass::browser;
    target.family = dc::BrowserFamily::firefox;
    target.window = 77;
    return dc::pending_chooser(target, {10, 20, 800, 600}, {});
}

class DocumentChooserCommands : public ShellTest {
  protected:
    // Empties the slot even when a fatal assertion ended the test before its cancel row ran.
    void TearDown() override { (void)document_chooser_pending(*app_).take(); }
};

// The chooser's commands through the app's dispatcher: every other window
// is refused before anything changes, a route is read before the window
// check, and a select or cancel takes the one waiting chooser.
TEST_F(DocumentChooserCommands, AnswerOnlyTheChooserWindowAndTakeTheWaitingChooser) {
    document_chooser_pending(*app_).store(waiting_chooser());
    const std::string chooser(dc::chooser_window_label);
    const std::string refused(dc::chooser_only_message);
    const std::string fallback = R"({"route":"visibleOnly","reason":"fallback"})";
    // A row with empty `data` is checked by the prefix of its answer, the others by the whole
    // text.
    struct Case {
        std::string command;
        std::string arguments;
        std::string label;
        Answer::Kind kind;
        std::string data;
    };
    // The rows before the first accepted state call all fail, and that call still finds the
    // chooser, which shows that a failed command leaves it waiting. The cancel then takes it, so
    // the next state call answers `null`. A bare `{}` select from `main` reports the missing route
    // instead of the window refusal, which fixes the order of the two checks.
    const Case cases[] = {
        {"document_chooser_state", "{}", "main", Answer::Kind::error_text, refused},
        {"document_chooser_cancel", "{}", "main", Answer::Kind::error_text, refused},
        {"document_chooser_open_companion_link", "{}", "", Answer::Kind::error_text, refused},
        {"document_chooser_select", R"({"route":)" + fallback + "}", "main",
         Answer::Kind::error_text, refused},
        {"document_chooser_select", "{}", "main", Answer::Kind::error_text,
         "invalid args `route` for command `document_chooser_select`: command "
         "document_chooser_select missing required key route"},
        {"document_chooser_select", R"({"route":{"route":"zoom"}})", chooser,
         Answer::Kind::error_text, ""},
        {"document_chooser_state", "{}", chooser, Answer::Kind::json,
         R"({"displayName":"Mozilla Firefox","title":"Notes - Mozilla Firefox",)"
         R"("appClass":"browser","browserFamily":"firefox","showCompanionHint":true,)"
         R"("companionSeen":false,"autoScrollSupported":true,"routes":[)"
         R"({"route":"autoScroll"},{"route":"manualScroll"},)" +
             fallback + "]}"},
        {"document_chooser_cancel", "{}", chooser, Answer::Kind::json, "null"},
        {"document_chooser_state", "{}", chooser, Answer::Kind::json, "null"},
        // Nothing waits any more: the select of a stale window fails.
        {"document_chooser_select", R"({"route":)" + fallback + "}", chooser,
         Answer::Kind::error_text, app_->native_text(20)},
    };
    for (const Case& c : cases) {
        auto arguments = json::parse(c.arguments);
        ASSERT_TRUE(arguments) << c.arguments;
        auto answer = call(c.command, *arguments, c.label);
        ASSERT_TRUE(answer) << c.command;
        EXPECT_EQ(answer->kind, c.kind) << c.command << " " << c.arguments << ": " << answer->data;
        if (c.data.empty()) {
            // An unknown route is the argument's failure, whatever its detail.
            EXPECT_TRUE(answer->data.starts_with(
                "invalid args `route` for command `document_chooser_select`: "))
                << answer->data;
        } else {
            EXPECT_EQ(answer->data, c.data) << c.command << " " << c.arguments;
        }
    }
}

// Closing the chooser window drops what it waited for.
TEST_F(DocumentChooserCommands, TheWindowsCloseRequestDropsTheWaitingChooser) {
    document_chooser_pending(*app_).store(waiting_chooser());
    platform::WindowEvent event{
        std::string(dc::chooser_window_label), platform::WindowEventKind::close_requested, {}};
    handle_window_event(*app_, event);
    // The close itself goes ahead; only the waiting chooser is dropped.
    EXPECT_FALSE(event.prevent_close);
    EXPECT_FALSE(document_chooser_pending(*app_).view());
}

// The windows read a refusal's reason under its key, for each reason sent.
TEST(DocumentCaptureRefusal, IsWrittenAsItsReasonAlone) {
    // The whole object is compared, so an added key would fail: `monitorOnly` must give
    // `{"reason":"monitorOnly"}`.
    for (const char* reason : {"monitorOnly", "excludedFromCapture"})
        EXPECT_EQ(json::write_compact(json::to_value(DocumentCaptureRefusal{reason})),
                  std::string(R"({"reason":")") + reason + R"("})");
}

}  // namespace
}  // namespace quillex::shell
