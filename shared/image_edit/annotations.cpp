/*
 * Validates one annotation mark against the image size and, given an image, paints it. The
 * dispatcher picks a branch by the mark's kind; boxes and lines go on to a shared helper, the
 * other kinds are finished in their own branch. Each path runs its range, style and colour checks
 * first, returns early when the image is null, and only then draws, so a refused mark leaves the
 * pixels as they were. Failures travel back as message text inside std::expected. Undecorated
 * frames, rings and highlight fills are painted by loops here, while strokes, decorated shapes,
 * text and redactions go to drawing functions declared elsewhere.
 */
#include "shared/image_edit/annotations.hpp"

#include <algorithm>
#include <cmath>

#include "shared/i18n/i18n.hpp"
#include "shared/image/rect.hpp"
#include "shared/image_edit/redaction.hpp"
#include "shared/image_edit/text_detail.hpp"
#include "shared/text/text.hpp"

namespace quillex::image_edit {

namespace {

constexpr i18n::TextId style_unavailable = 55;
constexpr i18n::TextId marker_refused = 56;

constexpr Colour highlight_colour{0xFF, 0xDA, 0x3A, 100};
// Opaque here because the block highlight branch scales the alpha afterwards: 255 * 0.32 rounds to
// 82. The plain highlight colour above already carries its final alpha of 100.
constexpr Colour block_highlight_colour{0xFF, 0xDA, 0x3A, 255};
constexpr Colour text_colour{255, 255, 255, 255};

using Check = std::expected<void, std::string>;

// Returning std::unexpected instead of a full result lets the same helper serve functions that
// yield nothing, a float, a Colour or a Stroke.
std::unexpected<std::string> refuse(std::string message) {
    return std::unexpected(std::move(message));
}
std::unexpected<std::string> refuse_label(i18n::TextId id) {
    return std::unexpected(std::string(i18n::localized_label(id)));
}

// The painting loops have no bounds tests of their own, so this must pass before fill_rect,
// plain_frame or plain_ring sees the rectangle.
Check check_rect(const Rect& r, std::uint32_t w, std::uint32_t h) {
    if (image::fits_image({r.x, r.y, r.width, r.height}, w, h)) return {};
    return refuse(region_message(w, h));
}

// The right and bottom edges are exclusive: in an image 50 wide, x = 49 passes and x = 50 is
// refused. A bad point gives the same message as a bad rectangle.
Check check_point(const Point& p, std::uint32_t w, std::uint32_t h) {
    if (p.x < w && p.y < h) return {};
    return refuse(region_message(w, h));
}

std::expected<float, std::string> checked_width(const std::optional<std::uint8_t>& width) {
    // An absent width means 4, but an explicit 0 is refused, not replaced by the default.
    const unsigned value = width.value_or(4);
    if (value < 1 || value > 64) return refuse("Annotation width must be between 1 and 64 pixels.");
    return static_cast<float>(value);
}

// Which style keys a kind accepts.
struct Accepts {
    bool fill = false, rounded = false, dashed = false, arrowheads = false;
};
// Tests whether a key is present, not what it holds. An ellipse with rounded set to false is
// refused just like one with rounded set to true, because the optional has a value in both cases.
Check check_style_keys(const Style& s, Accepts accepts) {
    if ((s.fill && !accepts.fill) || (s.rounded && !accepts.rounded) ||
        (s.dashed && !accepts.dashed) || (s.arrowheads && !accepts.arrowheads))
        return refuse_label(style_unavailable);
    return {};
}

// An absent fill compares unequal to both values, so neither a missing fill nor Fill::outline
// counts as filled. Such shapes can stay on the plain drawing path.
bool has_fill(const Style& s) { return s.fill == Fill::filled || s.fill == Fill::translucent; }

std::uint8_t* pixel_at(image::Image& image, std::uint32_t x, std::uint32_t y) {
    // Pixels are four bytes wide. Widening x before the multiplication keeps the byte offset from
    // wrapping at 32 bits.
    return image.row(y) + std::size_t(x) * 4;
}

void fill_rect(image::Image& image, const Rect& r, Colour colour) {
    for (std::uint32_t y = r.y; y < r.y + r.height; ++y)
        for (std::uint32_t x = r.x; x < r.x + r.width; ++x)
            blend_over(pixel_at(image, x, y), colour);
}

// Draws a border of thickness d wholly inside r, blending each pixel exactly once. That matters
// for translucent colours, where a second blend would leave darker corners or seams.
void plain_frame(image::Image& image, const Rect& r, std::uint32_t d, Colour colour) {
    // When the frame is no taller than d, bottom becomes 0 and each row is painted in full; the
    // test also keeps the unsigned subtraction from wrapping.
    const std::uint32_t bottom = r.height > d ? r.height - d : 0;
    const std::uint32_t left_end = std::min(d, r.width);
    // Starting no earlier than left_end stops the side bands from overlapping. With width 6 and d
    // 4, the left band covers columns 0 to 3 and the right one 4 and 5, although 6 - 4 would start
    // it at 2.
    const std::uint32_t right_start = std::max(left_end, r.width > d ? r.width - d : 0);
    for (std::uint32_t row = 0; row < r.height; ++row) {
        std::uint8_t* line = pixel_at(image, r.x, r.y + row);
        if (row < d || row >= bottom) {
            for (std::uint32_t c = 0; c < r.width; ++c)
                blend_over(line + std::size_t(c) * 4, colour);
            continue;
        }
        for (std::uint32_t c = 0; c < left_end; ++c) blend_over(line + std::size_t(c) * 4, colour);
        for (std::uint32_t c = right_start; c < r.width; ++c)
            blend_over(line + std::size_t(c) * 4, colour);
    }
}

// Tests each pixel centre against two ellipses that share a middle: the outer one touches the
// rectangle's edges and the inner one has both radii reduced by d. Pixels between them are
// painted, with no partial coverage at the edges.
void plain_ring(image::Image& image, const Rect& r, float d, Colour colour) {
    const float rx = static_cast<float>(r.width) / 2.0f;
    const float ry = static_cast<float>(r.height) / 2.0f;
    // Once the stroke reaches the middle along either axis there is no hole left, and the inner
    // radii would be zero or negative. The flag skips the divisions by them: an 8 x 8 ellipse with
    // d 4 has inner radii of 0 and comes out solid.
    const bool solid = rx - d <= 0.0f || ry - d <= 0.0f;
    for (std::uint32_t row = 0; row < r.height; ++row) {
        const float v = static_cast<float>(row) + 0.5f - ry;
        for (std::uint32_t c = 0; c < r.width; ++c) {
            const float u = static_cast<float>(c) + 0.5f - rx;
            const float outer = (u / rx) * (u / rx) + (v / ry) * (v / ry);
            if (outer > 1.0f) continue;
            if (!solid) {
                const float iu = u / (rx - d);
                const float iv = v / (ry - d);
                if (iu * iu + iv * iv < 1.0f) continue;
            }
            blend_over(pixel_at(image, r.x + c, r.y + row), colour);
        }
    }
}

// Draws the shaft and then two barbs that end at the tip, as three separate blends. Where they
// overlap, a translucent colour builds up.
void plain_arrow(image::Image& image, const Stroke& stroke, float x0, float y0, float x1,
                 float y1) {
    draw_segment(stroke, image, x0, y0, x1, y1);
    const float dx = x1 - x0;
    const float dy = y1 - y0;
    const float a = std::atan2(dy, dx);
    // Barbs are four stroke widths long but at least 12 pixels, and never longer than the arrow
    // itself. Width 4 gives 16, widths 1 to 3 give 12, and an arrow 5 pixels long gets barbs of 5.
    // With equal ends the length is 0, so the barbs collapse onto the tip.
    const float length = std::min(std::hypot(dx, dy), std::max(4.0f * stroke.width, 12.0f));
    draw_segment(stroke, image, x1 - std::cos(a - 0.55f) * length,
                 y1 - std::sin(a - 0.55f) * length, x1, y1);
    draw_segment(stroke, image, x1 - std::cos(a + 0.55f) * length,
                 y1 - std::sin(a + 0.55f) * length, x1, y1);
}

std::size_t scalar_count(std::string_view text) {
    std::size_t n = 0;
    // next_code_point moves i forward itself, so the loop header only counts. The result is in
    // code points, not bytes: two accented letters of two bytes each count as 2.
    for (std::size_t i = 0; i < text.size(); ++n) text::next_code_point(text, i);
    return n;
}

// Covers the C0 range, DEL and the C1 range, so line breaks and tabs are included.
bool is_control(char32_t cp) { return cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F); }

// The order of the checks decides which message a mark with several faults gets: region, width,
// colour, then style keys. Changing it changes what callers see.
Check render_box_shape(image::Image* image, std::uint32_t w, std::uint32_t h, const Rect& rect,
                       const Style& style, bool ellipse) {
    if (auto c = check_rect(rect, w, h); !c) return c;
    auto width = checked_width(style.width);
    if (!width) return refuse(width.error());
    auto colour = parse_annotation_color(style.color, default_stroke_colour);
    if (!colour) return refuse(colour.error());
    // Boxes take fill, rounded and dashed; ellipses do not take rounded. Neither takes arrowheads.
    if (auto c = check_style_keys(style, {true, !ellipse, true, false}); !c) return c;
    if (image == nullptr) return {};
    const Stroke stroke{*width, *colour};
    const bool options =
        (!ellipse && style.rounded == true) || style.dashed == true || has_fill(style);
    // Only options that change the look leave the plain path. A rectangle with dashed set to false
    // or fill set to outline is still drawn by plain_frame.
    if (options) {
        draw_shape(*image, {rect.x, rect.y, rect.width, rect.height},
                   {style.rounded.value_or(false), style.dashed.value_or(false), style.fill},
                   stroke, ellipse);
    } else if (ellipse) {
        plain_ring(*image, rect, *width, *colour);
    } else {
        // The cast loses nothing, since checked_width only returns whole numbers from 1 to 64.
        plain_frame(*image, rect, static_cast<std::uint32_t>(*width), *colour);
    }
    return {};
}

Check render_stroke_line(image::Image* image, std::uint32_t w, std::uint32_t h, const Point& from,
                         const Point& to, const Style& style, bool arrow) {
    if (auto c = check_point(from, w, h); !c) return c;
    if (auto c = check_point(to, w, h); !c) return c;
    auto width = checked_width(style.width);
    if (!width) return refuse(width.error());
    auto colour = parse_annotation_color(style.color, default_stroke_colour);
    if (!colour) return refuse(colour.error());
    // Both kinds accept dashed, but arrowheads only pass for an arrow.
    if (auto c = check_style_keys(style, {false, false, true, arrow}); !c) return c;
    if (image == nullptr) return {};
    const Stroke stroke{*width, *colour};
    // Adding a half moves the ends from pixel corners to pixel centres, so point (10, 10) becomes
    // (10.5, 10.5).
    const float x0 = static_cast<float>(from.x) + 0.5f;
    const float y0 = static_cast<float>(from.y) + 0.5f;
    const float x1 = static_cast<float>(to.x) + 0.5f;
    const float y1 = static_cast<float>(to.y) + 0.5f;
    // Here the mere presence of arrowheads is enough to leave the plain path, while dashed has to
    // be true.
    if (style.dashed == true || style.arrowheads) {
        draw_line(*image, x0, y0, x1, y1, stroke, style.dashed.value_or(false), style.arrowheads,
                  arrow);
    } else if (arrow) {
        plain_arrow(*image, stroke, x0, y0, x1, y1);
    } else {
        draw_segment(stroke, *image, x0, y0, x1, y1);
    }
    return {};
}

}  // namespace

std::string region_message(std::uint32_t width, std::uint32_t height) {
    return image::does_not_fit_message(width, height);
}

std::expected<Colour, std::string> parse_annotation_color(const std::optional<std::string>& text,
                                                          Colour fallback) {
    // Only an absent colour takes the fallback. An empty string goes on and fails the length test.
    if (!text) return fallback;
    std::string_view digits = *text;
    // Removes a single leading hash; a second one stays and is refused as a non-digit or by the
    // length.
    if (!digits.empty() && digits.front() == '#') digits.remove_prefix(1);
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    const bool sized = digits.size() == 6 || digits.size() == 8;
    if (!sized ||
        !std::all_of(digits.begin(), digits.end(), [&](char c) { return nibble(c) >= 0; }))
        return refuse("Annotation color must use #RRGGBB or #RRGGBBAA.");
    // May only run after the digit check above, because nibble gives -1 for other characters. For
    // "80" it yields 8 * 16 + 0 = 128.
    auto pair = [&](std::size_t i) {
        return static_cast<std::uint8_t>(nibble(digits[i]) * 16 + nibble(digits[i + 1]));
    };
    return Colour{pair(0), pair(2), pair(4), digits.size() == 8 ? pair(6) : std::uint8_t(255)};
}

// Serves markers and freehand paths, which check their style keys before calling it. Boxes and
// lines repeat these two steps themselves because they check the keys afterwards.
std::expected<Stroke, std::string> resolve_stroke(const Style& style) {
    auto width = checked_width(style.width);
    if (!width) return refuse(width.error());
    auto colour = parse_annotation_color(style.color, default_stroke_colour);
    if (!colour) return refuse(colour.error());
    return Stroke{*width, *colour};
}

// The checks use w and h, not the size stored in the image, so a caller that draws must pass the
// image's real dimensions. The font may be null unless text or a marker is to be drawn.
std::expected<void, std::string> render_edit_annotations(image::Image* image, std::uint32_t w,
                                                         std::uint32_t h, const Mark& mark,
                                                         const Font* font) {
    using namespace marks;
    return std::visit(
        [&](const auto& m) -> Check {
            using K = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<K, Rectangle>) {
                return render_box_shape(image, w, h, m.rect, m.style, false);
            } else if constexpr (std::is_same_v<K, Ellipse>) {
                return render_box_shape(image, w, h, m.rect, m.style, true);
            } else if constexpr (std::is_same_v<K, Highlight> ||
                                 std::is_same_v<K, BlockHighlight>) {
                constexpr bool block = std::is_same_v<K, BlockHighlight>;
                if (auto c = check_rect(m.rect, w, h); !c) return c;
                auto colour = parse_annotation_color(
                    m.color, block ? block_highlight_colour : highlight_colour);
                if (!colour) return refuse(colour.error());
                // Scales the caller's alpha as well as the default one, so an explicit 0x80
                // becomes 128 * 0.32, rounded to 41.
                if constexpr (block)
                    colour->a = static_cast<std::uint8_t>(
                        std::clamp(std::round(colour->a * 0.32), 0.0, 255.0));
                if (image != nullptr) fill_rect(*image, m.rect, *colour);
                return {};
            } else if constexpr (std::is_same_v<K, Redaction>) {
                if (auto c = check_rect(m.rect, w, h); !c) return c;
                const unsigned width = m.width.value_or(4);
                if (width < 1 || width > 64)
                    return refuse("Redaction width must be between 1 and 64 pixels.");
                const double scale = m.scale.value_or(1.0);
                // Written as a negated comparison so that NaN is refused too; isfinite then
                // catches infinity.
                if (!(scale > 0.0) || !std::isfinite(scale))
                    return refuse("Redaction scale must be a positive, finite number.");
                if (image != nullptr)
                    redact_region(*image, m.rect, m.style, static_cast<std::uint8_t>(width), scale);
                return {};
            } else if constexpr (std::is_same_v<K, Line>) {
                return render_stroke_line(image, w, h, m.from, m.to, m.style, false);
            } else if constexpr (std::is_same_v<K, Arrow>) {
                return render_stroke_line(image, w, h, m.from, m.to, m.style, true);
            } else if constexpr (std::is_same_v<K, Text>) {
                if (auto c = check_point(m.at, w, h); !c) return c;
                const unsigned size = m.size.value_or(24);
                const std::size_t length = scalar_count(m.text);
                if (size < 6 || size > 512 || length < 1 || length > 4096)
                    return refuse(
                        "Text needs 1 to 4,096 characters and a size from 6 to 512 pixels.");
                auto colour = parse_annotation_color(m.color, text_colour);
                if (!colour) return refuse(colour.error());
                // Stands before the font test so that a check without an image succeeds even when
                // no font is at hand.
                if (image == nullptr) return {};
                if (font == nullptr) return refuse("No annotation font available.");
                draw_annotation_text(*image, *font, static_cast<float>(m.at.x),
                                     static_cast<float>(m.at.y), m.text, static_cast<float>(size),
                                     *colour);
                return {};
            } else if constexpr (std::is_same_v<K, Marker>) {
                if (auto c = check_point(m.at, w, h); !c) return c;
                // The named copy has to outlive label, which is only a view and is still used by
                // draw_marker. An absent label is treated as an empty one, which is allowed.
                const std::string raw_label = m.label.value_or("");
                // Trimming comes before the length and control tests, so surrounding spaces or a
                // final newline neither count towards the 40 nor cause a refusal. A newline inside
                // the label still does.
                const std::string_view label = detail::trim_white_space(raw_label);
                bool control = false;
                for (std::size_t i = 0; i < label.size();)
                    if (is_control(text::next_code_point(label, i))) control = true;
                if (m.number.value_or(1) < 1 || scalar_count(label) > 40 || control)
                    return refuse_label(marker_refused);
                // An empty Accepts refuses all four optional keys; width and colour are still
                // honoured through resolve_stroke.
                if (auto c = check_style_keys(m.style, {}); !c) return c;
                auto stroke = resolve_stroke(m.style);
                if (!stroke) return refuse(stroke.error());
                if (image == nullptr) return {};
                if (font == nullptr) return refuse("No annotation font available.");
                draw_marker(*image, m.at.x, m.at.y, m.number.value_or(1), label, *stroke, *font);
                return {};
            } else {
                // Stops the build if a new kind of mark is added without its own branch, instead
                // of treating it as a freehand path.
                static_assert(std::is_same_v<K, Freehand>);
                if (m.points.size() < 2 || m.points.size() > 4096)
                    return refuse("Freehand path needs 2 to 4,096 points.");
                // Goes through the whole path before anything is drawn, so a bad last point cannot
                // leave half a stroke behind.
                for (const Point& p : m.points)
                    if (auto c = check_point(p, w, h); !c) return c;
                if (auto c = check_style_keys(m.style, {}); !c) return c;
                auto stroke = resolve_stroke(m.style);
                if (!stroke) return refuse(stroke.error());
                if (image == nullptr) return {};
                std::vector<PixelPoint> points;
                points.reserve(m.points.size());
                for (const Point& p : m.points) points.push_back({p.x, p.y});
                draw_freehand(*image, points, *stroke);
                return {};
            }
        },
        mark);
}

}  // namespace quillex::image_edit
