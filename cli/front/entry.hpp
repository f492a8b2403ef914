// The process entry of quillex-cli: parse, dispatch, print the result or the
// error, and turn the outcome into the exit status (the error code's number).
#pragma once

#include <optional>
#include <span>
#include <string>

#include "cli/command_tree/commands.hpp"
#include "cli/front/runner.hpp"
#include "shared/json/json.hpp"

namespace quillex::cli_front {

// Writes the error on standard error ("quillex-cli: message", or with `json`
// the object {"code":...,"error":...}) and returns its code as exit status.
int report_command_error(bool json, const cli_ipc::CliError& error);

// The text line printed for a result without --json, newline included; empty
// when nothing is printed.
std::string result_text(const command_tree::Commands& command, const json::Value& result);

// Builds the context of one run from the parsed command line.
using ContextFactory = std::function<RunContext(const command_tree::Cli&)>;

// The whole run of the tool for the arguments after the program name.
int cli_main(std::span<const std::string> args,
             const ContextFactory& make_context = process_context);

// What main() of the tool and of quillex-cli-images does with its arguments.
int tool_main(int argc, char** argv);

}  // namespace quillex::cli_front
