// Test helpers: parse a command line in-process and compare the outcome.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "cli/command_tree/command_line.hpp"
#include "cli/command_tree/commands.hpp"
#include "shared/i18n/i18n.hpp"

namespace quillex::command_tree {

// gtest shows a mismatching value by its command path.
inline void PrintTo(const Commands& command, std::ostream* os) { *os << command_path(command); }

namespace testing {

using Args = std::vector<std::string>;

// English labels whatever the test machine's locale.
inline std::expected<Cli, ParseExit> parse(const Args& args) {
    return parse_command_line(
        args, [](std::uint8_t id) { return std::string(i18n::english_native_texts()[id]); });
}

inline std::string joined(const Args& args) {
    std::string out;
    for (const auto& a : args) out += (out.empty() ? "" : " ") + a;
    return out;
}

struct Good {
    Args args;
    Commands expected;
};

struct Bad {
    Args args;
    std::string message;  // a part of the report on standard error
};

inline void expect_good(const Good& c) {
    SCOPED_TRACE(joined(c.args));
    const auto cli = parse(c.args);
    ASSERT_TRUE(cli.has_value()) << cli.error().err;
    EXPECT_EQ(cli->command, c.expected);
}

inline void expect_bad(const Bad& c) {
    SCOPED_TRACE(joined(c.args));
    const auto cli = parse(c.args);
    ASSERT_FALSE(cli.has_value()) << command_path(cli->command);
    EXPECT_EQ(cli.error().code, 6);
    EXPECT_EQ(cli.error().out, "");
    EXPECT_NE(cli.error().err.find(c.message), std::string::npos) << cli.error().err;
}

template <std::size_t N>
void expect_all_good(const Good (&cases)[N]) {
    for (const Good& c : cases) expect_good(c);
}

template <std::size_t N>
void expect_all_bad(const Bad (&cases)[N]) {
    for (const Bad& c : cases) expect_bad(c);
}

}  // namespace testing
}  // namespace quillex::command_tree
