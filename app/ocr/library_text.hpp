// The recognised text of each saved capture on disk: one UTF-8 file per
// history entry, `<data folder>/library/text/<id>.txt`, what the library's
// search rebuilds its corpus from after a restart.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quillex::app_ocr {

inline constexpr std::string_view kInvalidTextId = "Invalid history id for library text.";

// Nothing unless the id is 1 to 64 of 0-9, a-f, A-F and "-".
std::optional<std::filesystem::path> library_text_path(const std::filesystem::path& folder,
                                                       std::string_view id);

// Replaces the file atomically (temporary ".tmp" file, fsync, rename),
// creating the folder on first use. A failed write leaves the old file and
// no temporary file.
std::expected<void, std::string> library_text_write(const std::filesystem::path& folder,
                                                    std::string_view id, std::string_view text);

// A missing file, and an id that gets no file, are no error.
std::expected<void, std::string> library_text_delete(const std::filesystem::path& folder,
                                                     std::string_view id);

// Removes `library/text` with all it holds; a missing folder is no error.
std::expected<void, std::string> library_text_remove_all(const std::filesystem::path& folder);

}  // namespace quillex::app_ocr
