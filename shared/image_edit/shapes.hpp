// The drawing toolkit of image annotations: hard pixel-centre coverage (no
// anti-aliasing; only glyphs give partial alpha), straight-alpha blending,
// strokes collected in a span mask so that every pixel of one stroke is
// blended once, shapes, lines with dashes and arrow heads, freehand paths,
// numbered marker badges and glyph runs. Nothing here fails: callers check
// their inputs, and everything outside the image is clipped.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "shared/image/image.hpp"

namespace quillex::image_edit {

// r, g, b, a; straight alpha.
struct Colour {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    friend bool operator==(const Colour&, const Colour&) = default;
};

// One drawing call's stroke: width in pixels, then colour.
struct Stroke {
    float width = 4.0f;
    Colour colour;
};

struct PointF {
    float x = 0.0f;
    float y = 0.0f;
};

// Pixel rectangle; callers keep it non-empty and inside the image.
struct PixelBox {
    std::uint32_t x = 0, y = 0, width = 0, height = 0;
};

enum class Fill { outline, filled, translucent };
enum class Arrowheads { single, double_ };

struct ShapeStyle {
    bool rounded = false;
    bool dashed = false;
    std::optional<Fill> fill;
};

// One list of half-open column spans per image row.
class SpanMask {
  public:
    struct Span {
        std::uint32_t start = 0;
        std::uint32_t end = 0;
    };
    SpanMask(std::uint32_t width, std::uint32_t height) : width_(width), rows_(height) {}
    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return static_cast<std::uint32_t>(rows_.size()); }
    std::vector<Span>& row(std::uint32_t y) { return rows_[y]; }
    const std::vector<Span>& row(std::uint32_t y) const { return rows_[y]; }

  private:
    std::uint32_t width_;
    std::vector<std::vector<Span>> rows_;
};

// Floors or ceils have been taken; negative and NaN become 0, values past the
// 32-bit range its largest value.
std::uint32_t saturate_u32(float value);

void blend_over(std::uint8_t* pixel, Colour colour);

// The capsule of radius width / 2 around the segment (a disc for one point).
void stamp_segment(SpanMask& mask, float width, float x0, float y0, float x1, float y1);
// Every segment, solid or with dashes of 4 widths and gaps of 3 whose phase
// runs on across the points.
void stroke_polyline(SpanMask& mask, float width, std::span<const PointF> points, bool dashed);
// Blends each covered pixel once and empties the mask.
void compose_span_mask(SpanMask& mask, image::Image& image, Colour colour);

// The capsule's pixels blended straight into the image, without a mask.
void draw_segment(const Stroke& stroke, image::Image& image, float x0, float y0, float x1,
                  float y1);

// Outline (centred on the geometric edge) or fill of a rectangle, a rounded
// rectangle or an ellipse; the rectangle's edges without the half-pixel.
void draw_shape(image::Image& image, const PixelBox& rect, const ShapeStyle& style,
                const Stroke& stroke, bool ellipse);
// A line or an arrow (ends at pixel centres) through one mask.
void draw_line(image::Image& image, float x0, float y0, float x1, float y1, const Stroke& stroke,
               bool dashed, std::optional<Arrowheads> arrowheads, bool is_arrow);
struct PixelPoint {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
};
void draw_freehand(image::Image& image, std::span<const PixelPoint> points, const Stroke& stroke);

// Inside test of the rounded rectangle with centre (cx, cy), half size
// (hx, hy) and corner radius r, for a pixel centre.
bool inside_rounded_rect(float px, float py, float cx, float cy, float hx, float hy, float r);

// The alpha of a translucent fill: round(alpha x 0.32).
std::uint8_t translucent_alpha(std::uint8_t alpha);

// Black on light colours, white on dark ones (relative luminance above 0.179).
Colour contrast_text_colour(Colour colour);

}  // namespace quillex::image_edit
