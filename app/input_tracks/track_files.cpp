/*
 * Turns the raw pointer and key lines of one recording session into pointer.json and keys.json,
 * and reads, checks and writes those formats. write_pointer_keys_files drives the conversion: the
 * raw text is split into JSON lines, grouped into segments by their headers, cut where the next
 * segment begins, and shifted by each segment's offset onto one time line. The pointer result
 * becomes a Track, which is validated before it is written. The raw files are removed afterwards,
 * whether the writing worked or not, and failures are at most reported as diagnostics. The
 * json_record tables describe the same formats for reading.
 */
#include "app/input_tracks/track_files.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <set>

#include "app/encoding/source_probe.hpp"
#include "app/input_tracks/key_names.hpp"
#include "app/input_tracks/raw_tracks.hpp"
#include "quillex/platform/diagnostics.hpp"
#include "quillex/platform/files.hpp"
#include "shared/json/record.hpp"

namespace quillex::input_tracks {
namespace {

namespace fs = std::filesystem;
using json::Value;

constexpr std::size_t kMaxShapes = 128;
constexpr std::size_t kMaxPresses = 100'000;
constexpr std::uint64_t kMaxTrackBytes = 256ull << 20;

std::optional<std::uint64_t> unsigned_of(const Value* v) {
    if (v == nullptr || !v->is_integer()) return std::nullopt;
    return v->as_u64();
}

bool is_hex(std::string_view id) {
    return id.size() == 64 && std::ranges::all_of(id, [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

// Doubles as the track files write them: shortest form, whole numbers
// with a fraction of zero.
std::string track_double(double v) {
    // JSON has no infinity or NaN.
    if (!std::isfinite(v)) return "null";
    std::string text = fmt::format("{}", v);
    // Whole numbers come out of fmt bare, so 1 becomes 1.0. An exponent already marks a
    // floating-point number, so 1e-07 stays as it is.
    if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
    return text;
}

// An object, or its five values in the written order.
std::optional<pointer_track::CursorShape> shape_from(const Value& v) {
    const Value *id = nullptr, *png = nullptr, *hx = nullptr, *hy = nullptr, *scale = nullptr;
    if (v.is_object()) {
        id = v.find("id");
        png = v.find("png");
        hx = v.find("hotX");
        hy = v.find("hotY");
        scale = v.find("scale");
    } else if (v.is_array() && v.as_array().size() == 5) {
        const json::Array& a = v.as_array();
        id = &a[0];
        png = &a[1];
        hx = &a[2];
        hy = &a[3];
        scale = &a[4];
    } else {
        return std::nullopt;
    }
    // A key that the object lacks leaves its pointer null, so one test serves both forms. Only the
    // kinds are checked here; the ranges are left to cursor_shape_valid.
    if (!id || !png || !hx || !hy || !scale || !id->is_string() || !png->is_string() ||
        !hx->is_number() || !hy->is_number() || !scale->is_number())
        return std::nullopt;
    return pointer_track::CursorShape{id->as_string(), png->as_string(), hx->as_double(),
                                      hy->as_double(), scale->as_double()};
}

}  // namespace

std::expected<fs::path, std::string> recording_data_path_for_id(const fs::path& data_folder,
                                                                std::string_view id) {
    // The id becomes a folder name. Neither dots nor separators are in the set, so no ".." and no
    // nested path can come out, and an empty id would name recording-data itself.
    const bool ok = !id.empty() && id.size() <= 64 && std::ranges::all_of(id, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '_';
    });
    if (!ok) return std::unexpected(std::string("Invalid history ID"));
    return data_folder / "recording-data" / std::string(id);
}

namespace pointer_track {

bool cursor_shape_valid(const CursorShape& s) {
    // The image name must be the one derived from the id, so it can be joined to a folder as one
    // plain file name. NaN fails the range comparisons; scale needs isfinite because infinity
    // would pass the last one.
    return is_hex(s.id) && s.png == "cursor-" + s.id + ".png" && s.hot_x >= 0 && s.hot_x <= 512 &&
           s.hot_y >= 0 && s.hot_y <= 512 && std::isfinite(s.scale) && s.scale > 0;
}

std::expected<void, std::string> validate_pointer_track(const Track& track) {
    if (track.version != 1)
        return std::unexpected(fmt::format("pointer.json: unsupported version {}", track.version));
    // Equal times are allowed, a step back is not. The coordinate bounds are the ones
    // track_coordinate clamps to, so whatever it returns passes.
    auto in_range = [&](std::uint64_t t, std::uint64_t previous, double x, double y) {
        return t >= previous && t <= track.duration_ms && std::isfinite(x) && std::isfinite(y) &&
               x >= -1 && x <= 2 && y >= -1 && y <= 2;
    };
    std::uint64_t previous = 0;
    for (const Move& m : track.moves) {
        if (!in_range(m.t, previous, m.x, m.y))
            return std::unexpected(fmt::format("pointer.json: invalid move at {} ms", m.t));
        previous = m.t;
    }
    previous = 0;
    for (const Click& c : track.clicks) {
        if (!in_range(c.t, previous, c.x, c.y))
            return std::unexpected(fmt::format("pointer.json: invalid click at {} ms", c.t));
        previous = c.t;
    }
    // insert reports an id that is already in the set, which makes duplicate shapes fail. The
    // filled set then shows the loop over shape_at which ids exist.
    std::set<std::string> ids;
    for (const CursorShape& s : track.shapes)
        if (!cursor_shape_valid(s) || !ids.insert(s.id).second)
            return std::unexpected(std::string("pointer.json: invalid cursor shapes"));
    if (track.shapes.size() > kMaxShapes)
        return std::unexpected(std::string("pointer.json: invalid cursor shapes"));
    previous = 0;
    for (const ShapeChange& c : track.shape_at) {
        // An empty id needs no shape: convert_pointer_samples writes it where a segment starts and
        // where no valid shape was sampled.
        if (c.t < previous || c.t > track.duration_ms || (!c.id.empty() && !ids.contains(c.id)))
            return std::unexpected(std::string("pointer.json: invalid cursor shape time or id"));
        previous = c.t;
    }
    return {};
}

// Written by hand, so the key names here and in the Track record have to change together. Doubled
// braces are fmt's escape for a single one.
std::string write_pointer_track(const Track& t) {
    std::string out = fmt::format(
        "{{\"version\":{},\"durationMs\":{},\"width\":{},\"height\":{},\"cursorInVideo\":{},"
        "\"syncErrorMs\":{},\"moves\":[",
        t.version, t.duration_ms, t.width, t.height, t.cursor_in_video, t.sync_error_ms);
    for (std::size_t i = 0; i < t.moves.size(); ++i)
        out += fmt::format("{}[{},{},{}]", i ? "," : "", t.moves[i].t, track_double(t.moves[i].x),
                           track_double(t.moves[i].y));
    out += "],\"clicks\":[";
    for (std::size_t i = 0; i < t.clicks.size(); ++i) {
        const Click& c = t.clicks[i];
        out += fmt::format("{}[{},{},{},{},{}]", i ? "," : "", c.t, track_double(c.x),
                           track_double(c.y), c.button, c.state);
    }
    out += "]";
    // Both shape lists are left out when empty, which the Track record allows by giving them
    // defaults.
    if (!t.shapes.empty()) {
        out += ",\"shapes\":[";
        for (std::size_t i = 0; i < t.shapes.size(); ++i) {
            const CursorShape& s = t.shapes[i];
            out += fmt::format("{}{{\"id\":{},\"png\":{},\"hotX\":{},\"hotY\":{},\"scale\":{}}}",
                               i ? "," : "", json::quote(s.id), json::quote(s.png),
                               track_double(s.hot_x), track_double(s.hot_y), track_double(s.scale));
        }
        out += "]";
    }
    if (!t.shape_at.empty()) {
        out += ",\"shapeAt\":[";
        for (std::size_t i = 0; i < t.shape_at.size(); ++i)
            out += fmt::format("{}[{},{}]", i ? "," : "", t.shape_at[i].t,
                               json::quote(t.shape_at[i].id));
        out += "]";
    }
    out += "}";
    return out;
}

std::vector<ClickForm> click_forms(const std::vector<Click>& clicks) {
    std::vector<ClickForm> out;
    out.reserve(clicks.size());
    for (const Click& c : clicks)
        out.emplace_back(c.t, json::FloatForm{c.x}, json::FloatForm{c.y}, c.button, c.state);
    return out;
}

const json::Record<ClickTrack>& json_record(json::For<ClickTrack>) {
    // Built on the first call and reused; C++ guarantees that concurrent first calls build it
    // once. The other json_record functions work the same way.
    static const auto record = json::Record<ClickTrack>("ClickTrack")
                                   .field("clicks", &ClickTrack::clicks)
                                   .field("durationMs", &ClickTrack::duration_ms);
    return record;
}

ClickTrack click_track(const Track& track) {
    return {click_forms(track.clicks), track.duration_ms};
}

namespace {

// A move, click or shape change is an array of its values in order, never
// an object.
template <class T>
json::Status read_tuples(const json::Input& in, std::vector<T>& out) {
    if (auto s = json::detail::expect_kind(in, json::Kind::array, "a sequence"); !s) return s;
    // Filled on the side and moved over at the end, so a bad element leaves out unchanged.
    std::vector<T> list;
    list.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        const json::Input element = in.element(i);
        // Tested before the element's record reads it, so an object with the right keys is refused
        // too.
        if (auto s = json::detail::expect_kind(element, json::Kind::array, "a sequence"); !s)
            return s;
        T item;
        if (auto s = json::read_value(element, item); !s) return s;
        list.push_back(std::move(item));
    }
    out = std::move(list);
    return {};
}

// A button or press state: one of the few small numbers it may be.
json::Status read_code(const json::Input& in, std::uint8_t highest, std::string_view unknown,
                       std::uint8_t& out) {
    std::uint64_t code = 0;
    if (auto s =
            json::detail::read_unsigned(in, std::numeric_limits<std::uint8_t>::max(), "u8", code);
        !s)
        return s;
    // With highest at 2, a 3 fits the u8 but fails here as "unknown button 3". What passes is at
    // most 255, so the cast below loses nothing.
    if (code > highest) return std::unexpected(in.error(fmt::format("{} {}", unknown, code)));
    out = static_cast<std::uint8_t>(code);
    return {};
}

}  // namespace

const json::Record<Move>& json_record(json::For<Move>) {
    // The order of the fields is the order of the values in the array, so it has to match what
    // write_pointer_track puts out.
    static const auto record =
        json::Record<Move>("Move").field("t", &Move::t).field("x", &Move::x).field("y", &Move::y);
    return record;
}

const json::Record<Click>& json_record(json::For<Click>) {
    using C = Click;
    // Button and state are checked while reading, because validate_pointer_track doesn't look at
    // them: a button of 3 or a state of 2 fails the parse.
    static const auto record =
        json::Record<C>("Click")
            .field("t", &C::t)
            .field("x", &C::x)
            .field("y", &C::y)
            .field(
                "button", &C::button,
                {.read = [](const json::Input& in,
                            std::uint8_t& out) { return read_code(in, 2, "unknown button", out); }})
            .field("state", &C::state, {.read = [](const json::Input& in, std::uint8_t& out) {
                       return read_code(in, 1, "unknown press state", out);
                   }});
    return record;
}

const json::Record<ShapeChange>& json_record(json::For<ShapeChange>) {
    static const auto record = json::Record<ShapeChange>("ShapeChange")
                                   .field("t", &ShapeChange::t)
                                   .field("id", &ShapeChange::id);
    return record;
}

// A shape is an object (other keys dropped) or its five values in order.
const json::Record<CursorShape>& json_record(json::For<CursorShape>) {
    using S = CursorShape;
    static const auto record = json::Record<S>("CursorShape")
                                   .field("id", &S::id)
                                   .field("png", &S::png)
                                   .field("hotX", &S::hot_x)
                                   .field("hotY", &S::hot_y)
                                   .field("scale", &S::scale);
    return record;
}

const json::Record<Track>& json_record(json::For<Track>) {
    using T = Track;
    // Shapes have no reader of their own since, unlike the other three lists, write_pointer_track
    // writes them as objects.
    static const auto record =
        json::Record<T>("Track")
            .field("version", &T::version)
            .field("durationMs", &T::duration_ms)
            .field("width", &T::width)
            .field("height", &T::height)
            .field("cursorInVideo", &T::cursor_in_video, {.has_default = true})
            .field("syncErrorMs", &T::sync_error_ms, {.has_default = true})
            .field("moves", &T::moves, {.has_default = true, .read = read_tuples<Move>})
            .field("clicks", &T::clicks, {.has_default = true, .read = read_tuples<Click>})
            .field("shapes", &T::shapes, {.has_default = true})
            .field("shapeAt", &T::shape_at,
                   {.has_default = true, .read = read_tuples<ShapeChange>});
    return record;
}

std::expected<Track, std::string> parse_pointer_track(std::string_view text) {
    auto track = json::from_text<Track>(text);
    if (!track) return std::unexpected(track.error().to_string());
    return std::move(*track);
}

std::expected<std::optional<Track>, std::string> pointer_track_read(const fs::path& folder) {
    std::error_code ec;
    // No file is a normal outcome, not an error. exists also returns false when the check itself
    // fails, so that counts as no file too.
    if (!fs::exists(folder / "pointer.json", ec)) return std::optional<Track>();
    auto text = platform::read_file(folder / "pointer.json", kMaxTrackBytes);
    if (!text) return std::unexpected(text.error().text());
    auto track = parse_pointer_track(*text);
    if (!track) return std::unexpected("pointer.json: " + track.error());
    if (auto valid = validate_pointer_track(*track); !valid) return std::unexpected(valid.error());
    return std::optional<Track>(std::move(*track));
}

}  // namespace pointer_track

// Lines that don't parse, blank ones among them, are left out without an error, so one damaged
// line doesn't cost the others.
std::vector<Value> track_lines(std::string_view text) {
    std::vector<Value> lines;
    std::size_t start = 0;
    // For a text of two characters, 1 and a line feed, start goes 0, 2, 3; the empty piece found
    // at 2 doesn't parse and adds nothing.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        json::ParseOptions options;
        options.reject_duplicate_keys = true;
        if (auto v = json::parse(line, options)) lines.push_back(std::move(*v));
        start = end + 1;
    }
    return lines;
}

namespace {

// One cursor change, timed from its segment's start; without a shape it stands for a recorded
// null.
struct ShapeSample {
    std::uint64_t t;
    std::optional<pointer_track::CursorShape> shape;
};
// What one header and the lines below it gave, with times still relative to offset. end stays
// empty without an endMs line, and source_width has a meaning only when editable is set.
struct PointerSegment {
    std::uint64_t offset = 0;
    std::optional<std::uint64_t> end;
    bool editable = false;
    std::uint32_t source_width = 0;
    std::vector<pointer_track::Move> moves;
    std::vector<pointer_track::Click> clicks;
    std::vector<ShapeSample> shapes;
};

std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) {
    // Testing against max - b can't wrap itself. Offsets and times come from a file, and a wrapped
    // sum would land early on the time line.
    return a > std::numeric_limits<std::uint64_t>::max() - b
               ? std::numeric_limits<std::uint64_t>::max()
               : a + b;
}

}  // namespace

// Two passes: lines are gathered per segment, then the segments are laid onto one time line in
// offset order. None comes back only when no header names the session; a header without events
// still gives a result.
std::optional<ConvertedPointer> convert_pointer_samples(std::string_view text,
                                                        std::string_view session) {
    std::vector<PointerSegment> segments;
    bool active = false;
    for (const Value& line : track_lines(text)) {
        // One file may hold several sessions. A header of another session turns active off, and
        // the lines below it are skipped until one of ours follows.
        if (line.is_object() && line.find("segment") != nullptr) {
            const Value* s = line.find("session");
            active = s != nullptr && s->is_string() && s->as_string() == session;
            if (!active) continue;
            PointerSegment seg;
            seg.offset = unsigned_of(line.find("offsetMs")).value_or(0);
            // The upper bound is the largest uint32, so the cast is exact. The null that
            // pointer_header_line writes for a missing width leaves the segment not editable.
            if (auto w = unsigned_of(line.find("editableSourceWidth"));
                w && *w >= 1 && *w <= 4294967295u) {
                seg.editable = true;
                seg.source_width = static_cast<std::uint32_t>(*w);
            }
            segments.push_back(std::move(seg));
            continue;
        }
        if (!active || segments.empty()) continue;
        PointerSegment& seg = segments.back();
        if (line.is_object()) {
            if (auto end = unsigned_of(line.find("endMs"))) {
                seg.end = *end;
            } else if (const Value* at = line.find("shapeAt")) {
                if (!at->is_array() || at->as_array().size() != 2) continue;
                const auto t = unsigned_of(&at->as_array()[0]);
                if (!t) continue;
                const Value& shape = at->as_array()[1];
                // A null is kept as a moment without a shape, while a value that shape_from can't
                // read is dropped and the change before it stays in force.
                if (shape.is_null()) {
                    seg.shapes.push_back({*t, std::nullopt});
                } else if (auto s = shape_from(shape)) {
                    seg.shapes.push_back({*t, std::move(*s)});
                }
            }
            continue;
        }
        if (!line.is_array()) continue;
        const auto& a = line.as_array();
        const auto t = a.empty() ? std::nullopt : unsigned_of(&a[0]);
        if (!t) continue;
        if (a.size() == 3 && a[1].is_number() && a[2].is_number()) {
            seg.moves.push_back({*t, a[1].as_double(), a[2].as_double()});
        } else if (a.size() == 5 && a[1].is_number() && a[2].is_number()) {
            // Held to the bounds of read_code, so a track written from these clicks can be read
            // back.
            const auto button = unsigned_of(&a[3]);
            const auto state = unsigned_of(&a[4]);
            if (button && *button < 3 && state && *state < 2)
                seg.clicks.push_back({*t, a[1].as_double(), a[2].as_double(), std::uint8_t(*button),
                                      std::uint8_t(*state)});
        }
    }
    if (segments.empty()) return std::nullopt;
    std::stable_sort(segments.begin(), segments.end(),
                     [](const auto& a, const auto& b) { return a.offset < b.offset; });
    ConvertedPointer out;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const PointerSegment& seg = segments[i];
        const bool has_next = i + 1 < segments.size();
        // Offsets 1000 and 4000 give a gap of 3000, which also caps an endMs of 3500 for the
        // events kept below.
        const std::uint64_t gap = has_next && segments[i + 1].offset > seg.offset
                                      ? segments[i + 1].offset - seg.offset
                                      : 0;
        std::optional<std::uint64_t> limit;
        if (seg.end)
            limit = has_next ? std::min(*seg.end, gap) : *seg.end;
        else if (has_next)
            limit = gap;
        // The limit itself still counts as inside, unlike in convert_key_strokes.
        auto kept = [&](std::uint64_t t) { return !limit || t <= *limit; };
        std::uint64_t max_t = 0;
        for (const auto& m : seg.moves) {
            if (!kept(m.t)) continue;
            max_t = std::max(max_t, m.t);
            const std::uint64_t at = add_saturating(seg.offset, m.t);
            auto& moves = out.moves;
            if (moves.empty()) {
                moves.push_back({at, m.x, m.y});
                continue;
            }
            // Moves aren't sorted at the end as clicks are, so dropping a step back is what keeps
            // their times ascending.
            if (at < moves.back().t) continue;
            if (m.x == moves.back().x && m.y == moves.back().y) continue;
            // A move within 15 ms of the last entry replaces its position but not its time. With
            // moves at 0, 10 and 20 ms, the second goes into the entry at 0 and the third, 20 ms
            // after that entry, gets its own.
            if (at - moves.back().t <= 15) {
                moves.back().x = m.x;
                moves.back().y = m.y;
                // The new position can equal that of the entry before; the entry then goes, so no
                // two neighbours share a position.
                if (moves.size() >= 2 && moves[moves.size() - 2].x == m.x &&
                    moves[moves.size() - 2].y == m.y)
                    moves.pop_back();
                continue;
            }
            moves.push_back({at, m.x, m.y});
        }
        for (const auto& c : seg.clicks) {
            if (!kept(c.t)) continue;
            max_t = std::max(max_t, c.t);
            out.clicks.push_back({add_saturating(seg.offset, c.t), c.x, c.y, c.button, c.state});
        }
        if (seg.editable) {
            out.editable = true;
            // The last editable segment decides the width for the whole recording.
            out.source_width = seg.source_width;
            // Clears the shape at the segment's start, so the one from the segment before doesn't
            // carry over.
            out.shape_at.push_back({seg.offset, ""});
            for (const ShapeSample& s : seg.shapes) {
                if (!kept(s.t)) continue;
                max_t = std::max(max_t, s.t);
                const std::uint64_t at = add_saturating(seg.offset, s.t);
                // A shape that was readable but isn't valid clears the cursor instead of being
                // skipped.
                if (s.shape && pointer_track::cursor_shape_valid(*s.shape)) {
                    out.shapes.emplace(s.shape->id, *s.shape);
                    out.shape_at.push_back({at, s.shape->id});
                } else {
                    out.shape_at.push_back({at, ""});
                }
            }
        }
        // The length is endMs, else the gap, else the last kept event. Each is at least as large
        // as the times kept above, so none lies beyond duration_ms, as validate_pointer_track
        // demands.
        const std::uint64_t length = seg.end ? *seg.end : has_next ? gap : max_t;
        out.duration_ms = std::max(out.duration_ms, add_saturating(seg.offset, length));
    }
    // Stable, so a press and a release in the same millisecond stay in order.
    std::stable_sort(out.clicks.begin(), out.clicks.end(),
                     [](const auto& a, const auto& b) { return a.t < b.t; });
    std::stable_sort(out.shape_at.begin(), out.shape_at.end(),
                     [](const auto& a, const auto& b) { return a.t < b.t; });
    return out;
}

namespace key_track {

std::vector<KeyPress> convert_key_strokes(std::string_view text, std::string_view session) {
    struct Segment {
        std::uint64_t offset = 0;
        std::optional<std::uint64_t> length;
        std::vector<KeyPress> presses;
    };
    std::vector<Segment> segments;
    bool active = false;
    for (const Value& line : track_lines(text)) {
        if (line.is_object()) {
            if (const Value* s = line.find("session"); s && s->is_string()) {
                active = s->as_string() == session;
                if (active)
                    segments.push_back({unsigned_of(line.find("offset")).value_or(0), {}, {}});
                continue;
            }
        }
        if (!active || segments.empty()) continue;
        Segment& seg = segments.back();
        if (line.is_object()) {
            // A length of 0 is taken as none; as a limit it would drop each press of the segment.
            if (auto length = unsigned_of(line.find("length")))
                seg.length = *length == 0 ? std::nullopt : std::optional(*length);
            continue;
        }
        if (!line.is_array() || line.as_array().size() != 2) continue;
        const auto t = unsigned_of(&line.as_array()[0]);
        const Value& combo = line.as_array()[1];
        // read_keys_file refuses a whole file for one text that is no chord, so such texts are
        // dropped here.
        if (!t || !combo.is_string() || !parse_key_combo(combo.as_string())) continue;
        if (seg.presses.size() < kMaxPresses) seg.presses.push_back({*t, combo.as_string()});
    }
    std::stable_sort(segments.begin(), segments.end(),
                     [](const auto& a, const auto& b) { return a.offset < b.offset; });
    std::vector<KeyPress> out;
    for (std::size_t i = 0; i < segments.size() && out.size() < kMaxPresses; ++i) {
        const Segment& seg = segments[i];
        std::optional<std::uint64_t> limit;
        if (i + 1 < segments.size())
            limit = segments[i + 1].offset > seg.offset ? segments[i + 1].offset - seg.offset : 0;
        // The smaller of gap and length applies; a last segment without a length has no limit.
        if (seg.length) limit = limit ? std::min(*limit, *seg.length) : *seg.length;
        for (const KeyPress& p : seg.presses) {
            if (out.size() >= kMaxPresses) break;
            // With a limit of 3000, a press at 2999 stays and one at 3000 goes.
            if (limit && p.t >= *limit) continue;
            out.push_back({add_saturating(seg.offset, p.t), p.combo});
        }
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& a, const auto& b) { return a.t < b.t; });
    return out;
}

std::string write_keys(const std::vector<KeyPress>& presses) {
    std::string out = "{\"version\":1,\"keys\":[";
    for (std::size_t i = 0; i < presses.size(); ++i)
        out += fmt::format("{}[{},{}]", i ? "," : "", presses[i].t, json::quote(presses[i].combo));
    return out + "]}";
}

// Stricter than the converter: one bad entry, a step back in time or too many presses turns the
// whole file into none.
std::optional<std::vector<KeyPress>> read_keys_file(const fs::path& folder) {
    auto text = platform::read_file(folder / "keys.json", kMaxTrackBytes);
    if (!text) return std::nullopt;
    json::ParseOptions options;
    options.reject_duplicate_keys = true;
    auto parsed = json::parse(*text, options);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const Value* version = parsed->find("version");
    const Value* keys = parsed->find("keys");
    if (unsigned_of(version) != 1u || keys == nullptr || !keys->is_array()) return std::nullopt;
    if (keys->as_array().size() > kMaxPresses) return std::nullopt;
    std::vector<KeyPress> out;
    for (const Value& k : keys->as_array()) {
        if (!k.is_array() || k.as_array().size() != 2) return std::nullopt;
        const auto t = unsigned_of(&k.as_array()[0]);
        const Value& combo = k.as_array()[1];
        if (!t || !combo.is_string() || !parse_key_combo(combo.as_string())) return std::nullopt;
        if (!out.empty() && *t < out.back().t) return std::nullopt;
        out.push_back({*t, combo.as_string()});
    }
    return out;
}

}  // namespace key_track

void remove_pointer_track_files(const fs::path& folder) {
    std::error_code ec;
    // An absent file is no failure and isn't reported.
    if (!fs::remove(folder / kPointerFile, ec) && ec && ec != std::errc::no_such_file_or_directory)
        platform::diagnostic("Pointer data: ", ec.message());
    fs::remove_all(folder / "pointer-shapes", ec);
    fs::remove(folder / kKeysFile, ec);
}

void write_pointer_keys_files(const fs::path& data_folder, const fs::path& folder,
                              std::string_view session, const fs::path& video_path,
                              const fs::path& output_path, std::string_view history_id) {
    // A bad id doesn't end the call, because the raw files still have to be removed below.
    const auto entry = recording_data_path_for_id(data_folder, history_id);
    if (entry) {
        auto text = platform::read_file(folder / kKeysFile, kMaxTrackBytes);
        if (!text) {
            if (text.error().code != ENOENT)
                platform::diagnostic("Shortcut data: ", text.error().text());
        } else if (auto presses = key_track::convert_key_strokes(*text, session);
                   !presses.empty()) {
            // Flushed before the rename, so a crash leaves no cut keys.json.
            const std::string body = key_track::write_keys(presses);
            const std::string_view parts[] = {body};
            if (auto made = platform::create_folders(*entry, 0700); !made)
                platform::diagnostic("Shortcut data: ", made.error().text());
            else if (auto written = platform::write_file_atomic(*entry / "keys.json", parts, {});
                     !written)
                platform::diagnostic(
                    "Shortcut data: ",
                    written.error().step == platform::AtomicStep::move
                        ? "failed to persist temporary file: " + written.error().error.text()
                        : written.error().error.text());
        }
    }
    auto raw = platform::read_file(folder / kPointerFile, kMaxTrackBytes);
    std::optional<ConvertedPointer> converted;
    if (raw) converted = convert_pointer_samples(*raw, session);
    // Without a segment of this session no pointer.json is written, but the raw files go all the
    // same.
    if (!converted) {
        remove_pointer_track_files(folder);
        return;
    }
    std::error_code ec;
    // symlink_status doesn't follow links, so for a link or a missing file at video_path the size
    // comes from output_path.
    const auto status = fs::symlink_status(video_path, ec);
    const auto [width, height] =
        encoding::mp4_display_size(!ec && fs::is_regular_file(status) ? video_path : output_path);
    pointer_track::Track track;
    track.duration_ms = converted->duration_ms;
    track.width = width;
    track.height = height;
    // One editable segment is enough to make this false.
    track.cursor_in_video = !converted->editable;
    track.sync_error_ms = 100;
    track.moves = std::move(converted->moves);
    track.clicks = std::move(converted->clicks);
    track.shape_at = std::move(converted->shape_at);
    // Scales are converted from source to video pixels: a source 3840 wide in a 1920 video doubles
    // them. max avoids dividing by 0.
    for (auto& [id, shape] : converted->shapes) {
        if (converted->editable)
            shape.scale *= double(converted->source_width) / double(std::max(width, 1u));
        track.shapes.push_back(shape);
    }
    // Wrapped in a lambda called at once, so its returns skip only the writing and the removal
    // after it still runs.
    [&] {
        if (!entry) {
            platform::diagnostic("Pointer data: ", entry.error());
            return;
        }
        if (auto made = platform::create_folders(*entry, 0700); !made) {
            platform::diagnostic("Pointer data: ", made.error().text());
            return;
        }
        // Images are copied before pointer.json is written, so it doesn't appear ahead of the
        // files it names. A failed copy is reported and the rest goes on.
        for (const auto& shape : track.shapes) {
            fs::copy_file(folder / "pointer-shapes" / shape.png, *entry / shape.png,
                          fs::copy_options::overwrite_existing, ec);
            if (ec) platform::diagnostic("Pointer shape: ", ec.message());
        }
        // Applies the rules of pointer_track_read ahead of time, so a file it would refuse isn't
        // written; more than 128 shapes, for one, get this far.
        if (auto valid = pointer_track::validate_pointer_track(track); !valid) {
            platform::diagnostic("Pointer data: ", valid.error());
            return;
        }
        if (auto written = platform::write_file_atomic(*entry / "pointer.json",
                                                       pointer_track::write_pointer_track(track));
            !written)
            platform::diagnostic("Pointer data: ", written.error().text());
    }();
    remove_pointer_track_files(folder);
}

}  // namespace quillex::input_tracks
