// The state of document review: the sessions the review window shows, the
// documents whose text must not leave them, and the status record the
// window reads for a session.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "app/document_review/page_edits.hpp"
#include "app/document_review/review_error.hpp"
#include "shared/json/record.hpp"
#include "shared/pdf/pdf_options.hpp"

namespace quillex::document_review {

enum class ReviewPhase : std::uint8_t { opening, prompt, rendering, ready, failed, cancelled };
const json::Enumeration<ReviewPhase>& json_enum(json::For<ReviewPhase>);

struct ReviewSession {
    std::vector<std::string> warnings;
    std::optional<std::string> title;
    std::optional<ReviewError> error;
    std::optional<std::string> document_id;
    std::optional<std::uint32_t> page_count;
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
    std::uint32_t done = 0, total = 0;
    // The bytes of a PDF kept while the session waits for a password or a range.
    std::shared_ptr<const std::string> waiting_pdf;
    bool needs_password = false, wrong_password = false, exporting = false, exported = false;
    ReviewPhase phase = ReviewPhase::opening;
};

struct ReviewState {
    DocumentStore documents;  // folder, documents lock, manifest cache
    // Guards the one-time resolution of `documents.documents`.
    std::mutex documents_dir_lock;
    bool documents_resolved = false;
    std::mutex sessions_lock;
    std::map<std::string, ReviewSession> sessions;
    std::optional<std::string> current_review_id;
    std::mutex no_text_lock;
    std::set<std::string> no_text;
};

inline constexpr std::string_view review_window_label = "document-review";
// The check of every command that only the review window may call.
std::expected<void, ReviewError> check_review_window(std::string_view label);

// A session for a spooled document; one that shows the document already is
// reused and left as it is (the new title and warnings are dropped).
std::string review_register_document(ReviewState& state, std::string_view document_id,
                                     std::optional<std::string> title,
                                     std::vector<std::string> warnings,
                                     const std::function<std::string()>& new_id);
std::expected<std::string, ReviewError> review_lookup_document(ReviewState& state,
                                                               std::string_view session_id);
bool document_text_allowed(ReviewState& state, std::string_view document_id);
void mark_document_no_text(ReviewState& state, std::string_view document_id);

struct PageStatus {
    std::string file;
    std::uint32_t width = 0, height = 0, section = 0;
    bool continues = false;
};
struct DocumentStatus {
    std::string id;
    ReviewPhase phase = ReviewPhase::opening;
    std::optional<std::string> title;
    std::tuple<std::uint32_t, std::uint32_t> progress;  // pages done, of
    std::optional<ReviewError> error;
    std::optional<std::string> document_id;
    std::vector<PageStatus> pages;
    std::vector<std::optional<std::string>> sections;
    bool needs_password = false, wrong_password = false;
    std::optional<std::uint32_t> page_count;
    bool no_text = false, exporting = false, exported = false;
    std::vector<std::string> warnings;
    pdf::PdfOptions pdf;  // in the settings' own form
};

// {"code","message"}: the error answer of every review command.
const json::Record<ReviewError>& json_record(json::For<ReviewError>);
const json::Record<PageStatus>& json_record(json::For<PageStatus>);
// Every key always written, absent values as null.
const json::Record<DocumentStatus>& json_record(json::For<DocumentStatus>);

std::expected<DocumentStatus, ReviewError> review_status(ReviewState& state,
                                                         std::string_view session_id,
                                                         const pdf::PdfOptions& options);

}  // namespace quillex::document_review
