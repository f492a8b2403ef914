// The commands that work on a local image without the desktop app.
#pragma once

#include "cli/command_tree/commands.hpp"
#include "cli/front/runner.hpp"
#include "shared/image_edit/edit.hpp"

namespace quillex::cli_front {

// Crops, resizes, annotates, redacts and frames an image and writes the
// result.
cli_ipc::CliResult<json::Value> run_edit_command(const command_tree::Cli& cli,
                                                 const command_tree::Edit& edit,
                                                 const RunContext& context);

// The text of an image: its lines with their boxes and all of it as text.
cli_ipc::CliResult<json::Value> run_ocr_command(const command_tree::Ocr& ocr,
                                                const RunContext& context);

// The places of sensitive data in an image, for redaction.
cli_ipc::CliResult<json::Value> run_scan_command(const command_tree::Scan& scan,
                                                 const RunContext& context);

// The annotation font as the local commands find and read it.
image_edit::FontAccess cli_font_access();

// One of the three above for `cli`'s command (a LocalImageRunner).
cli_ipc::CliResult<json::Value> run_local_image_command(const command_tree::Cli& cli,
                                                        const RunContext& context);

}  // namespace quillex::cli_front
