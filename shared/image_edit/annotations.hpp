// Checks one mark against the image size and draws it: colours, stroke
// widths, the style keys each kind accepts, the plain frames, rings, fills
// and segments, and the hand-off to the shape, text and redaction drawing.
// Without an image only the checks run (a recipe's edits are checked so).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "shared/image/image.hpp"
#include "shared/image_edit/marks.hpp"
#include "shared/image_edit/shapes.hpp"
#include "shared/image_edit/text.hpp"

namespace quillex::image_edit {

inline constexpr Colour default_stroke_colour{0x14, 0x75, 0xF4, 255};

// "#RRGGBB" or "#RRGGBBAA", the "#" optional; none gives `fallback`.
std::expected<Colour, std::string> parse_annotation_color(const std::optional<std::string>& text,
                                                          Colour fallback);
// The width check (1..64, default 4), then the colour (default #1475F4).
std::expected<Stroke, std::string> resolve_stroke(const Style& style);

// "Region must fit within the W × H image."
std::string region_message(std::uint32_t width, std::uint32_t height);

std::expected<void, std::string> render_edit_annotations(image::Image* image, std::uint32_t width,
                                                         std::uint32_t height, const Mark& mark,
                                                         const Font* font);

}  // namespace quillex::image_edit
