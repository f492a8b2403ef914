// Tests only: the app of ShellTest with real windows on the test's X
// display; skipped where there is none. Pages report through the test-only
// command "test_report" when the bridge keeps them (`keeping_reports`).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/page_script_support.hpp"
#include "app/shell/shell_test_fixture.hpp"
#include "quillex/platform/main_loop.hpp"
#include "quillex/platform/webview.hpp"
#include "shared/json/json.hpp"

namespace quillex::shell::testing {

class DesktopShellTest : public ShellTest {
  protected:
    static void SetUpTestSuite() {
        if (std::getenv("DISPLAY") != nullptr) {
            ASSERT_TRUE(platform::init_gui());
        }
    }
    // A derived SetUp calls this first and returns when IsSkipped().
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display";
    }
    // Every window of the test goes before the next test starts: one left on
    // the screen would cover the next test's windows.
    void TearDown() override {
        if (app_->web() == nullptr) return;
        for (const std::string& label : app_->web()->window_labels())
            (void)app_->web()->close(label);
        EXPECT_TRUE(spin_main_loop_until([&] { return app_->web()->window_labels().empty(); },
                                         std::chrono::seconds(10)));
        app_->set_web(nullptr);
    }

    // The app's windows, served and bridged by `options`.
    void start_web(platform::WebHostOptions options) {
        auto web = platform::WebHost::create(std::move(options));
        ASSERT_TRUE(web) << web.error().message;
        app_->set_web(std::move(*web));
    }
    // The app's own bridge, keeping what the pages report.
    platform::BridgeHandler bridge_keeping_reports() {
        return keeping_reports(make_bridge_handler(*app_), reports_, lock_);
    }

    // The first report a page sent under `name`, or nothing yet.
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

}  // namespace quillex::shell::testing
