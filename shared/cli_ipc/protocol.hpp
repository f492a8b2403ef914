// The command-line protocol shared by the desktop app, quillex-cli and
// quillex-bridge: request folder names, the response document and its error
// codes.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "quillex/platform/system.hpp"
#include "shared/json/json.hpp"

namespace quillex::cli_ipc {

// Each code's number is the command-line tool's exit status.
enum class CliErrorCode : std::uint8_t {
    failure = 1,
    cancelled = 2,
    permission_denied = 3,
    app_unavailable = 5,
    invalid_arguments = 6,
    restricted = 7,
    password_required = 8,
    wrong_password = 9,
    unsupported = 10,
    too_large = 11,
};

std::string_view error_code_name(CliErrorCode code);
std::optional<CliErrorCode> error_code_from_name(std::string_view name);
inline int error_code_number(CliErrorCode code) { return static_cast<int>(code); }

struct CliError {
    std::string message;
    CliErrorCode code = CliErrorCode::failure;
    friend bool operator==(const CliError&, const CliError&) = default;
};

// The result of one request: its data, or a message with a code.
using CliOutcome = std::expected<json::Value, CliError>;

// The text every operation answers when its subsystem is not part of the build.
inline constexpr std::string_view not_available_message = "not available in this build";
inline CliOutcome not_available() {
    return std::unexpected(CliError{std::string(not_available_message), CliErrorCode::unsupported});
}

// {"status":"success","data":…} or {"status":"error","data":{"error":…,"code":…}},
// compact; the code `failure` is never written.
std::string write_cli_response(const CliOutcome& outcome);
// Why bytes are no usable answer.
struct ResponseFault {
    std::string text;  // the reader's
    // The answer reads, but the data of its success names a key twice: a
    // fault of the data, which a reader of the data reports as its own.
    bool in_data = false;
    friend bool operator==(const ResponseFault&, const ResponseFault&) = default;
};
// The reverse, for clients: the object, or the pair [status, data]. A missing
// "code" reads as `failure`; a key given twice anywhere makes the answer
// unusable.
std::expected<CliOutcome, ResponseFault> parse_cli_response(std::string_view bytes);

// Request folders are "request-" followed by 20 ASCII letters or digits.
inline constexpr std::string_view request_name_prefix = "request-";
inline constexpr std::size_t request_name_length = 28;
bool is_valid_cli_request_name(std::string_view name);
// A fresh name drawn from `random`.
platform::IoResult<std::string> new_request_name(
    platform::RandomSource& random = platform::system_random());

// Fixed names inside the data folder and a request folder.
inline constexpr std::string_view cli_folder_name = "cli";
inline constexpr std::string_view request_file_name = "request.json";
inline constexpr std::string_view response_file_name = "response.json";
inline constexpr std::string_view processing_file_name = "processing";
inline constexpr std::string_view screenshot_file_name = "screenshot";
inline constexpr std::uint64_t max_request_bytes = 262'144;

}  // namespace quillex::cli_ipc
