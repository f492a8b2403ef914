// The main window's status line in the real main page in a real web view:
// dismissed from the keyboard, it leaves the focus on a control the user
// can see and go on from, not on nothing.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "app/config/assets.hpp"
#include "app/runtime/window_event_names.hpp"
#include "app/settings/settings.hpp"
#include "app/shell/web_bridge_fixture.hpp"
#include "shared/json/json.hpp"

namespace quillex::shell {
namespace {

using namespace std::chrono_literals;

// Waits for the capture page, says so, waits for the error line the test
// sends, then presses its dismiss button as the keyboard does (a click with
// no pointer count) and reports where the focus went.
constexpr std::string_view kScript = R"JS(
const describe = (el) =>
  !el || el === document.body ? 'nothing' : el.getAttribute('aria-label') || el.tagName.toLowerCase();
tell('start');
(async () => {
  await until(() => document.querySelector('.page-content select'), 'the capture page');
  tell('ready');
  const line = await until(
    () => [...document.querySelectorAll('.status-line')].find((l) => !l.hidden && l.textContent.includes('Boom')),
    'the error line',
  );
  const dismiss = line.querySelector('.dismiss');
  dismiss.focus();
  dismiss.click();
  await until(() => line.hidden, 'the line to hide');
  await new Promise((resolve) => setTimeout(resolve, 0));
  tell('done', { focused: describe(document.activeElement), inPage: !!document.activeElement.closest('.page-content') });
})().catch((error) => tell('error', { message: String(error && error.message || error) }));
)JS";

class MainWindowStatusTest : public testing::WebBridgeTest {};

TEST_F(MainWindowStatusTest, DismissedFromTheKeyboardTheLineLeavesTheFocusOnThePage) {
    settings::Settings s = settings::default_settings();
    s.language = "en";
    s.onboarded = true;
    app_->state().settings.replace(s);
    page_ = config::serve_asset(config::embedded_assets(), "/index.html").body;
    const auto end = page_.rfind("</body>");
    page_.insert(end == std::string::npos ? page_.size() : end,
                 fmt::format("<script type=\"module\">\n{}{}</script>", testing::kPageScriptHelpers,
                             kScript));
    ASSERT_TRUE(app_->web()->create_window(
        {.label = "main", .url = "index.html", .title = "main", .visible = false}));
    ASSERT_TRUE(spin_until([&] { return report("ready") || report("error"); }, 60s))
        << all_reports();
    ASSERT_FALSE(report("error")) << all_reports();
    ASSERT_TRUE(app_->emit(runtime::event::capture_error, json::Value("Boom")));
    ASSERT_TRUE(spin_until([&] { return report("done") || report("error"); }, 60s))
        << all_reports();
    auto done = report("done");
    ASSERT_TRUE(done) << all_reports();
    // The page's first control: the capture delay picker.
    EXPECT_EQ(done->find("focused")->as_string(), "Capture after…") << all_reports();
    EXPECT_TRUE(done->find("inPage")->as_bool()) << all_reports();
}

}  // namespace
}  // namespace quillex::shell
