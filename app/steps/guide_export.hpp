// Exports of a step guide: Markdown with its pictures, one HTML page, a
// folder of pictures, or PDF pages. The writers read finished pictures the
// caller owns and never touch the guide's own files.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/steps/guide_model.hpp"
#include "shared/image_edit/text.hpp"
#include "shared/pdf/pdf_writer.hpp"

namespace quillex::steps {

struct ExportLabels {
    std::string step;   // heading of one step; holds "{n}"
    std::string title;  // document title
    std::string lang;   // language tag of the document
};

enum class ExportFormat { markdown, html, images, pdf };

inline constexpr std::string_view invalid_labels_error = "Invalid export labels.";
inline constexpr std::string_view invalid_export_path_error = "Invalid export path.";

std::expected<void, std::string> validate_export_labels(const ExportLabels& labels);

// `step_template` with every "{n}" replaced by `n`.
std::string step_export_label(std::string_view step_template, std::uint64_t n);

// A Markdown export (`pictures_only` false) or a picture folder, built under
// a ".<name>.partial-<tag>" folder in `target` and moved to the first free
// name. Returns the Markdown file or the picture folder.
std::expected<std::filesystem::path, std::string> step_export_output_path(
    bool pictures_only, const std::vector<std::filesystem::path>& pictures,
    const std::vector<std::string>& captions, const std::filesystem::path& target,
    std::string_view tag, const ExportLabels& labels);

// One self-contained HTML page at `export_path`, the pictures inlined.
std::expected<std::filesystem::path, std::string> write_html_export(
    const std::vector<std::filesystem::path>& pictures, const std::vector<std::string>& captions,
    const std::filesystem::path& export_path, const ExportLabels& labels, bool replace_existing);

struct StepPdfPage {
    std::filesystem::path image;
    std::string caption;
    std::uint32_t number = 0;
};

// One page per step: "<work>/<i>.png", its caption, number i + 1.
std::vector<StepPdfPage> pdf_page_list(const std::vector<GuideStep>& steps,
                                       const std::filesystem::path& work_folder);

// The page of one step: its picture, and under it, on a white band as wide
// as the picture (at least caption_min_width), the caption drawn line by line
// with `font` and each line in the text layer over its drawing. Without a
// caption the picture alone; without a font the caption is only in the text
// layer, over the picture.
inline constexpr std::uint32_t caption_min_width = 400;
// The system's sans-serif font, when fontconfig finds a usable one.
std::optional<image_edit::Font> caption_font();
std::expected<pdf::PdfPageInput, pdf::PdfWriteError> step_pdf_page_input(
    const StepPdfPage& page, const image_edit::Font* font, std::uint32_t page_index);

// Checks the options, then writes the pages into `fd` in order, their
// captions drawn with the system's sans-serif font.
std::expected<void, pdf::PdfWriteError> write_step_pages_pdf(const pdf::PdfOptions& options,
                                                             const std::vector<StepPdfPage>& pages,
                                                             int fd, std::string_view title,
                                                             pdf::PdfDateTime created);

}  // namespace quillex::steps
