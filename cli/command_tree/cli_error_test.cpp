/*
 * Checks the plain and JSON error reports as whole strings, final newline included.
 */
#include "cli/command_tree/cli_error.hpp"

#include <gtest/gtest.h>

namespace quillex::command_tree {
namespace {

TEST(CliFormatCommandError, PlainAndJsonForms) {
    const CliError error{"Quillex did not respond in time.", CliErrorCode::app_unavailable};
    EXPECT_EQ(format_command_error(false, error),
              "quillex-cli: Quillex did not respond in time.\n");
    EXPECT_EQ(format_command_error(true, error),
              "{\"code\":\"app_unavailable\",\"error\":\"Quillex did not respond in time.\"}\n");
}

TEST(CliFormatCommandError, JsonEscapesAndRepairsTheMessage) {
    const CliError error{"bad \"x\"\nnext \xff", CliErrorCode::invalid_arguments};
    // The byte FF can't occur in UTF-8, so it comes out as EF BF BD, the replacement character
    // U+FFFD; the quotes and newline are escaped, keeping the report on one line.
    EXPECT_EQ(format_command_error(true, error),
              "{\"code\":\"invalid_arguments\",\"error\":\"bad \\\"x\\\"\\nnext \xEF\xBF\xBD\"}\n");
}

}  // namespace
}  // namespace quillex::command_tree
