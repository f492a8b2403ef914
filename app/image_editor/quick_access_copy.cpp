/*
 * Routes one copy request to the clipboard services: a non-image goes straight to write_file,
 * while an image is decoded before write_image gets it.
 */
#include "app/image_editor/quick_access_copy.hpp"

#include "shared/image/limits.hpp"

namespace quillex::image_editor {

std::expected<void, std::string> quick_access_copy_job(const QuickAccessCopyServices& services,
                                                       const std::optional<std::string>& history_id,
                                                       bool is_image,
                                                       const std::filesystem::path& file) {
    if (!is_image) return services.write_file(file);
    auto decoded = image::read_image_input_file(file);
    if (!decoded) return std::unexpected(decoded.error());
    std::optional<QuickAccessCopyServices::Editable> editable;
    // Asked only after decoding succeeded; without an id or a callback the image is still copied,
    // alone.
    if (history_id && services.editable) editable = services.editable(*history_id);
    return services.write_image(*decoded, editable);
}

}  // namespace quillex::image_editor
