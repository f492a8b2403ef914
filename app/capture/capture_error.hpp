// An error with the kind that callers branch on, beside its message: the
// message is for the user, the kind decides what happens (the command-line
// code, a permission prompt), so nobody has to compare texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quillex::capture {

enum class ErrorKind : std::uint8_t {
    failure,
    permission_denied,
    invalid_arguments,
    cancelled,
    app_unavailable,
};

// The command-line code of each kind is in app/cli_server/error_codes.hpp.

// The screen's refusal to be captured, in the words a platform gives it.
inline constexpr std::string_view kPermissionText =
    "Screen recording permission is required for quillex.";

// The kind of a failure known only by its text: the permission text has its
// own, every other text is a failure.
constexpr ErrorKind failure_kind(std::string_view message) {
    return message == kPermissionText ? ErrorKind::permission_denied : ErrorKind::failure;
}

struct CaptureError {
    std::string message;
    ErrorKind kind = ErrorKind::failure;
    friend bool operator==(const CaptureError&, const CaptureError&) = default;
};

// Why a marker was not added. A refusal because no recording runs (or none
// can take a marker now) is not reported to the user; a failure is.
enum class MarkerFailure : std::uint8_t { no_recording, failed };

struct MarkerError {
    MarkerFailure kind = MarkerFailure::failed;
    std::string message;
    friend bool operator==(const MarkerError&, const MarkerError&) = default;
};

}  // namespace quillex::capture
