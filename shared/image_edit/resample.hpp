// Resampling of RGBA8 images with a separable filter: Lanczos with a window
// of 3 for edit resizes, triangle (linear) for background pictures and the
// colour sample of an automatic background; area averaging for thumbnails,
// where each output pixel is the mean of the source pixels it covers (at
// least one), rounded to nearest. Every channel, alpha included, is filtered
// on its own.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "shared/image/image.hpp"

namespace quillex::image_edit {

enum class ResampleFilter { lanczos3, triangle, area };

// A new image of exactly width x height (both at least 1).
std::expected<image::Image, std::string> resample(const image::Image& source, std::uint32_t width,
                                                  std::uint32_t height, ResampleFilter filter);

// A copy of the rectangle, which lies inside the image.
std::expected<image::Image, std::string> copy_region(const image::Image& source, std::uint32_t x,
                                                     std::uint32_t y, std::uint32_t width,
                                                     std::uint32_t height);

// Lanczos3 over 16-bit samples in the image's own layout, each channel on its own.
std::expected<image::DeepImage, std::string> resample_deep(const image::DeepImage& source,
                                                           std::uint32_t width,
                                                           std::uint32_t height);
std::expected<image::DeepImage, std::string> copy_region(const image::DeepImage& source,
                                                         std::uint32_t x, std::uint32_t y,
                                                         std::uint32_t width, std::uint32_t height);

// An empty RGBA image of the size, or the system's text when memory runs out.
std::expected<image::Image, std::string> blank_image(std::uint32_t width, std::uint32_t height);

}  // namespace quillex::image_edit
