/*
 * Turns JSON into marks and words each fault for the user. read_mark finds the kind, read_body
 * picks that kind's member table, and read_kind walks the table over an object or an array, each
 * entry calling a small typed reader that stores into the record. Readers return a bare message
 * and stop at the first fault; parse_mark_list alone adds a position, while parse_mark_value hands
 * the message back as it is. Table order is part of the format, since the array form matches
 * elements to members by position.
 */
#include "shared/image_edit/marks.hpp"

#include <fmt/format.h>

#include <array>
#include <span>

#include "shared/json/record.hpp"

namespace quillex::image_edit {

namespace {

using json::Input;
using json::Kind;
// A fault found while reading a mark: its message alone; the caller places it.
using Fault = std::optional<std::string>;
// The value read, or the message of the fault that prevented it, without a position.
template <class T>
using Read = std::expected<T, std::string>;

std::unexpected<std::string> fault(std::string message) {
    return std::unexpected(std::move(message));
}

// Exact, case-sensitive search. The index is what links a name to its enum value, its member or
// its case in read_body, so parallel tables must keep the same order.
std::optional<std::size_t> index_of(std::span<const std::string_view> names,
                                    std::string_view name) {
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return i;
    return std::nullopt;
}

std::string elements_in_sequence(std::size_t count) {
    return count == 1 ? std::string("1 element in sequence")
                      : fmt::format("{} elements in sequence", count);
}

// Separates a wrong value from a wrong type: 256 or -1 for a u8 is an invalid value, while 1.5, a
// string or null is an invalid type. max must not exceed what T can hold, or the cast would change
// the number.
template <class T>
Read<T> read_unsigned(const Input& in, std::uint64_t max, std::string_view expected) {
    if (in.kind() == Kind::unsigned_integer) {
        // The kind check above is what allows the dereference.
        const std::uint64_t v = *in.as_u64();
        if (v > max) return fault(json::invalid_value(in.describe(), expected));
        return static_cast<T>(v);
    }
    if (in.kind() == Kind::negative_integer)
        return fault(json::invalid_value(in.describe(), expected));
    return fault(json::invalid_type(in.describe(), expected));
}
Read<std::uint32_t> read_u32(const Input& in) {
    return read_unsigned<std::uint32_t>(in, UINT32_MAX, "u32");
}

// Whole numbers count too, so a scale may be written as 2 or 2.0.
Read<double> read_f64(const Input& in) {
    if (in.kind() == Kind::unsigned_integer || in.kind() == Kind::negative_integer ||
        in.kind() == Kind::floating)
        return in.as_double();
    return fault(json::invalid_type(in.describe(), "f64"));
}

// Returns a copy, so the mark keeps its text after the JSON input is gone.
Read<std::string> read_string(const Input& in) {
    if (in.kind() != Kind::string) return fault(json::invalid_type(in.describe(), "a string"));
    return std::string(in.as_string());
}

Read<bool> read_bool(const Input& in) {
    if (in.kind() != Kind::boolean) return fault(json::invalid_type(in.describe(), "a boolean"));
    return in.as_bool();
}

// A record of unsigned 32-bit fields: `x`/`y` of a point or the four of a
// rectangle, as an object or as an array of exactly that many numbers.
template <std::size_t N>
Read<std::array<std::uint32_t, N>> read_u32_record(const Input& in, std::string_view name,
                                                   const std::array<std::string_view, N>& keys,
                                                   bool ignore_unknown) {
    std::array<std::uint32_t, N> values{};
    if (in.kind() == Kind::array) {
        const std::size_t given = in.size();
        // Elements are read before the length is judged in full, so a bad number is reported ahead
        // of a surplus. For a rectangle, [1, 2, 3] fails at i = 3 with length 3; for a point, [1,
        // 2, 3] reads two numbers and then fails for having 3.
        for (std::size_t i = 0; i < N; ++i) {
            if (i >= given)
                return fault(
                    json::invalid_length(i, fmt::format("struct {} with {} elements", name, N)));
            auto v = read_u32(in.element(i));
            if (!v) return fault(v.error());
            values[i] = *v;
        }
        if (given > N) return fault(json::invalid_length(given, elements_in_sequence(N)));
        return values;
    }
    if (in.kind() != Kind::object)
        return fault(json::invalid_type(in.describe(), fmt::format("struct {}", name)));
    std::array<bool, N> seen{};
    // The message travels in this variable; the blank json::Error returned by the callback only
    // signals that something failed.
    std::string failure;
    auto status = in.for_each_member([&](const Input::Member& m) -> json::Status {
        const auto index = index_of(keys, m.key);
        if (!index) {
            // Keys that are ignored are not tracked either, so an unknown key may even appear
            // twice.
            if (ignore_unknown) return {};
            failure = json::unknown_field(m.key, keys);
            return std::unexpected(json::Error{});
        }
        if (seen[*index]) {
            failure = json::duplicate_field(m.key);
            return std::unexpected(json::Error{});
        }
        seen[*index] = true;
        auto v = read_u32(m.value);
        if (!v) {
            failure = v.error();
            return std::unexpected(json::Error{});
        }
        values[*index] = *v;
        return {};
    });
    if (!status) return fault(failure);
    // The first absent key in table order is named: an empty object given for a point reports x.
    for (std::size_t i = 0; i < N; ++i)
        if (!seen[i]) return fault(json::missing_field(keys[i]));
    return values;
}

// Strict about keys: an object with x, y and z is refused.
Read<Point> read_point(const Input& in) {
    static constexpr std::array<std::string_view, 2> keys = {"x", "y"};
    auto v = read_u32_record(in, "Point", keys, false);
    if (!v) return fault(v.error());
    return Point{(*v)[0], (*v)[1]};
}

// Unlike a point, an object here may carry extra keys, which are skipped. The indices below follow
// the order of keys, which is also the order of the array form.
Read<Rect> read_rect(const Input& in) {
    static constexpr std::array<std::string_view, 4> keys = {"x", "y", "width", "height"};
    auto v = read_u32_record(in, "Rect", keys, true);
    if (!v) return fault(v.error());
    return Rect{(*v)[0], (*v)[1], (*v)[2], (*v)[3]};
}

// An empty array gives an empty list; no minimum number of points is enforced here. The first bad
// point ends the read.
Read<std::vector<Point>> read_points(const Input& in) {
    if (in.kind() != Kind::array) return fault(json::invalid_type(in.describe(), "a sequence"));
    std::vector<Point> points;
    points.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        auto p = read_point(in.element(i));
        if (!p) return fault(p.error());
        points.push_back(*p);
    }
    return points;
}

// A unit enumeration: its name as a string, or as the one key of an object
// whose value is null or empty.
template <class E, std::size_t N>
Read<E> read_enum(const Input& in, const std::array<std::string_view, N>& names,
                  const std::array<E, N>& values) {
    // names and values are parallel: the position of the name selects the value.
    auto by_name = [&](std::string_view name) -> Read<E> {
        const auto index = index_of(names, name);
        if (!index) return fault(json::unknown_variant(name, names));
        return values[*index];
    };
    if (in.kind() == Kind::string) return by_name(in.as_string());
    if (in.kind() != Kind::object) return fault(json::invalid_type(in.describe(), "string or map"));
    if (in.size() != 1) return fault(json::invalid_value("map", "map with a single key"));
    // A placeholder, needed because the result must hold something before the walk. The object has
    // exactly one member, so the callback replaces it.
    Read<E> result = fault("");
    (void)in.for_each_member([&](const Input::Member& m) -> json::Status {
        // The name is judged before its value, so an unknown name is reported whatever follows it.
        // {"filled": null} and {"filled": {}} both give Fill::filled, while {"filled": 1} is an
        // invalid type.
        result = by_name(m.key);
        if (!result) return {};
        const bool unit =
            m.value.is_null() || (m.value.kind() == Kind::object && m.value.size() == 0);
        if (!unit) result = fault(json::invalid_type(m.value.describe(), "unit"));
        return {};
    });
    return result;
}

// Each name stands at the same index as its value, so an addition has to go into both arrays at
// the same place.
Read<Fill> read_fill(const Input& in) {
    static constexpr std::array<std::string_view, 3> names = {"outline", "filled", "translucent"};
    static constexpr std::array<Fill, 3> values = {Fill::outline, Fill::filled, Fill::translucent};
    return read_enum(in, names, values);
}
// The JSON name is "double"; the enumerator has a trailing underscore because double is a C++
// keyword.
Read<Arrowheads> read_arrowheads(const Input& in) {
    static constexpr std::array<std::string_view, 2> names = {"single", "double"};
    static constexpr std::array<Arrowheads, 2> values = {Arrowheads::single, Arrowheads::double_};
    return read_enum(in, names, values);
}
Read<RedactionStyle> read_redaction_style(const Input& in) {
    static constexpr std::array<std::string_view, 3> names = {"pixelate", "blur", "black_out"};
    static constexpr std::array<RedactionStyle, 3> values = {
        RedactionStyle::pixelate, RedactionStyle::blur, RedactionStyle::black_out};
    return read_enum(in, names, values);
}

// Members of a record read by table: the same walk serves the style and the
// ten kinds of mark, as objects and as arrays.
enum class Presence { required, optional, may_omit };
// One row of a record's table. A required member must be given. An optional one may be absent from
// an object, and null leaves its default in either form. A may_omit member can be left out of an
// object, or off the end of an array when it is the last in the table, but a null given for it
// goes to its reader like any other value.
template <class R>
struct Member {
    std::string_view name;
    Presence presence;
    // A plain function pointer, which the captureless lambdas of QX_MEMBER convert to. It writes
    // into the record and returns a fault or nothing.
    Fault (*read)(const Input&, R&);
};

// Reads the object form in whatever order the keys come. Members that are not given keep the
// defaults of R. skipped_key is a key the caller has already dealt with, and it is passed over
// without any check.
template <class R, std::size_t N>
Read<R> read_members_object(const Input& in, const std::array<Member<R>, N>& members,
                            const std::array<std::string_view, N>& names,
                            std::string_view skipped_key) {
    R record{};
    std::array<bool, N> seen{};
    Fault failure;
    (void)in.for_each_member([&](const Input::Member& m) -> json::Status {
        if (!skipped_key.empty() && m.key == skipped_key) return {};
        const auto index = index_of(names, m.key);
        if (!index) {
            failure = json::unknown_field(m.key, names);
        } else if (seen[*index]) {
            failure = json::duplicate_field(m.key);
        } else {
            // Marked before the null test, so a key given first as null and then with a value
            // still counts as a duplicate.
            seen[*index] = true;
            const Member<R>& member = members[*index];
            // Null is let through only for optional members. "style": null on a rectangle reaches
            // read_style, which refuses it.
            if (!(member.presence == Presence::optional && m.value.is_null()))
                failure = member.read(m.value, record);
        }
        if (failure) return std::unexpected(json::Error{});
        return {};
    });
    if (failure) return fault(*failure);
    // Runs after the walk, so an unknown or duplicate key is reported ahead of a missing one. Of
    // several missing members, the first in table order is named.
    for (std::size_t i = 0; i < N; ++i)
        if (!seen[i] && members[i].presence == Presence::required)
            return fault(json::missing_field(names[i]));
    return record;
}

// Array form: `first` elements are skipped (the kind of a mark).
template <class R, std::size_t N>
Read<R> read_members_array(const Input& in, std::size_t first,
                           const std::array<Member<R>, N>& members, std::string_view record_name) {
    R record{};
    // The array must hold at least first elements, or this unsigned subtraction would wrap.
    // read_mark ensures it by refusing an empty array before it reads the kind.
    const std::size_t given = in.size() - first;
    for (std::size_t i = 0; i < N; ++i) {
        if (i >= given) {
            // Only the last member may be left off, and only if marked may_omit. ["line", [0,0],
            // [5,5]] has given = 2 and stops at the style, i = 2. ["highlight", [0,0,4,4]] fails
            // with length 1, because its color is optional and has to be written as null.
            if (i == N - 1 && members[i].presence == Presence::may_omit) break;
            return fault(
                json::invalid_length(given, fmt::format("{} with {} elements", record_name, N)));
        }
        const Input value = in.element(first + i);
        // Null holds the place of an optional member, so later elements keep their positions.
        if (members[i].presence == Presence::optional && value.is_null()) continue;
        if (Fault f = members[i].read(value, record)) return fault(*f);
    }
    // A surplus is reported only once the expected elements have been read without a fault.
    if (given > N) return fault(json::invalid_length(given, elements_in_sequence(N)));
    return record;
}

// Separates the names from a table, for index_of and for the messages that list the accepted
// fields.
template <class R, std::size_t N>
std::array<std::string_view, N> names_of(const std::array<Member<R>, N>& members) {
    std::array<std::string_view, N> names{};
    for (std::size_t i = 0; i < N; ++i) names[i] = members[i].name;
    return names;
}

// Stores a read value into a member, or gives the read's fault.
template <class T, class Target>
Fault store(Read<T> value, Target& target) {
    // Fault is the reverse of Read: an empty result means success. When the read failed, target
    // keeps its earlier value.
    if (!value) return std::move(value.error());
    target = std::move(*value);
    return std::nullopt;
}

// Builds one table row. The reader and the field are pasted into the lambda's body, so nothing is
// captured and it can become the function pointer that Member holds.
#define QX_MEMBER(R, name, presence, reader, field)                                   \
    Member<R> {                                                                       \
        name, Presence::presence,                                                     \
            [](const Input& in, R& r) -> Fault { return store(reader(in), r.field); } \
    }

// The limits passed here and in read_u16 are the largest values of the result types, which the
// narrowing cast relies on.
Read<std::uint8_t> read_u8(const Input& in) { return read_unsigned<std::uint8_t>(in, 255, "u8"); }
Read<std::uint16_t> read_u16(const Input& in) {
    return read_unsigned<std::uint16_t>(in, 65'535, "u16");
}

// The one table for both forms of a style. All six members are optional, so an empty object gives
// the default Style, while an array needs six elements in this order.
const std::array<Member<Style>, 6>& style_members() {
    static const std::array<Member<Style>, 6> members = {
        QX_MEMBER(Style, "color", optional, read_string, color),
        QX_MEMBER(Style, "width", optional, read_u8, width),
        QX_MEMBER(Style, "fill", optional, read_fill, fill),
        QX_MEMBER(Style, "rounded", optional, read_bool, rounded),
        QX_MEMBER(Style, "dashed", optional, read_bool, dashed),
        QX_MEMBER(Style, "arrowheads", optional, read_arrowheads, arrowheads),
    };
    return members;
}

Read<Style> read_style(const Input& in) {
    // Built on the first call and kept, since the table does not change.
    static const auto names = names_of(style_members());
    if (in.kind() == Kind::object) return read_members_object(in, style_members(), names, "");
    // Every element of the array form is needed, null standing for absent.
    if (in.kind() == Kind::array) return read_members_array(in, 0, style_members(), "struct Style");
    return fault(json::invalid_type(in.describe(), "struct Style"));
}

// Reads the members of one kind and wraps the record as a Mark. The kind has been read already, so
// the array form starts at element 1 and the object form skips the "kind" key.
template <class K, std::size_t N>
Read<Mark> read_kind(const Input& in, bool array_form, const std::array<Member<K>, N>& members,
                     std::string_view variant) {
    // This static exists once per instantiation and is filled from the first table passed in. Each
    // K must therefore always come with the same table, as it does in read_body.
    static const auto names = names_of(members);
    Read<K> mark = array_form ? read_members_array(in, 1, members,
                                                   fmt::format("struct variant Mark::{}", variant))
                              : read_members_object(in, members, names, "kind");
    if (!mark) return fault(mark.error());
    return Mark(std::move(*mark));
}

using namespace marks;

// The order is tied to the switch in read_body, which selects by index: a name inserted in the
// middle would shift the kinds after it.
constexpr std::array<std::string_view, 10> kind_names = {
    "rectangle", "ellipse", "highlight", "block_highlight", "redaction",
    "line",      "arrow",   "text",      "marker",          "freehand"};

// Holds the member table of each kind and hands the chosen one to read_kind. The order in a table
// is the order of the array form, and each may_omit member stands last, the only place where an
// array can leave it off.
Read<Mark> read_body(std::size_t kind, const Input& in, bool array_form) {
    static const std::array<Member<Rectangle>, 2> rectangle = {
        QX_MEMBER(Rectangle, "rect", required, read_rect, rect),
        QX_MEMBER(Rectangle, "style", may_omit, read_style, style)};
    static const std::array<Member<Ellipse>, 2> ellipse = {
        QX_MEMBER(Ellipse, "rect", required, read_rect, rect),
        QX_MEMBER(Ellipse, "style", may_omit, read_style, style)};
    static const std::array<Member<Highlight>, 2> highlight = {
        QX_MEMBER(Highlight, "rect", required, read_rect, rect),
        QX_MEMBER(Highlight, "color", optional, read_string, color)};
    static const std::array<Member<BlockHighlight>, 2> block_highlight = {
        QX_MEMBER(BlockHighlight, "rect", required, read_rect, rect),
        QX_MEMBER(BlockHighlight, "color", optional, read_string, color)};
    // Here "style" is the redaction's own enumeration and required, unlike the Style record of the
    // shapes.
    static const std::array<Member<Redaction>, 4> redaction = {
        QX_MEMBER(Redaction, "rect", required, read_rect, rect),
        QX_MEMBER(Redaction, "style", required, read_redaction_style, style),
        QX_MEMBER(Redaction, "width", optional, read_u8, width),
        QX_MEMBER(Redaction, "scale", optional, read_f64, scale)};
    static const std::array<Member<Line>, 3> line = {
        QX_MEMBER(Line, "from", required, read_point, from),
        QX_MEMBER(Line, "to", required, read_point, to),
        QX_MEMBER(Line, "style", may_omit, read_style, style)};
    static const std::array<Member<Arrow>, 3> arrow = {
        QX_MEMBER(Arrow, "from", required, read_point, from),
        QX_MEMBER(Arrow, "to", required, read_point, to),
        QX_MEMBER(Arrow, "style", may_omit, read_style, style)};
    // The array form needs all four elements after the kind, with null for a default: ["text",
    // [0,0], "a", null, null].
    static const std::array<Member<Text>, 4> text = {
        QX_MEMBER(Text, "at", required, read_point, at),
        QX_MEMBER(Text, "text", required, read_string, text),
        QX_MEMBER(Text, "color", optional, read_string, color),
        QX_MEMBER(Text, "size", optional, read_u16, size)};
    // ["marker", [1,1], 1, null] is complete: the label is null and the style at the end is left
    // off. Without the null it would be one element short.
    static const std::array<Member<Marker>, 4> marker = {
        QX_MEMBER(Marker, "at", required, read_point, at),
        QX_MEMBER(Marker, "number", optional, read_u32, number),
        QX_MEMBER(Marker, "label", optional, read_string, label),
        QX_MEMBER(Marker, "style", may_omit, read_style, style)};
    static const std::array<Member<Freehand>, 2> freehand = {
        QX_MEMBER(Freehand, "points", required, read_points, points),
        QX_MEMBER(Freehand, "style", may_omit, read_style, style)};
    switch (kind) {
        case 0:
            return read_kind(in, array_form, rectangle, "Rectangle");
        case 1:
            return read_kind(in, array_form, ellipse, "Ellipse");
        case 2:
            return read_kind(in, array_form, highlight, "Highlight");
        case 3:
            return read_kind(in, array_form, block_highlight, "BlockHighlight");
        case 4:
            return read_kind(in, array_form, redaction, "Redaction");
        case 5:
            return read_kind(in, array_form, line, "Line");
        case 6:
            return read_kind(in, array_form, arrow, "Arrow");
        case 7:
            return read_kind(in, array_form, text, "Text");
        case 8:
            return read_kind(in, array_form, marker, "Marker");
        // Reached with index 9 only, since read_tag returns an index into the ten kind_names.
        default:
            return read_kind(in, array_form, freehand, "Freehand");
    }
}

// A kind that is not a string is a type fault, and an unknown string is answered with the list of
// kinds.
Read<std::size_t> read_tag(const Input& in) {
    if (in.kind() != Kind::string)
        return fault(json::invalid_type(in.describe(), "variant identifier"));
    const auto index = index_of(kind_names, in.as_string());
    if (!index) return fault(json::unknown_variant(in.as_string(), kind_names));
    return *index;
}

// An object is walked twice: once here to find the kind, which may stand anywhere among the keys,
// and again in read_body, once the right table is known.
Read<Mark> read_mark(const Input& in) {
    if (in.kind() == Kind::array) {
        if (in.size() == 0) return fault(json::missing_field("kind"));
        auto kind = read_tag(in.element(0));
        if (!kind) return fault(kind.error());
        return read_body(*kind, in, true);
    }
    if (in.kind() != Kind::object)
        return fault(json::invalid_type(in.describe(), "internally tagged enum Mark"));
    std::optional<std::size_t> kind;
    Fault failure;
    (void)in.for_each_member([&](const Input::Member& m) -> json::Status {
        // Other keys cannot be judged yet, because which ones are valid depends on the kind.
        if (m.key != "kind") return {};
        // A second "kind" has to be caught in this pass, because read_members_object skips that
        // key without counting it.
        if (kind) {
            failure = json::duplicate_field("kind");
            return std::unexpected(json::Error{});
        }
        auto tag = read_tag(m.value);
        if (!tag) {
            failure = tag.error();
            return std::unexpected(json::Error{});
        }
        kind = *tag;
        return {};
    });
    // A fault in the kind is therefore reported before any fault in the other members, even one
    // that comes earlier in the text.
    if (failure) return fault(*failure);
    if (!kind) return fault(json::missing_field("kind"));
    return read_body(*kind, in, false);
}

// serde_json's limit: the 128th level of nesting is refused.
constexpr std::size_t max_nesting = 127;

}  // namespace

// Reads the whole text as one array of marks, keeping their order. The first bad mark fails the
// list, and the marks read before it are dropped.
std::expected<std::vector<Mark>, std::string> parse_mark_list(std::string_view bytes) {
    std::vector<Mark> list;
    // The callback captures nothing and gets the list through the void pointer, so the cast inside
    // has to name the exact type of list.
    const json::Status status = json::detail::read_text(
        bytes, &list,
        [](void* target, const Input& in) -> json::Status {
            auto& out = *static_cast<std::vector<Mark>*>(target);
            if (in.kind() != Kind::array)
                return std::unexpected(in.error(json::invalid_type(in.describe(), "a sequence")));
            out.reserve(in.size());
            for (std::size_t i = 0; i < in.size(); ++i) {
                const Input element = in.element(i);
                auto mark = read_mark(element);
                // read_mark gives only a message, so the position is derived from the list
                // element, even when the fault lies deeper inside the mark.
                if (!mark) return std::unexpected(element.error_after(std::move(mark.error())));
                out.push_back(std::move(*mark));
            }
            return {};
        },
        max_nesting);
    if (!status) return std::unexpected(status.error().to_string());
    return list;
}

// For a single mark that is already parsed. There is no text to point into, so the message comes
// without a position, and max_nesting is not applied here.
std::expected<Mark, std::string> parse_mark_value(const json::Value& value) {
    return read_mark(Input(value));
}

}  // namespace quillex::image_edit
