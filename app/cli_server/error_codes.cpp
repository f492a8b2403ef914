/*
 * Translates the failure kinds of the capture, document review, media review and recording modules
 * into the codes a command-line reply carries. The overloads share one name, so a caller passes
 * its module's kind and the type picks the switch. Messages pass through elsewhere; only a window
 * that cannot be captured gets its text here.
 */
#include "app/cli_server/error_codes.hpp"

#include <fmt/format.h>

#include "app/document_review/review_error.hpp"
#include "app/media_review/media_review_cli_gif.hpp"
#include "app/recording/take.hpp"

namespace quillex::cli_server {

using cli_ipc::CliError;
using cli_ipc::CliErrorCode;

// Each switch names every kind, so a kind added to a module without its
// code here is a compiler warning rather than a silent "failure".

CliErrorCode cli_error_code(capture::ErrorKind kind) {
    // There is no default label, since one would silence the warning for an unhandled kind. The
    // failure case breaks to the return below, which also answers a value outside the enumerators.
    switch (kind) {
        case capture::ErrorKind::permission_denied:
            return CliErrorCode::permission_denied;
        case capture::ErrorKind::invalid_arguments:
            return CliErrorCode::invalid_arguments;
        case capture::ErrorKind::cancelled:
            return CliErrorCode::cancelled;
        case capture::ErrorKind::app_unavailable:
            return CliErrorCode::app_unavailable;
        case capture::ErrorKind::failure:
            break;
    }
    return CliErrorCode::failure;
}

CliErrorCode cli_error_code(document_review::CliOpenFailure failure) {
    switch (failure) {
        case document_review::CliOpenFailure::invalid_arguments:
            return CliErrorCode::invalid_arguments;
        case document_review::CliOpenFailure::failure:
            break;
    }
    return CliErrorCode::failure;
}

CliErrorCode cli_error_code(media_review::CliCode code) {
    switch (code) {
        case media_review::CliCode::invalid_arguments:
            return CliErrorCode::invalid_arguments;
        case media_review::CliCode::cancelled:
            return CliErrorCode::cancelled;
        case media_review::CliCode::failure:
            break;
    }
    return CliErrorCode::failure;
}

// A recording knows no cancelled kind, so anything but wrong arguments is reported as a failure.
CliErrorCode cli_error_code(recording::FailureKind kind) {
    switch (kind) {
        case recording::FailureKind::invalid_arguments:
            return CliErrorCode::invalid_arguments;
        case recording::FailureKind::failure:
            break;
    }
    return CliErrorCode::failure;
}

CliError window_unavailable_message(std::optional<std::uint32_t> window_id) {
    // Tests whether an id was given, not its value: id 0 still gets the message naming window 0
    // and invalid_arguments.
    if (window_id)
        return {fmt::format(
                    "Window {} is no longer available. Run 'quillex-cli windows' for current IDs.",
                    *window_id),
                CliErrorCode::invalid_arguments};
    return {"No capturable window is visible.", CliErrorCode::failure};
}

}  // namespace quillex::cli_server
