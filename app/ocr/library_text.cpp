/*
 * Keeps one text file per history id under the data folder and turns platform failures into
 * message strings. Writing and deleting both get their path from the same id check, so an id that
 * is refused never reaches the disk. Nothing is cached and no lock is taken here, so callers must
 * order competing calls themselves.
 */
#include "app/ocr/library_text.hpp"

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "app/settings/history_editable.hpp"
#include "quillex/platform/files.hpp"

namespace quillex::app_ocr {
namespace {

std::filesystem::path text_folder(const std::filesystem::path& folder) {
    return folder / "library" / "text";
}

bool valid_id(std::string_view id) { return settings::is_valid_capture_id(id); }

}  // namespace

std::optional<std::filesystem::path> library_text_path(const std::filesystem::path& folder,
                                                       std::string_view id) {
    // The id becomes part of a file name, so it is checked before any path is built; "../x" would
    // otherwise lead out of the text folder.
    if (!valid_id(id)) return std::nullopt;
    return text_folder(folder) / (std::string(id) + ".txt");
}

std::expected<void, std::string> library_text_write(const std::filesystem::path& folder,
                                                    std::string_view id, std::string_view text) {
    auto path = library_text_path(folder, id);
    if (!path) return std::unexpected(std::string(kInvalidTextId));
    // This comes after the id check, so a refused id does not even create the folder. Mode 0700
    // gives access to the owner only.
    if (auto made = platform::create_folders(text_folder(folder), 0700); !made)
        return std::unexpected(made.error().text());
    if (auto written = platform::write_file_atomic(*path, text); !written)
        return std::unexpected(written.error().text());
    return {};
}

std::expected<void, std::string> library_text_delete(const std::filesystem::path& folder,
                                                     std::string_view id) {
    auto path = library_text_path(folder, id);
    // Writing refuses the same ids, so there can be no file to delete.
    if (!path) return {};
    if (std::remove(path->c_str()) != 0 && errno != ENOENT)
        return std::unexpected(platform::IoError::from_errno(errno).text());
    return {};
}

std::expected<void, std::string> library_text_remove_all(const std::filesystem::path& folder) {
    std::error_code error;
    // The overload with an error code reports failure through `error` instead of throwing a
    // filesystem exception.
    std::filesystem::remove_all(text_folder(folder), error);
    if (error && error != std::errc::no_such_file_or_directory)
        return std::unexpected(platform::IoError::from_errno(error.value()).text());
    return {};
}

}  // namespace quillex::app_ocr
