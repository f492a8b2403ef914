// Reading a PDF or image file that the user opens for review: only a
// regular file (after following links) of at most 256 MiB, opened without
// blocking so that a FIFO or a device can never hold the job, and sorted
// into PDF or image by its bytes; an image becomes a new document at once.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "app/document_review/review_error.hpp"

namespace quillex::document_review {

inline constexpr std::uint64_t max_review_file_bytes = 268'435'456;

struct ReviewFile {
    enum class Kind : std::uint8_t { pdf, image };
    Kind kind = Kind::pdf;
    std::string bytes;
};

std::expected<ReviewFile, ReviewError> read_review_file(const std::filesystem::path& path);

// "%PDF-" at the start or ending within the first 1,024 bytes.
bool looks_like_pdf(std::string_view bytes);

// The image as a new document of source "image" in the documents folder,
// cut into strips that continue one another when it is taller than a page
// may be. The new document's id.
std::expected<std::string, ReviewError> import_review_image(
    const std::filesystem::path& documents, const std::string& bytes,
    const std::optional<std::string>& title);

}  // namespace quillex::document_review
