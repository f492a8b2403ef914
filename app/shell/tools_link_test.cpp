// The capability report of this build, read through the table the
// command-line server answers from.
#include <gtest/gtest.h>

#include "app/cli_server/executor.hpp"
#include "app/shell/cli_server_link.hpp"
#include "app/shell/shell_test_fixture.hpp"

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

}  // namespace
}  // namespace quillex::shell
