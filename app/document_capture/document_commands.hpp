// The front end's document open commands (a path, a saved history entry,
// a file dialog): each open ends in the review's `review_open_file`,
// reached through a function the shell gives.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/document_review/review_error.hpp"
#include "app/settings/history.hpp"

namespace quillex::document_capture {

using document_review::ReviewError;
using ReviewOpenFile =
    std::function<std::expected<std::string, ReviewError>(const std::filesystem::path& path)>;

// An absolute path only: "Choose a file." otherwise.
std::expected<std::string, ReviewError> open_document_path(std::string_view path,
                                                           const ReviewOpenFile& open);
// The first "save" entry with this id; copies and uploads never match.
std::expected<std::string, ReviewError> open_document_history(
    std::span<const settings::HistoryEntry> entries, std::string_view id,
    const ReviewOpenFile& open);

// The dialog's answer: nothing when cancelled, a local path, or the
// conversion's error text.
using PickedDocument = std::optional<std::expected<std::filesystem::path, std::string>>;
// "PDF": pdf, png, jpg, jpeg, webp, bmp.
std::span<const std::string_view> open_document_dialog_extensions();
// The session id, or null (nothing) when the user cancelled.
std::expected<std::optional<std::string>, ReviewError> open_document_from_dialog(
    std::optional<PickedDocument> answer, const ReviewOpenFile& open);

}  // namespace quillex::document_capture
