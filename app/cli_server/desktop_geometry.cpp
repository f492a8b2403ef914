#include "app/cli_server/desktop_geometry.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quillex::cli_server {

namespace {

constexpr double u32_max = 4'294'967'295.0;

std::uint32_t clamp_u32(double v) {
    if (!(v > 0)) return 0;
    return v >= u32_max ? std::numeric_limits<std::uint32_t>::max() : static_cast<std::uint32_t>(v);
}

// Rounded half away from zero, saturated to 64 bits; not-a-number is 0.
std::int64_t to_i64(double v) {
    if (std::isnan(v)) return 0;
    const double r = std::round(v);
    if (r >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    if (r <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(r);
}

std::vector<Rect> monitor_rects(const DesktopLayout& layout) {
    std::vector<Rect> rects;
    for (const LayoutDisplay& d : layout.displays) rects.push_back(display_pixel_rect(d, layout));
    return rects;
}

}  // namespace

Rect display_pixel_rect(const LayoutDisplay& d, const DesktopLayout& layout) {
    const double dx = double(d.x) - layout.origin_x;
    const double dy = double(d.y) - layout.origin_y;
    const std::uint32_t left = clamp_u32(std::round(dx * layout.scale));
    const std::uint32_t top = clamp_u32(std::round(dy * layout.scale));
    const std::uint32_t right = clamp_u32(std::round((dx + d.width) * layout.scale));
    const std::uint32_t bottom = clamp_u32(std::round((dy + d.height) * layout.scale));
    return Rect{left, top, right - std::min(left, right), bottom - std::min(top, bottom)};
}

std::optional<Rect> window_pixel_bounds(double x, double y, double width, double height,
                                        const DesktopLayout& layout,
                                        std::span<const Rect> monitors) {
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width) || !std::isfinite(height) ||
        width <= 0 || height <= 0)
        return std::nullopt;
    const double s = layout.scale;
    const std::int64_t l = to_i64((x - layout.origin_x) * s), t = to_i64((y - layout.origin_y) * s);
    const std::int64_t r = to_i64((x + width - layout.origin_x) * s),
                       b = to_i64((y + height - layout.origin_y) * s);
    std::optional<std::int64_t> min_x, min_y, max_x, max_y;
    for (const Rect& m : monitors) {
        const std::int64_t il = std::max<std::int64_t>(l, m.x),
                           ir = std::min<std::int64_t>(r, std::int64_t(m.x) + m.width);
        const std::int64_t it = std::max<std::int64_t>(t, m.y),
                           ib = std::min<std::int64_t>(b, std::int64_t(m.y) + m.height);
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

json::Value rect_value(const Rect& r) {
    json::Object o;
    o.emplace("x", json::Value(r.x));
    o.emplace("y", json::Value(r.y));
    o.emplace("width", json::Value(r.width));
    o.emplace("height", json::Value(r.height));
    return json::Value(std::move(o));
}

json::Value monitors_data(const DesktopLayout& layout) {
    json::Array list;
    for (const LayoutDisplay& d : layout.displays) {
        json::Object o;
        o.emplace("id", json::Value(d.id));
        o.emplace("name", json::Value(d.name));
        o.emplace("rect", json::Value(rect_value(display_pixel_rect(d, layout))));
        list.emplace_back(std::move(o));
    }
    json::Object data;
    data.emplace("monitors", json::Value(std::move(list)));
    return json::Value(std::move(data));
}

json::Value windows_data(std::span<const ListedWindow> windows, const DesktopLayout& layout,
                         bool include_minimized) {
    const std::vector<Rect> monitors = monitor_rects(layout);
    json::Array list;
    for (const ListedWindow& w : windows) {
        if (w.minimized && !include_minimized) continue;
        std::optional<Rect> rect =
            window_pixel_bounds(w.x, w.y, w.width, w.height, layout, monitors);
        if (!rect && w.minimized)
            rect = Rect{0, 0, clamp_u32(std::round(w.width)), clamp_u32(std::round(w.height))};
        if (!rect) continue;
        json::Object o;
        o.emplace("id", json::Value(w.id));
        o.emplace("appName", json::Value(w.app_name));
        o.emplace("title", json::Value(w.title));
        o.emplace("rect", json::Value(rect_value(*rect)));
        if (w.minimized) o.emplace("minimized", json::Value(true));
        list.emplace_back(std::move(o));
    }
    json::Object data;
    data.emplace("windows", json::Value(std::move(list)));
    return json::Value(std::move(data));
}

}  // namespace quillex::cli_server
