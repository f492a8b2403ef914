// The window's focus keeper in the real web engine, which drops the focus
// of a control that is removed, hidden or disabled in its own way: the
// focus goes on to the nearest control left in the group, and a control
// disabled only while its action runs gets it back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/config/assets.hpp"
#include "app/shell/page_script_support.hpp"
#include "app/shell/shell_test_fixture.hpp"
#include "quillex/platform/main_loop.hpp"
#include "shared/json/json.hpp"

namespace quillex::shell {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kLosses = R"JS(
const name = (el) => (el && el !== document.body ? el.textContent : 'nothing');
try {
  // the picker first gives its Cancel button the focus
  await until(() => document.activeElement && document.activeElement.localName === 'button', 'the picker drawn');
  const bar = document.createElement('div');
  bar.setAttribute('role', 'toolbar');
  const [a, b, c, d] = ['A', 'B', 'C', 'D'].map((text) => {
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = text;
    bar.append(button);
    return button;
  });
  // inside the picker's dialog, which keeps the focus inside itself
  document.querySelector('[role="dialog"]').append(bar);
  const seen = {};
  const lose = async (label, control, take, wanted) => {
    control.focus();
    await until(() => document.activeElement === control, label + ' focused');
    take();
    seen[label] = await until(() => document.activeElement === wanted, label, 8000).then(
      () => 'ok',
      () => name(document.activeElement),
    );
  };
  await lose('removed', d, () => d.remove(), c);
  await lose('hidden', c, () => (c.hidden = true), b);
  await lose('disabled', b, () => (b.disabled = true), a);
  await lose('busy', a, () => {
    a.disabled = true;
    setTimeout(() => (a.disabled = false), 200);
  }, a);
  tell('done', seen);
} catch (error) {
  tell('error', { message: String((error && error.message) || error) });
}
)JS";

class FocusKeeper : public testing::ShellTest {
  protected:
    static void SetUpTestSuite() {
        if (std::getenv("DISPLAY") != nullptr) {
            ASSERT_TRUE(platform::init_gui());
        }
    }
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display";
        platform::WebHostOptions options;
        options.app_pages = [](platform::SchemeRequest request,
                               platform::SchemeResponder responder) {
            responder.respond(testing::with_test_script(
                config::serve_asset(config::embedded_assets(), request.path), kLosses));
        };
        options.bridge = testing::keeping_reports(make_bridge_handler(*app_), reports_, lock_);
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
    std::optional<json::Value> report(std::string_view name) {
        std::lock_guard hold(lock_);
        for (const auto& text : reports_) {
            auto value = json::parse(text);
            if (value && value->find("name") && value->find("name")->as_string() == name)
                return *value;
        }
        return std::nullopt;
    }

    std::mutex lock_;
    std::vector<std::string> reports_;
};

TEST_F(FocusKeeper, TheFocusGoesOnToTheNearestControlLeft) {
    ASSERT_TRUE(app_->web()->create_window(
        {.label = "region", .url = "index.html?pickRegion=1", .title = "region"}));
    ASSERT_TRUE(
        testing::spin_main_loop_until([&] { return report("done") || report("error"); }, 120s));
    ASSERT_FALSE(report("error")) << json::write_compact(*report("error"));
    const json::Value done = *report("done");
    for (const char* loss : {"removed", "hidden", "disabled", "busy"})
        EXPECT_EQ(done.find(loss)->as_string(), "ok") << loss << ": " << json::write_compact(done);
}

}  // namespace
}  // namespace quillex::shell
