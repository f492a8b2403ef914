/*
 * Turns the capture layer's monitors and window records into the JSON data of the `monitors` and
 * `windows` requests. Windows pass through three steps: listed_windows copies the records,
 * window_entries filters them and places them on the pixel grid, and windows_data wraps the list.
 * The sole lasting state is the two record descriptions, each built on first use.
 */
#include "app/cli_server/desktop_geometry.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quillex::cli_server {

namespace {

// Written as !(v > 0) so that NaN also gives 0. The upper cap is needed because converting a
// double that does not fit is undefined: 5e9 gives 4,294,967,295.
std::uint32_t clamp_u32(double v) {
    if (!(v > 0)) return 0;
    return v >= 4'294'967'295.0 ? std::numeric_limits<std::uint32_t>::max()
                                : static_cast<std::uint32_t>(v);
}

}  // namespace

Rect to_request_rect(const capture::Rect& r) { return Rect{r.x, r.y, r.width, r.height}; }

std::optional<Rect> window_pixel_bounds(double x, double y, double width, double height,
                                        const capture::DesktopLayout& layout) {
    auto bounds = capture::window_image_bounds(x, y, width, height, layout);
    if (!bounds) return std::nullopt;
    return to_request_rect(*bounds);
}

json::Value rect_value(const Rect& r) {
    json::Object o;
    o.emplace("x", json::Value(r.x));
    o.emplace("y", json::Value(r.y));
    o.emplace("width", json::Value(r.width));
    o.emplace("height", json::Value(r.height));
    return json::Value(std::move(o));
}

json::Value monitors_data(const capture::DesktopLayout& layout) {
    json::Array list;
    for (const capture::LayoutMonitor& m : layout.monitors) {
        json::Object o;
        o.emplace("id", json::Value(m.id));
        o.emplace("name", json::Value(m.name));
        o.emplace("rect", json::Value(rect_value(to_request_rect(m.image_rect))));
        list.emplace_back(std::move(o));
    }
    json::Object data;
    data.emplace("monitors", json::Value(std::move(list)));
    return json::Value(std::move(data));
}

std::vector<ListedWindow> listed_windows(std::span<const capture::WindowRecord> records) {
    std::vector<ListedWindow> windows;
    windows.reserve(records.size());
    for (const capture::WindowRecord& r : records)
        windows.push_back({r.id, r.app_name, r.title, r.x, r.y, r.width, r.height, r.minimized});
    return windows;
}

const json::Record<WindowBox>& json_record(json::For<WindowBox>) {
    static const auto record = json::Record<WindowBox>("WindowBox")
                                   .field("x", &WindowBox::x)
                                   .field("y", &WindowBox::y)
                                   .field("width", &WindowBox::width)
                                   .field("height", &WindowBox::height);
    return record;
}

const json::Record<WindowEntry>& json_record(json::For<WindowEntry>) {
    // The order of the calls is the order in which the record lists its fields, and differs from
    // the order of the struct's members. `minimized` is left out when false.
    static const auto record =
        json::Record<WindowEntry>("WindowEntry")
            .field("id", &WindowEntry::id)
            .field("appName", &WindowEntry::app_name)
            .field("title", &WindowEntry::title)
            .field("rect", &WindowEntry::rect)
            .field("minimized", &WindowEntry::minimized, {.skip = json::skip_false});
    return record;
}

std::vector<WindowEntry> window_entries(std::span<const ListedWindow> windows,
                                        const capture::DesktopLayout& layout,
                                        bool include_minimized) {
    std::vector<WindowEntry> list;
    for (const ListedWindow& w : windows) {
        if (w.minimized && !include_minimized) continue;
        std::optional<Rect> rect = window_pixel_bounds(w.x, w.y, w.width, w.height, layout);
        // With no visible part to measure, the size comes from the restored frame: 800.4 by 600.5
        // becomes 800 by 601 at 0,0. Bounds that were found are kept, even for a minimized window.
        if (!rect && w.minimized)
            rect = Rect{0, 0, clamp_u32(std::round(w.width)), clamp_u32(std::round(w.height))};
        if (!rect) continue;
        // Filled by position, and WindowBox starts with height and width. Its four members share a
        // type, so reordering them would swap values without a compile error.
        list.push_back({w.app_name, w.id, w.minimized,
                        WindowBox{rect->height, rect->width, rect->x, rect->y}, w.title});
    }
    return list;
}

json::Value windows_data(std::span<const ListedWindow> windows,
                         const capture::DesktopLayout& layout, bool include_minimized) {
    json::Object data;
    data.emplace("windows", json::to_value(window_entries(windows, layout, include_minimized)));
    return json::Value(std::move(data));
}

}  // namespace quillex::cli_server
