// A finished capture image written to its file: through a flushed
// temporary file in the target folder and a move, named by the naming
// template and the file counter, or by the user's chosen name; a chosen
// file of the format is replaced only when the caller asks for it.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shared/file_names/name_template.hpp"

namespace quillex::document_capture {

struct CaptureFileRequest {
    std::vector<std::uint8_t> bytes;
    std::string extension;       // "png", without the dot
    std::string suggested_name;  // offered in the save dialog
    file_names::LocalDateTime local_time;
    file_names::FileNameRequest naming;
    std::optional<std::filesystem::path> chosen_path;
    bool replace_chosen = false;
    // The app's data folder (the file counter) and image output folder.
    std::function<std::expected<std::filesystem::path, std::string>()> data_folder;
    std::function<std::expected<std::filesystem::path, std::string>()> output_directory;
};

// The final path, or the message.
std::expected<std::string, std::string> write_capture_file(const CaptureFileRequest& request);

// An existing file, not a folder nor a link, whose extension equals
// `extension` without regard to case (".jpeg" counts for "jpg").
bool path_has_extension(const std::filesystem::path& path, std::string_view extension);

}  // namespace quillex::document_capture
