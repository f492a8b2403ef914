#include "cli/front/entry.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include "cli/command_tree/cli_error.hpp"
#include "cli/command_tree/command_line.hpp"
#include "cli/front/mcp.hpp"
#include "cli/front/output.hpp"
#include "quillex/platform/files.hpp"
#include "quillex/platform/process.hpp"

namespace quillex::cli_front {

namespace {

namespace ct = command_tree;

// The tool writes with write(2) alone, so a write that succeeded is all the
// flushing there is; a failed one is the command's failure.
platform::IoResult<void> write_stream(int fd, std::string_view text) {
    if (text.empty()) return {};
    return platform::write_all(fd, text);
}

// Prints `text` on standard output: 0, or the write's error reported, 1.
int print_result(bool json, int fd, std::string_view text) {
    if (auto written = write_stream(fd, text); !written)
        return report_command_error(
            json, cli_ipc::cli_error(cli_ipc::CliErrorCode::failure, written.error().text()));
    return 0;
}

const std::string* string_member(const json::Value& result, std::string_view key) {
    const json::Value* v = result.find(key);
    return v != nullptr && v->is_string() ? &v->as_string() : nullptr;
}

std::string line(std::string_view text) { return std::string(text) + "\n"; }

// Becomes the program `name` beside the tool with `args`; returns only when
// it cannot be started.
int exec_sibling(std::string_view name, std::span<const std::string> args, std::string_view what) {
    const std::string reason = platform::exec_sibling(name, args);
    (void)write_stream(2, fmt::format("quillex-cli: {} cannot start: {}\n", what, reason));
    return 1;
}

// The worker mode becomes the worker program, so the tool never loads the
// PDF renderer itself.
int exec_pdf_render_worker() {
    const std::string args[] = {"--pdf-render-worker"};
    return exec_sibling("quillex-pdf-render-worker", args, "the PDF render worker");
}

}  // namespace

int report_command_error(bool json, const cli_ipc::CliError& error) {
    // Nothing is left to tell when standard error itself cannot be written.
    (void)write_stream(2, ct::format_command_error(json, error));
    return cli_ipc::error_code_number(error.code);
}

std::string result_text(const ct::Commands& command, const json::Value& result) {
    if (std::holds_alternative<ct::Select>(command)) {
        std::string text;
        for (std::string_view key : {"x", "y", "width", "height"}) {
            const json::Value* v = result.find(key);
            if (!text.empty()) text += ",";
            text += json::write_compact(v != nullptr ? *v : json::Value());
        }
        return line(text);
    }
    if (std::holds_alternative<ct::Ocr>(command)) {
        const std::string* text = string_member(result, "text");
        return text != nullptr && !text->empty() ? line(*text) : std::string();
    }
    const char* own_member = nullptr;
    if (std::holds_alternative<ct::Ai>(command)) own_member = "reply";
    if (std::holds_alternative<ct::Color>(command)) own_member = "formatted";
    if (std::holds_alternative<ct::Media>(command) || std::holds_alternative<ct::Upload>(command))
        own_member = "url";
    if (own_member != nullptr) {
        if (const std::string* text = string_member(result, own_member)) return line(*text);
    }
    if (const auto* document = std::get_if<ct::Document>(&command);
        document && std::holds_alternative<ct::document::Capture>(document->command))
        return line("Document capture started.");
    if (const std::string* path = string_member(result, "path")) return line(*path);
    if (const json::Value* clipboard = result.find("clipboard");
        clipboard && clipboard->is_bool() && clipboard->as_bool())
        return line("Copied to clipboard.");
    return line(json::write_indented(result));
}

int cli_main(std::span<const std::string> args, const ContextFactory& make_context) {
    // The PDF render worker switch counts only as the first argument and is
    // never parsed.
    if (!args.empty() && args.front() == "--pdf-render-worker") return exec_pdf_render_worker();
    auto cli = ct::parse_command_line(args);
    if (!cli) {
        if (int failed = print_result(false, 1, cli.error().out); failed != 0) return failed;
        (void)write_stream(2, cli.error().err);
        return cli.error().code;
    }
    if (std::holds_alternative<ct::Mcp>(cli->command)) {
        const RunContext context = make_context(*cli);
        return run_mcp_server(cli->json, context.send, context.streams.stdin_fd, context.stdout_fd);
    }
    if (is_local_image_command(cli->command) && local_image_runner() == nullptr)
        return exec_sibling("quillex-cli-images", args, "the local image commands");
    if (is_local_document_command(cli->command)) {
        if (LocalDocumentRunner run = local_document_runner()) return run(*cli, make_context(*cli));
        return exec_sibling("quillex-cli-images", args, "the local document commands");
    }

    const RunContext context = make_context(*cli);
    auto result = run_cli_command(*cli, context);
    if (!result) return report_command_error(cli->json, result.error());
    // What went wrong beside a success (a capture saved without its history
    // entry) is said on standard error; --json carries it in the result.
    if (const json::Value* warnings = result->find("warnings");
        !cli->json && warnings != nullptr && warnings->is_array()) {
        for (const json::Value& warning : warnings->as_array())
            if (warning.is_string())
                (void)write_stream(2, fmt::format("quillex-cli: {}\n", warning.as_string()));
    }
    if (writes_to_stdout(cli->command)) return 0;
    return print_result(
        cli->json, context.stdout_fd,
        cli->json ? json::write_compact(*result) + "\n" : result_text(cli->command, *result));
}

int tool_main(int argc, char** argv) {
    // A reader that goes away gives EPIPE on the write instead of ending the
    // tool in the middle of a request.
    std::signal(SIGPIPE, SIG_IGN);
    // Ctrl-C, SIGTERM and a closed terminal leave no request folder behind.
    cli_ipc::remove_request_folders_on_signals();
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return cli_main(args);
}

}  // namespace quillex::cli_front
