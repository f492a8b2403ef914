// The small checks with which a document job's files are looked at before
// they are trusted: a named file found inside the job folder, an image's
// size and density read from its header alone, CSS rectangles checked and
// mapped to pixels, source digests, and a tile decoded under the limits its
// header promised.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/document/document_manifest.hpp"
#include "app/document/document_sections.hpp"
#include "shared/document_contract/job_manifest.hpp"
#include "shared/image/image.hpp"
#include "shared/image/image_format.hpp"

namespace quillex::document_capture {

using document::DocResult;

struct ResolvedJobFile {
    std::filesystem::path path;  // canonical
    std::uint64_t size = 0;
};

struct ResolvedTile {
    std::filesystem::path path;
    image::ImageFormat format = image::ImageFormat::png;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t size = 0;
};

using document_contract::CssRect;

struct PixelRect {
    std::uint32_t left = 0;
    std::uint32_t top = 0;
    std::uint32_t right = 0;
    std::uint32_t bottom = 0;
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

DocResult<ResolvedJobFile> resolve_job_file(const std::filesystem::path& job_folder,
                                            const std::filesystem::path& canonical_job_folder,
                                            std::string_view reference);

// (width, height) from the header; pixels are never decoded.
DocResult<std::pair<std::uint32_t, std::uint32_t>> read_image_size(
    const std::filesystem::path& path, image::ImageFormat expected);

// Document review reads the same density of the files it opens.
using document::image_dpi_from_header;

// The tile as RGBA8, decoded no larger than its header said.
DocResult<image::Image> load_source_image(std::span<const ResolvedTile> tiles, std::size_t index);

DocResult<void> check_css_rect(const CssRect& rect, std::string_view name, double bound_width,
                               double bound_height);

std::vector<PixelRect> scale_rects_to_pixels(std::span<const CssRect> rects, double origin_x,
                                             double origin_y, double scale,
                                             std::uint32_t bound_width, std::uint32_t bound_height);

std::string sha256_hex(std::string_view bytes);
DocResult<void> check_sha256_text(std::string_view text);

// Rounds half away from zero and saturates into [min, max]; NaN gives 0.
std::int64_t round_saturating(double value, std::int64_t min, std::int64_t max);

}  // namespace quillex::document_capture
