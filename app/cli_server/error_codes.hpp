// The command-line tool's error code of each module's failure kind, in one
// place. The app answers a request with these codes; the tool reads them
// back and exits with their numbers through the shared code table
// (cli_ipc::error_code_name, error_code_number), so a kind means the same
// code and exit status on both sides.
#pragma once

#include <cstdint>
#include <optional>

#include "app/capture/capture_error.hpp"
#include "shared/cli_ipc/protocol.hpp"

namespace quillex::document_review {
enum class CliOpenFailure : std::uint8_t;
}
namespace quillex::media_review {
enum class CliCode;
}
namespace quillex::recording {
enum class FailureKind : std::uint8_t;
}

namespace quillex::cli_server {

cli_ipc::CliErrorCode cli_error_code(capture::ErrorKind kind);
cli_ipc::CliErrorCode cli_error_code(document_review::CliOpenFailure failure);
cli_ipc::CliErrorCode cli_error_code(media_review::CliCode code);
cli_ipc::CliErrorCode cli_error_code(recording::FailureKind kind);

// A window id given: it has gone (invalid_arguments); none: nothing to capture.
cli_ipc::CliError window_unavailable_message(std::optional<std::uint32_t> window_id);

}  // namespace quillex::cli_server
