// One image of the whole desktop (the rectangle enclosing every monitor),
// with the monitors' places in it and, on request, the pointer drawn in.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "quillex/platform/screen.hpp"
#include "shared/image/image.hpp"

namespace quillex::capture {

// A rectangle in image pixels, from the image's top-left corner.
struct ImageRect {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const ImageRect&, const ImageRect&) = default;
};

// Image x = (desktop x - origin x) x coordinate scale, and so for y.
struct DesktopSnapshot {
    image::Image image;                    // exactly the desktop bounds' size; alpha 255 everywhere
    std::vector<ImageRect> monitor_rects;  // in the order of the desktop bounds
    // One per monitor; empty when any monitor's factor could not be read.
    std::vector<double> scale_factors;
    double coordinate_scale = 1.0;
    std::int32_t origin_x = 0;
    std::int32_t origin_y = 0;
    // Always false: every snapshot made here is a real grab of the desktop.
    bool fallback = false;
};

std::expected<DesktopSnapshot, std::string> capture_desktop_snapshot(
    platform::ScreenCapture& screen, bool include_pointer);
std::expected<DesktopSnapshot, std::string> capture_desktop_snapshot(bool include_pointer);

// Paints opaque black every pixel that no rectangle covers.
void blacken_outside_monitors(image::Image& image, std::span<const ImageRect> rects);

}  // namespace quillex::capture
