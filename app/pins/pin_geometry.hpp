// The pure rules of a pin window: its size at a zoom, zoom about a point,
// the thumbnail toggle, where a new pin opens, the close button, and the
// scaled premultiplied picture it shows.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace quillex::pins {

struct PinView {
    double x = 0.0;  // window position, screen pixels (top-left)
    double y = 0.0;
    double base_width = 1.0;  // window size at zoom 1
    double base_height = 1.0;
    double zoom = 1.0;
    double opacity = 1.0;  // kept in [0.2, 1]
    bool thumbnail = false;
    bool hovered = false;
};

struct WorkArea {
    double left = 0, top = 0, right = 0, bottom = 0;
};

// max(1, round(base × zoom)), saturated into the i32 range.
std::pair<std::int32_t, std::int32_t> display_size(const PinView& view);
std::int32_t round_position(double value);

// Zoom by `factor` keeping the screen point (px, py) in place, within the
// limits of the pin's base size; nothing changes for a non-finite or
// non-positive factor or point.
void zoom_at(PinView& view, double factor, double px, double py);
// Double click: a small thumbnail, or back to zoom 1.
void toggle_thumbnail(PinView& view, double px, double py);
// Zoom 1, thumbnail off, top-left corner kept.
void reset_size(PinView& view);
// Alt + wheel: `notches` of 0.05 each, clamped to [0.2, 1].
void change_opacity(PinView& view, double notches);
void set_opacity(PinView& view, double opacity);
// One wheel step of `notches` (a fraction for fine wheels): 1.12 ^ notches.
double wheel_zoom_factor(double notches);
// One step of a pinch: `previous` holds the last finger distance seen of
// the gesture (0: none) and becomes `distance`. The zoom factor, or nothing
// at the gesture's start or without a usable previous distance.
std::optional<double> pinch_zoom_factor(double& previous, double distance, bool begin);

// Centred on the cursor, kept inside the work area; a pin larger than the
// area starts at its top-left corner.
std::pair<double, double> initial_position(double cursor_x, double cursor_y, double base_width,
                                           double base_height, const WorkArea& work);

// Side of the close button for a displayed size.
std::int32_t close_button_side(std::int32_t width, std::int32_t height);
bool hit_close_button(const PinView& view, double x, double y);

// (x + 127) / 255 for the products of two bytes.
std::uint32_t div255(std::uint32_t x);

// The image (RGBA, `width` × `height`) scaled by nearest neighbour to
// `out_width` × `out_height` as premultiplied BGRA words; alpha is at least 1
// so the whole rectangle takes the pointer.
std::vector<std::uint32_t> scale_premultiplied(std::span<const std::uint8_t> rgba,
                                               std::uint32_t width, std::uint32_t height,
                                               std::int32_t out_width, std::int32_t out_height);
// Draws the round close button into the top-right corner of `pixels`.
void draw_close_button(std::vector<std::uint32_t>& pixels, std::int32_t width, std::int32_t height);

}  // namespace quillex::pins
