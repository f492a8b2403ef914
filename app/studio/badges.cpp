/*
 * Draws two kinds of input feedback: growing rings for clicks and a pill with the text of the last
 * key. Rings are first computed for a moment in time, already in output pixels, and then painted
 * one row per call; the key badge is painted onto a whole frame at once. Its text becomes a
 * coverage bitmap that stays in the caller's cache between frames. Both blend into the colour
 * bytes and leave alpha as it is.
 */
#include "app/studio/badges.hpp"

#include <algorithm>
#include <cmath>

namespace quillex::studio {
namespace {

// Measures the glyph boxes first, then merges them into one bitmap. Text without visible glyphs
// gives a bitmap of size 0, and the badge is then only its padding.
void make_bitmap(const image_edit::Font& font, const std::string& text, float size,
                 BadgeCache& cache) {
    const image_edit::TextLayout layout = image_edit::layout_text(font, text, size);
    long min_x = 0, min_y = 0, max_x = 0, max_y = 0;
    bool any = false;
    for (const auto& g : layout.glyphs) {
        if (g.width == 0 || g.height == 0) continue;
        const long x0 = static_cast<long>(g.x), y0 = static_cast<long>(g.y);
        const long x1 = x0 + g.width, y1 = y0 + g.height;
        if (!any) {
            min_x = x0, min_y = y0, max_x = x1, max_y = y1;
            any = true;
        } else {
            min_x = std::min(min_x, x0), min_y = std::min(min_y, y0);
            max_x = std::max(max_x, x1), max_y = std::max(max_y, y1);
        }
    }
    cache.text = text;
    cache.size = size;
    cache.width = static_cast<std::uint32_t>(max_x - min_x);
    cache.height = static_cast<std::uint32_t>(max_y - min_y);
    cache.coverage.assign(std::size_t(cache.width) * cache.height, 0);
    for (const auto& g : layout.glyphs) {
        // Positions are cut to whole pixels exactly as in the first pass, otherwise a glyph could
        // land outside the bitmap.
        const long ox = static_cast<long>(g.x) - min_x, oy = static_cast<long>(g.y) - min_y;
        for (std::uint32_t y = 0; y < g.height; ++y)
            for (std::uint32_t x = 0; x < g.width; ++x) {
                std::uint8_t& dst = cache.coverage[std::size_t(oy + y) * cache.width + ox + x];
                // Where glyph boxes overlap, the larger value keeps a later glyph's empty corner
                // from erasing an earlier glyph.
                dst = std::max(dst, g.coverage[std::size_t(y) * g.width + x]);
            }
    }
}

}  // namespace

std::vector<ClickRing> active_clicks(std::span<const Click> clicks, double t,
                                     const PointerMapping& m, const ZoomWindow& window,
                                     std::uint32_t output_width, std::uint32_t output_height,
                                     double click_size) {
    std::vector<ClickRing> rings;
    for (const Click& c : clicks) {
        if (!std::isfinite(c.t) || !std::isfinite(c.x) || !std::isfinite(c.y)) continue;
        const double dx = c.x * m.source_width - m.origin_x;
        const double dy = c.y * m.source_height - m.origin_y;
        if (dx < 0 || dx > m.region_width || dy < 0 || dy > m.region_height) continue;
        const double age = t - c.t;
        if (age < -1e-9 || age > 0.45 + 1e-9) continue;
        const double p = std::min(std::max(age, 0.0) / 0.45, 1.0);
        const double fade = 1 - p;
        const double opacity = 0.85 * fade;
        if (opacity < 0.000001) continue;
        const double k = click_size * output_height / 1080.0;
        const CanvasPoint point = map_to_canvas(m, c.x, c.y);
        ClickRing ring;
        // Growth is fast at first and then slows: halfway through, fade is 0.5 and the radius is
        // 21.75 of the final 24, before scaling by k.
        ring.radius = (6 + 18 * (1 - fade * fade * fade)) * k;
        ring.line_width = 3 * k;
        ring.opacity = opacity;
        // The centre follows the zoom window, but radius and line width depend only on the output
        // height and click size.
        ring.cx = (point.x - window.x) / window.width * output_width;
        ring.cy = (point.y - window.y) / window.height * output_height;
        rings.push_back(ring);
    }
    return rings;
}

void paint_rings_row(std::uint8_t* row, std::uint32_t y, std::uint32_t width,
                     std::span<const ClickRing> rings, std::array<std::uint8_t, 3> colour) {
    const double py = y + 0.5;
    for (const ClickRing& ring : rings) {
        const double h = ring.line_width / 2;
        const double reach = ring.radius + h + 1;
        if (std::abs(py - ring.cy) > reach) continue;
        const double from = std::max(0.0, std::floor(ring.cx - reach));
        const double to = std::min(std::ceil(ring.cx + reach), double(width));
        for (double x = from; x < to; ++x) {
            const double d = std::hypot(x + 0.5 - ring.cx, py - ring.cy);
            const double g =
                std::clamp(h + 0.5 - std::abs(d - ring.radius), 0.0, 1.0) * ring.opacity;
            std::uint8_t* p = row + static_cast<std::size_t>(x) * 4;
            for (int ch = 0; ch < 3; ++ch)
                p[ch] = static_cast<std::uint8_t>(
                    std::clamp(std::round(p[ch] + (colour[ch] - p[ch]) * g), 0.0, 255.0));
        }
    }
}

// 1920x1080 gives 32.4. On narrow frames the width limit wins even over the floor of 10: a frame
// 100 pixels wide gives 5.
float badge_font_size(std::uint32_t output_width, std::uint32_t output_height) {
    return std::min(static_cast<float>(output_width) / 20.0f,
                    std::max(0.03f * static_cast<float>(output_height), 10.0f));
}

void paint_badge(image::Image& frame, const BadgeCache& bitmap, float f, KeyPosition position,
                 double fade) {
    const auto px = static_cast<std::int64_t>(std::ceil(0.58 * f));
    const auto py = static_cast<std::int64_t>(std::ceil(0.38 * f));
    const std::int64_t bw = bitmap.width + 2 * px, bh = bitmap.height + 2 * py;
    const std::int64_t W = frame.width, H = frame.height;
    const auto margin = static_cast<std::int64_t>(std::round(0.045 * H));
    const std::int64_t x = std::max<std::int64_t>(0, W - bw) / 2;
    // A frame too short for the badge gives up the margin first; y does not go below 0, and the
    // loops cut off the rest.
    const std::int64_t y = position == KeyPosition::top
                               ? std::min(std::max<std::int64_t>(0, H - bh), margin)
                               : std::max<std::int64_t>(0, H - (bh + margin));
    const double r = bh / 2.0;
    for (std::int64_t Y = std::max<std::int64_t>(y, 0); Y < std::min(y + bh, H); ++Y) {
        std::uint8_t* row = frame.row(static_cast<std::uint32_t>(Y));
        for (std::int64_t X = x; X < std::min(x + bw, W); ++X) {
            const double cx = X + 0.5, cy = Y + 0.5;
            // Distance to the pill's outline, negative inside. Because r is half the height, the
            // vertical term needs no extra offset.
            const double qx = std::abs(cx - (x + bw / 2.0)) + r - bw / 2.0;
            const double qy = std::abs(cy - (y + r));
            const double sdf = std::min(std::max(qx, qy), 0.0) +
                               std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) - r;
            const double a = std::clamp(0.5 - sdf, 0.0, 1.0) * fade * 0.88;
            const double bx = cx - 0.5 - x - px, by = cy - 0.5 - y - py;
            double cov = 0;
            if (bx >= 0 && by >= 0 && bx < bitmap.width && by < bitmap.height)
                cov = bitmap.coverage[std::size_t(by) * bitmap.width + std::size_t(bx)];
            const double s = cov / 255 * fade;
            std::uint8_t* p = row + X * 4;
            // The dark pill goes on first, then the white text: at full fade a white pixel without
            // text becomes 255 * 0.12 + 18 * 0.88, which rounds to 46.
            for (int ch = 0; ch < 3; ++ch)
                p[ch] = static_cast<std::uint8_t>(std::clamp(
                    std::round((p[ch] * (1 - a) + 18 * a) * (1 - s) + 255 * s), 0.0, 255.0));
        }
    }
}

void draw_key_badge(image::Image& frame, std::span<const KeyEvent> events, double t,
                    KeyPosition position, const image_edit::Font* font, BadgeCache& cache) {
    if (!font) return;
    const double ms = t * 1000;
    // Needs events sorted by time. Among events with equal times the last one wins.
    auto after = std::upper_bound(events.begin(), events.end(), ms,
                                  [](double v, const KeyEvent& e) { return v < double(e.t_ms); });
    if (after == events.begin()) return;
    const KeyEvent& event = *std::prev(after);
    const double age = t - event.t_ms / 1000.0;
    if (age >= 1.35) return;
    const float f = badge_font_size(frame.width, frame.height);
    if (f < 1) return;
    // Fades in over 0.15 s and does not fade out; age 0 draws nothing, and a newer key starts the
    // fade again.
    const double fade = std::clamp(age / 0.15, 0.0, 1.0);
    if (fade <= 0) return;
    // The font is not part of the cache key, so one cache must stay with one font.
    if (event.text != cache.text || f != cache.size) make_bitmap(*font, event.text, f, cache);
    paint_badge(frame, cache, f, position, fade);
}

}  // namespace quillex::studio
