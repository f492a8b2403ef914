// The mouse pointer as an image with its hot spot, and the two ways it goes
// back into a capture: painted into an image, or as a separate sprite over
// the capture overlay's frozen screenshot.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quillex/platform/screen.hpp"
#include "shared/i18n/i18n.hpp"
#include "shared/image/image.hpp"

namespace quillex::capture {

inline constexpr i18n::TextId invalid_cursor_size_message = 204;

struct SystemCursor {
    image::Image image;  // straight alpha
    std::vector<std::uint8_t>
        invert_mask;  // one byte per pixel, 1 where the pointer inverts the screen
    double x = 0;     // desktop position of the image's top-left corner
    double y = 0;
    double scale = 1.0;  // the cursor's own pixel scale
    double hot_x = 0;
    double hot_y = 0;
    std::uint64_t serial = 0;  // changes whenever the pointer takes another shape
};

struct ScaledCursor {
    image::Image image;
    double scale = 1.0;  // applied to the cursor's size
    std::int64_t x = 0;  // top-left in the target's pixels
    std::int64_t y = 0;
    double hot_x = 0;  // exact pointer position relative to x, y
    double hot_y = 0;
};

struct CursorOverlay {
    image::Image image;  // inverting pixels already resolved against the screenshot
    std::int64_t x = 0;
    std::int64_t y = 0;
    double hot_x = 0;
    double hot_y = 0;
    double scale = 1.0;  // as requested
    bool inverted = false;
};

// "İmleç yakalanamadı (<operation>): <text>".
std::string cursor_error_message(const platform::ScreenError& error);

// The pointer now, nullopt when none is shown, or a message.
std::expected<std::optional<SystemCursor>, std::string> capture_system_cursor(
    platform::ScreenCapture& screen);
std::expected<std::optional<SystemCursor>, std::string> capture_system_cursor();

// Paints the pointer into `target`, whose top-left pixel lies at desktop
// origin_x, origin_y, with `scale` target pixels per desktop pixel.
// Nothing is drawn when the pointer cannot be scaled.
void composite_cursor(const SystemCursor& cursor, image::Image& target, double origin_x,
                      double origin_y, double scale);

// The pointer as a sprite for `screenshot` (same origin and scale).
std::optional<CursorOverlay> capture_cursor_overlay(const SystemCursor& cursor,
                                                    const image::Image& screenshot, double origin_x,
                                                    double origin_y, double scale);

// The pointer resized for a target of `scale` pixels per desktop pixel and
// placed in its pixels; nullopt for a scale that is not a positive finite
// number, an empty pointer, or a size beyond the shared image limit.
std::optional<ScaledCursor> scale_cursor_for_capture(const SystemCursor& cursor, double origin_x,
                                                     double origin_y, double scale);

// The pointer drawn over a buffer filled with `fill`: width x height pixels
// of four bytes B, G, R, 0, as a screen would show it over black (0) or
// white (255).
std::vector<std::uint8_t> render_icon_to_dib(const platform::PointerImage& pointer,
                                             std::uint8_t fill);

struct CursorPixels {
    image::Image image;
    std::vector<std::uint8_t> invert_mask;
};
// Colour, alpha and the inverting pixels from the drawings over black and
// over white (B, G, R, X bytes each).
CursorPixels cursor_image_from_renders(std::span<const std::uint8_t> black,
                                       std::span<const std::uint8_t> white, std::uint32_t width,
                                       std::uint32_t height);

}  // namespace quillex::capture
