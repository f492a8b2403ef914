// The one grab of the whole desktop (the rectangle enclosing every monitor)
// that every capture path uses, the one mapping from desktop coordinates to
// that image's pixels, and the desktop layout both are described by.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/capture/capture_geometry.hpp"
#include "app/capture/cursor_capture.hpp"
#include "app/capture/screen_grab.hpp"
#include "quillex/platform/screen.hpp"
#include "shared/image/image.hpp"

namespace quillex::capture {

// One monitor of the layout: its place on the desktop and in the image.
struct LayoutMonitor {
    std::uint32_t id = 0;
    std::string name;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    Rect image_rect;
    friend bool operator==(const LayoutMonitor&, const LayoutMonitor&) = default;
};

// How the desktop image lies over the monitors, in the order the screen
// listed them.
struct DesktopLayout {
    std::int32_t origin_x = 0;  // the smallest left edge
    std::int32_t origin_y = 0;  // the smallest top edge
    double coordinate_scale = 1.0;
    std::vector<LayoutMonitor> monitors;
    std::vector<Rect> image_rects() const;
    // Desktop coordinates to this image's pixels go through this.
    image::DesktopMapping mapping() const { return {origin_x, origin_y, coordinate_scale}; }
    friend bool operator==(const DesktopLayout&, const DesktopLayout&) = default;
};

DesktopLayout desktop_layout(const DesktopBounds& bounds);

// A window frame (desktop coordinates) on the desktop image's pixel grid:
// the bounding box of its visible parts on the monitors; nothing when it
// shows on none, or when a value is not finite or a side is not positive.
std::optional<Rect> window_image_bounds(double x, double y, double width, double height,
                                        const DesktopLayout& layout);

// What the pixels between monitors become: opaque black where the image is
// shown as it is, transparent where the caller's format keeps alpha.
enum class GapFill : std::uint8_t { opaque_black, transparent };

// Fills every pixel of whole rows that no rectangle covers.
void fill_outside_monitors(image::Image& image, std::span<const Rect> rects, GapFill fill);

struct DesktopSnapshot {
    image::Image image;  // exactly the desktop bounds' size
    DesktopLayout layout;
    // One per monitor; empty when any monitor's factor could not be read.
    std::vector<double> scale_factors;
};

// The pixels of one desktop rectangle, as gdi_capture_screen_rect gives them.
using GrabRect = std::function<std::expected<image::Image, std::string>(
    std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height)>;

struct DesktopGrabOptions {
    GapFill gaps = GapFill::opaque_black;
    // Drawn into the image after the gaps are filled.
    std::optional<SystemCursor> pointer;
    // Where the monitors' scale factors are read; null: none are.
    platform::ScreenCapture* scales_from = nullptr;
    // The union's pixels when they came with the bounds: not grabbed again.
    std::optional<image::Image> pixels;
};

// The whole desktop of `bounds`, grabbed with `grab`.
std::expected<DesktopSnapshot, std::string> grab_desktop(const DesktopBounds& bounds,
                                                         const GrabRect& grab,
                                                         DesktopGrabOptions options);

// The same on `screen`, reading the bounds, the scale factors and, when
// asked, the pointer from it. Gaps are opaque black.
std::expected<DesktopSnapshot, std::string> capture_desktop_snapshot(
    platform::ScreenCapture& screen, bool include_pointer);
std::expected<DesktopSnapshot, std::string> capture_desktop_snapshot(bool include_pointer);

}  // namespace quillex::capture
