// The built quillex-cli: exit statuses and which stream gets which text.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "quillex/platform/process.hpp"
#include "tests/flow_support/cli_run_itest_support.hpp"

namespace {

using namespace std::chrono_literals;

using quillex::cli_testing::Outcome;

// Runs the program with `args`, standard input closed to /dev/null.
Outcome run_cli(const std::vector<std::string>& args) {
    // Only the arguments are filled in here, so each test sees the defaults of SpawnOptions for
    // the rest. The options are moved into the call and must not be read after it.
    quillex::platform::SpawnOptions options;
    options.arguments = args;
    return quillex::cli_testing::run_quillex_cli(std::move(options), 10s);
}

// The version is spelled out instead of taken from kVersion, so raising kVersion also means
// changing this text and the one in command_line_test.cpp.
TEST(CliProgram, VersionGoesToStandardOutput) {
    const Outcome run = run_cli({"--version"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "quillex-cli 0.4.3\n");
    EXPECT_EQ(run.err, "");
}

TEST(CliProgram, ABadOptionExitsSixWithTheReportOnStandardError) {
    const Outcome plain = run_cli({"screenshot", "--bogus"});
    EXPECT_EQ(plain.status, 6);
    EXPECT_EQ(plain.out, "");
    EXPECT_TRUE(plain.err.starts_with("quillex-cli: unexpected argument '--bogus' found\n"))
        << plain.err;

    // "--json" comes after the option that stops the parse and still selects the JSON form, so the
    // form cannot depend on how far the parse got.
    const Outcome json = run_cli({"screenshot", "--bogus", "--json"});
    EXPECT_EQ(json.status, 6);
    EXPECT_TRUE(
        json.err.starts_with("{\"code\":\"invalid_arguments\",\"error\":\"unexpected argument"))
        << json.err;
}

TEST(CliProgram, ABareGroupPrintsItsHelpOnStandardErrorAndExitsSix) {
    const Outcome run = run_cli({"record"});
    EXPECT_EQ(run.status, 6);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with("Control the Quillex desktop app's current recording\n"))
        << run.err;
}

// A parsed local command runs in the tool itself (its input is missing
// here) and reports in both error forms.
TEST(CliProgram, AParsedLocalCommandRunsInTheTool) {
    // Status 1 marks a command that was parsed and then failed, as against 6 for a refused command
    // line. No usage or hint follows such a failure, so the whole text is compared.
    const Outcome plain = run_cli({"document", "info", "/nonexistent/doc.pdf"});
    EXPECT_EQ(plain.status, 1);
    EXPECT_EQ(plain.out, "");
    EXPECT_EQ(plain.err,
              "quillex-cli: /nonexistent/doc.pdf: No such file or directory (os error 2)\n");

    const Outcome json = run_cli({"--json", "shots", "run", "/nonexistent/recipe.json"});
    EXPECT_EQ(json.status, 1);
    EXPECT_EQ(json.err,
              "{\"code\":\"failure\",\"error\":\"/nonexistent/recipe.json: No such file or "
              "directory (os error 2)\"}\n");
}

}  // namespace
