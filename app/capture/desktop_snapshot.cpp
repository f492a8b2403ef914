#include "app/capture/desktop_snapshot.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "app/capture/cursor_capture.hpp"
#include "app/capture/screen_grab.hpp"

namespace quillex::capture {
namespace {

// round(value x scale), halves away from zero, clamped to 0..4294967295
// (NaN to 0).
std::uint32_t image_coordinate(std::int64_t desktop_offset, double scale) {
    const double v = std::round(static_cast<double>(desktop_offset) * scale);
    if (!(v > 0)) return 0;
    if (v >= 4294967295.0) return 4294967295u;
    return static_cast<std::uint32_t>(v);
}

ImageRect to_image_rect(const MonitorRect& r, const DesktopBounds& bounds) {
    const double s = bounds.coordinate_scale;
    const std::int64_t dx = std::int64_t{r.x} - bounds.origin_x;
    const std::int64_t dy = std::int64_t{r.y} - bounds.origin_y;
    const std::uint32_t left = image_coordinate(dx, s);
    const std::uint32_t top = image_coordinate(dy, s);
    const std::uint32_t right = image_coordinate(dx + r.width, s);
    const std::uint32_t bottom = image_coordinate(dy + r.height, s);
    return {left, top, right - std::min(left, right), bottom - std::min(top, bottom)};
}

void paint_black(std::uint8_t* row, std::uint32_t from, std::uint32_t to) {
    static constexpr std::uint8_t black[4] = {0, 0, 0, 255};
    for (std::uint32_t col = from; col < to; ++col)
        std::copy(black, black + 4, row + std::size_t{col} * 4);
}

}  // namespace

void blacken_outside_monitors(image::Image& image, std::span<const ImageRect> rects) {
    const std::uint32_t w = image.width;
    if (w == 0) return;
    const std::size_t row_bytes = std::size_t{w} * 4;
    const std::size_t stride = image.stride != 0 ? image.stride : row_bytes;
    // Whole rows only: bytes after the last full row are not ours to touch.
    const std::size_t rows =
        image.pixels.size() < row_bytes ? 0 : (image.pixels.size() - row_bytes) / stride + 1;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> intervals;
    intervals.reserve(rects.size());
    for (std::size_t i = 0; i < rows; ++i) {
        std::uint8_t* row = image.pixels.data() + i * stride;
        if (rects.empty()) {
            paint_black(row, 0, w);
            continue;
        }
        intervals.clear();
        for (const ImageRect& r : rects) {
            if (i >= r.y && i < std::uint64_t{r.y} + r.height) {
                const std::uint64_t end = std::uint64_t{r.x} + r.width;
                intervals.emplace_back(std::min(w, r.x),
                                       static_cast<std::uint32_t>(std::min<std::uint64_t>(w, end)));
            }
        }
        std::ranges::sort(intervals);
        std::uint32_t mark = 0;
        for (const auto& [start, end] : intervals) {
            if (mark < start) paint_black(row, mark, start);
            mark = std::max(mark, end);
        }
        if (mark < w) paint_black(row, mark, w);
    }
}

std::expected<DesktopSnapshot, std::string> capture_desktop_snapshot(
    platform::ScreenCapture& screen, bool include_pointer) {
    auto bounds = virtual_desktop_bounds(screen);
    if (!bounds) return std::unexpected(bounds.error());

    DesktopSnapshot out;
    out.monitor_rects.reserve(bounds->rects.size());
    for (const MonitorRect& r : bounds->rects)
        out.monitor_rects.push_back(to_image_rect(r, *bounds));

    out.scale_factors.reserve(bounds->monitors.size());
    for (const platform::Monitor& m : bounds->monitors) {
        auto factor = screen.monitor_scale(m);
        if (!factor) {
            out.scale_factors.clear();
            break;
        }
        out.scale_factors.push_back(static_cast<double>(*factor));
    }

    std::optional<SystemCursor> pointer;
    if (include_pointer) {
        auto cursor = capture_system_cursor(screen);
        if (!cursor) return std::unexpected(cursor.error());
        pointer = std::move(*cursor);
    }

    auto pixels = gdi_capture_screen_rect(screen, bounds->origin_x, bounds->origin_y,
                                          static_cast<std::int32_t>(bounds->width),
                                          static_cast<std::int32_t>(bounds->height));
    if (!pixels) return std::unexpected(pixels.error());
    out.image = std::move(*pixels);
    blacken_outside_monitors(out.image, out.monitor_rects);
    if (pointer) {
        composite_cursor(*pointer, out.image, bounds->origin_x, bounds->origin_y,
                         bounds->coordinate_scale);
    }
    out.coordinate_scale = bounds->coordinate_scale;
    out.origin_x = bounds->origin_x;
    out.origin_y = bounds->origin_y;
    out.fallback = false;
    return out;
}

std::expected<DesktopSnapshot, std::string> capture_desktop_snapshot(bool include_pointer) {
    return capture_desktop_snapshot(platform::system_screen(), include_pointer);
}

}  // namespace quillex::capture
