// The step guide export's dialogs in an app with real windows: they belong
// to the guide window that asks, also while the main window is hidden; and
// in the window's own view, an export cancelled in its file dialog leaves
// the keyboard focus on Export, where the user left it, not nowhere.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/config/assets.hpp"
#include "app/shell/desktop_shell_fixture.hpp"
#include "app/shell/scripted_dialogs_fixture.hpp"
#include "app/shell/step_capture_link.hpp"
#include "app/shell/steps_link.hpp"
#include "app/steps/guide_file.hpp"
#include "app/steps/guide_test_fixture.hpp"
#include "shared/json/json.hpp"

namespace quillex::shell {
namespace {

using namespace std::chrono_literals;

// Runs inside the guide page, with until and tell supplied from outside the script. It ends in one
// report, either "cancelled" with its findings or "error" with a message, and the test waits for
// either name. The wait for the focus has its own rejection handler, so a focus that does not come
// back gives back: false together with what holds it instead, not a bare "error".
constexpr std::string_view kCancelledExport = R"JS(
const $ = (s) => document.querySelector(s);
const named = (el) => (el && el !== document.body ? el.className || el.textContent.trim() : 'nothing');
try {
  const exportButton = () => $('.step-guide-export');
  await until(() => exportButton() && !exportButton().disabled, 'the guide with Export');
  exportButton().focus();
  exportButton().click();
  await until(() => $('.step-guide-menu [role=menuitem]'), 'the Export menu');
  const items = [...document.querySelectorAll('.step-guide-menu [role=menuitem]')];
  items[1].focus();
  items[1].click();
  // The file dialog answers at once, and the menu has gone.
  await until(() => !$('.step-guide-menu [role=menuitem]') && !exportButton().disabled, 'the export to end');
  const back = await until(() => document.activeElement === exportButton(), 'the focus', 10000).then(
    () => true,
    () => false,
  );
  tell('cancelled', { back, focused: named(document.activeElement), status: ($('.step-guide-status') || {}).textContent || '' });
} catch (error) {
  tell('error', { message: String((error && error.message) || error) });
}
)JS";

// Serves one of two kinds of page, chosen by guide_script_: a plain paragraph when only a window
// is needed, or the embedded assets with the script added when the guide's own view has to run.
class StepGuideDialogs : public testing::DesktopShellTest {
  protected:
    void SetUp() override {
        DesktopShellTest::SetUp();
        if (IsSkipped()) return;
        // The app takes ownership of the dialogs, so the raw pointer is taken before the move;
        // afterwards the unique_ptr here is null.
        auto dialogs = std::make_unique<testing::ScriptedDialogs>();
        dialogs_ = dialogs.get();
        app_->set_dialogs(std::move(dialogs));
        platform::WebHostOptions options;
        // A plain page, or with a script the guide window's own view.
        options.app_pages = [this](platform::SchemeRequest request,
                                   platform::SchemeResponder responder) {
            // Read at each request, not at set-up, so a test may set the script after SetUp as
            // long as it does so before it creates the window.
            if (guide_script_.empty())
                return responder.respond({200, "text/html; charset=utf-8", {}, "<p>page</p>"});
            platform::SchemeResponse page =
                config::serve_asset(config::embedded_assets(), request.path);
            // Other windows get the same page without the script, so reports come from the guide
            // window alone.
            if (request.window_label == "step-guide")
                page = testing::with_test_script(std::move(page), guide_script_);
            responder.respond(std::move(page));
        };
        options.bridge = bridge_keeping_reports();
        start_web(std::move(options));
    }

    // Has to run before the guide window opens or a request names the guide, since both tests work
    // on this guide_id. A failed ASSERT ends this helper and marks the test as failed.
    void write_guide() {
        auto root = step_guides_dir(*app_);
        ASSERT_TRUE(root) << root.error();
        std::filesystem::create_directories(*root / steps::testing::guide_id);
        ASSERT_TRUE(steps::write_step_guide(*root / steps::testing::guide_id,
                                            steps::testing::make_guide(2)));
    }

    // Not owned: valid while the app keeps the dialogs handed over in SetUp.
    testing::ScriptedDialogs* dialogs_ = nullptr;
    std::string guide_script_;
};

TEST_F(StepGuideDialogs, TheExportDialogsBelongToTheGuideWindow) {
    write_guide();
    // The main window hidden, as a step capture leaves it.
    ASSERT_TRUE(app_->web()->create_window(
        {.label = "main", .url = "index.html", .title = "main", .visible = false}));
    ASSERT_TRUE(app_->web()->create_window(
        {.label = "step-guide", .url = "index.html?stepGuide=1", .title = "Step guides"}));
    // The native id is what the dialogs record as their owner, so it is kept here for the
    // comparison at the end.
    auto guide_window = app_->web()->native_id("step-guide");
    ASSERT_TRUE(guide_window) << guide_window.error().message;

    // The HTML page is saved through a file dialog, the other forms go into a folder.
    for (const char* format : {"html", "markdown", "images"}) {
        const std::string request = std::string(R"({"request":{"kind":"exportBegin","id":")") +
                                    std::string(steps::testing::guide_id) +
                                    R"(","baseRevision":5,"format":")" + format +
                                    R"(","title":"t"}})";
        // The last argument names the calling window; the owner of the dialog is expected to
        // follow from it, not from the main window.
        auto answer = testing::run_with_main_loop(
            [&] { return call("step_guide", json::parse(request).value(), "step-guide"); });
        ASSERT_TRUE(answer && answer->ok()) << format << ": " << (answer ? answer->data : "none");
        // A dialog closed without a choice is an ordinary answer, not an error, which is why ok()
        // holds above.
        EXPECT_EQ(answer->data, R"({"result":"cancelled"})") << format;
    }
    EXPECT_EQ(dialogs_->files.size(), 1u);
    EXPECT_EQ(dialogs_->folders.size(), 2u);
    // One file dialog and two folder dialogs make three owners, all expected to be the guide
    // window. The parentheses matter: braces would make a list of two numbers.
    EXPECT_EQ(dialogs_->path_owners, std::vector<std::uint64_t>(3, *guide_window));
}

TEST_F(StepGuideDialogs, ACancelledExportLeavesTheFocusOnExport) {
    write_guide();
    // Set before the window is created, as its first page request already reads it.
    guide_script_ = kCancelledExport;
    ASSERT_TRUE(app_->web()->create_window(
        {.label = "step-guide", .url = "index.html?stepGuide=1", .title = "Step guides"}));

    // Waiting for either report lets a failed script end the wait at once instead of after 120 s.
    ASSERT_TRUE(testing::spin_main_loop_until(
        [&] { return report("cancelled") || report("error"); }, 120s));
    // Once "error" is ruled out, the wait above can only have ended on "cancelled", so that report
    // can be dereferenced next.
    ASSERT_FALSE(report("error")) << json::write_compact(*report("error"));
    const json::Value cancelled = *report("cancelled");
    EXPECT_EQ(dialogs_->files.size(), 1u);
    EXPECT_TRUE(cancelled.find("back")->as_bool()) << json::write_compact(cancelled);
}

}  // namespace
}  // namespace quillex::shell
