// What runs on a document a browser job brought in, once the bridge has its
// answer: show it for review, open its first page in the editor, save it, or
// put its first page run on the clipboard. Failures end as a failed session
// in the review window; nothing goes back to the bridge. The review window,
// the editor, the export and the clipboard are reached through a port the
// shell fills in.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/document_capture/job_import.hpp"
#include "app/document_review/review_app.hpp"
#include "app/document_review/review_error.hpp"
#include "shared/image/image.hpp"

namespace quillex::document_capture {

using document_review::ReviewError;

// Distinct warning names in byte order.
std::vector<std::string> job_warning_names(std::span<const SectionWarning> warnings);

// The document's first page run (page 0 and the pages that continue it)
// joined into one image of at most 16,383 px a side and 64,000,000 px. The
// folder stays: it goes only once the clipboard holds the image.
std::expected<image::Image, ReviewError> build_copy_image(const std::filesystem::path& documents,
                                                          std::mutex& documents_lock,
                                                          std::string_view id);

struct JobOutputPort {
    // Document review: the spooled document in the review window (a session
    // that already shows it is reused).
    std::function<std::expected<void, ReviewError>(std::string_view document_id,
                                                   std::optional<std::string> title,
                                                   std::vector<std::string> warnings)>
        review_open_spooled;
    // A new ready session for the document; its id.
    std::function<std::expected<std::string, ReviewError>(std::string_view document_id,
                                                          std::optional<std::string> title,
                                                          std::vector<std::string> warnings)>
        review_register_document;
    std::function<std::expected<void, ReviewError>(std::string_view session_id)> open_review_window;
    std::function<bool(std::string_view document_id)> text_allowed;
    // The image editor on page 0; the editor's message on failure.
    std::function<std::expected<void, std::string>(std::string_view session_id,
                                                   std::string_view document_id, bool text_allowed)>
        open_image_editor;
    // The document export of an open session, shown in its window; it
    // reports its own outcome in that session.
    std::function<std::expected<void, ReviewError>(
        std::string_view session_id, std::string_view document_id, const OutputSpec& output)>
        export_document;
    // A failed session with this title and error, shown in the review window.
    std::function<void(std::optional<std::string> title, ReviewError error)> show_failed;
    std::function<std::optional<std::pair<std::filesystem::path, std::mutex*>>()> documents;
    // Under the process's clipboard lock; the clipboard's error text.
    std::function<std::expected<void, std::string>(const image::Image& image)> write_clipboard;
    std::function<std::expected<void, std::string>()> add_copy_history;
    std::function<void(const std::string& message)> history_error;
};

// Runs the job's action; its failures go to `show_failed`.
void run_job_output(const JobOutputPort& port, const ImportedJob& job);

// A savePdf or saveImages action in the review session that shows the
// document: the session marked while the files are written, the window
// opened on it, the files written as the job asked and the session told the
// outcome afterwards (an export error becomes
// the session's; a cancel changes nothing), and the first file shown in its
// folder when the job asked for that. Fails only when the session is gone
// before the export starts, the window cannot be opened, or the export
// itself threw.
std::expected<void, ReviewError> export_job_document(
    document_review::ReviewApp& app, std::string_view session_id, std::string_view document_id,
    const OutputSpec& output, const std::function<void(const std::filesystem::path&)>& reveal);

}  // namespace quillex::document_capture
