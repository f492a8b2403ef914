// The PDF kind of a document export: the chosen pages in the chosen order
// through the PDF writer, with the pages' text layers (or, for a document
// whose text must not leave it, their links only), written under a
// temporary name and then given a name that replaces nothing, except a PDF
// file the user chose in the save dialog.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/document_review/export_files.hpp"
#include "shared/pdf/pdf_options.hpp"
#include "shared/pdf/pdf_writer.hpp"

namespace quillex::document_review {

// Every page in document order without a list; a list is taken as it is.
std::expected<std::vector<std::uint32_t>, ReviewError> select_export_pages(
    const DocumentManifest& manifest, const std::optional<std::vector<std::uint32_t>>& pages);

// Title and address of the one section that holds every chosen page, else
// the document's.
pdf::PdfDocumentInfo document_pdf_info(const DocumentManifest& manifest,
                                       std::span<const std::uint32_t> selection,
                                       pdf::PdfDateTime created);

// The code and message of a failed writing.
ReviewError pdf_write_review_error(const pdf::PdfWriteError& error);

struct PdfExportRequest {
    CachedManifest manifest;
    std::vector<std::uint32_t> selection;
    bool text_allowed = true;
    pdf::PdfOptions options;
    ExportNameContext names;  // extension "pdf"
    // A path chosen in the save dialog, and the name the dialog proposed.
    std::optional<std::filesystem::path> chosen;
    std::optional<std::string> proposed;
    pdf::PdfDateTime created;
    pdf::OcrRecognizer recognizer;
};

std::expected<ExportOutcome, ReviewError> run_pdf_export(const ExportJob& job,
                                                         const PdfExportRequest& request);

}  // namespace quillex::document_review
