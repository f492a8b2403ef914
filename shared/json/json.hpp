// JSON values, reading and writing for every record the programs exchange.
//
// Three written forms exist: compact text, indented text (two spaces) and the
// value form. A Value's objects keep their keys in ascending byte order, so
// anything written from a Value comes out sorted (an object made with
// Value::ordered_object writes its table's keys first); records that must
// keep the order of their key table are written with Writer instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quillex::json {

class Value;
using Array = std::vector<Value>;
using Object = std::map<std::string, Value, std::less<>>;

enum class Kind {
    null,
    boolean,
    negative_integer,
    unsigned_integer,
    floating,
    string,
    array,
    object
};

// A JSON value. Integers keep their exact 64-bit value: a literal without a
// fraction or exponent that fits in uint64 is unsigned, a negative one that
// fits in int64 is a negative integer, anything else is a double.
class Value {
  public:
    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : data_(b) {}
    // A non-negative integer is always stored as unsigned, so equal numbers
    // compare equal whatever type they were made from.
    Value(int v) : Value(static_cast<long long>(v)) {}
    Value(unsigned v) : data_(static_cast<std::uint64_t>(v)) {}
    Value(long v) : Value(static_cast<long long>(v)) {}
    Value(unsigned long v) : data_(static_cast<std::uint64_t>(v)) {}
    Value(long long v) {
        if (v < 0)
            data_ = static_cast<std::int64_t>(v);
        else
            data_ = static_cast<std::uint64_t>(v);
    }
    Value(unsigned long long v) : data_(static_cast<std::uint64_t>(v)) {}
    Value(double v) : data_(v) {}
    // A number read from text with a fraction or an exponent. A whole one is
    // written back with ".0" (1.0 stays 1.0), so a value passed through keeps
    // its form; numbers made in code follow the plain number format.
    static Value float_literal(double v) {
        Value out(v);
        out.float_form_ = true;
        return out;
    }
    bool has_float_form() const { return float_form_ && is_float(); }
    // An object whose writers put the keys of `order` first, in that order
    // (those it holds), and then the rest in ascending byte order: for
    // records whose key order is part of their form. `order` must outlive
    // the value (a table of the program). Not part of equality.
    static Value ordered_object(Object members, std::span<const std::string_view> order) {
        Value out(std::move(members));
        out.key_order_ = order;
        return out;
    }
    std::span<const std::string_view> key_order() const { return key_order_; }
    // A number kept as the text it was read from (ParseOptions::keep_number_text):
    // it is written back as it stood and is a floating value whose as_double()
    // is the nearest double (an infinity beyond the range). `text` must be a
    // JSON number.
    static Value from_number_text(std::string text);
    // The text of such a number; nullptr for every other value.
    const std::string* number_text() const;
    Value(const char* s) : data_(std::string(s)) {}
    Value(std::string_view s) : data_(std::string(s)) {}
    Value(std::string s) : data_(std::move(s)) {}
    Value(Array a) : data_(std::move(a)) {}
    Value(Object o) : data_(std::move(o)) {}

    Kind kind() const;
    bool is_null() const { return kind() == Kind::null; }
    bool is_bool() const { return kind() == Kind::boolean; }
    bool is_integer() const {
        return kind() == Kind::negative_integer || kind() == Kind::unsigned_integer;
    }
    bool is_number() const { return is_integer() || kind() == Kind::floating; }
    bool is_float() const { return kind() == Kind::floating; }
    bool is_string() const { return kind() == Kind::string; }
    bool is_array() const { return kind() == Kind::array; }
    bool is_object() const { return kind() == Kind::object; }

    // Accessors for a value already known to be of that kind.
    bool as_bool() const;
    const std::string& as_string() const;
    const Array& as_array() const;
    Array& as_array();
    const Object& as_object() const;
    Object& as_object();
    // Any number as a double (integers converted).
    double as_double() const;
    // The integer when it is an integer that fits; floats give nullopt.
    std::optional<std::int64_t> as_i64() const;
    std::optional<std::uint64_t> as_u64() const;

    // Object member, or nullptr when this is not an object or lacks the key.
    const Value* find(std::string_view key) const;
    // Object member, created as null when missing; a null Value becomes an object.
    Value& operator[](std::string_view key);

    friend bool operator==(const Value& a, const Value& b);

  private:
    struct NumberText {
        std::string text;
        double value;
        friend bool operator==(const NumberText& a, const NumberText& b) {
            return a.text == b.text;
        }
    };
    // int64_t holds only negative integers; the alternatives up to Object are
    // in the order of Kind.
    std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string, Array,
                 Object, NumberText>
        data_;
    bool float_form_ = false;                      // not part of equality: 1.0 == 1
    std::span<const std::string_view> key_order_;  // not part of equality either
};

// Reading ------------------------------------------------------------------

struct ParseOptions {
    // Refuse an object that names a key twice ("duplicate field `k`").
    // Otherwise the last occurrence wins.
    bool reject_duplicate_keys = false;
    // Deeper nesting fails with "recursion limit exceeded" instead of
    // exhausting the stack.
    std::size_t max_depth = 128;
    // Read a number that no double or 64-bit integer holds (beyond the
    // double range either way, or a whole number beyond 64 bits) as a value
    // that keeps its text (Value::from_number_text), for messages that pass
    // numbers on as they stood. Otherwise such a number beyond the double
    // range fails with "number out of range", and the others read rounded.
    bool keep_number_text = false;
};

// A reader error. `message` is the bare text ("expected value",
// "missing field `x`"); `line` and `column` are set for errors found in the
// text itself (1-based line; column counts bytes, 0 before the first byte of
// a line) and absent for errors found in an already parsed value.
struct Error {
    std::string message;
    std::optional<std::size_t> line;
    std::optional<std::size_t> column;

    // "{message} at line {line} column {column}", or the bare message.
    std::string to_string() const;
};

std::expected<Value, Error> parse(std::string_view text, const ParseOptions& options = {});

// Writing ------------------------------------------------------------------

enum class Style { compact, indented };

// The number format of every writer: a finite double that is a whole number
// below 9e15 in magnitude without a fraction; other finite values in the
// shortest text that reads back to the same double; non-finite as null.
std::string format_number(double value);

std::string write(const Value& value, Style style = Style::compact);
inline std::string write_compact(const Value& v) { return write(v, Style::compact); }
inline std::string write_indented(const Value& v) { return write(v, Style::indented); }

// Escapes and quotes a string as JSON text.
std::string quote(std::string_view text);

// Streaming writer for records whose keys must come out in the order of their
// key table. Usage: w.begin_object(); w.key("x"); w.value(1); ... w.end_object().
class Writer {
  public:
    explicit Writer(Style style = Style::compact) : style_(style) {}
    Writer& begin_object();
    Writer& end_object();
    Writer& begin_array();
    Writer& end_array();
    Writer& key(std::string_view name);
    Writer& value(std::nullptr_t);
    Writer& value(bool b);
    Writer& value(std::int64_t v);
    Writer& value(std::uint64_t v);
    Writer& value(int v) { return value(static_cast<std::int64_t>(v)); }
    Writer& value(unsigned v) { return value(static_cast<std::uint64_t>(v)); }
    Writer& value(long long v) { return value(static_cast<std::int64_t>(v)); }
    Writer& value(unsigned long long v) { return value(static_cast<std::uint64_t>(v)); }
    Writer& value(double v);
    Writer& value(std::string_view s);
    Writer& value(const char* s) { return value(std::string_view(s)); }
    Writer& value(const std::string& s) { return value(std::string_view(s)); }
    // A whole Value (its objects in ascending key order) at this place.
    Writer& value(const Value& v);
    // key(name) followed by value(v).
    template <class T>
    Writer& field(std::string_view name, const T& v) {
        key(name);
        return value(v);
    }
    const std::string& text() const { return out_; }
    std::string take() { return std::move(out_); }
    // True when a key or text held bytes that are not UTF-8 and went out as
    // U+FFFD: for records that must refuse such text rather than show it.
    bool replaced_ill_formed_text() const { return replaced_; }

  private:
    void before_value();
    void newline_indent();
    Style style_;
    std::string out_;
    struct Frame {
        bool object;
        std::size_t count;
    };
    std::vector<Frame> stack_;
    bool after_key_ = false;
    bool replaced_ = false;
};

// Reader messages ----------------------------------------------------------
// The texts of a failed read, in the forms every record reader uses.

// "null", "boolean `true`", "integer `7`", "floating point `85.5`",
// "string \"a\"", "sequence", "map".
std::string describe_found(const Value& value);
// "missing field `key`"
std::string missing_field(std::string_view key);
// "invalid type: {found}, expected {expected}"
std::string invalid_type(std::string_view found, std::string_view expected);
std::string invalid_type(const Value& found, std::string_view expected);
// A found part held as text, which would otherwise also convert to a Value.
inline std::string invalid_type(const std::string& found, std::string_view expected) {
    return invalid_type(std::string_view(found), expected);
}
inline std::string invalid_type(const char* found, std::string_view expected) {
    return invalid_type(std::string_view(found), expected);
}
// "invalid value: {found}, expected {expected}"
std::string invalid_value(std::string_view found, std::string_view expected);
std::string invalid_value(const Value& found, std::string_view expected);
inline std::string invalid_value(const std::string& found, std::string_view expected) {
    return invalid_value(std::string_view(found), expected);
}
inline std::string invalid_value(const char* found, std::string_view expected) {
    return invalid_value(std::string_view(found), expected);
}
// "invalid length {n}, expected {expected}"
std::string invalid_length(std::size_t n, std::string_view expected);
// "unknown variant `name`, expected `a`", "... expected `a` or `b`",
// "... expected one of `a`, `b`, `c`", "... there are no variants".
std::string unknown_variant(std::string_view name, std::span<const std::string_view> expected);
// The same forms for a closed record's unknown key: "unknown field `z`, expected ...",
// "... there are no fields".
std::string unknown_field(std::string_view name, std::span<const std::string_view> expected);
// "duplicate field `key`"
std::string duplicate_field(std::string_view key);

}  // namespace quillex::json
