// Click rings (in the canvas, moving with the zoom) and the key badge (in
// output pixels, ignoring the zoom).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "app/studio/project.hpp"
#include "app/studio/zoom.hpp"
#include "shared/image/image.hpp"
#include "shared/image_edit/text.hpp"

namespace quillex::studio {

struct ClickRing {
    double cx = 0, cy = 0;
    double radius = 0;
    double line_width = 0;
    double opacity = 0;
};

// The rings of time t, in list order.
std::vector<ClickRing> active_clicks(std::span<const Click> clicks, double t,
                                     const PointerMapping& mapping, const ZoomWindow& window,
                                     std::uint32_t output_width, std::uint32_t output_height,
                                     double click_size);

// Paints the parts of the rings that cross output row y.
void paint_rings_row(std::uint8_t* row, std::uint32_t y, std::uint32_t width,
                     std::span<const ClickRing> rings, std::array<std::uint8_t, 3> colour);

struct KeyEvent {
    std::uint64_t t_ms = 0;
    std::string text;
};

struct BadgeCache {
    std::string text;
    float size = -1;
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> coverage;
};

// The badge font size of an output frame.
float badge_font_size(std::uint32_t output_width, std::uint32_t output_height);

// Paints the badge of the last key event at or before t onto the frame;
// nothing without a font, an event, or after 1.35 s.
void draw_key_badge(image::Image& frame, std::span<const KeyEvent> events, double t,
                    KeyPosition position, const image_edit::Font* font, BadgeCache& cache);

// The badge geometry and painting over a coverage bitmap already made,
// for a given fade.
void paint_badge(image::Image& frame, const BadgeCache& bitmap, float size, KeyPosition position,
                 double fade);

}  // namespace quillex::studio
