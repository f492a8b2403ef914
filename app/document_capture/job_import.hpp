// A document job from the browser bridge: its folder's manifest read and
// checked rule by rule, every section planned from the files' headers
// before anything is written, and then a new document filled through the
// spool. The job folder is only read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/document/document_spool.hpp"
#include "app/document_capture/job_files.hpp"
#include "app/document_review/tile_compose.hpp"
#include "shared/document_contract/document_contract.hpp"
#include "shared/document_contract/job_manifest.hpp"
#include "shared/json/record.hpp"

namespace quillex::document_capture {

using document_contract::CaptureEngine;
using document_contract::CombineMode;
using document_contract::JobSource;
using document_contract::OutputAction;

// The manifest's records are the document contract's, which the bridge
// writes by.
using document_contract::CssSize;
using document_contract::JobManifest;
using document_contract::JobSection;
using document_contract::OutputSpec;
using document_contract::SourceEntry;
using document_contract::TileEntry;

struct TilePlan {
    std::uint32_t image_width = 0;
    std::uint32_t image_height = 0;
    std::uint32_t target_width = 0;
    std::uint32_t target_height = 0;
    std::int64_t x = 0;
    std::int64_t y = 0;
    bool clipped = false;
    PixelRect clip;
    std::vector<PixelRect> masks;
};

struct SectionPlan {
    bool is_source = false;
    // Tile sections.
    double scale = 0;
    std::uint32_t page_width = 0;
    std::uint32_t page_height = 0;
    std::uint32_t crop_left = 0;
    std::uint32_t crop_top = 0;
    std::uint32_t strip_rows = 0;
    std::vector<ResolvedTile> tiles;
    std::vector<TilePlan> tile_plans;
    std::optional<ResolvedJobFile> layer;
    // Source sections.
    std::optional<ResolvedJobFile> source;
    // Known for images; a PDF counts as one.
    std::uint32_t page_count = 0;
};

struct JobPlan {
    std::filesystem::path canonical_folder;
    std::vector<SectionPlan> sections;
};

// Steps of reading: the capped file, JSON, the version, then the shape.
document::DocResult<JobManifest> read_job_manifest(const std::filesystem::path& job_folder);
// The job's rules in their order; the first broken one is the answer.
document::DocResult<void> check_document_job(const JobManifest& job);
// The files resolved and every section's pages planned from headers alone.
document::DocResult<JobPlan> plan_document_job(const std::filesystem::path& job_folder,
                                               const JobManifest& job);

// Renders a PDF's pages in order into the sink.
using PdfPageSink = std::function<document::DocResult<void>(
    const image::Image&, std::optional<double> dpi, const std::optional<pdf::PageLayer>& layer)>;
using RenderPdfSource =
    std::function<document::DocResult<void>(std::string_view pdf_bytes, const PdfPageSink& sink)>;

struct ImportOptions {
    std::optional<std::string> app;
    RenderPdfSource render_pdf_source;
};

struct SectionWarning {
    document_review::CompositionNote note;
    std::uint32_t section = 0;
    friend bool operator==(const SectionWarning&, const SectionWarning&) = default;
};

struct ImportedJob {
    document::DocumentManifest document;
    std::vector<SectionWarning> warnings;  // section order
    OutputSpec output;
};

// The composition's view of a planned tile section.
document_review::CompositionPlan composition_plan(const SectionPlan& plan);

document::DocResult<ImportedJob> import_document_job(const std::filesystem::path& job_folder,
                                                     const std::filesystem::path& documents_root,
                                                     const ImportOptions& options);

}  // namespace quillex::document_capture
