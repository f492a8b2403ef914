// File arguments of commands: files or "-" for standard input, read up to a
// limit each caller sets, and paths made absolute before they go to the app.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "shared/cli_ipc/transport.hpp"
#include "shared/json/json.hpp"

namespace quillex::cli_front {

struct InputStreams {
    int stdin_fd = 0;
    std::function<bool(int)> is_terminal;  // empty: isatty
};

// A file, or standard input for "-", of at most `limit` bytes; beyond it
// `too_large_message` with code 11, and a file that large is not read at all.
// Standard input that is a terminal gives `terminal_message` (code 6).
cli_ipc::CliResult<std::string> read_limited_input(
    const InputStreams& streams, const std::string& path, std::uint64_t limit,
    std::string_view too_large_message,
    std::string_view terminal_message = "Pipe or redirect input into stdin.");

// A JSON document of at most 180,000 bytes, a leading byte-order mark dropped.
cli_ipc::CliResult<json::Value> read_json_input(const InputStreams& streams,
                                                const std::string& path);

// The shown canonical path of an existing regular file.
cli_ipc::CliResult<std::string> check_input_path(const std::string& path);

// An existing file's shown canonical path, or the text itself as an ID.
cli_ipc::CliResult<std::string> resolve_id_or_file(const std::string& text);

}  // namespace quillex::cli_front
