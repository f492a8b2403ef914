// The review sessions: registering spooled documents and files opened for
// review, the single review window, the open and unlock jobs that turn a
// file into a spooled document, and the commands on a session. These two
// entries are what other subsystems call to hand a document to review:
//   review_open_spooled(app, document id, title, warnings)
//   review_open_file(app, path)
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/document_review/review_app.hpp"
#include "app/document_review/review_error.hpp"
#include "app/document_review/review_state.hpp"
#include "shared/pdf/pdf_worker_client.hpp"

namespace quillex::document_review {

inline constexpr std::string_view review_window_page = "index.html?documentReview=1";
inline constexpr std::uint32_t max_rendered_pages = 2000;
inline constexpr std::uint32_t prompt_above_pages = 100;

// Registers a spooled document (the session that shows it already is
// reused unchanged) and opens or raises the review window for it.
std::expected<std::string, ReviewError> review_open_spooled(ReviewApp& app,
                                                            std::string_view document_id,
                                                            std::optional<std::string> title,
                                                            std::vector<std::string> warnings);
// A new session in phase opening for the file, the window opened or raised
// for it, and the open job started; returns before the file is read.
std::expected<std::string, ReviewError> review_open_file(ReviewApp& app,
                                                         const std::filesystem::path& path);

// The window's options: one window for every session.
platform::WindowOptions review_window_options();
std::expected<void, ReviewError> open_document_review_window(ReviewApp& app,
                                                             std::string_view session_id);

// The documents folder, resolved once per process; a failure is retried.
std::expected<std::filesystem::path, ReviewError> documents_dir(ReviewApp& app);

// Why an open, render or export job stopped.
struct ReviewFailure {
    enum class Kind : std::uint8_t { error, pdf, cancelled };
    Kind kind = Kind::error;
    ReviewError error;
    pdf::PdfFailure pdf;
    static ReviewFailure of(ReviewError error) { return {Kind::error, std::move(error), {}}; }
    static ReviewFailure of_pdf(pdf::PdfFailure failure) {
        return {Kind::pdf, {}, std::move(failure)};
    }
    static ReviewFailure cancelled() { return {Kind::cancelled, {}, {}}; }
};
using ReviewOutcome = std::expected<void, ReviewFailure>;
ReviewError document_error_code(const ReviewFailure& failure);
ReviewError pdf_review_error(const pdf::PdfFailure& failure);

void emit_document_review_changed(ReviewApp& app, std::string_view session_id);
void report_document_progress(ReviewApp& app, std::string_view session_id, std::uint32_t done,
                              std::uint32_t total);
void review_apply_outcome(ReviewApp& app, std::string_view session_id, ReviewOutcome outcome);

struct PageRange {
    std::optional<std::uint32_t> first, last;
};
// The 1-based pages to render of `count`, or the too-large failure.
std::expected<std::pair<std::uint32_t, std::uint32_t>, ReviewFailure> pages_to_render(
    const PageRange& range, std::uint32_t count);
// The file stem as a title: trimmed, valid Unicode, not empty.
std::optional<std::string> title_from_path(const std::filesystem::path& path);

// The jobs (run on the blocking pool; each ends with review_apply_outcome).
void review_open_file_job(ReviewApp& app, const std::string& session_id,
                          const std::filesystem::path& path);
void review_unlock_job(ReviewApp& app, const std::string& session_id,
                       std::optional<std::string> password,
                       std::shared_ptr<const std::string> waiting, PageRange range);

// The commands on a session; `label` is the calling window's.
std::expected<void, ReviewError> document_cancel(ReviewApp& app, std::string_view label,
                                                 std::string_view session_id);
std::expected<void, ReviewError> document_unlock(ReviewApp& app, std::string_view label,
                                                 std::string_view session_id,
                                                 std::optional<std::string> password,
                                                 PageRange range);
// The status of the session, or of the current one; nothing without one.
std::expected<std::optional<DocumentStatus>, ReviewError> document_state(
    ReviewApp& app, std::optional<std::string_view> session_id);
// Ends the session, deletes its document folder and destroys the window.
std::expected<void, ReviewError> document_close(ReviewApp& app, std::string_view label,
                                                std::string_view session_id);
// Clears the session's exported flag after its document changed.
std::expected<void, ReviewError> document_session_lookup(ReviewApp& app,
                                                         std::string_view session_id);

// The image editor's "Apply to document": the edited image (encoded bytes)
// replaces the page, and the review shows the changed document again.
std::expected<void, std::string> write_back_document_page(
    ReviewApp& app, std::string_view session_id, std::string_view document_id, std::uint32_t index,
    std::string_view page_file, std::span<const std::uint8_t> bytes);

}  // namespace quillex::document_review
