// request.json as the desktop app reads it, written by the shared encoder
// from the same field tables the app decodes with (shared/cli_ipc), so the
// bytes are a stable contract with the app and the bridge.
#pragma once

#include <expected>
#include <string>

#include "shared/cli_ipc/request.hpp"
#include "shared/json/json.hpp"

namespace quillex::cli_ipc {

// Compact JSON without a trailing newline. Fails for a path that is not
// valid UTF-8 ("path contains invalid UTF-8 characters") and for a carried
// value nested deeper than the app reads (too_deep_message).
std::expected<std::string, std::string> serialize_cli_request(const cli_ipc::CliRequest& request);

// The app reads request.json with the JSON reader's depth limit, so a value
// the request carries (a project, a settings patch or value) may nest only
// as deep as that limit less the levels the request puts above it: one for a
// field of the request, two for a value inside the settings patch.
inline constexpr std::size_t request_field_levels = 1;
inline constexpr std::size_t settings_value_levels = 2;
// True when `value`, placed `levels_above` levels deep, stays within the limit.
bool fits_request_depth(const json::Value& value, std::size_t levels_above);

}  // namespace quillex::cli_ipc
