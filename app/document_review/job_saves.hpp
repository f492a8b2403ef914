// Saving a document job straight to files, without review: PDF files (the
// whole document or one per section) or one image per page, in the image
// folder or in a new folder of the task's own. History entries are added
// only when every file was written.
#pragma once

#include <atomic>
#include <expected>
#include <string>
#include <vector>

#include "app/document_review/export_files.hpp"
#include "app/document_review/review_app.hpp"

namespace quillex::document_review {

struct JobSaveRequest {
    std::string document_id;
    std::string progress_id;  // the `id` of the progress events
    const std::atomic<bool>* cancel = nullptr;
    bool save_pdf = true;      // action savePdf, else saveImages
    bool per_section = false;  // combine perSection, else one
    bool folder_per_task = false;
};

// Runs of consecutive selected pages of one section (or all pages as one
// group); an index out of range starts a run of its own.
std::vector<std::vector<std::uint32_t>> group_pages_by_section(
    const DocumentManifest& manifest, const std::vector<std::uint32_t>& selection,
    bool per_section);

std::expected<ExportOutcome, ReviewError> save_document_job_files(ReviewApp& app,
                                                                  const JobSaveRequest& request);

}  // namespace quillex::document_review
