// The main window's Record page in a real web view over the app: a take
// recorded with "Choose location each time" and stopped from the page ends
// with the page's own message and the focus on "Save as", though the back
// end asks the main window for a setup while the stop is finished.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "app/shell/recording_link.hpp"
#include "app/shell/web_bridge_fixture.hpp"
#include "shared/json/json.hpp"

namespace quillex::shell {
namespace {

using namespace std::chrono_literals;

// Walks the page as a user would: the Record page, Start, a second of
// recording, Stop; then tells what the page shows, every tenth of a second,
// through a command the test keeps before the dispatcher sees it.
constexpr const char* kDriver = R"JS(
(() => {
  const q = window.__QUILLEX__;
  let step = 0;
  const press = (button) => {
    button.focus();
    button.click();
  };
  setInterval(() => {
    const page = document.querySelector('.recording-page');
    if (step === 0) {
      const nav = document.querySelector('.app-nav button[data-page="recording"]');
      if (nav) {
        nav.click();
        step = 1;
      }
      return;
    }
    if (!page) return;
    const busy = page.getAttribute('aria-busy') === 'true';
    if (step === 1) {
      const start = page.querySelector('.rec-start-button');
      if (start && !start.disabled && !busy) {
        press(start);
        step = 2;
      }
      return;
    }
    if (step === 2) {
      const stop = page.querySelector('.rec-stop');
      const clock = page.querySelector('.rec-clock');
      if (stop && !stop.disabled && clock && !/00:00$/.test(clock.textContent.trim())) {
        press(stop);
        step = 3;
      }
      return;
    }
    const active = document.activeElement;
    q.invoke('test_report', {
      state: page.dataset.state || '',
      busy,
      notice: (page.querySelector('.rec-status') || {}).textContent || '',
      focused: active && active !== document.body ? active.textContent.trim() : '',
    });
  }, 100);
})();
)JS";

class RecordPageTest : public testing::WebBridgeTest {
  protected:
    void SetUp() override {
        WebBridgeTest::SetUp();
        if (HasFatalFailure()) return;
        app_pages_ = true;
        settings::Settings settings = app_->state().settings.snapshot();
        settings.onboarded = true;
        settings.language = "en";
        settings.recording_directory = out_.path().string();
        settings.recording_countdown = 0;
        settings.recording_destination = upload_profiles::ImageDestination::ask;
        app_->state().settings.replace(settings);
    }

    void TearDown() override {
        if (app_) {
            if (auto status = app_recorder(*app_).status(false); status && status->recording)
                (void)stop_active_recording(*app_);
            (void)app_recorder(*app_).discard(std::nullopt);
        }
        WebBridgeTest::TearDown();
    }

    platform::testing::ScopedTempDir out_;
};

TEST_F(RecordPageTest, AStopThatLeavesAFileToSaveKeepsThePagesMessageAndFocus) {
    platform::WindowOptions main{.label = "main", .url = "index.html", .title = "quillex"};
    main.inner_size = platform::ScreenSize{1100, 800};
    main.initialization_script = kDriver;
    ASSERT_TRUE(app_->web()->create_window(main));
    (void)app_->web()->focus("main");

    // The page settles once the stop is done and the take waits.
    std::optional<json::Value> last;
    const bool settled = spin_until(
        [&] {
            if (reports_.empty()) return false;
            auto parsed = json::parse(reports_.back());
            if (!parsed) return false;
            last = std::move(*parsed);
            const json::Value* state = last->find("state");
            const json::Value* focused = last->find("focused");
            return state && state->as_string() == "pending" && focused &&
                   focused->as_string() == "Save as";
        },
        90s);
    ASSERT_TRUE(last.has_value()) << "the page never reached the recording's end";
    EXPECT_TRUE(settled) << "the focus did not reach Save as: " << json::write(*last);
    EXPECT_EQ(last->find("notice")->as_string(), "Recording ready. Choose where to save it.")
        << json::write(*last);
}

}  // namespace
}  // namespace quillex::shell
