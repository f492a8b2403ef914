// What a finished document gives the PDF writer: each page as the writer's
// input (image file, text layer, section title and address, how it joins the
// page before), and the document's title. Also the hand-off of a spooled
// document to the document review, which is not part of this build.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/document/document_manifest.hpp"
#include "shared/pdf/pdf_writer.hpp"

namespace quillex::document {

// The text layer file `reference` of the folder (at most 16 MiB), checked.
DocResult<pdf::PageLayer> load_page_layer(const std::filesystem::path& folder,
                                          std::string_view reference);

// Page `index` of the manifest in the folder `folder`; `previous` is the
// index of the page written before it, if any. Without `include_text` the
// layer keeps its links and loses its text.
DocResult<pdf::PdfPageInput> load_document_export_page(const std::filesystem::path& folder,
                                                       const DocumentManifest& manifest,
                                                       std::size_t index,
                                                       std::optional<std::size_t> previous,
                                                       bool include_text);

// The distinct section titles of the pages, in page order.
std::vector<std::string> document_title_set_for_pages(const DocumentManifest& manifest,
                                                      const std::vector<std::size_t>& pages);

// Writes every page of document `id` as a PDF into the open file `fd`.
// The error is the user's text: a page that cannot be read, or the writer's.
std::expected<pdf::PdfWriteSummary, std::string> write_document_pdf(
    const std::filesystem::path& documents, std::string_view id, const pdf::PdfOptions& options,
    pdf::PdfDateTime created, int fd);

inline constexpr std::string_view review_not_available = "not available in this build";

// Registers a spooled document with the review and opens its window. The
// review is not built: the answer says so and names the folder the document
// stays in, so that nothing captured is lost from the user's sight.
std::expected<void, std::string> review_open_spooled(const std::filesystem::path& documents,
                                                     std::string_view id,
                                                     const std::optional<std::string>& title,
                                                     const std::vector<std::string>& warnings);

}  // namespace quillex::document
