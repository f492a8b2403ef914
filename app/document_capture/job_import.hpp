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
#include "shared/json/record.hpp"

namespace quillex::document_capture {

using document_contract::CaptureEngine;
using document_contract::CombineMode;
using document_contract::JobSource;
using document_contract::OutputAction;

struct CssSize {
    double w = 0;
    double h = 0;
};

struct OutputSpec {
    OutputAction action = OutputAction::review;
    CombineMode combine = CombineMode::one;
    bool folder_per_task = false;
    bool reveal_folder = false;
    friend bool operator==(const OutputSpec&, const OutputSpec&) = default;
};

struct TileEntry {
    std::string file;
    double x = 0, y = 0, w = 0, h = 0;
    std::vector<CssRect> masked;
};

struct SourceEntry {
    std::string file;
    document::SourceMime mime = document::SourceMime::pdf;
    document::SourceRole role = document::SourceRole::original;
    std::uint64_t bytes = 0;
    std::string sha256;
};

struct JobSection {
    std::uint32_t index = 0;
    std::string title;
    std::string url;
    double dpr = 0;
    double zoom = 0;
    CssSize viewport;
    CssSize doc;
    std::optional<CssRect> viewport_clip;
    std::optional<CssRect> doc_crop;
    std::vector<TileEntry> tiles;
    std::optional<SourceEntry> source;
    std::optional<std::string> layer;
};

struct JobManifest {
    std::uint32_t version = 0;
    std::string id;
    JobSource source = JobSource::web;
    CaptureEngine engine = CaptureEngine::scroll;
    std::string created_at;
    OutputSpec output;
    std::vector<JobSection> sections;
};

const json::Record<CssSize>& json_record(json::For<CssSize>);
const json::Record<CssRect>& json_record(json::For<CssRect>);
const json::Record<OutputSpec>& json_record(json::For<OutputSpec>);
const json::Record<TileEntry>& json_record(json::For<TileEntry>);
const json::Record<SourceEntry>& json_record(json::For<SourceEntry>);
const json::Record<JobSection>& json_record(json::For<JobSection>);
const json::Record<JobManifest>& json_record(json::For<JobManifest>);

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
