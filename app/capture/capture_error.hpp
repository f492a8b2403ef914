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

// The kind's name on the command line ("permission_denied", ...).
std::string_view error_kind_name(ErrorKind kind);

struct CaptureError {
    std::string message;
    ErrorKind kind = ErrorKind::failure;
    friend bool operator==(const CaptureError&, const CaptureError&) = default;
};

}  // namespace quillex::capture
