/*
 * Turns the last selected area and its optional source into JSON text and back, and stores that
 * text in one file of the data folder. Text is parsed into the private file structs through their
 * json_record tables, and last_region_of reshapes the result into the public LastRegion. The area
 * reader and the record reader share the same text but ask different amounts of it, so a file can
 * yield an area and still be refused as a record. Writing spells the keys out by hand, so a key
 * renamed in a table must be renamed in serialize_last_region too.
 */
#include "app/cli_server_tools/last_region.hpp"

#include <cmath>
#include <limits>
#include <system_error>
#include <tuple>

#include "quillex/platform/files.hpp"
#include "shared/json/json.hpp"
#include "shared/json/record.hpp"

namespace quillex::cli_server_tools {
namespace {

namespace fs = std::filesystem;

// The file's records as its reader sees them. Read from the text, so a key
// that a record reads and that is given twice refuses the file, while keys
// it does not read (at any level) are passed over after their syntax.
struct DisplayFile {
    std::uint32_t id = 0;
    double scale = 0;
    Rect bounds;
};
struct LayoutFile {
    // Read from a two-element array: [-1280,0] is taken, while {"x":0,"y":0} refuses the record.
    std::tuple<std::int32_t, std::int32_t> origin;
    double coordinate_scale = 0;
    std::vector<DisplayFile> displays;
};
struct SourceFile {
    LayoutFile layout;
    std::tuple<std::uint32_t, std::uint32_t> image_size;
    Rect image_rect;
};
struct RecordFile {
    // Unsigned 32-bit, so -1 and 4294967296 both refuse the file instead of wrapping.
    std::uint32_t x = 0, y = 0, width = 0, height = 0;
    std::optional<SourceFile> source;  // null reads as none
};

// A number, or null for a value that was not finite when written.
json::Status read_scale(const json::Input& in, double& out) {
    // NaN equals nothing, itself included, so a layout whose scale was stored as null never passes
    // same_layout.
    if (in.is_null()) {
        out = std::numeric_limits<double>::quiet_NaN();
        return {};
    }
    return json::detail::read_double(in, out);
}
// Set on both scale fields, the two places where write_number may have written null.
constexpr json::FieldOptions<double> kScale{.read = read_scale};

// The order of the fields is part of the format: the array form [7,1.5,[0,0,1280,1024]] fills id,
// scale and bounds in turn.
const json::Record<DisplayFile>& json_record(json::For<DisplayFile>) {
    static const auto record = json::Record<DisplayFile>("Display")
                                   .field("id", &DisplayFile::id)
                                   .field("scale", &DisplayFile::scale, kScale)
                                   .field("bounds", &DisplayFile::bounds);
    return record;
}
const json::Record<LayoutFile>& json_record(json::For<LayoutFile>) {
    static const auto record = json::Record<LayoutFile>("Layout")
                                   .field("origin", &LayoutFile::origin)
                                   .field("coordinate_scale", &LayoutFile::coordinate_scale, kScale)
                                   .field("displays", &LayoutFile::displays);
    return record;
}
const json::Record<SourceFile>& json_record(json::For<SourceFile>) {
    static const auto record = json::Record<SourceFile>("Source")
                                   .field("layout", &SourceFile::layout)
                                   .field("image_size", &SourceFile::image_size)
                                   .field("image_rect", &SourceFile::image_rect);
    return record;
}
// The four area fields are required. Source may be missing, which leaves the optional empty just
// as null does.
const json::Record<RecordFile>& json_record(json::For<RecordFile>) {
    static const auto record = json::Record<RecordFile>("LastRegion")
                                   .field("x", &RecordFile::x)
                                   .field("y", &RecordFile::y)
                                   .field("width", &RecordFile::width)
                                   .field("height", &RecordFile::height)
                                   .field("source", &RecordFile::source);
    return record;
}

// The record reader takes only an object at the top: the bare array of
// four numbers is the area reader's alone.
bool starts_an_object(std::string_view text) {
    // These four characters are all the whitespace JSON allows. Empty or blank text gives npos,
    // which is tested before the index is used.
    const std::size_t at = text.find_first_not_of(" \t\r\n");
    return at != std::string_view::npos && text[at] == '{';
}

LastRegion last_region_of(RecordFile file) {
    LastRegion record{{file.x, file.y, file.width, file.height}, std::nullopt};
    if (!file.source) return record;
    SourceFile& s = *file.source;
    RegionLayout layout{
        std::get<0>(s.layout.origin), std::get<1>(s.layout.origin), s.layout.coordinate_scale, {}};
    // The scale is narrowed to float here as in region_layout, so a stored 1.1, which differs
    // between the two widths, still compares equal to a live one.
    for (const DisplayFile& d : s.layout.displays)
        layout.displays.push_back({d.id, static_cast<float>(d.scale), d.bounds});
    record.source = RegionSource{std::move(layout), std::get<0>(s.image_size),
                                 std::get<1>(s.image_size), s.image_rect};
    return record;
}

void write_rect(json::Writer& w, const Rect& r) {
    w.begin_object()
        .field("x", r.x)
        .field("y", r.y)
        .field("width", r.width)
        .field("height", r.height);
    w.end_object();
}

// JSON has no NaN or infinity, so both are written as null; an infinity therefore comes back as
// NaN.
void write_number(json::Writer& w, double v) {
    if (std::isfinite(v))
        w.value(v);
    else
        w.value(nullptr);
}

// A missing file and a failed read both end as nullopt, so callers treat them like a folder where
// no area was ever stored.
std::optional<std::string> read_file_text(const fs::path& data_folder) {
    auto bytes = platform::read_file(data_folder / kLastRegionFile, 1 << 20);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

}  // namespace

std::optional<Rect> rect_from_value(const json::Value& value) {
    auto rect = json::from_value<Rect>(value);
    if (!rect) return std::nullopt;
    return *rect;
}

bool same_layout(const RegionLayout& a, const RegionLayout& b) {
    // A NaN on either side makes == false, so such layouts differ. The sizes must be compared
    // before the loop, which indexes b by a's count.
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
    // In the layout's own order: monitors listed in another order are
    // another layout, and an area stored under one is not repeated blindly.
    RegionLayout out{layout.origin_x, layout.origin_y, layout.coordinate_scale, {}};
    for (std::size_t i = 0; i < layout.monitors.size(); ++i) {
        // A monitor without a scale gets NaN instead of a read past the span. With two monitors
        // and one scale, the second display is NaN and the whole layout matches nothing.
        const double scale =
            i < scales.size() ? scales[i] : std::numeric_limits<double>::quiet_NaN();
        // The bounds come from image_rect, which is relative to the grab: with the origin at
        // -1280, the leftmost monitor starts at x 0, which the unsigned Rect can hold.
        out.displays.push_back(
            {layout.monitors[i].id, static_cast<float>(scale), layout.monitors[i].image_rect});
    }
    return out;
}

// Source is passed over after its syntax, so one with a missing or repeated key inside still
// leaves the area readable.
std::optional<Rect> parse_last_region_area(std::string_view text) {
    auto area = json::from_text<Rect>(text);
    if (!area) return std::nullopt;
    return *area;
}

std::optional<LastRegion> parse_last_region_record(std::string_view text) {
    // Checked before parsing because records can be read from arrays as well as objects.
    if (!starts_an_object(text)) return std::nullopt;
    auto file = json::from_text<RecordFile>(text);
    if (!file) return std::nullopt;
    return last_region_of(std::move(*file));
}

std::string serialize_last_region(const LastRegion& record) {
    json::Writer w(json::Style::indented);
    w.begin_object();
    w.field("x", record.area.x).field("y", record.area.y);
    w.field("width", record.area.width).field("height", record.area.height);
    // Without a source the key is left out, not written as null.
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
        // Closes displays and then layout, so that image_size and image_rect land in source,
        // beside layout.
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
    // An existing folder is no error, and failures arrive in ec instead of as an exception.
    fs::create_directories(data_folder, ec);
    if (ec) return std::unexpected(ec.message());
    // The temporary name is fixed, so writers to one folder must take turns;
    // remember_capture_region does so by holding the state's file lock.
    if (auto written = platform::write_file_atomic(data_folder / kLastRegionFile,
                                                   serialize_last_region(record), kLastRegionTemp);
        !written)
        return std::unexpected(written.error().text());
    return {};
}

std::expected<void, std::string> write_last_region_area(const fs::path& data_folder,
                                                        const Rect& area) {
    // The file is replaced, not merged: a source stored earlier is gone after this call.
    return write_last_region(data_folder, LastRegion{area, std::nullopt});
}

}  // namespace quillex::cli_server_tools
