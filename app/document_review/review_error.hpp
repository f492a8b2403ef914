// The error of every review and document command: a snake_case code and
// the user's message.
#pragma once

#include <cstdint>
#include <string>

#include "app/document/document_manifest.hpp"

namespace quillex::document_review {

struct ReviewError {
    std::string code;
    std::string message;
    friend bool operator==(const ReviewError&, const ReviewError&) = default;
};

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
