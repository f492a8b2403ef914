// The real app with a credential store that takes every call and never
// answers (a keyring waiting on a prompt): importing a destination with a
// secret ends with the store's error within its deadline, the next settings
// change goes through, and SIGTERM still ends the app.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/testing/silent_secret_service.hpp"
#include "shared/json/json.hpp"
#include "tests/flow_support/cli_run_itest_support.hpp"

namespace quillex {
namespace {

using namespace std::chrono_literals;

class SilentStoreFlow : public cli_testing::CliAppTest {
  protected:
    void SetUp() override {
        cli_testing::CliAppTest::SetUp();
        if (IsSkipped()) return;
        auto started = platform::testing::SilentSecretService::start();
        ASSERT_TRUE(started) << started.error();
        silent = std::move(*started);
    }

    // Every run names the silent store, so the app the first run starts
    // uses it.
    cli_testing::Outcome run(std::vector<std::string> args) {
        return app.run_cli(std::move(args), 90s, {{"SECRET_SERVICE_BUS_NAME", silent->bus_name()}});
    }

    std::unique_ptr<platform::testing::SilentSecretService> silent;
};

TEST_F(SilentStoreFlow, AStoreThatNeverAnswersFailsTheImportAndLeavesTheAppWorking) {
    ASSERT_EQ(run({"settings", "set", "jpegQuality", "70"}).status, 0) << "the app did not start";
    dir.write("host.sxcu", R"({"Name": "Prompting keyring", "RequestMethod": "POST",
        "RequestURL": "https://upload.example.com/api", "Body": "MultipartFormData",
        "FileFormName": "image", "Headers": {"Authorization": "Bearer never-stored-3f9a"}})");

    const auto began = std::chrono::steady_clock::now();
    const cli_testing::Outcome imported = run({"upload", "import", (dir / "host.sxcu").string()});
    const auto took = std::chrono::steady_clock::now() - began;
    const std::string said = imported.out + imported.err;
    EXPECT_NE(imported.status, 0);
    EXPECT_NE(said.find("Could not use the credential store."), std::string::npos) << said;
    EXPECT_GT(silent->calls(), 0u) << "the store was never asked";
    // The tool gives up after 30 s; the app must have answered before that.
    EXPECT_LT(took, 30s);
    EXPECT_EQ(said.find("never-stored"), std::string::npos) << "the secret was shown";

    const cli_testing::Outcome changed = run({"settings", "set", "jpegQuality", "80"});
    EXPECT_EQ(changed.status, 0) << changed.err;
    const cli_testing::Outcome listed = run({"upload", "destinations"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    auto destinations = json::parse(listed.out);
    ASSERT_TRUE(destinations) << listed.out;
    const json::Value* list = destinations->find("destinations");
    ASSERT_NE(list, nullptr) << listed.out;
    EXPECT_TRUE(list->as_array().empty()) << "the failed import kept nothing";
    // TearDown sends SIGTERM and fails the test when the app does not end.
}

}  // namespace
}  // namespace quillex
