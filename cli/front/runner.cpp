/*
 * Carries out one parsed command and returns its JSON data or an error. run_cli_command picks a
 * handler by the command's type; the handler checks and resolves the arguments, builds a request
 * and passes it to send_for_data or send_for_image. Those two reach the app only through the
 * senders held in the RunContext, which process_context fills with the real transport. Edit, ocr
 * and scan send no request here: they go to a function that must have been registered earlier with
 * set_local_image_runner.
 */
#include "cli/front/runner.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "cli/front/runner_detail.hpp"
#include "quillex/platform/files.hpp"
#include "shared/cli_ipc/attachments.hpp"
#include "shared/cli_ipc/frame.hpp"

namespace quillex::cli_front {

namespace detail {

cli_ipc::CliResult<json::Value> send_for_data(
    const RunContext& context, const CliRequest& request,
    const std::optional<cli_ipc::RequestAttachment>& attachment) {
    auto reply = context.send(request, attachment);
    if (!reply) return std::unexpected(reply.error());
    // The rest of the reply, with the folder it holds, is destroyed on return. A caller that needs
    // a file from that folder has to call the sender itself, as send_for_image does.
    return std::move(reply->data);
}

// When stream is false, output must hold a value, because it is dereferenced without a test.
// Callers keep this by clearing the output only when they stream.
cli_ipc::CliResult<json::Value> send_for_image(const RunContext& context, const CliRequest& request,
                                               bool stream,
                                               const std::optional<std::string>& output) {
    // A running app writes a streamed screenshot to our standard output
    // itself, saving a file and its copy; one that does not (an app started
    // for this request, a standard output that cannot be passed) leaves the
    // file as before.
    const bool pass = stream && request.command == Command::screenshot && context.send_streamed &&
                      cli_ipc::is_stream_output(context.stdout_fd);
    auto reply = pass ? context.send_streamed(request, context.stdout_fd)
                      : context.send(request, std::nullopt);
    if (!reply) return std::unexpected(reply.error());
    auto failure = [](std::string message) {
        return std::unexpected(
            cli_ipc::cli_error(cli_ipc::CliErrorCode::failure, std::move(message)));
    };
    // The image lies in a folder owned by reply, so reply must stay alive until the file has been
    // copied or moved.
    const fs::path image = reply->folder.path() / cli_ipc::screenshot_file_name;
    // O_NOFOLLOW makes the open fail when the last path component is a symbolic link, instead of
    // reading whatever it points to.
    auto opened = platform::open_regular_file(image, O_NOFOLLOW);
    // No file after a success answer: the app wrote the image to us.
    if (!opened && pass && opened.error().code == ENOENT) return std::move(reply->data);
    // A missing file is accepted only when the descriptor was passed. On the plain path, ENOENT is
    // a failure like any other open error.
    if (!opened) return failure(opened.error().text());
    platform::UniqueFd source = std::move(opened->fd);
    json::Value data = std::move(reply->data);
    if (stream) {
        char buffer[65536];
        for (;;) {
            // A read interrupted by a signal is tried again, and zero means the end of the file.
            // An image of 150000 bytes can arrive as 65536, 65536 and 18928 bytes, so only n bytes
            // of the buffer are written each time.
            const ssize_t n = ::read(source.get(), buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return failure(platform::IoError::from_errno(errno).text());
            if (n == 0) break;
            if (auto written = platform::write_all(
                    context.stdout_fd, std::string_view(buffer, static_cast<std::size_t>(n)));
                !written)
                return failure(written.error().text());
        }
        // A streamed image has no file to name, so no path is added to the data.
        return data;
    }
    auto folder = context.data_folder();
    if (!folder) return failure(folder.error());
    // A capture's folder is not synced (see OutputSync).
    const OutputSync sync =
        request.command == Command::screenshot ? OutputSync::file : OutputSync::file_and_folder;
    // The call gets both the image's path and the descriptor already open on it.
    auto written = move_output_file(*folder, *output, image, source.get(), sync);
    if (!written) return failure(written.error());
    // A null answer becomes an empty object so that the path has somewhere to go. An answer of
    // another kind, such as an array, is returned without a path.
    if (data.is_null()) data = json::Object{};
    if (data.is_object()) data["path"] = *written;
    return data;
}

}  // namespace detail

namespace {

using namespace detail;

cli_ipc::CliResult<json::Value> run_screenshot(const ct::Screenshot& c, const RunContext& context) {
    // Both the raw flag and an output that names the standard stream select streaming. file_output
    // is then empty, so the stream marker is never checked or created as a file.
    const bool stream = c.raw || (c.output && cli_ipc::is_stdin_path(*c.output));
    const std::optional<std::string> file_output = stream ? std::nullopt : c.output;
    cli_ipc::Screenshot shot = c.request;
    auto format = resolve_output_format(shot.quality.has_value(), shot.format, file_output);
    if (!format) return invalid(format.error());
    if (file_output) {
        // Only the verdict matters here: an unusable destination is refused before the app takes
        // the screenshot. The text as typed is what send_for_image receives later.
        if (auto checked = resolve_new_output_path(*file_output); !checked)
            return std::unexpected(checked.error());
    }
    shot.format = *format;
    // A stream has no file name to suggest a format, so PNG is the fallback. For other
    // destinations the format may stay unset.
    if (!shot.format && stream) shot.format = cli_ipc::ImageFormat::png;
    // The default save applies only when no destination was chosen. With no options at all this is
    // true; with the clipboard alone both this and return_image are false.
    shot.save_default = !c.output && !stream && !shot.clipboard;
    shot.return_image = c.output.has_value() || c.raw;
    if (stream) {
        if (!shot.options) shot.options.emplace();
        shot.options->stream_output = true;
    }
    // The rules are tested after the derived fields are set, so they judge the request exactly as
    // it will be sent.
    if (auto broken = cli_ipc::screenshot_rule_error(shot)) return invalid(std::string(*broken));
    const CliRequest request = make_request(Command::screenshot, shot);
    if (shot.return_image) return send_for_image(context, request, stream, file_output);
    return send_for_data(context, request);
}

cli_ipc::CliResult<json::Value> run_color(const ct::Color& c, const RunContext& context) {
    if (std::holds_alternative<ct::color::History>(c.command))
        return send_for_data(context, bare_request(Command::color_history));
    // std::get throws if the variant holds neither History nor Pick, so another color subcommand
    // needs its own branch above.
    return send_for_data(context,
                         make_request(Command::color_pick, std::get<ct::color::Pick>(c.command)));
}

cli_ipc::CliResult<json::Value> run_annotate(const ct::Annotate& c, const RunContext& context) {
    auto data = send_for_data(
        context, bare_request(Command::annotate),
        cli_ipc::RequestAttachment{"annotation-image", cli_ipc::AttachmentPath{c.file}});
    if (!data) return data;
    // The app can answer with success and still report that nothing was opened. Only an explicit
    // false turns into the cancelled error; a missing or non-boolean member counts as opened.
    if (const json::Value* opened = data->find("opened");
        opened && opened->is_bool() && !opened->as_bool())
        return std::unexpected(
            cli_ipc::cli_error(cli_ipc::CliErrorCode::cancelled, "Image opening cancelled."));
    return data;
}

cli_ipc::CliResult<json::Value> run_pin(const ct::Pin& c, const RunContext& context) {
    return std::visit(Overloaded{
                          [&](const ct::pin::Image& image) {
                              return send_resolved(context, Command::pin_image, image,
                                                   &cli_ipc::PinImage::path, check_input_path);
                          },
                          [&](const ct::pin::List&) {
                              return send_for_data(context, bare_request(Command::pin_list));
                          },
                          [&](const ct::pin::Close& close) {
                              return send_for_data(context,
                                                   make_request(Command::pin_close, close));
                          },
                          [&](const ct::pin::Clipboard&) {
                              return send_for_data(context, bare_request(Command::pin_clipboard));
                          },
                      },
                      c.mode);
}

// open and capture are the app's; info, render and compose never come here.
cli_ipc::CliResult<json::Value> run_document_request(const ct::Document& c,
                                                     const RunContext& context) {
    if (const auto* open = std::get_if<ct::document::Open>(&c.command)) {
        auto path = check_input_path(open->path);
        if (!path) return std::unexpected(path.error());
        auto data = send_for_data(
            context, make_request(Command::document_open, cli_ipc::DocumentOpen{*path}));
        // Only the path shown to the user is rewritten. An answer without a string path passes
        // through unchanged, and so does an error.
        if (data && data->is_object())
            if (const json::Value* shown = data->find("path"); shown && shown->is_string())
                (*data)["path"] = json::Value(display_path(fs::path(shown->as_string())));
        return data;
    }
    // Whatever is not Open is sent as a capture, so the caller must have kept the local document
    // commands away; is_local_document_command tells them apart.
    return send_for_data(context, bare_request(Command::document_capture));
}

cli_ipc::CliResult<json::Value> not_available_here(const ct::Commands& command) {
    return std::unexpected(cli_ipc::cli_error(
        cli_ipc::CliErrorCode::unsupported,
        fmt::format("{} is not available in this build", ct::command_path(command))));
}

}  // namespace

RunContext process_context(const ct::Cli& cli) {
    cli_ipc::TransportOptions transport;
    transport.app = cli.app;
    transport.timeout_seconds = cli.timeout;
    RunContext context;
    // The lambdas copy transport because the returned context outlives this function's local
    // variable.
    context.send = [transport](const CliRequest& request,
                               const std::optional<cli_ipc::RequestAttachment>& attachment) {
        return cli_ipc::send_app_request(transport, request, attachment);
    };
    context.send_streamed = [transport](const CliRequest& request, int stream_output) {
        return cli_ipc::send_app_request(transport, request, std::nullopt, stream_output);
    };
    // The environment is looked up when a command asks for the folder, not when the context is
    // built, so commands that write no file never depend on it.
    context.data_folder = [] { return cli_ipc::app_data_dir(platform::process_environment()); };
    return context;
}

cli_ipc::CliResult<json::Value> run_cli_command(const ct::Cli& cli, const RunContext& context) {
    // This comes before any request, so a refused command has no effect in the app.
    if (writes_to_stdout(cli.command) &&
        cli_ipc::stream_is_terminal(context.stdout_fd, context.streams.is_terminal))
        return invalid("Redirect or pipe stdout to receive image bytes.");
    // The explicit return type lets branches that return a bare error convert to the common
    // result. A command type without a branch of its own still compiles and ends in the
    // unsupported error.
    return std::visit(
        [&](const auto& c) -> cli_ipc::CliResult<json::Value> {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, ct::Screenshot>)
                return run_screenshot(c, context);
            else if constexpr (std::is_same_v<T, ct::Windows>)
                return send_for_data(context, make_request(Command::windows, c));
            else if constexpr (std::is_same_v<T, ct::Monitors>)
                return send_for_data(context, bare_request(Command::monitors));
            else if constexpr (std::is_same_v<T, ct::Select>)
                return send_for_data(context, bare_request(Command::select));
            else if constexpr (std::is_same_v<T, ct::Color>)
                return run_color(c, context);
            else if constexpr (std::is_same_v<T, ct::Annotate>)
                return run_annotate(c, context);
            else if constexpr (std::is_same_v<T, ct::Pin>)
                return run_pin(c, context);
            else if constexpr (std::is_same_v<T, ct::Record>)
                return run_record(cli, c, context);
            else if constexpr (std::is_same_v<T, ct::Scroll>)
                return run_scroll(c, context);
            else if constexpr (std::is_same_v<T, ct::Step>)
                return run_step(c, context);
            else if constexpr (std::is_same_v<T, ct::Media>)
                return run_media(c, context);
            else if constexpr (std::is_same_v<T, ct::Studio>)
                return run_studio(c, context);
            else if constexpr (std::is_same_v<T, ct::Gallery>)
                return run_gallery(c, context);
            else if constexpr (std::is_same_v<T, ct::Upload>)
                return run_upload(c, context);
            else if constexpr (std::is_same_v<T, ct::Ai>)
                return run_ai(c, context);
            else if constexpr (std::is_same_v<T, ct::Settings>)
                return run_settings(c, context);
            else if constexpr (std::is_same_v<T, ct::Edit> || std::is_same_v<T, ct::Ocr> ||
                               std::is_same_v<T, ct::Scan>) {
                // The pointer is null until a program registers a runner; then the command is
                // reported as unsupported rather than called.
                if (LocalImageRunner run = local_image_runner()) return run(cli, context);
                return not_available_here(cli.command);
            } else if constexpr (std::is_same_v<T, ct::Document>)
                return run_document_request(c, context);
            // Recipes belong to a subsystem this build does not have; mcp
            // never comes here.
            else
                return not_available_here(cli.command);
        },
        cli.command);
}

}  // namespace quillex::cli_front

namespace quillex::cli_front {

namespace {
// Both pointers are constant-initialised to null, so a registration made during another file's
// static initialisation is not overwritten later.
std::atomic<LocalImageRunner> registered_local_image_runner{nullptr};
std::atomic<LocalDocumentRunner> registered_local_document_runner{nullptr};
}  // namespace

// A later registration replaces the earlier one, and null removes it.
void set_local_document_runner(LocalDocumentRunner runner) {
    registered_local_document_runner = runner;
}

LocalDocumentRunner local_document_runner() { return registered_local_document_runner; }

// Every shots command is local, and so is every document command except open and capture, the two
// that run_document_request sends to the app.
bool is_local_document_command(const command_tree::Commands& command) {
    if (std::holds_alternative<ct::Shots>(command)) return true;
    const auto* document = std::get_if<ct::Document>(&command);
    if (document == nullptr) return false;
    return !std::holds_alternative<ct::document::Open>(document->command) &&
           !std::holds_alternative<ct::document::Capture>(document->command);
}

void set_local_image_runner(LocalImageRunner runner) { registered_local_image_runner = runner; }

LocalImageRunner local_image_runner() { return registered_local_image_runner; }

// These three types must match the branch in run_cli_command that calls the registered image
// runner.
bool is_local_image_command(const command_tree::Commands& command) {
    return std::holds_alternative<ct::Edit>(command) || std::holds_alternative<ct::Ocr>(command) ||
           std::holds_alternative<ct::Scan>(command);
}

}  // namespace quillex::cli_front
