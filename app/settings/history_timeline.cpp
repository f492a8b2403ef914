/*
 * Reads a recording's timeline from JSON and writes it back, edits it in memory, and checks the
 * file names of private stills. Reading goes down from timeline to point to still through small
 * helpers that return either a value or an error text, and the first error ends the whole read, so
 * a caller gets a complete timeline or none. Writing leaves out optional values that are not set,
 * which the reader takes back as not set. The functions share no state and work on their arguments
 * alone.
 */
#include "app/settings/history_timeline.hpp"

#include <algorithm>
#include <filesystem>
#include <limits>

#include "shared/text/text.hpp"

namespace quillex::recording_timeline {
namespace {

std::expected<std::string, std::string> read_string(const json::Value& value) {
    if (!value.is_string()) return std::unexpected(json::invalid_type(value, "a string"));
    return value.as_string();
}

// A key that is absent (null pointer) and a key holding JSON null both give an empty optional; any
// other value that is not a string is an error, not treated as absent.
std::expected<std::optional<std::string>, std::string> read_optional_string(
    const json::Value* value) {
    if (value == nullptr || value->is_null()) return std::optional<std::string>();
    auto text = read_string(*value);
    if (!text) return std::unexpected(text.error());
    return std::optional<std::string>(std::move(*text));
}

// Keeps two failures apart: an integer outside the range is an invalid value, anything that is no
// integer is an invalid type. With `max` 255, 256 and -1 fail the first way and the string "3" the
// second.
std::expected<std::uint64_t, std::string> read_unsigned(const json::Value& value, std::uint64_t max,
                                                        std::string_view expected) {
    if (value.kind() == json::Kind::unsigned_integer) {
        const std::uint64_t n = *value.as_u64();
        if (n <= max) return n;
        return std::unexpected(json::invalid_value(value, expected));
    }
    if (value.kind() == json::Kind::negative_integer)
        return std::unexpected(json::invalid_value(value, expected));
    return std::unexpected(json::invalid_type(value, expected));
}

// Only an absent key counts as missing. A key holding null goes on to read_string and fails there
// as a wrong type. Callers have already checked that `object` is an object.
std::expected<std::string, std::string> required_string(const json::Value& object,
                                                        std::string_view key) {
    const json::Value* value = object.find(key);
    if (value == nullptr) return std::unexpected(json::missing_field(key));
    return read_string(*value);
}

std::expected<std::uint64_t, std::string> required_unsigned(const json::Value& object,
                                                            std::string_view key, std::uint64_t max,
                                                            std::string_view expected) {
    const json::Value* value = object.find(key);
    if (value == nullptr) return std::unexpected(json::missing_field(key));
    return read_unsigned(*value, max, expected);
}

std::expected<Still, std::string> still_from_value(const json::Value& value) {
    static constexpr std::string_view kVariants[] = {"saved", "private"};
    if (!value.is_object()) return std::unexpected(json::invalid_type(value, "string or map"));
    const json::Object& object = value.as_object();
    // Refuses {} as well as an object with both variants, and so guarantees that begin() below has
    // an element to refer to.
    if (object.size() != 1)
        return std::unexpected(json::invalid_value(value, "map with a single key"));
    const auto& [name, inner] = *object.begin();
    if (name == "private") {
        auto file = read_string(inner);
        if (!file) return std::unexpected(file.error());
        return Private{std::move(*file)};
    }
    if (name != "saved") return std::unexpected(json::unknown_variant(name, kVariants));
    if (!inner.is_object())
        return std::unexpected(json::invalid_type(inner, "struct variant Still::Saved"));
    auto path_text = required_string(inner, "path");
    if (!path_text) return std::unexpected(path_text.error());
    // The bookmark may be absent or null; `path` above may be neither.
    auto bookmark = read_optional_string(inner.find("bookmark"));
    if (!bookmark) return std::unexpected(bookmark.error());
    return Saved{std::move(*path_text), std::move(*bookmark)};
}

std::expected<Point, std::string> point_from_value(const json::Value& value) {
    if (!value.is_object()) return std::unexpected(json::invalid_type(value, "struct Point"));
    Point point;
    auto id_text = required_string(value, "id");
    if (!id_text) return std::unexpected(id_text.error());
    point.id = std::move(*id_text);
    // The limit is the whole range of the type, so only a negative number or another kind of value
    // can fail here.
    auto ms = required_unsigned(value, "millis", std::numeric_limits<std::uint64_t>::max(), "u64");
    if (!ms) return std::unexpected(ms.error());
    point.millis = *ms;
    auto label = read_optional_string(value.find("label"));
    if (!label) return std::unexpected(label.error());
    point.label = std::move(*label);
    // Null has to be caught here, since still_from_value would refuse it as not being an object.
    if (const json::Value* still = value.find("still"); still != nullptr && !still->is_null()) {
        auto read = still_from_value(*still);
        if (!read) return std::unexpected(read.error());
        point.still = std::move(*read);
    }
    return point;
}

}  // namespace

// The point goes to the end rather than into its old place: upserting b into [a, b, c] gives [a,
// c, b]. The order is therefore that of insertion, not of `millis`. An id not yet present just
// appends and returns nothing.
std::optional<Point> timeline_upsert_point(Timeline& timeline, Point point) {
    std::optional<Point> removed;
    auto same = std::ranges::find(timeline.points, point.id, &Point::id);
    if (same != timeline.points.end()) {
        // Moved out before the erase, which destroys the element and invalidates `same`.
        removed = std::move(*same);
        timeline.points.erase(same);
    }
    timeline.points.push_back(std::move(point));
    return removed;
}

std::string recording_timeline_unavailable() { return "recording_timeline_unavailable"; }

std::expected<Timeline, std::string> timeline_from_value(const json::Value& value) {
    if (!value.is_object()) return std::unexpected(json::invalid_type(value, "struct Timeline"));
    Timeline timeline;
    // The bound makes the narrowing cast below lossless: 256 is refused instead of wrapping to 0.
    // Every version from 0 to 255 is accepted.
    auto v = required_unsigned(value, "version", 255, "u8");
    if (!v) return std::unexpected(v.error());
    timeline.version = static_cast<std::uint8_t>(*v);
    auto session_text = required_string(value, "session");
    if (!session_text) return std::unexpected(session_text.error());
    timeline.session = std::move(*session_text);
    const json::Value* points = value.find("points");
    if (points == nullptr) return std::unexpected(json::missing_field("points"));
    if (!points->is_array()) return std::unexpected(json::invalid_type(*points, "a sequence"));
    timeline.points.reserve(points->as_array().size());
    for (const json::Value& item : points->as_array()) {
        auto point = point_from_value(item);
        // One bad point fails the whole timeline; the points read so far are dropped with the
        // local object.
        if (!point) return std::unexpected(point.error());
        timeline.points.push_back(std::move(*point));
    }
    return timeline;
}

std::expected<void, std::string> write_timeline(json::Writer& writer, const Timeline& timeline) {
    // A pass of its own ahead of the first write, so that a bad path in the last point cannot
    // leave half an object in the writer. Private stills are passed over, because get_if gives
    // null for them.
    for (const Point& point : timeline.points) {
        if (!point.still) continue;
        if (const auto* saved = std::get_if<Saved>(&*point.still);
            saved && !text::is_valid_utf8(saved->path))
            return std::unexpected(std::string("path contains invalid UTF-8 characters"));
    }
    writer.begin_object();
    // std::uint8_t is normally a character type; the cast makes sure the version is passed on as a
    // number.
    writer.field("version", static_cast<unsigned>(timeline.version));
    writer.field("session", timeline.session);
    writer.key("points").begin_array();
    for (const Point& point : timeline.points) {
        writer.begin_object();
        writer.field("id", point.id);
        writer.field("millis", point.millis);
        if (point.label) writer.field("label", *point.label);
        if (point.still) {
            writer.key("still").begin_object();
            if (const auto* saved = std::get_if<Saved>(&*point.still)) {
                writer.key("saved").begin_object();
                writer.field("path", saved->path);
                if (saved->bookmark) writer.field("bookmark", *saved->bookmark);
                writer.end_object();
            } else {
                // Private is the only other alternative of the variant, so this get matches
                // whenever the get_if above did not.
                writer.field("private", std::get<Private>(*point.still).name);
            }
            writer.end_object();
        }
        writer.end_object();
    }
    writer.end_array();
    writer.end_object();
    return {};
}

bool relink_saved_stills(Timeline& timeline, std::string_view from, std::string_view to) {
    // Normalizing works on the text alone and never touches the disk, so it still works once the
    // old file is gone. "/a/./b.png" and "/a/x/../b.png" both compare equal to "/a/b.png";
    // symbolic links are not resolved.
    const std::filesystem::path old_path = std::filesystem::path(from).lexically_normal();
    bool changed = false;
    for (Point& point : timeline.points) {
        if (!point.still) continue;
        auto* saved = std::get_if<Saved>(&*point.still);
        if (saved == nullptr || std::filesystem::path(saved->path).lexically_normal() != old_path)
            continue;
        // The new path is stored as given, without normalizing, and the bookmark keeps its value.
        saved->path = std::string(to);
        changed = true;
    }
    return changed;
}

namespace {

// Plain range checks do not depend on the locale, and a negative `char` simply fails them.
bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// 8-4-4-4-12 hexadecimal digits with hyphens.
bool is_hyphenated_uuid(std::string_view text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Groups of 8, 4, 4 and 4 digits put the hyphens at 8, 13, 18 and 23; the last 12 digits
        // fill up to 36.
        const bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen_place ? text[i] != '-' : !is_hex(text[i])) return false;
    }
    return true;
}

// The standard text forms: 32 digits, hyphenated, in braces, or as a URN.
bool is_uuid_text(std::string_view text) {
    if (text.size() == 32) return std::ranges::all_of(text, is_hex);
    // 38 is the hyphenated 36 plus the two braces.
    if (text.size() == 38 && text.front() == '{' && text.back() == '}')
        return is_hyphenated_uuid(text.substr(1, 36));
    // The prefix is 9 characters long and must be in lower case; the length of the rest is checked
    // by the callee.
    if (text.starts_with("urn:uuid:")) return is_hyphenated_uuid(text.substr(9));
    return is_hyphenated_uuid(text);
}

}  // namespace

std::expected<void, std::string> validate_linked_still_name(std::string_view name) {
    // Checked whole before any path is built: no separator, ".." or other
    // file ever reaches the stills folder's deletions.
    const std::size_t dot = name.find('.');
    // The npos test comes first because `dot + 1` would otherwise wrap to 0. The split is at the
    // first dot, so "<uuid>.tar.png" leaves "tar.png", which matches no extension. Extensions
    // match in lower case only, while the UUID digits may be in either case.
    const bool valid = dot != std::string_view::npos && is_uuid_text(name.substr(0, dot)) &&
                       (name.substr(dot + 1) == "png" || name.substr(dot + 1) == "jpg" ||
                        name.substr(dot + 1) == "webp");
    if (!valid) return std::unexpected(std::string("Invalid linked still name"));
    return {};
}

}  // namespace quillex::recording_timeline
