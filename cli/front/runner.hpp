// Runs one parsed command: the checks the parser cannot make, the request to
// the desktop app, and the local work around it (output files, standard
// output, inputs). Nothing is sent or written before every check passed.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "cli/command_tree/commands.hpp"
#include "cli/front/inputs.hpp"
#include "shared/cli_ipc/transport.hpp"
#include "shared/json/json.hpp"

namespace quillex::cli_front {

namespace fs = std::filesystem;

struct RunContext {
    cli_ipc::SendRequest send;
    // As `send`, with the given descriptor (standard output) passed to a
    // running app for an image it writes there itself. Empty: never passed.
    std::function<cli_ipc::CliResult<cli_ipc::AppReply>(const cli_ipc::CliRequest&,
                                                        int stream_output)>
        send_streamed;
    // The app's data folder (file counter of output files).
    std::function<std::expected<fs::path, std::string>()> data_folder;
    InputStreams streams;
    int stdout_fd = 1;
};

// The context of a real run: the transport with the command line's --app and
// --timeout and this process's environment and streams.
RunContext process_context(const command_tree::Cli& cli);

// The command's result, or its error. Never called for mcp, document or shots.
cli_ipc::CliResult<json::Value> run_cli_command(const command_tree::Cli& cli,
                                                const RunContext& context);

// edit, ocr and scan work on local images with OCR, the barcode reader and
// the editor's fonts, whose libraries take longer to load than most commands
// take to run. quillex-cli links none of them: it becomes the sibling
// program quillex-cli-images for these commands, which registers the runner.
using LocalImageRunner = cli_ipc::CliResult<json::Value> (*)(const command_tree::Cli& cli,
                                                             const RunContext& context);
void set_local_image_runner(LocalImageRunner runner);
LocalImageRunner local_image_runner();
bool is_local_image_command(const command_tree::Commands& command);

// document info, render and compose and the shots commands run in
// quillex-cli-images too (the PDF writer, the codecs, the edits and OCR),
// which registers this runner; it prints its own result and returns the exit
// status.
using LocalDocumentRunner = int (*)(const command_tree::Cli& cli, const RunContext& context);
void set_local_document_runner(LocalDocumentRunner runner);
LocalDocumentRunner local_document_runner();
bool is_local_document_command(const command_tree::Commands& command);

}  // namespace quillex::cli_front
