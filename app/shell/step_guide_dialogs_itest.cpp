// The step guide export's dialogs in an app with real windows: they belong
// to the guide window that asks, also while the main window is hidden.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/shell/scripted_dialogs_fixture.hpp"
#include "app/shell/shell_test_fixture.hpp"
#include "app/shell/step_capture_link.hpp"
#include "app/shell/steps_link.hpp"
#include "app/steps/guide_file.hpp"
#include "app/steps/guide_test_fixture.hpp"
#include "quillex/platform/main_loop.hpp"

namespace quillex::shell {
namespace {

using namespace std::chrono_literals;

class StepGuideDialogs : public testing::ShellTest {
  protected:
    static void SetUpTestSuite() {
        if (std::getenv("DISPLAY") != nullptr) {
            ASSERT_TRUE(platform::init_gui());
        }
    }
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display";
        auto dialogs = std::make_unique<testing::ScriptedDialogs>();
        dialogs_ = dialogs.get();
        app_->set_dialogs(std::move(dialogs));
        platform::WebHostOptions options;
        options.app_pages = [](platform::SchemeRequest, platform::SchemeResponder responder) {
            responder.respond({200, "text/html; charset=utf-8", {}, "<p>page</p>"});
        };
        auto web = platform::WebHost::create(std::move(options));
        ASSERT_TRUE(web) << web.error().message;
        app_->set_web(std::move(*web));
    }
    void TearDown() override {
        if (app_->web() == nullptr) return;
        for (const std::string& label : app_->web()->window_labels())
            (void)app_->web()->close(label);
        EXPECT_TRUE(testing::spin_main_loop_until(
            [&] { return app_->web()->window_labels().empty(); }, 10s));
        app_->set_web(nullptr);
    }

    testing::ScriptedDialogs* dialogs_ = nullptr;
};

TEST_F(StepGuideDialogs, TheExportDialogsBelongToTheGuideWindow) {
    auto root = step_guides_dir(*app_);
    ASSERT_TRUE(root) << root.error();
    std::filesystem::create_directories(*root / steps::testing::guide_id);
    ASSERT_TRUE(
        steps::write_step_guide(*root / steps::testing::guide_id, steps::testing::make_guide(2)));
    // The main window hidden, as a step capture leaves it.
    ASSERT_TRUE(app_->web()->create_window(
        {.label = "main", .url = "index.html", .title = "main", .visible = false}));
    ASSERT_TRUE(app_->web()->create_window(
        {.label = "step-guide", .url = "index.html?stepGuide=1", .title = "Step guides"}));
    auto guide_window = app_->web()->native_id("step-guide");
    ASSERT_TRUE(guide_window) << guide_window.error().message;

    // The HTML page is saved through a file dialog, the other forms go into a folder.
    for (const char* format : {"html", "markdown", "images"}) {
        const std::string request = std::string(R"({"request":{"kind":"exportBegin","id":")") +
                                    std::string(steps::testing::guide_id) +
                                    R"(","baseRevision":5,"format":")" + format +
                                    R"(","title":"t"}})";
        auto answer = testing::run_with_main_loop(
            [&] { return call("step_guide", json::parse(request).value(), "step-guide"); });
        ASSERT_TRUE(answer && answer->ok()) << format << ": " << (answer ? answer->data : "none");
        EXPECT_EQ(answer->data, R"({"result":"cancelled"})") << format;
    }
    EXPECT_EQ(dialogs_->files.size(), 1u);
    EXPECT_EQ(dialogs_->folders.size(), 2u);
    EXPECT_EQ(dialogs_->path_owners, std::vector<std::uint64_t>(3, *guide_window));
}

}  // namespace
}  // namespace quillex::shell
