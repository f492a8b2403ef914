/*
 * Turns a selection rectangle in desktop coordinates into whole-pixel geometry on one monitor,
 * plus a place for the controls panel. The strict path, rect_to_monitor_pixels, finds the monitor
 * that holds the rectangle, snaps its edges, then looks for a panel place there and afterwards on
 * the other monitors. The scrolling path first clips to the monitor with the largest overlap, runs
 * the strict path on the rest, and covers the selection only if the panel alone failed. No state
 * is kept between calls.
 */
#include "app/shell/selection_geometry.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quillex::shell {
namespace {

// Slack in pixels, so that sums of doubles landing a hair past an edge still count as inside.
constexpr double kTolerance = 0.000001;

// Edges are whole numbers relative to the monitor's origin; width and height are their
// differences.
struct Snapped {
    double left, top, right, bottom;
    std::uint32_t width, height;
};

// Clamps before the cast, since converting an out-of-range double to an integer is undefined. A
// negative side becomes 0, which snap refuses as too small.
std::uint32_t cap_u32(double v) {
    return static_cast<std::uint32_t>(
        std::min(std::max(v, 0.0), double(std::numeric_limits<std::uint32_t>::max())));
}

bool contains(const FRect& outer, const FRect& inner) {
    return outer.x <= inner.x + kTolerance && outer.y <= inner.y + kTolerance &&
           outer.x + outer.width + kTolerance >= inner.x + inner.width &&
           outer.y + outer.height + kTolerance >= inner.y + inner.height;
}

// std::round rounds half away from zero.
std::optional<Snapped> snap(const FRect& selection, const MonitorGeometry& monitor) {
    Snapped s{};
    // Edges are rounded, not sizes. With x 2000.5 and width 99.9 on a monitor at 1920, left is
    // 80.5, so 81, and right is 180.4, so 180: the width is 99, where rounding the size would give
    // 100.
    s.left = std::round(selection.x - monitor.bounds.x);
    s.top = std::round(selection.y - monitor.bounds.y);
    s.right = std::round(selection.x + selection.width - monitor.bounds.x);
    s.bottom = std::round(selection.y + selection.height - monitor.bounds.y);
    s.width = cap_u32(s.right - s.left);
    s.height = cap_u32(s.bottom - s.top);
    if (s.width < kMinSelectionSide || s.width > kMaxSelectionSide) return std::nullopt;
    // The tallest side the pixel budget leaves for this width: 4000 allows 16000, while 2000 would
    // allow 32000 and is held to 16383. The width check above rules out a division by zero.
    const std::uint64_t max_height =
        std::min<std::uint64_t>(kMaxSelectionSide, kMaxSelectionPixels / s.width);
    if (s.height < kMinSelectionSide || s.height > max_height) return std::nullopt;
    return s;
}

SelectionFit fit_of(const Snapped& s, const MonitorGeometry& monitor,
                    const PanelPlacement& controls) {
    SelectionFit fit;
    fit.selection = {monitor.bounds.x + s.left, monitor.bounds.y + s.top, s.right - s.left,
                     s.bottom - s.top};
    fit.local = {s.left, s.top, s.right - s.left, s.bottom - s.top};
    fit.pixel_width = s.width;
    fit.pixel_height = s.height;
    fit.controls = controls;
    return fit;
}

// Rectangles that merely touch have no intersection, so a returned one has positive sides.
std::optional<FRect> intersection(const FRect& a, const FRect& b) {
    const double left = std::max(a.x, b.x), top = std::max(a.y, b.y);
    const double right = std::min(a.x + a.width, b.x + b.width),
                 bottom = std::min(a.y + a.height, b.y + b.height);
    if (right - left <= 0 || bottom - top <= 0) return std::nullopt;
    return FRect{left, top, right - left, bottom - top};
}

}  // namespace

std::optional<PanelPlacement> controls_panel_position(const FRect& selection,
                                                      const MonitorGeometry& monitor) {
    const double s = monitor.ui_scale;
    // Rounded up to stay whole at fractional scales: at 1.25 the gap is 7.5, so 8.
    const double m = std::ceil(8 * s), g = std::ceil(6 * s);
    const FRect& work = monitor.work_area;
    const double L = work.x + m, T = work.y + m;
    const double R = L + (work.width - 2 * m), B = T + (work.height - 2 * m);
    // The selection grown by the gap; the panel has to stay outside it.
    const double gl = selection.x - g, gt = selection.y - g;
    const double gr = selection.x + selection.width + g, gb = selection.y + selection.height + g;
    // The lower bounds matter when the selection lies on another monitor: with its right edge at
    // 1920 and this work area starting there, 1926 gives way to 1928, just inside the margin.
    const double y_below = std::max(std::ceil(gb), T);
    const double x_right = std::max(std::ceil(gr), L);

    const double sizes[2][2] = {{std::ceil(344 * s), std::ceil(112 * s)},
                                {std::ceil(204 * s), std::ceil(174 * s)}};
    for (const auto& size : sizes) {
        const double w = size[0], h = size[1];
        // Also keeps the clamps below valid, as std::clamp needs a lower bound no greater than the
        // upper one.
        if (w > R - L || h > B - T) continue;
        const double x0 = std::round(std::clamp(selection.x + (selection.width - w) / 2, L, R - w));
        const double y0 =
            std::round(std::clamp(selection.y + (selection.height - h) / 2, T, B - h));
        const double y_above = std::min(std::floor(gt - h), B - h);
        const double x_left = std::min(std::floor(gl - w), R - w);
        // The order is the preference: below, above, right, left, then centred. The first that
        // fits is taken, and all five are tried with the wide panel before the compact one.
        const double candidates[5][2] = {
            {x0, y_below}, {x0, y_above}, {x_right, y0}, {x_left, y0}, {x0, y0}};
        for (const auto& c : candidates) {
            const double x = c[0], y = c[1];
            const bool fits = L <= x + kTolerance && T <= y + kTolerance &&
                              x + w <= R + kTolerance && y + h <= B + kTolerance;
            const bool clear = y + h <= gt || x >= gr || x + w <= gl || y >= gb;
            if (fits && clear) return PanelPlacement{x, y, w, h};
        }
    }
    return std::nullopt;
}

std::expected<SelectionFit, FitFailure> rect_to_monitor_pixels(
    const FRect& selection, std::span<const MonitorGeometry> monitors) {
    auto holder = std::find_if(monitors.begin(), monitors.end(), [&](const MonitorGeometry& m) {
        return contains(m.bounds, selection);
    });
    if (holder == monitors.end()) return std::unexpected(FitFailure::selection);
    auto snapped = snap(selection, *holder);
    if (!snapped) return std::unexpected(FitFailure::selection);
    // The panel is placed against the snapped rectangle, so the gap is measured from the edges the
    // caller gets back.
    const SelectionFit plain = fit_of(*snapped, *holder, {});
    if (auto panel = controls_panel_position(plain.selection, *holder))
        return fit_of(*snapped, *holder, *panel);
    // The selection stays on its holder; only the panel moves to another monitor, in the order
    // given.
    for (auto other = monitors.begin(); other != monitors.end(); ++other) {
        if (other == holder) continue;
        if (auto panel = controls_panel_position(plain.selection, *other))
            return fit_of(*snapped, *holder, *panel);
    }
    return std::unexpected(FitFailure::controls);
}

std::expected<SelectionFit, FitFailure> fit_scrolling_selection(
    const FRect& selection, std::span<const MonitorGeometry> monitors) {
    const MonitorGeometry* chosen = nullptr;
    FRect clipped;
    double best_area = 0;
    for (const MonitorGeometry& monitor : monitors) {
        auto overlap = intersection(selection, monitor.bounds);
        if (!overlap) continue;
        const double area = overlap->width * overlap->height;
        if (!chosen || area >= best_area) {  // on equal areas the later monitor wins
            chosen = &monitor;
            clipped = *overlap;
            best_area = area;
        }
    }
    if (!chosen) return std::unexpected(FitFailure::selection);
    // The size limits now apply to what clipping left: a 110 wide selection starting at -100 keeps
    // 10 pixels and is refused. Only a controls failure goes on to the fallback.
    auto fit = rect_to_monitor_pixels(clipped, monitors);
    if (fit || fit.error() == FitFailure::selection) return fit;

    // No free place: the panel may cover the selection, in the work area's
    // bottom-right corner.
    auto snapped = snap(clipped, *chosen);
    if (!snapped) return std::unexpected(FitFailure::selection);
    const double s = chosen->ui_scale;
    const double m = std::ceil(12 * s);
    const FRect& work = chosen->work_area;
    // The minimum sizes keep the panel usable on a tiny work area. It may then overrun the far
    // edges, while the max below keeps its top-left corner at the margin.
    const double available_w = std::max(work.width - 2 * m, 204.0);
    const double available_h = std::max(work.height - 2 * m, 96.0);
    const double w = std::min(std::ceil(344 * s), available_w);
    const double h = std::min(std::ceil(112 * s), available_h);
    const double x = std::round(std::max(work.x + work.width - w - m, work.x + m));
    const double y = std::round(std::max(work.y + work.height - h - m, work.y + m));
    return fit_of(*snapped, *chosen, PanelPlacement{x, y, w, h});
}

}  // namespace quillex::shell
