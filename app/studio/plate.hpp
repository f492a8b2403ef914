// The canvas a recording is placed on (padding, ratio, output size) and the
// background plate drawn under every frame of an export.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "app/studio/project.hpp"
#include "shared/image/image.hpp"

namespace quillex::studio {

struct CanvasLayout {
    double content_x = 0, content_y = 0, content_width = 0, content_height = 0;
    double canvas_width = 0, canvas_height = 0;
    double corner_radius = 0;
    double inset = 0;
    double border = 0;
    double shadow_blur = 0;
    double shadow_offset = 0;
    std::uint32_t output_width = 2, output_height = 2;
};

CanvasLayout compute_canvas_layout(std::uint32_t source_width, std::uint32_t source_height,
                                   const Look& look, std::uint32_t long_edge);

// Black for anything but "#" and six hexadecimal digits.
std::array<std::uint8_t, 3> parse_hex_colour(std::string_view text);

// Signed distance of a point to a rectangle with rounded corners (negative
// inside).
double rounded_rect_sdf(double px, double py, double x, double y, double width, double height,
                        double radius);

struct Plate {
    double scale = 1;
    std::vector<image::Image> levels;
};

// The plate pixels per canvas unit that the strongest zoom needs, before
// and after the lower clamp to 1/64.
struct PlateScale {
    double unclamped = 1;
    double scale = 1;
};
PlateScale plate_scale_for(const CanvasLayout& layout, const std::vector<ZoomSegment>& zoom,
                           bool light);

// `first_area` is the sampled area of the first composed frame (the crop of
// it), used only by the auto colour.
Plate build_plate(const CanvasLayout& layout, const Look& look,
                  const std::vector<ZoomSegment>& zoom, bool light, const image::Image& first_frame,
                  std::uint32_t area_x, std::uint32_t area_y, std::uint32_t area_width,
                  std::uint32_t area_height);

// The colour of an auto background: the fullest bin of a 32-pixel
// thumbnail; nullopt when no pixel is opaque enough.
std::optional<std::array<std::uint8_t, 3>> sample_auto_colour(const image::Image& frame,
                                                              std::uint32_t x, std::uint32_t y,
                                                              std::uint32_t width,
                                                              std::uint32_t height);

struct PlateLevel {
    const image::Image* image = nullptr;
    double scale = 1;
};
PlateLevel plate_level_for(const Plate& plate, double units_per_output_pixel);

// An image half the size of the region (each at least 1), from 2x2 averages
// with the last column and row repeated.
image::Image half_size_level(const image::Image& source, std::uint32_t x, std::uint32_t y,
                             std::uint32_t width, std::uint32_t height);

}  // namespace quillex::studio
