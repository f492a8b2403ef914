// The edit pipeline: crop, then resize (Lanczos3), then the annotations in
// list order, on one image. The font for text and marker marks is read only
// when such a mark is present.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "shared/image/image.hpp"
#include "shared/image_edit/marks.hpp"

namespace quillex::image_edit {

inline constexpr std::size_t max_marks = 256;
inline constexpr std::uint64_t max_font_bytes = 32'000'000;

struct ResizeRequest {
    std::uint32_t width = 0;  // 0: from the aspect ratio
    std::uint32_t height = 0;
};

// How the pipeline finds and reads its font, so that callers and tests can
// choose: the default font when none is named, and a bounded reader of a
// regular file whose error is the reason alone.
struct FontAccess {
    std::function<std::optional<std::filesystem::path>()> default_font;
    std::function<std::expected<std::string, std::string>(const std::filesystem::path&,
                                                          std::uint64_t limit)>
        read_file;
};

struct EditRequest {
    std::optional<Rect> crop;
    std::optional<ResizeRequest> resize;
    std::span<const Mark> marks;
    std::optional<std::filesystem::path> font;
};

std::expected<ResizeRequest, std::string> resolve_resize_size(std::uint32_t width,
                                                              std::uint32_t height,
                                                              std::uint32_t requested_width,
                                                              std::uint32_t requested_height);

std::expected<image::Image, std::string> run_edit(image::Image image, const EditRequest& request,
                                                  const FontAccess& fonts);
// The crop and the resize of a 16-bit image, which keeps its layout; one that
// is to be drawn on is edited as 8-bit RGBA.
std::expected<image::DeepImage, std::string> run_edit(image::DeepImage image,
                                                      const EditRequest& request);

}  // namespace quillex::image_edit
