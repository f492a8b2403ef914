#include "app/cli_server_tools/last_region.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <system_error>

#include "quillex/platform/files.hpp"
#include "shared/json/json.hpp"
#include "shared/json/value_readers.hpp"

namespace quillex::cli_server_tools {
namespace {

namespace fs = std::filesystem;
using json::Value;

std::optional<std::uint32_t> u32(const Value* v) {
    if (v == nullptr) return std::nullopt;
    auto n = json::values::read_u32(*v);
    if (!n) return std::nullopt;
    return *n;
}

std::optional<std::int32_t> i32(const Value& v) {
    if (!v.is_integer()) return std::nullopt;
    const auto n = v.as_i64();
    if (!n || *n < std::numeric_limits<std::int32_t>::min() ||
        *n > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(*n);
}

// A number, or null for a value that was not finite when written.
std::optional<double> number(const Value* v) {
    if (v == nullptr) return std::nullopt;
    if (v->is_null()) return std::numeric_limits<double>::quiet_NaN();
    if (!v->is_number()) return std::nullopt;
    return v->as_double();
}

// {x, y, width, height}, or [x, y, width, height] where `array_form` allows.
std::optional<Rect> rect_of(const Value& v, bool array_form) {
    std::optional<std::uint32_t> x, y, w, h;
    if (v.is_object()) {
        x = u32(v.find("x"));
        y = u32(v.find("y"));
        w = u32(v.find("width"));
        h = u32(v.find("height"));
    } else if (array_form && v.is_array() && v.as_array().size() == 4) {
        const json::Array& a = v.as_array();
        x = u32(&a[0]);
        y = u32(&a[1]);
        w = u32(&a[2]);
        h = u32(&a[3]);
    }
    if (!x || !y || !w || !h) return std::nullopt;
    return Rect{*x, *y, *w, *h};
}

// The three members of a record given as an object under `keys` or as an
// array of exactly three values in that order; null pointers otherwise.
std::array<const Value*, 3> three_members(const Value& v, const std::array<const char*, 3>& keys) {
    if (v.is_object()) return {v.find(keys[0]), v.find(keys[1]), v.find(keys[2])};
    if (v.is_array() && v.as_array().size() == 3) {
        const json::Array& a = v.as_array();
        return {&a[0], &a[1], &a[2]};
    }
    return {nullptr, nullptr, nullptr};
}

std::optional<RegionLayout> layout_of(const Value& v) {
    const auto [origin, scale_value, displays] =
        three_members(v, {"origin", "coordinate_scale", "displays"});
    if (origin == nullptr || !origin->is_array() || origin->as_array().size() != 2)
        return std::nullopt;
    const auto ox = i32(origin->as_array()[0]);
    const auto oy = i32(origin->as_array()[1]);
    const auto scale = number(scale_value);
    if (!ox || !oy || !scale || displays == nullptr || !displays->is_array()) return std::nullopt;
    RegionLayout layout{*ox, *oy, *scale, {}};
    for (const Value& d : displays->as_array()) {
        const auto [id_value, display_scale_value, bounds] =
            three_members(d, {"id", "scale", "bounds"});
        const auto id = u32(id_value);
        const auto display_scale = number(display_scale_value);
        if (!id || !display_scale || bounds == nullptr) return std::nullopt;
        const auto rect = rect_of(*bounds, true);
        if (!rect) return std::nullopt;
        layout.displays.push_back({*id, static_cast<float>(*display_scale), *rect});
    }
    return layout;
}

std::optional<RegionSource> source_of(const Value& v) {
    if (!v.is_object()) return std::nullopt;
    const Value* layout = v.find("layout");
    const Value* size = v.find("image_size");
    const Value* drawn = v.find("image_rect");
    if (layout == nullptr || size == nullptr || drawn == nullptr) return std::nullopt;
    if (!size->is_array() || size->as_array().size() != 2) return std::nullopt;
    const auto width = u32(&size->as_array()[0]);
    const auto height = u32(&size->as_array()[1]);
    auto read_layout = layout_of(*layout);
    const auto rect = rect_of(*drawn, true);
    if (!width || !height || !read_layout || !rect) return std::nullopt;
    return RegionSource{std::move(*read_layout), *width, *height, *rect};
}

std::optional<Value> parse_file_text(std::string_view text) {
    // A key given twice makes the file unreadable rather than one of its values.
    auto parsed = json::parse(text, {.reject_duplicate_keys = true});
    if (!parsed) return std::nullopt;
    return std::move(*parsed);
}

void write_rect(json::Writer& w, const Rect& r) {
    w.begin_object()
        .field("x", r.x)
        .field("y", r.y)
        .field("width", r.width)
        .field("height", r.height);
    w.end_object();
}

void write_number(json::Writer& w, double v) {
    if (std::isfinite(v))
        w.value(v);
    else
        w.value(nullptr);
}

std::optional<std::string> read_file_text(const fs::path& data_folder) {
    auto bytes = platform::read_file(data_folder / kLastRegionFile, 1 << 20);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

}  // namespace

std::optional<Rect> rect_from_value(const json::Value& value) { return rect_of(value, true); }

bool same_layout(const RegionLayout& a, const RegionLayout& b) {
    if (!(a.coordinate_scale == b.coordinate_scale) || a.origin_x != b.origin_x ||
        a.origin_y != b.origin_y || a.displays.size() != b.displays.size())
        return false;
    for (std::size_t i = 0; i < a.displays.size(); ++i) {
        const RegionDisplay& x = a.displays[i];
        const RegionDisplay& y = b.displays[i];
        if (x.id != y.id || !(x.scale == y.scale) || x.bounds != y.bounds) return false;
    }
    return true;
}

RegionLayout region_layout(const capture::DesktopLayout& layout, std::span<const double> scales) {
    RegionLayout out{layout.origin_x, layout.origin_y, layout.coordinate_scale, {}};
    for (std::size_t i = 0; i < layout.monitors.size(); ++i) {
        const double scale =
            i < scales.size() ? scales[i] : std::numeric_limits<double>::quiet_NaN();
        out.displays.push_back(
            {layout.monitors[i].id, static_cast<float>(scale), layout.monitors[i].image_rect});
    }
    // By identifier, so the same monitors listed in another order are the
    // same layout when a stored area is compared with a new capture.
    std::ranges::stable_sort(out.displays, {}, &RegionDisplay::id);
    return out;
}

std::optional<Rect> parse_last_region_area(std::string_view text) {
    auto value = parse_file_text(text);
    if (!value) return std::nullopt;
    return rect_of(*value, true);
}

std::optional<LastRegion> parse_last_region_record(std::string_view text) {
    auto value = parse_file_text(text);
    if (!value || !value->is_object()) return std::nullopt;
    auto area = rect_of(*value, false);
    if (!area) return std::nullopt;
    LastRegion record{*area, std::nullopt};
    if (const Value* source = value->find("source"); source != nullptr && !source->is_null()) {
        record.source = source_of(*source);
        if (!record.source) return std::nullopt;
    }
    return record;
}

std::string serialize_last_region(const LastRegion& record) {
    json::Writer w(json::Style::indented);
    w.begin_object();
    w.field("x", record.area.x).field("y", record.area.y);
    w.field("width", record.area.width).field("height", record.area.height);
    if (record.source) {
        const RegionSource& s = *record.source;
        w.key("source").begin_object();
        w.key("layout").begin_object();
        w.key("origin").begin_array().value(s.layout.origin_x).value(s.layout.origin_y).end_array();
        w.key("coordinate_scale");
        write_number(w, s.layout.coordinate_scale);
        w.key("displays").begin_array();
        for (const RegionDisplay& d : s.layout.displays) {
            w.begin_object().field("id", d.id).key("scale");
            write_number(w, d.scale);
            w.key("bounds");
            write_rect(w, d.bounds);
            w.end_object();
        }
        w.end_array().end_object();
        w.key("image_size").begin_array().value(s.image_width).value(s.image_height).end_array();
        w.key("image_rect");
        write_rect(w, s.image_rect);
        w.end_object();
    }
    w.end_object();
    return w.take();
}

std::optional<Rect> read_last_region(const fs::path& data_folder) {
    auto text = read_file_text(data_folder);
    if (!text) return std::nullopt;
    return parse_last_region_area(*text);
}

std::optional<LastRegion> read_last_region_record(const fs::path& data_folder) {
    auto text = read_file_text(data_folder);
    if (!text) return std::nullopt;
    return parse_last_region_record(*text);
}

std::expected<void, std::string> write_last_region(const fs::path& data_folder,
                                                   const LastRegion& record) {
    std::error_code ec;
    fs::create_directories(data_folder, ec);
    if (ec) return std::unexpected(ec.message());
    if (auto written = platform::write_file_atomic(data_folder / kLastRegionFile,
                                                   serialize_last_region(record), kLastRegionTemp);
        !written)
        return std::unexpected(written.error().text());
    return {};
}

std::expected<void, std::string> write_last_region_area(const fs::path& data_folder,
                                                        const Rect& area) {
    return write_last_region(data_folder, LastRegion{area, std::nullopt});
}

}  // namespace quillex::cli_server_tools
