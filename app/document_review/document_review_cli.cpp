/*
 * Checks that a path names a readable regular file, opens it in the review and answers with the
 * session's id as JSON. A bad path is reported as invalid arguments, an error from the review as a
 * failure with its own message.
 */
#include "app/document_review/document_review_cli.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace quillex::document_review {

namespace fs = std::filesystem;

std::expected<json::Value, CliOpenError> cli_document_open(ReviewApp& app, std::string_view path) {
    // Receives the error of the status call, which would otherwise throw; a missing file then
    // fails the exists test below.
    std::error_code ec;
    const fs::path file{std::string(path)};
    const auto status = fs::status(file, ec);
    if (!fs::exists(status) || fs::is_directory(status) || ::access(file.c_str(), R_OK) != 0)
        return std::unexpected(CliOpenError{CliOpenFailure::invalid_arguments,
                                            fmt::format("File {} was not found.", path)});
    // After following links: a FIFO or a device is refused here, before the
    // tool is told that a document opened.
    if (!fs::is_regular_file(status))
        return std::unexpected(
            CliOpenError{CliOpenFailure::invalid_arguments, "Not a regular file."});
    auto opened = review_open_file(app, file);
    if (!opened)
        return std::unexpected(CliOpenError{CliOpenFailure::failure, opened.error().message});
    json::Object data;
    data["sessionId"] = *opened;
    data["path"] = std::string(path);
    data["opened"] = true;
    return json::Value(std::move(data));
}
}  // namespace quillex::document_review
