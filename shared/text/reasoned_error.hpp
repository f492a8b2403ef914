// An error that a window knows by its fixed code ("recording_still_unavailable"),
// with the system's reason when one caused it ("No space left on device
// (os error 28)"): the window matches the code alone, the command line says
// both, so a full disk is not reported as a missing file.
#pragma once

#include <string>

namespace quillex::text {

struct ReasonedError {
    std::string error;   // the fixed code or the text a window shows
    std::string reason;  // empty: nothing more is known
    // "{error}: {reason}", or the error alone.
    std::string message() const { return reason.empty() ? error : error + ": " + reason; }
    // The reason alone when one is known, else the error: what a command
    // line says, where the system's own words tell more than a code.
    std::string reason_or_error() const { return reason.empty() ? error : reason; }
    friend bool operator==(const ReasonedError&, const ReasonedError&) = default;
};

}  // namespace quillex::text
