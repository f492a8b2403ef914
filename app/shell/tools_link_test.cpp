// The capability report of this build, read through the table the
// command-line server answers from.
#include <gtest/gtest.h>

#include "app/cli_server/executor.hpp"
#include "app/shell/cli_server_link.hpp"
#include "app/shell/shell_test_fixture.hpp"
#include "app/upload_profiles/destination_file.hpp"
#include "app/upload_profiles/destination_testing.hpp"
#include "app/upload_profiles/upload_secrets.hpp"
#include "quillex/platform/files.hpp"

namespace quillex::shell {
namespace {

using CapabilityReport = testing::ShellTest;
using C = cli_ipc::Command;

TEST_F(CapabilityReport, EachFlagIsWhatItsSubsystemAnswers) {
    cli_server::CommandTable table;
    register_app_requests(table, *app_);
    const cli_server::RequestContext context{folder_.path(), folder_.path()};
    auto report = table.execute({C::settings_status, {}}, context);
    ASSERT_TRUE(report) << report.error().message;

    // Each flag beside operations that only its subsystem answers: a flag is
    // true exactly when this build runs them.
    const std::pair<const char*, std::vector<C>> subsystems[] = {
        {"stepCaptureSupported", {C::step_start, C::step_status, C::step_stop, C::step_export}},
        {"scrollingSupported", {C::scroll_start, C::scroll_status, C::scroll_stop}},
        {"scrollingAutoSupported", {C::scroll_auto}},
        {"pinSupported", {C::pin_image, C::pin_list, C::pin_close}},
        {"ocrSupported", {C::gallery_search}},
        {"windowCaptureSupported", {C::windows}},
    };
    for (const auto& [key, operations] : subsystems) {
        SCOPED_TRACE(key);
        bool answered = true;
        for (C operation : operations) answered = answered && table.has(operation);
        const json::Value* flag = report->find(key);
        ASSERT_TRUE(flag && flag->is_bool());
        EXPECT_EQ(flag->as_bool(), answered);
        EXPECT_TRUE(answered) << "this build has the subsystem";
    }
}

// The timeline answer names the recording it is for, also when the id has
// no timeline at all.
TEST_F(CapabilityReport, TimelineAnswerCarriesTheRequestedId) {
    cli_server::CommandTable table;
    register_app_requests(table, *app_);
    const cli_server::RequestContext context{folder_.path(), folder_.path()};
    auto answer =
        table.execute({C::media_timeline, cli_ipc::MediaTimeline{"no-such-recording"}}, context);
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ(json::write_compact(*answer), R"({"id":"no-such-recording","points":[]})");
}

// An import the settings check refuses (the list is full) is the caller's
// mistake, told as invalid_arguments, and the list stays as it was.
TEST_F(CapabilityReport, ImportRefusedBySettingsCheckIsInvalidArguments) {
    namespace up = upload_profiles;
    settings::Settings full = app_->state().settings.snapshot();
    for (int i = 0; i < 50; ++i) {
        up::UploadDestination d = up::testing::http_destination();
        d.id = up::random_credential_id();
        d.name = "Destination " + std::to_string(i);
        full.upload.destinations.push_back(std::move(d));
    }
    full.upload.default_destination = full.upload.destinations.front().id;
    app_->state().settings.replace(full);
    auto bytes = up::write_destination_file(up::testing::http_destination());
    ASSERT_TRUE(bytes) << bytes.error();
    const std::filesystem::path file = folder_.path() / "one-more.json";
    ASSERT_TRUE(platform::write_file_atomic(file, *bytes));

    cli_server::CommandTable table;
    register_app_requests(table, *app_);
    const cli_server::RequestContext context{folder_.path(), folder_.path()};
    auto refused = table.execute({C::upload_import, cli_ipc::UploadImport{file}}, context);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, cli_ipc::CliErrorCode::invalid_arguments)
        << refused.error().message;
    EXPECT_EQ(app_->state().settings.snapshot().upload.destinations.size(), 50u);
}

}  // namespace
}  // namespace quillex::shell
