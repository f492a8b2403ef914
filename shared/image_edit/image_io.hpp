// Images in and out of the offline commands: the checked reading of an input
// file or of bytes already in memory, and the encoding of results as PNG,
// JPEG or lossless WebP.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "shared/image/image.hpp"
#include "shared/image/image_format.hpp"

namespace quillex::image_edit {

inline constexpr std::uint64_t max_image_input_bytes = 280'000'000;

// The format of encoded output; values past WebP count as WebP.
// The one image format type; the name stays for the encoders that use it.
using ImageFormatChoice = image::ImageFormat;

// Decodes bytes of any still format, recognised from the content, within
// 32,768 pixels per side and 64 megapixels, turned upright by the EXIF
// orientation stored with them.
std::expected<image::Image, std::string> decode_image_limited(std::span<const std::uint8_t> bytes);

// A regular file (links followed) of at most 280,000,000 bytes, decoded.
std::expected<image::Image, std::string> check_image_input_file(const std::filesystem::path& path);

// A decoded input with the layout its file stores. With `deep`, a PNG of 16
// bits a sample keeps them in `deep` and `image` stays empty.
struct InputImage {
    image::PixelLayout layout;
    image::Image image;
    std::optional<image::DeepImage> deep;

    std::uint32_t width() const { return deep ? deep->width : image.width; }
    std::uint32_t height() const { return deep ? deep->height : image.height; }
};
std::expected<InputImage, std::string> decode_input_image(std::span<const std::uint8_t> bytes,
                                                          bool deep);
std::expected<InputImage, std::string> check_input_image_file(const std::filesystem::path& path,
                                                              bool deep);

// PNG with the fast deflate level and a filter chosen per row; baseline JPEG
// (JFIF 1.02, no chroma subsampling, quality 1..100); lossless WebP. With
// `rgb_picture` the image is an RGB picture held as RGBA (a rendered PDF
// page): PNG writes it as RGB when every alpha is 255.
std::expected<std::vector<std::uint8_t>, std::string> cli_encode_image_bytes(
    const image::Image& image, ImageFormatChoice format, std::uint8_t quality,
    bool rgb_picture = false);

// PNG, as above, of an image that nothing drew on, in its file's own layout.
std::expected<std::vector<std::uint8_t>, std::string> cli_encode_png_in_layout(
    const image::Image& image, image::PixelLayout layout);
std::expected<std::vector<std::uint8_t>, std::string> cli_encode_png_deep(
    const image::DeepImage& image);

}  // namespace quillex::image_edit
