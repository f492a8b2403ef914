/*
 * Works out where a pin sits, how large it is shown and which pixels it shows, as functions
 * without state of their own over a PinView that the caller owns. Zoom, thumbnail and opacity
 * changes write to the view, and display_size and hit_close_button read it. Position and zoom stay
 * doubles in the view and are rounded only on reading, so repeated zoom steps do not pile up
 * rounding errors. The drawn close button and its hit test share close_button_side, so both change
 * size together.
 */
#include "app/pins/pin_geometry.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "shared/image_edit/parallel.hpp"

namespace quillex::pins {

std::int32_t round_position(double value) {
    const double r = std::round(value);
    // The test is negated so that NaN, which fails every comparison, also ends here. Casting NaN
    // or a value outside the range to an integer would be undefined.
    if (!(r > std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    if (r >= std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(r);
}

std::pair<std::int32_t, std::int32_t> display_size(const PinView& view) {
    return {std::max(1, round_position(view.base_width * view.zoom)),
            std::max(1, round_position(view.base_height * view.zoom))};
}

namespace {

bool usable(double v) { return std::isfinite(v); }

// The point's distance from the corner grows by next / old, and the corner moves to make up for
// it. With x = 0, px = 100 and a zoom from 1 to 2, x becomes -100. The old zoom must not be 0.
void zoom_to(PinView& view, double next, double px, double py) {
    const double old = view.zoom;
    view.x = px - (px - view.x) * next / old;
    view.y = py - (py - view.y) * next / old;
    view.zoom = next;
}

}  // namespace

void zoom_at(PinView& view, double factor, double px, double py) {
    if (!usable(factor) || !usable(px) || !usable(py) || !std::isnormal(factor) || factor <= 0)
        return;
    const double longest = std::max(view.base_width, view.base_height);
    const double shortest = std::min(view.base_width, view.base_height);
    // The long side may grow to 4096 pixels, but a base size beyond that can still be shown at
    // zoom 1.
    const double upper = std::min(4.0, std::max(1.0, 4096.0 / longest));
    // The cap at 1 keeps `lower` from passing `upper`, which std::clamp requires: a 20 x 20 pin
    // would otherwise get 48 / 20 = 2.4.
    const double lower = std::min(1.0, std::max({0.05, 48.0 / longest, 1.0 / shortest}));
    zoom_to(view, std::clamp(view.zoom * factor, lower, upper), px, py);
    view.thumbnail = false;
}

void toggle_thumbnail(PinView& view, double px, double py) {
    // A 1600-pixel side gives 160 / 1600 = 0.1, while 200 gives 0.8 and is held at 0.5. The way
    // back leads to zoom 1, not to the zoom before the thumbnail.
    const double next =
        view.thumbnail ? 1.0 : std::min(0.5, 160.0 / std::max(view.base_width, view.base_height));
    zoom_to(view, next, px, py);
    view.thumbnail = !view.thumbnail;
}

void reset_size(PinView& view) {
    view.zoom = 1.0;
    view.thumbnail = false;
}

void set_opacity(PinView& view, double opacity) {
    if (usable(opacity)) view.opacity = std::clamp(opacity, 0.2, 1.0);
}

void change_opacity(PinView& view, double notches) {
    // An infinite or NaN sum is dropped by set_opacity, so the old opacity stays.
    set_opacity(view, view.opacity + 0.05 * notches);
}

double wheel_zoom_factor(double notches) { return std::pow(1.12, notches); }

std::pair<double, double> initial_position(double cursor_x, double cursor_y, double base_width,
                                           double base_height, const WorkArea& work) {
    // For a pin wider than the area the upper bound would fall below the lower one, so it is
    // raised to work.left and the clamp can only give that edge.
    const double x = std::clamp(cursor_x - base_width / 2, work.left,
                                std::max(work.left, work.right - base_width));
    const double y = std::clamp(cursor_y - base_height / 2, work.top,
                                std::max(work.top, work.bottom - base_height));
    return {x, y};
}

std::int32_t close_button_side(std::int32_t width, std::int32_t height) {
    return std::min({24, width, height});
}

bool hit_close_button(const PinView& view, double x, double y) {
    if (!view.hovered) return false;
    const auto [w, h] = display_size(view);
    const std::int32_t s = close_button_side(w, h);
    const double left = round_position(view.x), top = round_position(view.y);
    return x >= left + w - s && y >= top && y < top + s;
}

std::uint32_t div255(std::uint32_t x) {
    // (x + 127) / 255 for x up to 255 * 255, without a division.
    const std::uint32_t t = x + 128;
    // Adding t >> 8 makes up for dividing by 256 instead of 255. x = 127 gives t = 255 and the
    // result 0; x = 128 gives t = 256 and the result 1.
    return (t + (t >> 8)) >> 8;
}

std::vector<std::uint32_t> scale_premultiplied(std::span<const std::uint8_t> rgba,
                                               std::uint32_t width, std::uint32_t height,
                                               std::int32_t out_width, std::int32_t out_height) {
    std::vector<std::uint32_t> out(static_cast<std::size_t>(out_width) *
                                   static_cast<std::size_t>(out_height));
    std::vector<std::size_t> columns(static_cast<std::size_t>(out_width));
    for (std::int32_t i = 0; i < out_width; ++i)
        columns[static_cast<std::size_t>(i)] =
            static_cast<std::size_t>(std::uint64_t(i) * width / std::uint64_t(out_width));
    // A new pin's first paint runs on the main thread before its window can
    // map; a screen-sized picture is split over a few threads.
    const std::uint64_t work = std::uint64_t(out_width) * std::uint64_t(out_height) * 4;
    // Each call fills only the rows from `first` up to but not including `last`, and the source
    // and `columns` are only read, so the bands need no lock.
    image_edit::detail::parallel_rows(
        static_cast<std::uint32_t>(out_height), work, [&](std::uint32_t first, std::uint32_t last) {
            for (std::uint32_t r = first; r < last; ++r) {
                const std::size_t source_row =
                    static_cast<std::size_t>(std::uint64_t(r) * height / std::uint64_t(out_height));
                const std::uint8_t* row = rgba.data() + source_row * width * 4;
                std::uint32_t* target = out.data() + static_cast<std::size_t>(r) * out_width;
                for (std::int32_t i = 0; i < out_width; ++i) {
                    const std::uint8_t* p = row + columns[static_cast<std::size_t>(i)] * 4;
                    const std::uint32_t a = p[3];
                    const std::uint32_t red = div255(p[0] * a);
                    const std::uint32_t green = div255(p[1] * a);
                    const std::uint32_t blue = div255(p[2] * a);
                    // Only the stored alpha is raised. The colours were multiplied by the real
                    // one, so a fully transparent pixel becomes 0x01000000.
                    target[i] =
                        (std::max<std::uint32_t>(a, 1) << 24) | (red << 16) | (green << 8) | blue;
                }
            }
        });
    return out;
}

void draw_close_button(std::vector<std::uint32_t>& pixels, std::int32_t width,
                       std::int32_t height) {
    const std::int32_t s = close_button_side(width, height);
    const double c = (s - 1) * 0.5;
    for (std::int32_t i = 0; i < s; ++i) {
        for (std::int32_t j = 0; j < s; ++j) {
            const double dx = std::abs(j - c), dy = std::abs(i - c);
            if (std::hypot(dx, dy) > 0.47 * s) continue;
            // dx and dy are distances from the centre, so one test covers all four arms: nearly
            // equal distances lie on a diagonal, and the first condition ends the arms. For s =
            // 24, c is 11.5 and the arms reach 5.98.
            const bool cross = std::max(dx, dy) <= 0.52 * c && std::abs(dx - dy) < 1.2;
            const std::uint32_t v = cross ? 255 : 28;
            pixels[static_cast<std::size_t>(i) * width + (width - s + j)] =
                0xff000000u | (v << 16) | (v << 8) | v;
        }
    }
}

std::optional<double> pinch_zoom_factor(double& previous, double distance, bool begin) {
    // A distance that is not a positive number ends the chain of steps.
    const double usable = std::isfinite(distance) && distance > 0 ? distance : 0;
    std::optional<double> factor;
    if (!begin && previous != 0 && usable != 0) factor = usable / previous;
    // Stored at the gesture's start too, to give the next step its base. An unusable distance is
    // stored as 0, so the step after it yields no factor either.
    previous = usable;
    return factor;
}

}  // namespace quillex::pins
