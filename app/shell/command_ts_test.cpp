/*
 * Compares the generated TypeScript text, character for character, with what is expected for a set
 * of small types declared here. Each type has a table function that the JSON code looks up through
 * json::For, and the single test at the end turns the types into text through ts_of_shape or
 * ts_type. Together they cover skipped, defaulted and read-only keys, nested and self-holding
 * records, tuples and unions.
 */
#include "app/shell/command_ts.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "app/shell/command_decl.hpp"

namespace quillex::shell {
namespace {

enum class Tint { warm, cold };

// Found by argument-dependent lookup, so it has to sit in the namespace of Tint. If has_json_shape
// could not find it, ts_type would answer "unknown" for the enumeration.
const json::Enumeration<Tint>& json_enum(json::For<Tint>) {
    static const json::Enumeration<Tint> names("Tint",
                                               {{"warm", Tint::warm}, {"cold", Tint::cold}});
    return names;
}

// One record with a field for each rule about keys; the options that make the fields differ are in
// its table below.
struct Sample {
    bool shown = false;
    std::string name;
    // Has no skip option, so an empty note is written as null and its key stays required in the
    // written type.
    std::optional<std::string> note;
    // Skipped when absent, so the written type is "hint?: string" without null.
    std::optional<std::string> hint;
    // absent, null or a value
    std::optional<std::optional<double>> level;
    // A list of a union, which needs parentheses before its brackets.
    std::vector<Tint> tints;
    std::vector<std::optional<double>> gaps;
    std::map<std::string, double, std::less<>> sizes;
    double scale = 1;
    std::uint32_t secret = 0;
    // Takes the keys the table does not name, which adds the [key: string] entry to the type.
    json::Object rest;
};

struct Inner {
    std::uint32_t x = 0;
};
// The table is a function-local static, so each call returns the same object; record_type compares
// table addresses and depends on that.
const json::Record<Inner>& json_record(json::For<Inner>) {
    static const auto record = json::Record<Inner>("Inner").field("x", &Inner::x);
    return record;
}

// Uses Inner directly, in a list and as an optional. All three must be spelt out in full, since a
// record is closed again before its next sibling is reached.
struct Outer {
    Inner at;
    std::vector<Inner> trail;
    std::optional<Inner> last;
};
const json::Record<Outer>& json_record(json::For<Outer>) {
    static const auto record = json::Record<Outer>("Outer")
                                   .field("at", &Outer::at)
                                   .field("trail", &Outer::trail)
                                   .field("last", &Outer::last);
    return record;
}

// Options act on one direction at a time. skip_false makes shown optional only as written,
// has_default makes scale optional only as read, and read_only drops secret from the written type
// alone.
const json::Record<Sample>& json_record(json::For<Sample>) {
    static const auto record =
        json::Record<Sample>("Sample")
            .field("shown", &Sample::shown, {.skip = json::skip_false})
            .field("name", &Sample::name)
            .field("note", &Sample::note)
            .field("hint", &Sample::hint, {.skip = json::skip_absent<std::string>})
            .field("level", &Sample::level, {.skip = json::skip_absent<std::optional<double>>})
            .field("tints", &Sample::tints)
            .field("gaps", &Sample::gaps)
            .field("sizes", &Sample::sizes)
            .field("scale", &Sample::scale, {.has_default = true})
            .field("secret", &Sample::secret, {.read_only = true})
            .keep_unknown(&Sample::rest);
    return record;
}

// A record that holds a list of itself.
struct Tree {
    std::string label;
    // By the time this field is reached the table of Tree is already open, so its element becomes
    // "unknown" and the list "unknown[]".
    std::vector<Tree> children;
};
const json::Record<Tree>& json_record(json::For<Tree>) {
    static const auto record =
        json::Record<Tree>("Tree").field("label", &Tree::label).field("children", &Tree::children);
    return record;
}

// A word, or a record under a tag.
using Choice = std::variant<Tint, Inner>;
// plain leaves the word bare, while tagged puts the record under the key "inner"; the expected
// text follows the order of these two calls.
const json::Union<Choice>& json_union(json::For<Choice>) {
    static const auto u = json::Union<Choice>("Choice").plain<Tint>().tagged<Inner>("inner");
    return u;
}

// Rows that hold a record name their direction, because the read form adds "| unknown[]" and
// ts_type reads by default. Rows without records come out the same either way.
TEST(CommandTypeScript, WritesEachShapeAsTheReaderOrTheWriterSeesIt) {
    struct Case {
        const char* what;
        std::string got;
        std::string_view want;
    };
    const Case cases[] = {
        {"a record as read: missing keys optional, read-only keys kept, fields by position",
         ts_of_shape(json::shape_of<Sample>(), Direction::read),
         "{ shown: boolean; name: string; note?: string | null; hint?: string | null; "
         "level?: number | null; tints: ('warm' | 'cold')[]; gaps: (number | null)[]; sizes: "
         "Record<string, number>; "
         "scale?: number; secret: number; [key: string]: unknown; } | unknown[]"},
        {"a record as written: skipped keys optional, an absent one left out rather than null, "
         "read-only keys gone",
         ts_of_shape(json::shape_of<Sample>(), Direction::written),
         "{ shown?: boolean; name: string; note: string | null; hint?: string; "
         "level?: number | null; tints: ('warm' | 'cold')[]; gaps: (number | null)[]; sizes: "
         "Record<string, number>; "
         "scale: number; [key: string]: unknown; }"},
        {"records inside records", ts_of_shape(json::shape_of<Outer>(), Direction::written),
         "{ at: { x: number; }; trail: { x: number; }[]; last: { x: number; } | null; }"},
        {"a record that holds itself", ts_of_shape(json::shape_of<Tree>(), Direction::written),
         "{ label: string; children: unknown[]; }"},
        {"plain values", ts_type<std::vector<std::string>>(), "string[]"},
        {"a value of any shape", ts_type<json::Value>(), "unknown"},
        {"an enumeration", ts_type<Tint>(), "'warm' | 'cold'"},
        {"an optional of an optional names null once",
         ts_of_shape(json::shape_of<std::optional<std::optional<std::string>>>(),
                     Direction::written),
         "string | null"},
        {"a tuple", ts_type<std::vector<std::tuple<double, std::string, std::optional<Tint>>>>(),
         "[number, string, 'warm' | 'cold' | null][]"},
        {"a union of a plain and a tagged form", ts_type<Choice>(Direction::written),
         "'warm' | 'cold' | { inner: { x: number; } }"},
        {"a list of unions", ts_type<std::vector<Choice>>(Direction::written),
         "('warm' | 'cold' | { inner: { x: number; } })[]"},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, so one run shows every row that differs.
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

}  // namespace
}  // namespace quillex::shell
