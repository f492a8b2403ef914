// Pieces the command groups of the runner share.
#pragma once

#include <optional>
#include <string>

#include "cli/command_tree/commands.hpp"
#include "cli/front/output.hpp"
#include "cli/front/runner.hpp"
#include "shared/cli_ipc/request.hpp"

namespace quillex::cli_front::detail {

namespace ct = command_tree;
using cli_ipc::CliRequest;
using cli_ipc::Command;

template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

inline std::unexpected<cli_ipc::CliError> invalid(std::string message) {
    return std::unexpected(
        cli_ipc::cli_error(cli_ipc::CliErrorCode::invalid_arguments, std::move(message)));
}

template <class Payload>
CliRequest make_request(Command command, Payload payload) {
    CliRequest request;
    request.command = command;
    request.payload = std::move(payload);
    return request;
}
inline CliRequest bare_request(Command command) {
    CliRequest request;
    request.command = command;
    return request;
}

// Sends and returns the answer's data; the request folder goes at once.
cli_ipc::CliResult<json::Value> send_for_data(
    const RunContext& context, const CliRequest& request,
    const std::optional<cli_ipc::RequestAttachment>& attachment = std::nullopt);

// Sends, then copies the returned `screenshot` file to standard output
// (`stream`) or to the new file `output`, whose shown path goes into `path`.
cli_ipc::CliResult<json::Value> send_for_image(const RunContext& context, const CliRequest& request,
                                               bool stream,
                                               const std::optional<std::string>& output);

// Sends `record` with the one field `field` replaced by what `resolve` makes
// of it (a checked input, an absolute output), or fails with its error.
template <class Record, class Field, class Resolve>
cli_ipc::CliResult<json::Value> send_resolved(const RunContext& context, Command command,
                                              Record record, Field Record::*field,
                                              Resolve resolve) {
    auto resolved = resolve(record.*field);
    if (!resolved) return std::unexpected(resolved.error());
    record.*field = std::move(*resolved);
    return send_for_data(context, make_request(command, std::move(record)));
}

cli_ipc::CliResult<json::Value> run_record(const ct::Cli& cli, const ct::Record& command,
                                           const RunContext& context);
cli_ipc::CliResult<json::Value> run_scroll(const ct::Scroll& command, const RunContext& context);
cli_ipc::CliResult<json::Value> run_step(const ct::Step& command, const RunContext& context);
cli_ipc::CliResult<json::Value> run_media(const ct::Media& command, const RunContext& context);
cli_ipc::CliResult<json::Value> run_studio(const ct::Studio& command, const RunContext& context);
cli_ipc::CliResult<json::Value> run_gallery(const ct::Gallery& command, const RunContext& context);
cli_ipc::CliResult<json::Value> run_upload(const ct::Upload& command, const RunContext& context);
cli_ipc::CliResult<json::Value> run_ai(const ct::Ai& command, const RunContext& context);
cli_ipc::CliResult<json::Value> run_settings(const ct::Settings& command,
                                             const RunContext& context);

}  // namespace quillex::cli_front::detail
