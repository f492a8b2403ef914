// What every document export shares: output names from the name template,
// the document's title and its web address; the names of the PDF writer's
// warnings; the history entry (with a thumbnail for a PDF) of a saved file;
// and the image exports: single pages, or pages stacked into long images
// that start anew before they pass the image limits.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/document_review/manifest_cache.hpp"
#include "app/document_review/review_error.hpp"
#include "shared/file_names/name_template.hpp"
#include "shared/image/image.hpp"
#include "shared/image/image_format.hpp"
#include "shared/pdf/pdf_writer.hpp"

namespace quillex::settings {
class History;
}

namespace quillex::document_review {

struct ExportNameContext {
    std::string name_template;  // {title} and {domain} already put in
    std::string default_stem;
    std::string type = "document";
    std::string extension;
    file_names::LocalDateTime time;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> size;  // the first selected page's
};

struct ExportOutcome {
    std::vector<std::filesystem::path> paths;
    std::vector<std::string> warnings;
};

// White space made a space, name-breaking and direction characters dropped,
// at most `limit` characters kept, spaces joined, dots and then spaces
// trimmed from both ends.
std::string clean_name_part(std::string_view text, std::size_t limit);
// The host of an http or https address, lower case, without "www.",
// cleaned; nothing for any other address.
std::optional<std::string> export_domain(const std::optional<std::string>& url);

ExportNameContext export_name_context(std::string_view name_template,
                                      const DocumentManifest& manifest, std::string_view extension,
                                      std::span<const std::uint32_t> selection,
                                      const file_names::LocalDateTime& now);
// One output: the template; more: stem-001, stem-002 ... (the default stem
// for a blank template).
std::vector<std::string> numbered_output_names(const ExportNameContext& context, std::size_t n);
// What reserve_output_file expands for one output named `name`.
file_names::FileNameRequest output_name_request(const ExportNameContext& context, std::string name);

std::string_view export_warning_code(pdf::PdfWarning warning);
std::vector<std::string> export_warning_texts(
    const std::vector<std::pair<std::uint32_t, pdf::PdfWarning>>& warnings);

// The history thumbnail of a saved PDF: nothing for an id that is not 1 to
// 64 hexadecimal digits or hyphens.
std::optional<std::filesystem::path> document_thumbnail_path(
    const std::filesystem::path& data_folder, std::string_view history_id);
// Writes the history thumbnail of entry `history_id` for the saved file
// `path`: the image fitted into 240 pixels, as PNG. Nothing for a file that
// is not a PDF by its extension, without a data folder or for an id that has
// no thumbnail path; a failed write fails nothing.
void save_document_thumbnail(const std::filesystem::path& data_folder, std::string_view history_id,
                             const std::filesystem::path& path, const image::Image& thumbnail);
// Records a written file in the history ("save"); a PDF (by its extension)
// with a thumbnail image also gets its thumbnail. A failed entry is reported
// on standard error and to the windows, and fails nothing. The entry's id.
std::optional<std::string> history_add_saved_document(settings::History& history,
                                                      const std::filesystem::path& data_folder,
                                                      const std::filesystem::path& path,
                                                      const std::optional<image::Image>& thumbnail);

// Only the exact values "jpeg" and "webp" choose those formats.
image::ImageFormat image_export_format(std::string_view setting);
std::expected<std::vector<std::uint8_t>, std::string> encode_image_bytes(const image::Image& image,
                                                                         image::ImageFormat format,
                                                                         std::uint8_t quality);

// The selected pages cut into long images by their manifest sizes: a page
// joins the current image unless that would reach 16,384 rows or pass
// 64,000,000 pixels; a page that alone is larger stands alone.
std::vector<std::vector<std::uint32_t>> long_image_groups(const DocumentManifest& manifest,
                                                          std::span<const std::uint32_t> selection);
// The pages one below the other, centred on opaque white.
image::Image join_pages_vertically(std::span<const image::Image> pages);

// What an export job is given besides its pages.
struct ExportJob {
    std::filesystem::path data_folder;    // the file counter
    std::filesystem::path output_folder;  // where the files go
    std::function<void(std::uint32_t done, std::uint32_t total)> progress;
    const std::atomic<bool>* cancel = nullptr;
    // Records a final path in the history, with a thumbnail for a PDF.
    std::function<void(const std::filesystem::path&, const std::optional<image::Image>&)> record;
};

// One file per page, or long images; every file is written under a
// temporary name and moved to a new name, never over a file.
std::expected<ExportOutcome, ReviewError> run_image_export(
    const ExportJob& job, const CachedManifest& manifest, std::span<const std::uint32_t> selection,
    bool long_image, image::ImageFormat format, std::uint8_t quality,
    const ExportNameContext& names);

}  // namespace quillex::document_review
