// The quick-access card's copy: an image file goes on the clipboard as an
// image, with the editable capture of its history item when one can be
// restored; any other file goes on as a file.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shared/image/image.hpp"
#include "shared/json/json.hpp"

namespace quillex::image_editor {

struct QuickAccessCopyServices {
    struct Editable {
        std::vector<std::uint8_t> png;
        std::vector<json::Value> annotations;
    };
    // The editable capture kept for a history item, checked against the
    // built-in tools; nothing when there is none.
    std::function<std::optional<Editable>(const std::string& history_id)> editable;
    std::function<std::expected<void, std::string>(const image::Image& image,
                                                   const std::optional<Editable>& editable)>
        write_image;
    std::function<std::expected<void, std::string>(const std::filesystem::path& file)> write_file;
};

// Runs on the blocking pool. Nothing is copied when the file cannot be read.
std::expected<void, std::string> quick_access_copy_job(const QuickAccessCopyServices& services,
                                                       const std::optional<std::string>& history_id,
                                                       bool is_image,
                                                       const std::filesystem::path& file);

}  // namespace quillex::image_editor
