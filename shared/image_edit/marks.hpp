// Annotations of an image edit: the ten kinds of mark, in output-pixel
// coordinates, and their strict JSON readers (an object with `kind`, or an
// array with the kind first). The readers check shape, types and integer
// widths only; ranges, colours and limits are checked when a mark is drawn.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "shared/image_edit/shapes.hpp"
#include "shared/json/json.hpp"

namespace quillex::image_edit {

struct Rect {
    std::uint32_t x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};
struct Point {
    std::uint32_t x = 0, y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Style {
    std::optional<std::string> color;
    std::optional<std::uint8_t> width;
    std::optional<Fill> fill;
    std::optional<bool> rounded;
    std::optional<bool> dashed;
    std::optional<Arrowheads> arrowheads;
    friend bool operator==(const Style&, const Style&) = default;
};

enum class RedactionStyle { pixelate, blur, black_out };

namespace marks {
struct Rectangle {
    Rect rect;
    Style style;
    friend bool operator==(const Rectangle&, const Rectangle&) = default;
};
struct Ellipse {
    Rect rect;
    Style style;
    friend bool operator==(const Ellipse&, const Ellipse&) = default;
};
struct Highlight {
    Rect rect;
    std::optional<std::string> color;
    friend bool operator==(const Highlight&, const Highlight&) = default;
};
struct BlockHighlight {
    Rect rect;
    std::optional<std::string> color;
    friend bool operator==(const BlockHighlight&, const BlockHighlight&) = default;
};
struct Redaction {
    Rect rect;
    RedactionStyle style = RedactionStyle::pixelate;
    std::optional<std::uint8_t> width;
    std::optional<double> scale;
    friend bool operator==(const Redaction&, const Redaction&) = default;
};
struct Line {
    Point from;
    Point to;
    Style style;
    friend bool operator==(const Line&, const Line&) = default;
};
struct Arrow {
    Point from;
    Point to;
    Style style;
    friend bool operator==(const Arrow&, const Arrow&) = default;
};
struct Text {
    Point at;
    std::string text;
    std::optional<std::string> color;
    std::optional<std::uint16_t> size;
    friend bool operator==(const Text&, const Text&) = default;
};
struct Marker {
    Point at;
    std::optional<std::uint32_t> number;
    std::optional<std::string> label;
    Style style;
    friend bool operator==(const Marker&, const Marker&) = default;
};
struct Freehand {
    std::vector<Point> points;
    Style style;
    friend bool operator==(const Freehand&, const Freehand&) = default;
};
}  // namespace marks

// In the order the kinds are listed in messages.
using Mark = std::variant<marks::Rectangle, marks::Ellipse, marks::Highlight, marks::BlockHighlight,
                          marks::Redaction, marks::Line, marks::Arrow, marks::Text, marks::Marker,
                          marks::Freehand>;

// An annotations file: one JSON array of marks, nested at most 127 deep.
// Every message ends with " at line N column M".
std::expected<std::vector<Mark>, std::string> parse_mark_list(std::string_view bytes);
// One already parsed mark (a recipe's edit item); messages carry no place.
std::expected<Mark, std::string> parse_mark_value(const json::Value& value);

}  // namespace quillex::image_edit
