// The step capture counter in the running app: it shows without taking the
// keyboard focus from the window being captured, and takes it when the user
// turns to it, so Pause and Finish answer the keys.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <thread>

#include "app/shell/desktop_shell_fixture.hpp"
#include "app/shell/step_capture_link.hpp"
#include "app/steps/step_session.hpp"
#include "quillex/platform/main_loop.hpp"

namespace quillex::shell {
namespace {

using namespace std::chrono_literals;

class StepHudFocus : public testing::DesktopShellTest {
  protected:
    void SetUp() override {
        DesktopShellTest::SetUp();
        if (IsSkipped()) return;
        platform::WebHostOptions options;
        options.app_pages = [](platform::SchemeRequest, platform::SchemeResponder responder) {
            responder.respond({200, "text/html; charset=utf-8", {}, "<button>Pause</button>"});
        };
        start_web(std::move(options));
    }
    void TearDown() override {
        if (app_->web() == nullptr) return;
        // Stopping waits for the main loop to take the counter down.
        std::atomic<bool> stopped = false;
        std::thread stopping([&] {
            (void)app_step_capture(*app_).stop(std::nullopt, false, false);
            stopped = true;
        });
        EXPECT_TRUE(testing::spin_main_loop_until([&] { return stopped.load(); }, 20s));
        stopping.join();
        DesktopShellTest::TearDown();
    }
    bool focused(std::string_view label) {
        auto is = app_->web()->is_focused(label);
        return is && *is;
    }
};

TEST_F(StepHudFocus, ShowsWithoutTheFocusAndTakesItWhenTurnedTo) {
    std::expected<steps::StepStatus, std::string> started;
    std::thread starting([&] { started = app_step_capture(*app_).start(); });
    ASSERT_TRUE(testing::spin_main_loop_until(
        [&] {
            auto visible = app_->web()->is_visible(steps::step_hud_label);
            return visible && *visible;
        },
        30s));
    starting.join();
    ASSERT_TRUE(started) << started.error();
    EXPECT_FALSE(focused(steps::step_hud_label));
    ASSERT_TRUE(app_->web()->focus(steps::step_hud_label));
    EXPECT_TRUE(testing::spin_main_loop_until([&] { return focused(steps::step_hud_label); }, 10s));
}

}  // namespace
}  // namespace quillex::shell
