// The document review's command-line handlers.
#pragma once

#include <expected>
#include <string_view>

#include "app/document_review/review_error.hpp"
#include "app/document_review/review_sessions.hpp"
#include "shared/json/json.hpp"

namespace quillex::document_review {

// The request `document_open` of the command-line tool: the answer's data,
// or a CliOpenError.
std::expected<json::Value, CliOpenError> cli_document_open(ReviewApp& app, std::string_view path);

}  // namespace quillex::document_review
