// request.json as the desktop app reads it: the "command" entry first, then
// the operation's fields in their fixed order. Optional fields follow one of
// three presence rules (always written, null when unset; left out when unset;
// written only when true), so the bytes are a stable contract with the app and
// the bridge.
#pragma once

#include <expected>
#include <string>

#include "shared/cli_ipc/request.hpp"

namespace quillex::cli_front {

// Compact JSON without a trailing newline. Fails only for a path that is not
// valid UTF-8 ("path contains invalid UTF-8 characters").
std::expected<std::string, std::string> serialize_cli_request(const cli_ipc::CliRequest& request);

inline constexpr std::string_view invalid_path_message = "path contains invalid UTF-8 characters";

}  // namespace quillex::cli_front
