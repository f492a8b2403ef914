// The window's focus keeper in the real web engine, which drops the focus
// of a control that is removed, hidden or disabled in its own way: the
// focus goes on to the nearest control left in the group, and a control
// disabled only while its action runs gets it back.
#include <gtest/gtest.h>

#include "app/config/assets.hpp"
#include "app/shell/desktop_shell_fixture.hpp"
#include "shared/json/json.hpp"

namespace quillex::shell {
namespace {

using namespace std::chrono_literals;

// Four losses run as a chain on a toolbar of A, B, C and D, so their order matters: D is removed
// and C must get the focus, C is hidden and B must, B is disabled and A must. By then A is the
// last usable button, so in the busy step it is disabled for 200 ms and must get its own focus
// back. A step that misses its target within 8 s does not stop the walk: its label records the
// text of whichever element holds the focus, or 'nothing' for the body.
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

class FocusKeeper : public testing::DesktopShellTest {
  protected:
    void SetUp() override {
        DesktopShellTest::SetUp();
        // A skip in the base SetUp returns from that function only, so it has to be checked again
        // before a web view is started.
        if (IsSkipped()) return;
        platform::WebHostOptions options;
        options.app_pages = [](platform::SchemeRequest request,
                               platform::SchemeResponder responder) {
            // The embedded page is served with kLosses added, so the script runs inside the real
            // picker page.
            responder.respond(testing::with_test_script(
                config::serve_asset(config::embedded_assets(), request.path), kLosses));
        };
        options.bridge = bridge_keeping_reports();
        start_web(std::move(options));
    }
};

TEST_F(FocusKeeper, TheFocusGoesOnToTheNearestControlLeft) {
    ASSERT_TRUE(app_->web()->create_window(
        {.label = "region", .url = "index.html?pickRegion=1", .title = "region"}));
    // Waiting for either report ends the test early when the script throws. The four steps alone
    // may take 32 s when each misses its target.
    ASSERT_TRUE(
        testing::spin_main_loop_until([&] { return report("done") || report("error"); }, 120s));
    ASSERT_FALSE(report("error")) << json::write_compact(*report("error"));
    const json::Value done = *report("done");
    // A wrong target prints the whole report, which shows where the focus went for each loss.
    for (const char* loss : {"removed", "hidden", "disabled", "busy"})
        EXPECT_EQ(done.find(loss)->as_string(), "ok") << loss << ": " << json::write_compact(done);
}

}  // namespace
}  // namespace quillex::shell
