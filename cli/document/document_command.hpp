// `document info|render|compose`, run in the tool itself: they print their
// own result (lines, --json, or bytes streamed to standard output) and give
// the exit status.
#pragma once

#include "cli/command_tree/commands.hpp"
#include "cli/front/runner.hpp"

namespace quillex::cli_document {

int run_document_command(const command_tree::Cli& cli, const cli_front::RunContext& context);

}  // namespace quillex::cli_document
