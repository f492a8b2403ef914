// The commands that work on a local image without the desktop app.
#pragma once

#include "cli/command_tree/commands.hpp"
#include "cli/front/runner.hpp"

namespace quillex::cli_front {

// Crops, resizes, annotates and frames an image and writes the result.
CliResult<json::Value> run_edit_command(const command_tree::Cli& cli,
                                        const command_tree::Edit& edit, const RunContext& context);

}  // namespace quillex::cli_front
