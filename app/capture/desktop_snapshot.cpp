/*
 * Produces one image of the whole desktop together with the layout that maps desktop coordinates
 * onto it. capture_desktop_snapshot reads the bounds, sometimes with the pixels, and the pointer
 * if asked, then passes them to grab_desktop. That builds the layout, takes or grabs the pixels,
 * blanks what no monitor covers and draws the pointer last. Monitor rectangles and window frames
 * go through the same origin and scale, so both fall on the same pixel grid.
 */
#include "app/capture/desktop_snapshot.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace quillex::capture {
namespace {

// Paints the pixels from `from` up to but not including `to`; an empty range writes nothing.
void paint(std::uint8_t* row, std::uint32_t from, std::uint32_t to, GapFill fill) {
    static constexpr std::uint8_t black[4] = {0, 0, 0, 255};
    static constexpr std::uint8_t clear[4] = {0, 0, 0, 0};
    const std::uint8_t* pixel = fill == GapFill::opaque_black ? black : clear;
    for (std::uint32_t col = from; col < to; ++col)
        std::copy(pixel, pixel + 4, row + std::size_t{col} * 4);
}

}  // namespace

std::vector<Rect> DesktopLayout::image_rects() const {
    std::vector<Rect> rects;
    rects.reserve(monitors.size());
    for (const LayoutMonitor& m : monitors) rects.push_back(m.image_rect);
    return rects;
}

// Clips the frame to each monitor and grows one box around the parts. With monitors at 0, 56 (1280
// x 1024) and 1280, 0 (1920 x 1080), a frame covering 1200 to 1400 by 10 to 100 gives 1200, 10,
// 200 x 90. The box may therefore include pixels that lie between monitors.
std::optional<Rect> window_image_bounds(double x, double y, double width, double height,
                                        const DesktopLayout& layout) {
    // NaN needs its own test, since `NaN <= 0` is false.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width) || !std::isfinite(height) ||
        width <= 0 || height <= 0)
        return std::nullopt;
    const image::ImageEdges e = image::desktop_to_image(x, y, width, height, layout.mapping());
    std::optional<std::int64_t> min_x, min_y, max_x, max_y;
    for (const LayoutMonitor& monitor : layout.monitors) {
        const Rect& m = monitor.image_rect;
        // Summed in 64 bits, as x + width could wrap in 32.
        const std::int64_t il = std::max<std::int64_t>(e.left, m.x),
                           ir = std::min<std::int64_t>(e.right, std::int64_t(m.x) + m.width);
        const std::int64_t it = std::max<std::int64_t>(e.top, m.y),
                           ib = std::min<std::int64_t>(e.bottom, std::int64_t(m.y) + m.height);
        // Right and bottom edges are exclusive, so a frame that only touches a monitor does not
        // count.
        if (il >= ir || it >= ib) continue;
        min_x = std::min(min_x.value_or(il), il);
        min_y = std::min(min_y.value_or(it), it);
        max_x = std::max(max_x.value_or(ir), ir);
        max_y = std::max(max_y.value_or(ib), ib);
    }
    if (!min_x) return std::nullopt;
    return Rect{static_cast<std::uint32_t>(*min_x), static_cast<std::uint32_t>(*min_y),
                static_cast<std::uint32_t>(*max_x - *min_x),
                static_cast<std::uint32_t>(*max_y - *min_y)};
}

// Uses the same values as DesktopLayout::mapping(). At scale 1 with origin 0, 120, a monitor at 0,
// 176 lands at 0, 56.
DesktopLayout desktop_layout(const DesktopBounds& bounds) {
    DesktopLayout layout{bounds.origin_x, bounds.origin_y, bounds.coordinate_scale, {}};
    layout.monitors.reserve(bounds.monitors.size());
    for (const platform::Monitor& m : bounds.monitors) {
        const Rect in_image = image::clamp_edges(
            image::desktop_to_image(m.x, m.y, m.width, m.height,
                                    {bounds.origin_x, bounds.origin_y, bounds.coordinate_scale}));
        layout.monitors.push_back({m.id, m.name, m.x, m.y, m.width, m.height, in_image});
    }
    return layout;
}

// Sweeps each row from left to right over the spans the rectangles cover and paints what is left
// between them.
void fill_outside_monitors(image::Image& image, std::span<const Rect> rects, GapFill fill) {
    const std::uint32_t w = image.width;
    if (w == 0) return;
    const std::size_t row_bytes = std::size_t{w} * 4;
    // A stride of 0 means packed rows. The last row may lack its padding: with 8 row bytes, stride
    // 12 and 20 bytes in all, (20 - 8) / 12 + 1 gives 2 rows.
    const std::size_t stride = image.stride != 0 ? image.stride : row_bytes;
    // Whole rows only: bytes after the last full row are not ours to touch.
    const std::size_t rows =
        image.pixels.size() < row_bytes ? 0 : (image.pixels.size() - row_bytes) / stride + 1;
    // One monitor covering the whole image, as on most desktops: no gap, and
    // no row to look through (a 4K grab has 2,160 of them).
    if (std::ranges::any_of(rects, [&](const Rect& r) {
            return r.x == 0 && r.y == 0 && r.width >= w && r.height >= rows;
        }))
        return;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> intervals;
    intervals.reserve(rects.size());
    for (std::size_t i = 0; i < rows; ++i) {
        std::uint8_t* row = image.pixels.data() + i * stride;
        intervals.clear();
        for (const Rect& r : rects) {
            if (i >= r.y && i < std::uint64_t{r.y} + r.height) {
                const std::uint64_t end = std::uint64_t{r.x} + r.width;
                // Both ends are held to the image width, or a rectangle reaching past it would
                // make paint run beyond the row.
                intervals.emplace_back(std::min(w, r.x),
                                       static_cast<std::uint32_t>(std::min<std::uint64_t>(w, end)));
            }
        }
        std::ranges::sort(intervals);
        std::uint32_t mark = 0;
        for (const auto& [start, end] : intervals) {
            if (mark < start) paint(row, mark, start, fill);
            // A span may end inside an earlier one: after 0 to 100, a span 10 to 50 must leave the
            // mark at 100.
            mark = std::max(mark, end);
        }
        if (mark < w) paint(row, mark, w, fill);
    }
}

std::expected<DesktopSnapshot, std::string> grab_desktop(const DesktopBounds& bounds,
                                                         const GrabRect& grab,
                                                         DesktopGrabOptions options) {
    DesktopSnapshot out;
    out.layout = desktop_layout(bounds);
    if (options.scales_from != nullptr) {
        out.scale_factors.reserve(bounds.monitors.size());
        for (const platform::Monitor& m : bounds.monitors) {
            auto factor = options.scales_from->monitor_scale(m);
            if (!factor) {
                // All or nothing, so that index i always means monitor i.
                out.scale_factors.clear();
                break;
            }
            out.scale_factors.push_back(static_cast<double>(*factor));
        }
    }
    if (options.pixels) {
        // The size is not compared with the bounds here; the caller must pass pixels of exactly
        // that rectangle.
        out.image = std::move(*options.pixels);
    } else {
        auto pixels =
            grab(bounds.origin_x, bounds.origin_y, static_cast<std::int32_t>(bounds.width),
                 static_cast<std::int32_t>(bounds.height));
        if (!pixels) return std::unexpected(pixels.error());
        out.image = std::move(*pixels);
    }
    // Must come before the pointer is drawn, or the part of it lying over a gap would be painted
    // out.
    fill_outside_monitors(out.image, out.layout.image_rects(), options.gaps);
    if (options.pointer)
        composite_cursor(*options.pointer, out.image, bounds.origin_x, bounds.origin_y,
                         bounds.coordinate_scale);
    return out;
}

std::expected<DesktopSnapshot, std::string> capture_desktop_snapshot(
    platform::ScreenCapture& screen, bool include_pointer) {
    auto desktop = virtual_desktop_with_pixels(screen);
    if (!desktop) return std::unexpected(desktop.error());
    DesktopGrabOptions options;
    options.scales_from = &screen;
    options.pixels = std::move(desktop->pixels);
    if (include_pointer) {
        // A failed read fails the whole snapshot; a hidden pointer gives an empty optional and
        // nothing is drawn.
        auto cursor = capture_system_cursor(screen);
        if (!cursor) return std::unexpected(cursor.error());
        options.pointer = std::move(*cursor);
    }
    return grab_desktop(
        desktop->bounds,
        [&screen](std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
            // Called only when the pixels did not come with the bounds.
            return gdi_capture_screen_rect(screen, x, y, w, h);
        },
        std::move(options));
}

std::expected<DesktopSnapshot, std::string> capture_desktop_snapshot(bool include_pointer) {
    return capture_desktop_snapshot(platform::system_screen(), include_pointer);
}

}  // namespace quillex::capture
