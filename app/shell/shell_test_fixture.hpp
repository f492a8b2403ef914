// An app without windows over a private data folder, and a way to call a
// command and wait for its single answer.
#pragma once

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/app.hpp"
#include "app/shell/dispatcher.hpp"
#include "platform/testing/scoped_temp_dir.hpp"

namespace quillex::shell::testing {

// Runs `work` on a worker while this thread turns the main loop, as the
// clipboard, pin windows and session ends need; at most 15 s.
template <class F>
auto run_with_main_loop(F work) {
    using namespace std::chrono_literals;
    auto running = std::async(std::launch::async, std::move(work));
    const auto end = std::chrono::steady_clock::now() + 15s;
    while (running.wait_for(0s) != std::future_status::ready &&
           std::chrono::steady_clock::now() < end)
        if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(running.wait_for(0s), std::future_status::ready) << "no answer in time";
    return running.get();
}

// Turns this thread's main loop until `done` holds; false after `limit`.
inline bool spin_main_loop_until(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        if (!g_main_context_iteration(nullptr, FALSE))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class ShellTest : public ::testing::Test {
  protected:
    ShellTest() {
        AppEnvironment environment{
            [this]() -> std::expected<std::filesystem::path, std::string> {
                return folder_.path();
            },
            [this]() -> platform::IoResult<std::filesystem::path> { return executable_; },
        };
        app_ = std::make_unique<App>(std::move(environment), std::vector<std::string>{"quillex"});
    }

    // The answer of one call, or nullopt when the dispatcher did not take it
    // (or no answer came within 10 s).
    std::optional<Answer> call(Call call) {
        auto promise = std::make_shared<std::promise<Answer>>();
        auto future = promise->get_future();
        const bool handled = invoke_dispatch(*app_, std::move(call), [promise](Answer answer) {
            promise->set_value(std::move(answer));
        });
        if (!handled) return std::nullopt;
        if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
            return std::nullopt;
        return future.get();
    }
    std::optional<Answer> call(std::string command, json::Value arguments = json::Object{},
                               std::string label = "main") {
        return call(
            Call::with_arguments(std::move(command), std::move(arguments), std::move(label)));
    }
    // A call as the front end sends it: the arguments' text beside its value.
    std::optional<Answer> call_with_text(std::string command, const std::string& text,
                                         std::string label = "main") {
        Call c;
        c.command = std::move(command);
        c.window_label = std::move(label);
        c.arguments = json::parse(text).value();
        c.arguments_text = text;
        return call(std::move(c));
    }
    std::optional<Answer> call_with_bytes(std::string command, std::string label = "main") {
        Call c;
        c.command = std::move(command);
        c.window_label = std::move(label);
        c.body = "\x01\x02";
        return call(std::move(c));
    }

    platform::testing::ScopedTempDir folder_;
    std::filesystem::path executable_ = "/opt/quillex/bin/quillex";
    std::unique_ptr<App> app_;
};

inline json::Value object(
    std::initializer_list<std::pair<const std::string, json::Value>> members) {
    return json::Value(json::Object(members));
}

// The overlay's draft with nothing drawn, as the delivery commands need one.
inline json::Value empty_draft() {
    return object({{"annotations", json::Value(json::Array{})}, {"cursorOn", json::Value(false)}});
}

}  // namespace quillex::shell::testing
