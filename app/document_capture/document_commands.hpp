// The front end's document open commands (a path, a saved history entry,
// a file dialog) and the review window's close: each open ends in the
// review's `review_open_file`, reached through a function the shell gives.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/document_review/review_error.hpp"
#include "app/document_review/review_state.hpp"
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

inline constexpr std::string_view review_only_message = "Only the document window can do this.";

struct DocumentCloseServices {
    std::function<std::optional<std::pair<std::filesystem::path, std::mutex*>>()> documents;
    std::function<void()> destroy_window;
};

// Ends session `id` of the review window: its export is cancelled, the
// folder it owns deleted and forgotten, and the window destroyed. Only the
// review window may call it; after that check it never fails.
std::expected<void, ReviewError> document_close(document_review::ReviewState& state,
                                                std::string_view caller_label, std::string_view id,
                                                const DocumentCloseServices& services);

}  // namespace quillex::document_capture
