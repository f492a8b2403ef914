// Sections of a document being spooled (a title, an address and a kept
// source file for each), tall images cut into page strips, and the reading
// and error rules the job import shares with the spool.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/document/document_spool.hpp"
#include "shared/image/image.hpp"

namespace quillex::document {

inline constexpr std::uint64_t max_source_bytes = 268'435'456;

// A whole regular file (no link, no folder) of at most `limit` bytes.
DocResult<std::string> read_file_capped(const std::filesystem::path& path, std::uint64_t limit);

// Codec failures: limits → TooLarge, unsupported → Unsupported, I/O → Io,
// anything else → Malformed, with the codec's own text.
DocumentError doc_error_from_image(const image::ImageError& error);

// Begins a section; its index. Refused while the last section holds no page.
DocResult<std::uint32_t> spool_begin_section(DocumentSpool& spool, std::optional<std::string> title,
                                             std::optional<std::string> url);

// Keeps `bytes` as the last section's source "source-s<NNN>.<ext>".
DocResult<void> spool_attach_source(DocumentSpool& spool, std::string_view bytes, SourceMime mime,
                                    bool vector_pdf);

// A source file already written into a document folder and flushed to disk.
struct SourceCopy {
    std::string name;
    std::uint32_t section = 0;
    std::uint64_t bytes = 0;
};
// Writes `bytes` as section `section`'s source file in `folder`, created new
// and flushed; a file it could not finish is removed. Touches no spool, so
// it may run beside the spool's own work.
DocResult<SourceCopy> write_source_copy(const std::filesystem::path& folder, std::uint32_t section,
                                        std::string_view bytes, SourceMime mime);
// Takes a copy written into the spool's folder as the last section's source,
// by the rules of the call above; the file is removed when it is refused.
DocResult<void> spool_attach_source(DocumentSpool& spool, const SourceCopy& copy, SourceMime mime,
                                    bool vector_pdf);

// A page layer from its JSON bytes, read whole and checked: boxes finite
// with a non-negative size, links absolute http, https or mailto.
DocResult<pdf::PageLayer> parse_page_layer(std::string_view bytes);
DocResult<void> check_layer(const pdf::PageLayer& layer);

// The layer of a width × height image divided among strips of `rows` rows:
// each box goes whole to the strip that holds its vertical centre, rebased
// to that strip's top (two decimals); boxes off the image are dropped.
std::vector<pdf::PageLayer> split_image_rows(const pdf::PageLayer& layer, std::uint32_t width,
                                             std::uint32_t height, std::uint32_t rows);

// The image as pages of at most 64,000,000 pixels and 16,383 rows, the
// strips after the first marked as continuing, each with its part of the
// layer; (pages before, pages after).
DocResult<std::pair<std::uint32_t, std::uint32_t>> spool_add_image_strips(
    DocumentSpool& spool, const image::Image& image, std::optional<double> dpi,
    const std::optional<pdf::PageLayer>& layer = std::nullopt);
// The rows of each of those strips for an image `width` pixels wide.
std::uint64_t image_strip_rows(std::uint32_t width);

// The density a PNG pHYs chunk (before the first IDAT) or a leading JFIF
// APP0 segment gives, when it is in (0, 2400] dots per inch.
std::optional<double> image_dpi_from_header(std::span<const std::uint8_t> leading);

}  // namespace quillex::document
