#include "app/shell/document_capture_link.hpp"

#include <gtest/gtest.h>

#include "app/shell/shell_test_fixture.hpp"

namespace quillex::shell {
namespace {

using testing::ShellTest;

// The test program is no installed app with a bridge beside it: the status
// is available and names no managed registration.
TEST_F(ShellTest, BrowserIntegrationStatusAnswersTheStatusOfTheAppsDataFolder) {
    auto answer = call("browser_integration_status");
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->kind, Answer::Kind::json) << answer->data;
    auto status = json::parse(answer->data);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->find("available")->as_bool(), true);
    EXPECT_EQ(status->find("managed")->as_bool(), false);
    EXPECT_EQ(status->find("storeIdsPending")->as_bool(), true);
    EXPECT_TRUE(status->find("registered")->is_array());
    EXPECT_TRUE(status->find("seen")->is_array());
}

}  // namespace
}  // namespace quillex::shell
