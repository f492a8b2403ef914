#pragma once
// The card's line icons: SVG markup in the front end's icon style, drawn by
// librsvg, so a button never depends on which symbols a font carries.
#include <cairo.h>

#include <cstdint>
#include <string>

#include "app/quick_access/model.hpp"

namespace quillex::quick_access {

// The icon shown on a thumbnail card without a picture.
inline constexpr std::uint32_t kPlaceholderIcon = 0xFFFFFFFFu;

// The whole SVG document of an action's icon, strokes in the given grey
// (0-255); empty for an action without an icon.
std::string card_icon_svg(std::uint32_t action, int grey);

// Draws the icon `size` pixels square, centred in `rect`; false when the
// action has no icon or the markup cannot be drawn.
bool draw_card_icon(cairo_t* cr, std::uint32_t action, const PixelRect& rect, int size, int grey);

}  // namespace quillex::quick_access
