// The error of every review and document command: a snake_case code and
// the user's message.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "app/document/document_manifest.hpp"

namespace quillex::document_review {

struct ReviewError {
    std::string code;
    std::string message;
    // Set only by `review_cancelled`, where the work stops on the user's
    // cancel: what decides on a cancel reads this, never `code`, which is
    // the web's spelling.
    bool cancelled = false;
    // Equal as the web sees them: code and message.
    friend bool operator==(const ReviewError& a, const ReviewError& b) {
        return a.code == b.code && a.message == b.message;
    }
};

// The error of work the user cancelled.
inline ReviewError review_cancelled(std::string message) {
    return {"cancelled", std::move(message), true};
}

// Why the command-line tool's `document_open` failed: a file that cannot
// be opened, or the opening itself; with the message.
enum class CliOpenFailure : std::uint8_t { invalid_arguments, failure };

struct CliOpenError {
    CliOpenFailure code = CliOpenFailure::failure;
    std::string message;
};

// No session with the given id.
inline ReviewError no_longer_open() { return {"not_found", "This document is no longer open."}; }

inline ReviewError review_error(const document::DocumentError& error) {
    return {std::string(document::document_error_code(error.kind)), error.message};
}

}  // namespace quillex::document_review
