/*
 * Rasterises strokes, outlines and fills into an RGBA8 image by testing pixel centres, so a pixel
 * is either covered or not. Stroked work goes through a SpanMask: paths are cut into capsules,
 * each capsule adds one column span per row it touches, and compose_span_mask then sorts the spans
 * and blends the colour. That keeps a translucent stroke from getting denser where its capsules
 * overlap at the joints. Fills and draw_segment visit a pixel at most once per call, so they blend
 * straight into the image. The mask holds no colour, so it must be composed before strokes of
 * another colour are stamped.
 */
#include "shared/image_edit/shapes.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quillex::image_edit {

namespace {

// A segment whose height difference is below this counts as horizontal, which keeps capsule_rows
// from dividing by a zero or tiny dy.
constexpr float flat_slope = 1.1920929e-7f;  // 2^-23
constexpr float pi = std::numbers::pi_v<float>;

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// Calls covered(row, first, end) for each row of the capsule with at least
// one covered column; the columns first..end-1 are covered.
template <class Covered>
void capsule_rows(std::uint32_t width, std::uint32_t height, float stroke_width, float x0, float y0,
                  float x1, float y1, Covered&& covered) {
    const float h = stroke_width / 2.0f;
    // Rows outside this range cannot lie within h of the segment. With width 4 and y0 = y1 = 10.5,
    // h is 2 and the rows are 8 to 12, whose outermost centres, 8.5 and 12.5, are exactly h away.
    const std::uint32_t row_begin = saturate_u32(std::floor(std::max(0.0f, std::min(y0, y1) - h)));
    const std::uint32_t row_end = std::min(height, saturate_u32(std::ceil(std::max(y0, y1) + h)));
    const float dx = x1 - x0;
    const float dy = y1 - y0;
    const float length2 = dx * dx + dy * dy;
    const float h2 = h * h;
    for (std::uint32_t row = row_begin; row < row_end; ++row) {
        const float yc = static_cast<float>(row) + 0.5f;
        float xmin, xmax;
        if (std::fabs(dy) < flat_slope) {
            xmin = std::min(x0, x1);
            xmax = std::max(x0, x1);
        } else {
            // Only the part of the segment whose y is within h of the row centre can reach this
            // row. ta and tb are its two ends as fractions of the segment, clamped so that they
            // stay on it. The bounds merely narrow the columns to visit; the distance test below
            // decides.
            const float ta = clamp01((yc + h - y0) / dy);
            const float tb = clamp01((yc - h - y0) / dy);
            const float xa = x0 + ta * dx;
            const float xb = x0 + tb * dx;
            xmin = std::min(xa, xb);
            xmax = std::max(xa, xb);
        }
        const std::uint32_t col_begin = saturate_u32(std::floor(std::max(0.0f, xmin - h)));
        const std::uint32_t col_end = std::min(width, saturate_u32(std::ceil(xmax + h)));
        const float py = yc - y0;
        bool any = false;
        std::uint32_t first = 0, last = 0;
        for (std::uint32_t col = col_begin; col < col_end; ++col) {
            const float px = static_cast<float>(col) + 0.5f - x0;
            float d2;
            // A segment of no length is a disc around its point, and dividing by length2 would
            // fail here.
            if (length2 == 0.0f) {
                d2 = px * px + py * py;
            } else {
                // Nearest point of the segment to the pixel centre; clamping t to the end points
                // is what gives the capsule its round caps.
                const float t = clamp01((dx * px + dy * py) / length2);
                const float ey = py - t * dy;
                const float ex = px - t * dx;
                d2 = ey * ey + ex * ex;
            }
            // A capsule is convex, so a row meets it in one unbroken run and the first and last
            // hits describe it fully. A centre exactly on the edge counts as covered.
            if (d2 <= h2) {
                if (!any) first = col;
                any = true;
                last = col;
            }
        }
        if (any) covered(row, first, last + 1);
    }
}

std::uint8_t* pixel_at(image::Image& image, std::uint32_t x, std::uint32_t y) {
    return image.row(y) + std::size_t(x) * 4;
}

// Rows and columns [floor(x0), ceil(x1)) cut to the image.
struct Window {
    std::uint32_t col_begin, col_end, row_begin, row_end;
};
// A box beyond the right or bottom edge gives a begin at or past its end, so loops over the window
// simply do not run.
Window clipped_window(const image::Image& image, float x0, float y0, float x1, float y1) {
    return {saturate_u32(std::floor(x0)), std::min(image.width, saturate_u32(std::ceil(x1))),
            saturate_u32(std::floor(y0)), std::min(image.height, saturate_u32(std::ceil(y1)))};
}

std::vector<PointF> ellipse_outline(float cx, float cy, float rx, float ry) {
    // The number of chords grows with the square root of the larger radius: radii 50 and 20 give 2
    // * pi * 5 = 31.4, hence 32 chords.
    const int n =
        std::max(4, static_cast<int>(std::ceil(2.0f * pi * std::sqrt(std::max(rx, ry) * 0.5f))));
    std::vector<PointF> points;
    points.reserve(std::size_t(n) + 1);
    for (int k = 0; k < n; ++k) {
        const float angle = static_cast<float>(k) * 2.0f * pi / static_cast<float>(n);
        points.push_back({cx + rx * std::cos(angle), cy + ry * std::sin(angle)});
    }
    // Repeats the starting point, up to rounding, because stroke_polyline does not close a path by
    // itself.
    points.push_back({cx + rx * std::cos(2.0f * pi), cy + ry * std::sin(2.0f * pi)});
    return points;
}

std::vector<PointF> rectangle_outline(float x, float y, float w, float h, float r) {
    if (r <= 0.0f) return {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}, {x, y}};
    // Chords per quarter circle, at least 4: a radius of 32 gives 4 * pi / 2 = 6.28, hence 7.
    const int n = std::max(4, static_cast<int>(std::ceil(std::sqrt(0.5f * r) * pi / 2.0f)));
    std::vector<PointF> points;
    points.push_back({x + r, y});
    const PointF centres[4] = {
        {x + w - r, y + r}, {x + w - r, y + h - r}, {x + r, y + h - r}, {x + r, y + r}};
    // Arcs run from the top right corner clockwise on screen, as y grows downwards. Each begins
    // where a straight edge ends, so the edges need no points of their own: they are the segments
    // joining one arc's last point to the next arc's first.
    const float starts[4] = {-pi / 2.0f, 0.0f, pi / 2.0f, pi};
    for (int corner = 0; corner < 4; ++corner) {
        for (int k = 0; k <= n; ++k) {
            const float angle =
                starts[corner] + static_cast<float>(k) * (pi / 2.0f) / static_cast<float>(n);
            points.push_back(
                {centres[corner].x + r * std::cos(angle), centres[corner].y + r * std::sin(angle)});
        }
    }
    points.push_back({x + r, y});
    return points;
}

}  // namespace

std::uint32_t saturate_u32(float value) {
    if (!(value > 0.0f)) return 0;  // NaN too
    // The limit is the largest float below 2^32; converting anything above it to 32 bits would be
    // undefined behaviour.
    if (value > 4'294'967'040.0f) return UINT32_MAX;
    return static_cast<std::uint32_t>(value);
}

void blend_over(std::uint8_t* pixel, Colour colour) {
    if (colour.a == 0) return;
    // An opaque colour replaces the pixel exactly, without a trip through floats.
    if (colour.a == 255) {
        pixel[0] = colour.r;
        pixel[1] = colour.g;
        pixel[2] = colour.b;
        pixel[3] = 255;
        return;
    }
    const float fa = static_cast<float>(colour.a) / 255.0f;
    const float ba = static_cast<float>(pixel[3]) / 255.0f;
    // ba + fa - ba * fa rearranged: the same value, but exactly 1 over an
    // opaque pixel, where the other order can leave 254 and make it translucent.
    const float out_alpha = ba + fa * (1.0f - ba);
    if (out_alpha == 0.0f) return;
    const std::uint8_t source[3] = {colour.r, colour.g, colour.b};
    for (int c = 0; c < 3; ++c) {
        const float fc = static_cast<float>(source[c]) / 255.0f;
        const float bc = static_cast<float>(pixel[c]) / 255.0f;
        // Colours are weighted by their alpha and divided by the resulting alpha, as the image
        // stores straight alpha. The conversion to a byte drops the fraction: 200 at alpha 100
        // over opaque black gives 78.4, stored as 78.
        const float value = (fc * fa + bc * ba * (1.0f - fa)) / out_alpha;
        pixel[c] = static_cast<std::uint8_t>(std::clamp(255.0f * value, 0.0f, 255.0f));
    }
    pixel[3] = static_cast<std::uint8_t>(std::clamp(255.0f * out_alpha, 0.0f, 255.0f));
}

void stamp_segment(SpanMask& mask, float width, float x0, float y0, float x1, float y1) {
    capsule_rows(mask.width(), mask.height(), width, x0, y0, x1, y1,
                 [&](std::uint32_t row, std::uint32_t first, std::uint32_t end) {
                     // Spans are appended in stamping order and may overlap; compose_span_mask
                     // sorts that out.
                     mask.row(row).push_back({first, end});
                 });
}

void stroke_polyline(SpanMask& mask, float width, std::span<const PointF> points, bool dashed) {
    // A single point has no segment and draws nothing. Two equal points give a disc when solid,
    // but nothing when dashed.
    if (points.size() < 2) return;
    if (!dashed) {
        for (std::size_t i = 0; i + 1 < points.size(); ++i)
            stamp_segment(mask, width, points[i].x, points[i].y, points[i + 1].x, points[i + 1].y);
        return;
    }
    // Lengths are measured along the centre line, and the round caps add half a width at both
    // ends: width 4 gives dashes of 16 that look 20 long and gaps of 12 that look 8. The width
    // must be above zero for the walk below to advance.
    const float dash = 4.0f * width;
    const float gap = 3.0f * width;
    bool in_dash = true;
    float phase_left = dash;
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        const PointF a = points[i];
        const PointF b = points[i + 1];
        const float dx = b.x - a.x;
        const float dy = b.y - a.y;
        const float length = std::hypot(dx, dy);
        // Skips repeated points, and NaN lengths, before the divisions by length; the dash phase
        // stays as it was.
        if (!(length > 0.0f)) continue;
        // Counting down what is left of the segment ends the walk exactly.
        float segment_left = length;
        // Each step ends at the segment's end or the phase's end, whichever comes first. With
        // width 4 and a length of 20, a dash takes 16 and the gap the other 4, leaving 8 of the
        // gap for the next segment.
        while (segment_left > 0.0f) {
            const float step = std::min(segment_left, phase_left);
            const float t0 = (length - segment_left) / length;
            segment_left -= step;
            const float t1 = (length - segment_left) / length;
            if (in_dash)
                stamp_segment(mask, width, a.x + t0 * dx, a.y + t0 * dy, a.x + t1 * dx,
                              a.y + t1 * dy);
            phase_left -= step;
            if (phase_left <= 0.0f) {
                in_dash = !in_dash;
                phase_left = in_dash ? dash : gap;
            }
        }
    }
}

void compose_span_mask(SpanMask& mask, image::Image& image, Colour colour) {
    const std::uint32_t rows = std::min(mask.height(), image.height);
    for (std::uint32_t y = 0; y < rows; ++y) {
        auto& spans = mask.row(y);
        if (spans.size() >= 2)
            std::sort(spans.begin(), spans.end(), [](const auto& l, const auto& r) {
                return l.start != r.start ? l.start < r.start : l.end < r.end;
            });
        // Everything left of covered_to is already blended in this row. Spans 2..6 and 4..9 blend
        // columns 2 to 5, then 6 to 8. This relies on the sort by start.
        std::uint32_t covered_to = 0;
        for (const auto& span : spans) {
            const std::uint32_t end = std::min(span.end, image.width);
            for (std::uint32_t x = std::max(span.start, covered_to); x < end; ++x)
                blend_over(pixel_at(image, x, y), colour);
            covered_to = std::max(covered_to, span.end);
        }
        spans.clear();
    }
}

void draw_segment(const Stroke& stroke, image::Image& image, float x0, float y0, float x1,
                  float y1) {
    // Pixels are blended once within a call, but separate calls that overlap blend twice.
    capsule_rows(image.width, image.height, stroke.width, x0, y0, x1, y1,
                 [&](std::uint32_t row, std::uint32_t first, std::uint32_t end) {
                     for (std::uint32_t x = first; x < end; ++x)
                         blend_over(pixel_at(image, x, row), stroke.colour);
                 });
}

bool inside_rounded_rect(float px, float py, float cx, float cy, float hx, float hy, float r) {
    // qx and qy measure how far the point lies beyond the inner rectangle left after shrinking by
    // r. With half sizes 10 and r 4, offset (9.5, 0) gives 3.5 - 4 = -0.5, inside, while the
    // corner offset (9.5, 9.5) gives 4.95 - 4 = 0.95, outside. A radius of 0 makes it a plain
    // rectangle test.
    const float qx = std::fabs(px - cx) - hx + r;
    const float qy = std::fabs(py - cy) - hy + r;
    const float distance =
        std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f)) + std::min(std::max(qx, qy), 0.0f) - r;
    return distance <= 0.0f;
}

std::uint8_t translucent_alpha(std::uint8_t alpha) {
    // Full alpha 255 becomes 82, while 1 rounds to 0, in which case draw_shape draws nothing.
    return static_cast<std::uint8_t>(
        std::clamp(std::round(static_cast<float>(alpha) * 0.32f), 0.0f, 255.0f));
}

void draw_shape(image::Image& image, const PixelBox& rect, const ShapeStyle& style,
                const Stroke& stroke, bool ellipse) {
    const float x = static_cast<float>(rect.x);
    const float y = static_cast<float>(rect.y);
    const float w = static_cast<float>(rect.width);
    const float h = static_cast<float>(rect.height);
    const float rx = w / 2.0f;
    const float ry = h / 2.0f;
    const float cx = x + rx;
    const float cy = y + ry;
    // A 100 x 50 box gets a radius of 25 * 0.4 = 10. Ellipses ignore it.
    const float r = style.rounded ? std::min(rx, ry) * 0.4f : 0.0f;
    const Fill fill = style.fill.value_or(Fill::outline);

    if (fill == Fill::outline) {
        const std::vector<PointF> points =
            ellipse ? ellipse_outline(cx, cy, rx, ry) : rectangle_outline(x, y, w, h, r);
        SpanMask mask(image.width, image.height);
        stroke_polyline(mask, stroke.width, points, style.dashed);
        compose_span_mask(mask, image, stroke.colour);
        return;
    }
    Colour colour = stroke.colour;
    if (fill == Fill::translucent) colour.a = translucent_alpha(colour.a);
    if (colour.a == 0) return;
    // Fills ignore the stroke width and dashes. The box must not be empty, since the ellipse test
    // divides by both radii.
    const Window window = clipped_window(image, x, y, x + w, y + h);
    for (std::uint32_t row = window.row_begin; row < window.row_end; ++row) {
        const float py = static_cast<float>(row) + 0.5f;
        for (std::uint32_t col = window.col_begin; col < window.col_end; ++col) {
            const float px = static_cast<float>(col) + 0.5f;
            bool inside;
            if (ellipse) {
                const float u = (px - cx) / rx;
                const float v = (py - cy) / ry;
                inside = u * u + v * v <= 1.0f;
            } else {
                inside = inside_rounded_rect(px, py, cx, cy, rx, ry, r);
            }
            if (inside) blend_over(pixel_at(image, col, row), colour);
        }
    }
}

void draw_line(image::Image& image, float x0, float y0, float x1, float y1, const Stroke& stroke,
               bool dashed, std::optional<Arrowheads> arrowheads, bool is_arrow) {
    SpanMask mask(image.width, image.height);
    const PointF ends[2] = {{x0, y0}, {x1, y1}};
    stroke_polyline(mask, stroke.width, ends, dashed);
    // Ends this close together give no useful direction for a head, so only the shaft is drawn.
    if (is_arrow && std::hypot(x1 - x0, y1 - y0) > 0.5f) {
        const float length = std::max(4.0f * stroke.width, 12.0f);
        auto head = [&](float tip_x, float tip_y, float angle) {
            // Both barbs run back from the tip, 0.45 radians (about 26 degrees) either side of the
            // shaft. They are stamped directly, so they stay solid on a dashed line, and sharing
            // the shaft's mask keeps the overlap at the tip from blending twice.
            stamp_segment(mask, stroke.width, tip_x - std::cos(angle + 0.45f) * length,
                          tip_y - std::sin(angle + 0.45f) * length, tip_x, tip_y);
            stamp_segment(mask, stroke.width, tip_x, tip_y,
                          tip_x - std::cos(angle - 0.45f) * length,
                          tip_y - std::sin(angle - 0.45f) * length);
        };
        head(x1, y1, std::atan2(y1 - y0, x1 - x0));
        // The second head uses the reversed direction. An unset option compares unequal, so it
        // means a single head.
        if (arrowheads == Arrowheads::double_) head(x0, y0, std::atan2(y0 - y1, x0 - x1));
    }
    compose_span_mask(mask, image, stroke.colour);
}

void draw_freehand(image::Image& image, std::span<const PixelPoint> points, const Stroke& stroke) {
    std::vector<PointF> centres;
    centres.reserve(points.size());
    for (const PixelPoint& p : points)
        centres.push_back({static_cast<float>(p.x) + 0.5f, static_cast<float>(p.y) + 0.5f});
    SpanMask mask(image.width, image.height);
    stroke_polyline(mask, stroke.width, centres, false);
    compose_span_mask(mask, image, stroke.colour);
}

Colour contrast_text_colour(Colour colour) {
    auto linear = [](std::uint8_t value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    // Weights the channels after undoing the sRGB curve; alpha plays no part. Near 0.179 black and
    // white text contrast about equally. Pure red, 0.2126, gets black text and pure blue, 0.0722,
    // white.
    const double luminance =
        0.2126 * linear(colour.r) + 0.7152 * linear(colour.g) + 0.0722 * linear(colour.b);
    return luminance > 0.179 ? Colour{0, 0, 0, 255} : Colour{255, 255, 255, 255};
}

}  // namespace quillex::image_edit
