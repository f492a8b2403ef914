// The error of every review and document command: a snake_case code and
// the user's message.
#pragma once

#include <string>

#include "app/document/document_manifest.hpp"

namespace quillex::document_review {

struct ReviewError {
    std::string code;
    std::string message;
    friend bool operator==(const ReviewError&, const ReviewError&) = default;
};

// No session with the given id.
inline ReviewError no_longer_open() { return {"not_found", "This document is no longer open."}; }

inline ReviewError review_error(const document::DocumentError& error) {
    return {std::string(document::document_error_code(error.kind)), error.message};
}

}  // namespace quillex::document_review
