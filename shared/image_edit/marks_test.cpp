/*
 * Pins down the JSON mark readers through both entry points, comparing whole error messages and
 * whole parsed marks. Text goes through parse_mark_list by way of two helpers, one reducing the
 * result to its message and the other to its single mark, so the tables hold just an input and an
 * expected value. The last test hands already parsed values to parse_mark_value, where the same
 * wording appears without a place. The tests share no state and can run in any order.
 */
#include "shared/image_edit/marks.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quillex::image_edit {
namespace {

// Success becomes the word "decoded", which matches no expected message, so an input that is
// wrongly accepted shows up as an ordinary mismatch. The early return also matters because error()
// may not be called on a result that holds a value.
std::string failure_of(std::string_view text) {
    auto parsed = parse_mark_list(text);
    if (parsed) return "decoded";
    return parsed.error();
}

// Uses EXPECT rather than ASSERT because a fatal gtest assertion cannot stand in a function that
// returns a value.
Mark only_mark(std::string_view text) {
    auto parsed = parse_mark_list(text);
    EXPECT_TRUE(parsed.has_value()) << text << ": " << (parsed ? "" : parsed.error());
    // A list of zero or several marks records no failure of its own; it shows up because the
    // all-zero rectangle differs from the mark the case expects. A new case must therefore not
    // expect a default Rectangle.
    if (!parsed || parsed->size() != 1) return marks::Rectangle{};
    return parsed->front();
}

// Whole messages are compared, so changing a type name, the order of the listed kinds or the place
// computation breaks these cases. Absent and null differ: a rectangle may omit `style` but may not
// set it to null. Array forms count the elements after the kind, so `["text",[5,5],"Hi"]` has
// length 2 of 4, its colour and size being required there even if null.
TEST(ParseMarkList, RefusesEachFaultWithTheReaderWordingAndItsPlace) {
    struct Case {
        std::string_view text;
        std::string_view message;
    };
    // Syntax faults point at the offending character, as with column 4 for the `x` in `[] x`.
    // Faults in the contents of a mark point at the mark's last character, not at the field: in
    // `[{"rect":[0,0,1,1]}]` the rect value covers columns 10 to 18, and the missing kind is
    // reported at the brace in column 19. Integer fields go by how a number is written, so `1e1`
    // is refused as floating point although it equals 10. The byte order mark case shows that this
    // reader does not skip one.
    const Case cases[] = {
        {R"([{"kind":"line","from":[0,0],"to":[1,1],}])", "trailing comma at line 1 column 41"},
        {R"([] x)", "trailing characters at line 1 column 4"},
        {R"([{"kind":"line")", "EOF while parsing an object at line 1 column 15"},
        {R"({"kind":"rectangle"})", "invalid type: map, expected a sequence at line 1 column 0"},
        {R"([5])",
         "invalid type: integer `5`, expected internally tagged enum Mark at line 1 column 2"},
        {R"([{"rect":[0,0,1,1]}])", "missing field `kind` at line 1 column 19"},
        {R"([[]])", "missing field `kind` at line 1 column 3"},
        {R"([{"kind":"line","kind":"line"}])", "duplicate field `kind` at line 1 column 30"},
        {R"([{"kind":5}])",
         "invalid type: integer `5`, expected variant identifier at line 1 column 11"},
        {R"([{"kind":"circle"}])",
         "unknown variant `circle`, expected one of `rectangle`, `ellipse`, `highlight`, "
         "`block_highlight`, `redaction`, `line`, `arrow`, `text`, `marker`, `freehand` at line 1 "
         "column 18"},
        {R"([{"kind":"rectangle"}])", "missing field `rect` at line 1 column 21"},
        {R"([{"kind":"rectangle","rect":[0,0,1,1],"rect":[0,0,1,1]}])",
         "duplicate field `rect` at line 1 column 55"},
        {R"([{"kind":"line","from":{"x":1,"z":2},"to":[1,1]}])",
         "unknown field `z`, expected `x` or `y` at line 1 column 48"},
        {R"([{"kind":"rectangle","rect":[0,0,1,1],"style":{"colour":"#fff"}}])",
         "unknown field `colour`, expected one of `color`, `width`, `fill`, `rounded`, `dashed`, "
         "`arrowheads` at line 1 column 64"},
        {R"([{"kind":"line","from":{"x":10.5,"y":1},"to":[1,1]}])",
         "invalid type: floating point `10.5`, expected u32 at line 1 column 51"},
        {R"([{"kind":"line","from":[1,1],"to":[1,1],"style":{"width":300}}])",
         "invalid value: integer `300`, expected u8 at line 1 column 62"},
        {R"([{"kind":"line","from":[1],"to":[1,1]}])",
         "invalid length 1, expected struct Point with 2 elements at line 1 column 38"},
        {R"([{"kind":"line","from":[1,2,3],"to":[1,1]}])",
         "invalid length 3, expected 2 elements in sequence at line 1 column 42"},
        {R"([{"kind":"rectangle","rect":[0,0,1,1],"style":{"fill":"dotted"}}])",
         "unknown variant `dotted`, expected one of `outline`, `filled`, `translucent` at line 1 "
         "column 64"},
        {R"([{"kind":"rectangle","rect":[0,0,1,1],"style":{"fill":{}}}])",
         "invalid value: map, expected map with a single key at line 1 column 58"},
        {R"([{"kind":"rectangle","rect":[0,0,1,1],"style":{"fill":{"filled":1}}}])",
         "invalid type: integer `1`, expected unit at line 1 column 68"},
        {R"([{"kind":"rectangle","rect":[0,0,1,1],"style":{"fill":1}}])",
         "invalid type: integer `1`, expected string or map at line 1 column 57"},
        // More faults of the same kinds, as the readers name their types.
        {R"([{"kind":"Rectangle"}])",
         "unknown variant `Rectangle`, expected one of `rectangle`, `ellipse`, `highlight`, "
         "`block_highlight`, `redaction`, `line`, `arrow`, `text`, `marker`, `freehand` at line 1 "
         "column 21"},
        {R"([{"kind":"rectangle","rect":null}])",
         "invalid type: null, expected struct Rect at line 1 column 33"},
        {R"([{"kind":"rectangle","rect":[0,0,1,1],"style":null}])",
         "invalid type: null, expected struct Style at line 1 column 51"},
        {R"([{"kind":"redaction","rect":[0,0,1,1]}])", "missing field `style` at line 1 column 38"},
        {R"([{"kind":"redaction","rect":[0,0,1,1],"style":"blur","scale":"big"}])",
         "invalid type: string \"big\", expected f64 at line 1 column 67"},
        {R"([{"kind":"text","at":[1,1],"text":7}])",
         "invalid type: integer `7`, expected a string at line 1 column 36"},
        {R"([{"kind":"text","at":[1,1],"text":"a","size":70000}])",
         "invalid value: integer `70000`, expected u16 at line 1 column 51"},
        {R"([{"kind":"line","from":{"x":-1,"y":0},"to":[1,1]}])",
         "invalid value: integer `-1`, expected u32 at line 1 column 49"},
        {R"([{"kind":"line","from":{"x":4294967296,"y":0},"to":[1,1]}])",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 57"},
        {R"([{"kind":"line","from":{"x":1e1,"y":0},"to":[1,1]}])",
         "invalid type: floating point `10.0`, expected u32 at line 1 column 50"},
        {R"([{"kind":"line","from":{"x":1,"x":2,"y":0},"to":[1,1]}])",
         "duplicate field `x` at line 1 column 54"},
        {R"([{"kind":"line","from":[0,0],"to":[1,1],"style":{"rounded":1}}])",
         "invalid type: integer `1`, expected a boolean at line 1 column 62"},
        {R"([{"kind":"freehand","points":{}}])",
         "invalid type: map, expected a sequence at line 1 column 32"},
        {R"([{"kind":"arrow","from":[0,0],"to":[1,1],"style":{"arrowheads":"triple"}}])",
         "unknown variant `triple`, expected `single` or `double` at line 1 column 73"},
        {R"([{"kind":"rectangle","rect":[0,0,1,1],"color":"#fff"}])",
         "unknown field `color`, expected `rect` or `style` at line 1 column 53"},
        {R"([["text",[5,5],"Hi"]])",
         "invalid length 2, expected struct variant Mark::Text with 4 elements at line 1 column "
         "20"},
        {R"([["line",[0,0],[9,9],{},1]])",
         "invalid length 4, expected 3 elements in sequence at line 1 column 26"},
        {R"([["highlight",[0,0,1,1],null,null]])",
         "invalid length 3, expected 2 elements in sequence at line 1 column 34"},
        {R"([{"kind":"rectangle","rect":[0,0,1,1],"style":[null,null]}])",
         "invalid length 2, expected struct Style with 6 elements at line 1 column 58"},
        {"", "EOF while parsing a value at line 1 column 0"},
        {" \n\t ", "EOF while parsing a value at line 2 column 2"},
        {"\xEF\xBB\xBF[]", "expected value at line 1 column 1"},
        {"[\n  {\"kind\": \"marker\", \"at\": [1, 1], \"number\": 0.5}\n]",
         "invalid type: floating point `0.5`, expected u32 at line 2 column 49"},
    };
    // EXPECT lets the remaining cases run after a mismatch, and the streamed text tells which
    // input failed.
    for (const Case& c : cases) EXPECT_EQ(failure_of(c.text), c.message) << c.text;
}

// Tests both sides of the limit, since the two depths fail in different stages: one in reading the
// mark, the other in parsing the JSON.
TEST(ParseMarkList, NestingStopsAtTheRecursionLimit) {
    auto nested = [](std::size_t depth) {
        // Depth 127 gives 254 characters. The outermost pair is the list, so its one element ends
        // at column 253, and that element begins with another array where the kind belongs.
        return std::string(depth, '[') + std::string(depth, ']');
    };
    // 127 levels are read (and then refused as a mark), 128 are not.
    EXPECT_EQ(failure_of(nested(127)),
              "invalid type: sequence, expected variant identifier at line 1 column 253");
    // Here the place is the 128th opening bracket itself, so parsing ends before any closing
    // bracket or mark is looked at.
    EXPECT_EQ(failure_of(nested(128)), "recursion limit exceeded at line 1 column 128");
}

// The cases also fix what is optional. The kind may follow other keys, the array form of a
// rectangle or line may leave out its trailing style, and a null colour reads like an absent one.
// A variant may be a string or an object with a single key holding null or `{}`, so
// `{"black_out":null}` equals `"black_out"`. An array style must hold all six entries. Values such
// as size 600 or an empty points list pass, because the reader does not judge them.
TEST(ParseMarkList, ObjectAndArrayFormsGiveTheSameMarks) {
    using namespace marks;
    struct Case {
        std::string_view text;
        Mark expected;
    };
    // The expected marks use positional initialisers, so reordering the fields of a mark, Style or
    // Rect would change what these cases mean, often without a compile error.
    const Case cases[] = {
        {R"([{"kind":"rectangle","rect":{"x":10,"y":20,"width":100,"height":50}}])",
         Rectangle{{10, 20, 100, 50}, {}}},
        {R"([{"rect":{"x":10,"y":20,"width":100,"height":50},"kind":"rectangle"}])",
         Rectangle{{10, 20, 100, 50}, {}}},
        {R"([["rectangle",[0,0,40,20]]])", Rectangle{{0, 0, 40, 20}, {}}},
        // A fifth key of a rectangle is ignored, whatever it holds.
        {R"([{"kind":"ellipse","rect":{"x":1,"y":2,"width":3,"height":4,"z":{"q":[1]}}}])",
         Ellipse{{1, 2, 3, 4}, {}}},
        {R"([{"kind":"line","from":[3,4],"to":{"x":3,"y":4}}])", Line{{3, 4}, {3, 4}, {}}},
        {R"([["line",[0,0],[9,9]]])", Line{{0, 0}, {9, 9}, {}}},
        {R"([{"kind":"highlight","rect":[0,0,1,1],"color":null}])",
         Highlight{{0, 0, 1, 1}, std::nullopt}},
        {R"([{"kind":"redaction","rect":[0,0,1,1],"style":"blur"}])",
         Redaction{{0, 0, 1, 1}, RedactionStyle::blur, std::nullopt, std::nullopt}},
        {R"([{"kind":"redaction","rect":[0,0,1,1],"style":{"black_out":null},"width":9,"scale":0.25}])",
         Redaction{{0, 0, 1, 1}, RedactionStyle::black_out, 9, 0.25}},
        {R"([["text",[5,5],"Hi",null,null]])", Text{{5, 5}, "Hi", std::nullopt, std::nullopt}},
        {R"([{"kind":"text","at":[5,5],"text":"","size":600}])",
         Text{{5, 5}, "", std::nullopt, 600}},
        {R"([{"kind":"marker","at":[1,2],"number":4294967295,"label":"A"}])",
         Marker{{1, 2}, 4294967295u, "A", {}}},
        {R"([{"kind":"freehand","points":[]}])", Freehand{{}, {}}},
        {R"([{"kind":"arrow","from":[0,0],"to":[1,1],"style":{"color":"#fff","width":100,"fill":{"filled":{}},"rounded":false,"dashed":true,"arrowheads":"double"}}])",
         Arrow{{0, 0}, {1, 1}, {"#fff", 100, Fill::filled, false, true, Arrowheads::double_}}},
        {R"([["rectangle",[0,0,1,1],[null,4,"translucent",null,null,null]]])",
         Rectangle{{0, 0, 1, 1},
                   {std::nullopt, 4, Fill::translucent, std::nullopt, std::nullopt, std::nullopt}}},
    };
    for (const Case& c : cases) EXPECT_EQ(only_mark(c.text), c.expected) << c.text;

    // An empty list is a valid result rather than a fault, and white space, including a CR LF
    // ending, may surround it.
    auto empty = parse_mark_list(" [ ] \r\n");
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->empty());
}

// The two marks are of different kinds, so swapped elements would be noticed.
TEST(ParseMarkList, KeepsTheOrderOfTheFileAndStopsAtTheFirstFault) {
    auto list = parse_mark_list(R"([["text",[1,1],"a",null,null],["rectangle",[0,0,2,2]]])");
    ASSERT_TRUE(list.has_value());
    // Fatal on purpose: the indexing below would run past the end of a shorter list.
    ASSERT_EQ(list->size(), 2u);
    EXPECT_TRUE(std::holds_alternative<marks::Text>((*list)[0]));
    EXPECT_TRUE(std::holds_alternative<marks::Rectangle>((*list)[1]));

    EXPECT_EQ(failure_of(R"([["rectangle",[0,0,2,2]],
["ellipse"]])"),
              "invalid length 0, expected struct variant Mark::Ellipse with 2 elements at line 2 "
              "column 11");
}

// Parsing the JSON and reading the mark are separate steps here. By the second step just the value
// remains, with no text from which a line or column could be worked out.
TEST(ParseMarkValue, ReadsARecipeItemWithoutAPlace) {
    auto value = json::parse(R"({"kind":"line","from":[1,2],"to":[3,4]})");
    ASSERT_TRUE(value.has_value());
    auto mark = parse_mark_value(*value);
    ASSERT_TRUE(mark.has_value()) << mark.error();
    EXPECT_EQ(*mark, Mark(marks::Line{{1, 2}, {3, 4}, {}}));

    // This is well-formed JSON, so the fault must come from the mark reader and not from
    // json::parse.
    auto bad = json::parse(R"({"kind":"line","from":[1,2]})");
    ASSERT_TRUE(bad.has_value());
    EXPECT_EQ(parse_mark_value(*bad).error(), "missing field `to`");
    EXPECT_EQ(parse_mark_value(json::Value(5)).error(),
              "invalid type: integer `5`, expected internally tagged enum Mark");
}

}  // namespace
}  // namespace quillex::image_edit
