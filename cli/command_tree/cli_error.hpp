// How quillex-cli reports an error on standard error. The code table itself
// is the command-line protocol's (shared/cli_ipc); the code's number is the
// exit status and its name goes into the JSON error object.
#pragma once

#include <string>

#include "shared/cli_ipc/protocol.hpp"

namespace quillex::command_tree {

using cli_ipc::CliError;
using cli_ipc::CliErrorCode;

// The report, newline included: with `json` the compact object
// {"code":...,"error":...}, otherwise "quillex-cli: " and the message.
std::string format_command_error(bool json, const CliError& error);

}  // namespace quillex::command_tree
