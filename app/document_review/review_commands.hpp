// The page-edit and export commands of the review window: each checks the
// calling window, finds the session's document and runs as a blocking job
// that the command awaits.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "app/document_review/export_files.hpp"
#include "app/document_review/review_app.hpp"
#include "app/document_review/review_state.hpp"
#include "shared/json/record.hpp"

namespace quillex::document_review {

enum class PageEditKind : std::uint8_t { rotate, remove, reorder };
struct PageEditRequest {
    PageEditKind kind = PageEditKind::rotate;
    std::vector<std::uint32_t> pages;  // rotate, remove: indices; reorder: the new order
    std::int32_t turns = 0;
};

// One edit of the session's document; the session's status afterwards.
std::expected<DocumentStatus, ReviewError> document_page_edit(ReviewApp& app,
                                                              std::string_view label,
                                                              std::string_view session_id,
                                                              const PageEditRequest& request);

enum class DocumentExportKind : std::uint8_t { pdf, images, long_image };
struct DocumentExportRequest {
    DocumentExportKind kind = DocumentExportKind::pdf;
    std::optional<std::vector<std::uint32_t>> pages;
    std::optional<pdf::PdfOptions> options;
};

std::expected<ExportOutcome, ReviewError> document_export(ReviewApp& app, std::string_view label,
                                                          std::string_view session_id,
                                                          const DocumentExportRequest& request);
const json::Record<ExportOutcome>& json_record(json::For<ExportOutcome>);
void write_export_outcome(json::Writer& out, const ExportOutcome& outcome);

}  // namespace quillex::document_review
