// Tests only: the app behind a real web view. Every page of the app's origin
// is `page_` (the front end's built modules stay under /assets/, so a page can
// import one), or with `app_pages_` the app's own pages, and the page reports
// back through the test-only command "test_report", which the bridge keeps
// before the dispatcher sees it.
#pragma once

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/config/assets.hpp"
#include "app/config/config.hpp"
#include "app/settings/settings_apply.hpp"
#include "app/shell/app.hpp"
#include "app/shell/dispatcher.hpp"
#include "app/shell/page_script_support.hpp"
#include "platform/testing/scoped_temp_dir.hpp"
#include "quillex/platform/main_loop.hpp"
#include "quillex/platform/webview.hpp"
#include "shared/json/json.hpp"

namespace quillex::shell::testing {

class WebBridgeTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ASSERT_TRUE(platform::init_gui()); }

    void SetUp() override {
        AppEnvironment environment{
            [this]() -> std::expected<std::filesystem::path, std::string> { return data_.path(); },
            []() -> platform::IoResult<std::filesystem::path> {
                return std::filesystem::path("/opt/quillex/quillex");
            },
        };
        app_ = std::make_unique<App>(std::move(environment), std::vector<std::string>{"quillex"});
        platform::WebHostOptions options;
        options.app_pages = [this, app_pages = config::make_app_pages_handler()](
                                platform::SchemeRequest request,
                                platform::SchemeResponder responder) {
            if (app_pages_) return app_pages(std::move(request), std::move(responder));
            if (request.path.starts_with("/assets/"))
                return responder.respond(
                    config::serve_asset(config::embedded_assets(), request.path));
            // The app's own policy, so a page that works here works in the app;
            // the test pages' inline scripts are let in.
            responder.respond({200,
                               "text/html; charset=utf-8",
                               {{"content-security-policy",
                                 std::string(config::application_config().content_security_policy) +
                                     "; script-src 'self' 'unsafe-inline'"}},
                               page_});
        };
        options.bridge =
            testing::keeping_reports(make_bridge_handler(*app_), reports_, reports_lock_);
        auto web = platform::WebHost::create(std::move(options));
        ASSERT_TRUE(web) << web.error().message;
        app_->set_web(std::move(*web));
    }
    void TearDown() override {
        if (app_) app_->set_web(nullptr);
        spin_until([] { return false; }, std::chrono::milliseconds(50));
    }
    // Saves a language as the settings form or the command line saves one.
    void save_language(const std::string& language) {
        auto context = app_->settings_context();
        settings::SettingsChange change{context.store.snapshot(), std::nullopt, 0};
        change.settings.language = language;
        auto saved = settings::apply_settings_change(context, std::move(change));
        ASSERT_TRUE(saved) << saved.error();
    }
    // Turns the main loop until `done` holds; false when `limit` passed first.
    template <class F>
    bool spin_until(F done, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            if (!g_main_context_iteration(nullptr, FALSE))
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // The first report the page sent under `name`, or nothing yet; and all of them as text.
    std::optional<json::Value> report(std::string_view name) const {
        for (const auto& text : reports_) {
            auto value = json::parse(text);
            if (value && value->find("name") && value->find("name")->as_string() == name)
                return *value;
        }
        return std::nullopt;
    }
    std::string all_reports() const {
        std::string out;
        for (const auto& text : reports_) out += text + "\n";
        return out;
    }

    platform::testing::ScopedTempDir data_;
    std::unique_ptr<App> app_;
    std::string page_;
    // Set: the windows get the app's own pages in place of `page_`.
    bool app_pages_ = false;
    std::vector<std::string> reports_;
    std::mutex reports_lock_;
};

}  // namespace quillex::shell::testing
