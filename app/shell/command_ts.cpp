/*
 * Spells a JSON shape as TypeScript text by walking it recursively. ts_of_shape starts the walk,
 * element_of handles one shape by its kind, and record_type handles an object's keys, calling
 * element_of again for each field. The direction is passed down unchanged, and all levels share
 * one list of the records currently being spelt out, which is what ends the walk on a record that
 * contains itself.
 */
#include "app/shell/command_ts.hpp"

#include <fmt/format.h>

#include <vector>

namespace quillex::shell {
namespace {

using Kind = json::Shape::Kind;

// Declared ahead because element_of and record_type call each other.
std::string element_of(const json::Shape& element, Direction direction,
                       std::vector<const void*>& open);

// The open list works as a stack of table addresses, so a record is recognised by its table and
// not by its name or fields.
std::string record_type(const json::detail::RecordBase& record, Direction direction,
                        std::vector<const void*>& open) {
    // A record that holds itself is not spelt out again inside itself.
    for (const void* seen : open)
        if (seen == &record) return "unknown";
    // Paired with the pop below: only enclosing records are on the list, so the same record used
    // by two sibling fields is spelt out in full both times.
    open.push_back(&record);
    std::string out = "{";
    for (const json::FieldShape& field : record.field_shapes()) {
        if (direction == Direction::written && !field.written) continue;
        // The two directions can differ for one field: a key with a default may be missing when
        // read, yet is still there when written.
        const bool absent =
            direction == Direction::read ? field.may_be_missing : field.may_be_skipped;
        // A key left out when absent is never null in what is written.
        const bool bare = direction == Direction::written && field.null_skipped;
        out += fmt::format(" {}{}: {};", field.key, absent ? "?" : "",
                           element_of(bare ? field.shape.element() : field.shape, direction, open));
    }
    if (record.keeps_unknown()) out += " [key: string]: unknown;";
    open.pop_back();
    // A reader also takes the fields by position, as an array.
    return out + (direction == Direction::read ? " } | unknown[]" : " }");
}

std::string element_of(const json::Shape& shape, Direction direction,
                       std::vector<const void*>& open) {
    switch (shape.kind) {
        case Kind::boolean:
            return "boolean";
        case Kind::number:
            return "number";
        case Kind::string:
            return "string";
        case Kind::value:
            return "unknown";
        case Kind::optional: {
            // An optional of an optional (absent, null or a value) adds null once.
            const std::string inner = element_of(shape.element(), direction, open);
            // Testing the finished text also covers an inner type whose own union already ends in
            // null.
            return inner.ends_with(" | null") ? inner : inner + " | null";
        }
        case Kind::array: {
            const json::Shape element = shape.element();
            // Without parentheses the brackets would bind to the last member only: 'warm' |
            // 'cold'[] is a word or a list. The search finds a union at any depth, so an object
            // with one inside is wrapped too, which leaves its type the same.
            const std::string item = element_of(element, direction, open);
            // A tuple's brackets already hold its elements' unions.
            const bool bare = element.kind == Kind::tuple || item.find(" | ") == std::string::npos;
            return bare ? item + "[]" : "(" + item + ")[]";
        }
        case Kind::map:
            return "Record<string, " + element_of(shape.element(), direction, open) + ">";
        case Kind::enumeration: {
            std::string out;
            for (std::string_view name : shape.names())
                out += fmt::format("{}'{}'", out.empty() ? "" : " | ", name);
            // An enumeration without names has no possible value, and an empty string would not be
            // a type.
            return out.empty() ? "never" : out;
        }
        case Kind::record:
            return record_type(shape.record(), direction, open);
        case Kind::tuple: {
            std::string out;
            for (const json::ShapePart& part : shape.parts())
                out += fmt::format("{}{}", out.empty() ? "" : ", ",
                                   element_of(part.shape, direction, open));
            return "[" + out + "]";
        }
        case Kind::one_of: {
            std::string out;
            for (const json::ShapePart& part : shape.parts()) {
                // A form without a tag stands as it is; a tagged one becomes an object with the
                // tag as its single key, such as { inner: { x: number; } }.
                const std::string form = element_of(part.shape, direction, open);
                out += fmt::format(
                    "{}{}", out.empty() ? "" : " | ",
                    part.tag.empty() ? form : fmt::format("{{ {}: {} }}", part.tag, form));
            }
            return out.empty() ? "never" : out;
        }
    }
    return "unknown";
}

}  // namespace

std::string ts_of_shape(const json::Shape& shape, Direction direction) {
    // Starts empty for each call, so records met in one call do not turn into "unknown" in the
    // next.
    std::vector<const void*> open;
    return element_of(shape, direction, open);
}

}  // namespace quillex::shell
