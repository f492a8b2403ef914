#include "app/shell/step_capture_link.hpp"

#include <gtest/gtest.h>

#include "app/shell/shell_test_fixture.hpp"

namespace quillex::shell {
namespace {

using testing::ShellTest;

TEST_F(ShellTest, StepCaptureChecksTheWindowAndTheAction) {
    auto status = call("step_capture", json::Value(json::Object{{"action", "status"}}));
    ASSERT_TRUE(status);
    EXPECT_EQ(
        status->data,
        R"({"active":false,"guideId":null,"paused":false,"saved":0,"skipped":0,"excluded":false})");
    struct Case {
        const char* action;
        const char* window;
        std::string error;
    };
    const Case cases[] = {
        {"status", "image-editor", app_->native_text(150)},
        {"Start", "main", "Unknown step capture action."},
        {"status ", "step-capture-hud", "Unknown step capture action."},
    };
    for (const Case& c : cases) {
        auto answer =
            call("step_capture", json::Value(json::Object{{"action", c.action}}), c.window);
        ASSERT_TRUE(answer) << c.action;
        EXPECT_EQ(answer->kind, Answer::Kind::error_text) << c.action;
        EXPECT_EQ(answer->data, c.error) << c.action;
    }
}

TEST_F(ShellTest, StepGuideRequestsFromTheGuideWindow) {
    auto list =
        call("step_guide", json::parse(R"({"request":{"kind":"list"}})").value(), "step-guide");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->data, R"({"capturing":null,"guides":[],"selected":null})");
    auto other = call("step_guide", json::parse(R"({"request":["get","x"]})").value(), "main");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->data, app_->native_text(150));
    auto malformed =
        call("step_guide", json::parse(R"({"request":{"id":"x"}})").value(), "step-guide");
    ASSERT_TRUE(malformed);
    EXPECT_EQ(malformed->kind, Answer::Kind::error_text);
    EXPECT_EQ(malformed->data,
              "invalid args `request` for command `step_guide`: missing field `kind`");
}

}  // namespace
}  // namespace quillex::shell
