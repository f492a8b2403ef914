/*
 * Reads JSON text into a Value tree, writes such trees back and phrases the messages for a value
 * that does not fit. In parse, TextParser feeds events to ValueBuilder, which keeps a stack of
 * open containers and hands over the finished root. The tree writer append_value and the streaming
 * Writer share the same number, string and newline helpers, so both spell a value alike. Writer
 * calls have to follow JSON's order: a key before each member value, and an end that matches the
 * open container. A call out of that order aborts the process, as does an accessor such as
 * as_string() on another kind.
 */
#include "shared/json/json.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "shared/json/text_parser.hpp"
#include "shared/text/text.hpp"

namespace quillex::json {

namespace {

const char* kind_name(Kind kind) {
    switch (kind) {
        case Kind::null:
            return "null";
        case Kind::boolean:
            return "boolean";
        case Kind::negative_integer:
            return "negative integer";
        case Kind::unsigned_integer:
            return "unsigned integer";
        case Kind::floating:
            return "floating point";
        case Kind::string:
            return "string";
        case Kind::array:
            return "array";
        case Kind::object:
            return "object";
    }
    return "unknown";
}

// Asking a value for a kind it does not hold is a broken invariant in the
// caller, not bad input: say so and stop rather than hand back made-up data.
[[noreturn]] void misuse(const char* what, Kind kind) {
    std::fprintf(stderr, "Quillex json: %s used on a value of kind %s\n", what, kind_name(kind));
    std::abort();
}

[[noreturn]] void writer_misuse(const char* what) {
    std::fprintf(stderr, "Quillex json: Writer::%s out of place\n", what);
    std::abort();
}

template <class T>
void append_integer(std::string& out, T v) {
    // The longest 64-bit integers, signed or unsigned, take 20 characters, so to_chars cannot run
    // out of room and ec needs no check.
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, end);
}

// Shortest round-trip digits of a finite, non-zero |v|: the digits without a
// point and the decimal exponent of the first one.
struct ShortestDigits {
    char digits[24];
    std::size_t count = 0;
    int exponent = 0;
};

// The scientific form puts one digit before the point, so its exponent is that of the first digit:
// 85.5 is spelled 8.55e+01 and gives the digits 855 with exponent 1.
ShortestDigits shortest_digits(double v) {
    char buf[40];
    auto [end, ec] =
        std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
    ShortestDigits d;
    const char* p = buf;
    for (; p < end && *p != 'e'; ++p) {
        if (*p != '.') d.digits[d.count++] = *p;
    }
    // from_chars accepts a leading minus but no plus, so a plus is stepped over first.
    std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), end, d.exponent);
    return d;
}

void append_number(std::string& out, double v) {
    // JSON has no spelling for NaN or the infinities.
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    // Below 9e15, which is under 2^53, a whole number fits the integer cast exactly and is written
    // without point or exponent: 5.0 becomes 5. The sign is written apart because the cast would
    // lose it for -0.0, which becomes -0.
    if (v == std::trunc(v) && std::fabs(v) < 9e15) {
        if (std::signbit(v)) out += '-';
        append_integer(out, static_cast<std::uint64_t>(std::fabs(v)));
        return;
    }
    // The shortest of the fixed and the scientific spelling; the exponent
    // is written without '+' and leading zeros ("1e-7", not "1e-07").
    char buf[40];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    const char* e = buf;
    while (e < end && *e != 'e') ++e;
    out.append(buf, static_cast<std::size_t>(e - buf));
    if (e == end) return;
    out += 'e';
    const char* p = e + 1;
    if (*p == '+')
        ++p;
    else if (*p == '-')
        out += *p++;
    while (p + 1 < end && *p == '0') ++p;
    out.append(p, static_cast<std::size_t>(end - p));
}

constexpr char kHex[] = "0123456789abcdef";

// The escapes that JSON text and the found part of a message share.
const char* shared_escape(unsigned char c) {
    switch (c) {
        case '"':
            return "\\\"";
        case '\\':
            return "\\\\";
        case '\n':
            return "\\n";
        case '\r':
            return "\\r";
        case '\t':
            return "\\t";
        default:
            return nullptr;
    }
}

// Bytes that need a look: control characters, '"' and '\' (escaped), and
// the bytes of every sequence beyond ASCII (checked).
constexpr std::array<bool, 256> kNeedsEscape = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 0x20; ++c) t[static_cast<std::size_t>(c)] = true;
    for (int c = 0x80; c < 0x100; ++c) t[static_cast<std::size_t>(c)] = true;
    t['"'] = true;
    t['\\'] = true;
    return t;
}();

// Every written text is UTF-8: bytes that are not (a Linux file name may
// hold any) come out as U+FFFD, one for each maximal ill-formed part, the
// readable form of such a name. Where such a text must be refused instead,
// the caller checks it before it writes.
// Tells whether it replaced anything.
bool append_quoted(std::string& out, std::string_view text) {
    bool replaced = false;
    out += '"';
    // run marks the first byte not yet copied. Plain bytes and valid sequences beyond ASCII just
    // extend the stretch, which is appended in one piece when something has to be escaped or
    // replaced, or at the end.
    const char* run = text.data();
    const char* const end = run + text.size();
    for (const char* p = run; p < end; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (!kNeedsEscape[c]) continue;
        if (c >= 0x80) {
            // decode works on an offset and moves it past the sequence, or past the ill-formed
            // part when it clears valid.
            std::size_t pos = static_cast<std::size_t>(p - text.data());
            bool valid = true;
            text::decode(text, pos, valid);
            const char* next = text.data() + pos;
            if (!valid) {
                out.append(run, p);
                out += "\xEF\xBF\xBD";
                run = next;
                replaced = true;
            }
            // The loop adds one itself, so p stops on the last byte of the sequence.
            p = next - 1;
            continue;
        }
        out.append(run, p);
        run = p + 1;
        if (const char* e = shared_escape(c)) {
            out += e;
            continue;
        }
        switch (c) {
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            default:
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 0xF];
        }
    }
    out.append(run, end);
    out += '"';
    return replaced;
}

void newline(std::string& out, std::size_t depth) {
    out += '\n';
    out.append(2 * depth, ' ');
}

// Tells whether a text in it was replaced (append_quoted).
bool append_value(std::string& out, const Value& v, bool indented, std::size_t depth) {
    // Containers call back into this function for their children, so the recursion goes as deep as
    // the value is nested; depth itself only sets the indentation.
    switch (v.kind()) {
        case Kind::null:
            out += "null";
            return false;
        case Kind::boolean:
            out += v.as_bool() ? "true" : "false";
            return false;
        case Kind::negative_integer:
            append_integer(out, *v.as_i64());
            return false;
        case Kind::unsigned_integer:
            append_integer(out, *v.as_u64());
            return false;
        case Kind::floating: {
            // A number kept as text goes out unchanged, so digits that a double cannot hold
            // survive reading and writing.
            if (const std::string* text = v.number_text()) {
                out += *text;
                return false;
            }
            const std::size_t start = out.size();
            append_number(out, v.as_double());
            // append_number writes 5.0 as 5, which would read back as an integer, so .0 is added.
            // A result such as 1e300 already shows its form. The search begins at start because
            // out may hold points from earlier values.
            if (v.has_float_form() && std::isfinite(v.as_double()) &&
                out.find_first_of(".e", start) == std::string::npos)
                out += ".0";
            return false;
        }
        case Kind::string:
            return append_quoted(out, v.as_string());
        case Kind::array: {
            const Array& items = v.as_array();
            bool replaced = false;
            out += '[';
            for (std::size_t i = 0; i < items.size(); ++i) {
                if (i > 0) out += ',';
                if (indented) newline(out, depth + 1);
                replaced |= append_value(out, items[i], indented, depth + 1);
            }
            // An empty container stays [] even in the indented style.
            if (indented && !items.empty()) newline(out, depth);
            out += ']';
            return replaced;
        }
        case Kind::object: {
            const Object& members = v.as_object();
            const std::span<const std::string_view> order = v.key_order();
            bool replaced = false;
            out += '{';
            bool first = true;
            const auto member_out = [&](const std::string& key, const Value& member) {
                if (!first) out += ',';
                first = false;
                if (indented) newline(out, depth + 1);
                replaced |= append_quoted(out, key);
                out += indented ? ": " : ":";
                replaced |= append_value(out, member, indented, depth + 1);
            };
            // Keys named in the order go first, and those that are no longer members are skipped;
            // the loop after it adds the members the order does not name. With order b, a and
            // members a, b, c the output is b, a, c. The order has to name a key once, since a
            // repeated name would be written twice.
            for (const std::string_view key : order)
                if (const auto it = members.find(key); it != members.end())
                    member_out(it->first, it->second);
            for (const auto& [key, member] : members)
                if (std::find(order.begin(), order.end(), key) == order.end())
                    member_out(key, member);
            if (indented && !members.empty()) newline(out, depth);
            out += '}';
            return replaced;
        }
    }
    return false;
}

// Builds a Value; the last of repeated keys wins unless repeats are refused.
class ValueBuilder {
  public:
    explicit ValueBuilder(bool reject_duplicates) : reject_duplicates_(reject_duplicates) {}

    void scalar(Value&& v, std::size_t, std::size_t) { put(std::move(v)); }
    void begin_array(std::size_t) { frames_.emplace_back().object = false; }
    void begin_object(std::size_t) { frames_.emplace_back().object = true; }
    void end_array(std::size_t) { end_container(); }
    void end_object(std::size_t) { end_container(); }
    // Returns false for a refused repeat before k is moved from, so the caller still has the name.
    // An accepted key waits in its frame until the value is complete; a container inside that
    // value has a frame of its own and does not disturb it.
    bool key(std::string& k, std::size_t) {
        Frame& f = frames_.back();
        if (reject_duplicates_ && f.members.contains(k)) return false;
        f.key = std::move(k);
        return true;
    }
    Value take() { return std::move(root_); }

  private:
    struct Frame {
        bool object = false;
        Array items;
        Object members;
        std::string key;
    };

    void put(Value&& v) {
        if (frames_.empty()) {
            root_ = std::move(v);
            return;
        }
        Frame& f = frames_.back();
        if (!f.object) {
            f.items.push_back(std::move(v));
            return;
        }
        // try_emplace leaves its arguments alone when the key exists, so v is still whole for the
        // assignment that lets the last repeat win.
        auto [it, inserted] = f.members.try_emplace(std::move(f.key), std::move(v));
        if (!inserted) it->second = std::move(v);
    }

    void end_container() {
        Frame& f = frames_.back();
        // The content is moved out and the frame popped before put runs, because put adds to the
        // top frame and that has to be the parent by then. f is invalid after the pop. When the
        // outermost container closes, no frame is left and the value becomes the root.
        Value done = f.object ? Value(std::move(f.members)) : Value(std::move(f.items));
        frames_.pop_back();
        put(std::move(done));
    }

    bool reject_duplicates_;
    std::vector<Frame> frames_;
    Value root_;
};

// The found part of a string: the text between double quotes, with quotes,
// backslashes and control characters escaped.
void append_found_string(std::string& out, std::string_view text) {
    out += '"';
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (const char* e = shared_escape(c))
            out += e;
        else if (c == '\0')
            out += "\\0";
        else if (c < 0x20 || c == 0x7F)
            fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", c);
        else
            out += ch;
    }
    out += '"';
}

// A double in plain decimal notation that always has a decimal point:
// 85.5, 5.0, 0.0000001, -0.0.
std::string decimal_with_point(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    std::string out = std::signbit(v) ? "-" : "";
    if (v == 0) return out + "0.0";
    const ShortestDigits d = shortest_digits(v);
    const std::string_view digits(d.digits, d.count);
    if (d.exponent < 0) {
        // The first digit stands -exponent places after the point, with one zero fewer between
        // them: 1e-7 has exponent -7 and gets six zeros before the 1.
        out += "0.";
        out.append(static_cast<std::size_t>(-d.exponent - 1), '0');
        out += digits;
        return out;
    }
    // whole is the number of digits before the point. For 1200 the digits are 12 and the exponent
    // is 3, so two zeros and .0 follow; for 85.5 the digits 855 are split after the second.
    const auto whole = static_cast<std::size_t>(d.exponent) + 1;
    if (digits.size() <= whole) {
        out += digits;
        out.append(whole - digits.size(), '0');
        return out + ".0";
    }
    out += digits.substr(0, whole);
    out += '.';
    out += digits.substr(whole);
    return out;
}

// A single name stands alone, two are joined by "or", and more become a list after "one of". With
// nothing to expect, none ends the message instead, as in "unknown field `x`, there are no
// fields".
std::string one_of(std::string_view name, std::span<const std::string_view> expected,
                   const char* what, const char* none) {
    std::string out = fmt::format("unknown {} `{}`, ", what, name);
    if (expected.empty()) return out + none;
    out += "expected ";
    if (expected.size() == 1) return out + fmt::format("`{}`", expected[0]);
    if (expected.size() == 2) return out + fmt::format("`{}` or `{}`", expected[0], expected[1]);
    out += "one of ";
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (i > 0) out += ", ";
        fmt::format_to(std::back_inserter(out), "`{}`", expected[i]);
    }
    return out;
}

}  // namespace

// Value ----------------------------------------------------------------------

Kind Value::kind() const {
    // The cast below relies on the variant's other alternatives standing in the same order as the
    // enumerators of Kind, so the two have to change together. NumberText has no enumerator of its
    // own and counts as floating.
    if (std::holds_alternative<NumberText>(data_)) return Kind::floating;
    return static_cast<Kind>(data_.index());
}

Value Value::from_number_text(std::string text) {
    // The nearest double; from_chars leaves it unset when out of range, which
    // the first significant digit's decimal weight tells apart.
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc::result_out_of_range) {
        const bool negative = !text.empty() && text.front() == '-';
        const double huge = std::numeric_limits<double>::infinity();
        // 1e400 becomes infinity and 1e-400 becomes zero, both with the sign of the text, so
        // -1e-400 gives -0.0.
        value = detail::number_beyond_double_range(text) ? (negative ? -huge : huge)
                                                         : (negative ? -0.0 : 0.0);
    }
    Value out;
    out.data_ = NumberText{std::move(text), value};
    return out;
}

const std::string* Value::number_text() const {
    const NumberText* kept = std::get_if<NumberText>(&data_);
    return kept != nullptr ? &kept->text : nullptr;
}

namespace {

template <class T, class Data>
auto& held(Data& data, Kind kind, const char* what) {
    // Data is deduced as const or not, so one template serves both forms of an accessor. misuse
    // does not return, hence no return after it.
    if (auto* p = std::get_if<T>(&data)) return *p;
    misuse(what, kind);
}

}  // namespace

bool Value::as_bool() const { return held<bool>(data_, kind(), "as_bool()"); }
const std::string& Value::as_string() const {
    return held<std::string>(data_, kind(), "as_string()");
}
const Array& Value::as_array() const { return held<Array>(data_, kind(), "as_array()"); }
Array& Value::as_array() { return held<Array>(data_, kind(), "as_array()"); }
const Object& Value::as_object() const { return held<Object>(data_, kind(), "as_object()"); }
Object& Value::as_object() { return held<Object>(data_, kind(), "as_object()"); }

// Takes any numeric kind. Integers beyond 2^53 may be rounded to a neighbouring double, so code
// that needs them exact uses as_i64 or as_u64.
double Value::as_double() const {
    if (const double* d = std::get_if<double>(&data_)) return *d;
    if (const NumberText* kept = std::get_if<NumberText>(&data_)) return kept->value;
    if (const std::uint64_t* u = std::get_if<std::uint64_t>(&data_)) return static_cast<double>(*u);
    if (const std::int64_t* i = std::get_if<std::int64_t>(&data_)) return static_cast<double>(*i);
    misuse("as_double()", kind());
}

// An unsigned value is converted when it fits, up to 2^63 - 1. A floating value gives nullopt even
// when it is whole.
std::optional<std::int64_t> Value::as_i64() const {
    if (const std::int64_t* i = std::get_if<std::int64_t>(&data_)) return *i;
    if (const std::uint64_t* u = std::get_if<std::uint64_t>(&data_)) {
        if (*u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return static_cast<std::int64_t>(*u);
    }
    return std::nullopt;
}

// The signed alternative is not converted and gives nullopt, as do the other kinds.
std::optional<std::uint64_t> Value::as_u64() const {
    if (const std::uint64_t* u = std::get_if<std::uint64_t>(&data_)) return *u;
    return std::nullopt;
}

// Null means either that the key is absent or that this is not an object; a member holding JSON
// null gives a non-null pointer.
const Value* Value::find(std::string_view key) const {
    const Object* o = std::get_if<Object>(&data_);
    if (o == nullptr) return nullptr;
    auto it = o->find(key);
    return it == o->end() ? nullptr : &it->second;
}

// Looking up a key can change the value: null turns into an empty object, and a missing key is
// added with a null value. Other kinds abort. Use find to look without adding.
Value& Value::operator[](std::string_view key) {
    if (is_null()) data_ = Object{};
    Object* o = std::get_if<Object>(&data_);
    if (o == nullptr) misuse("operator[]", kind());
    auto it = o->find(key);
    if (it == o->end()) it = o->emplace(std::string(key), Value()).first;
    return it->second;
}

bool operator==(const Value& a, const Value& b) { return a.data_ == b.data_; }

// Reading ------------------------------------------------------------------

std::string Error::to_string() const {
    if (line && column) return fmt::format("{} at line {} column {}", message, *line, *column);
    return message;
}

namespace detail {

bool number_beyond_double_range(std::string_view literal) {
    const char* p = literal.data();
    const char* const end = p + literal.size();
    if (p < end && *p == '-') ++p;
    // The decimal weight of the first significant digit, plus the exponent.
    std::int64_t weight = 0;
    bool found = false;
    const char* digit = p;
    // Before the point each digit after the first significant one raises the weight, so 1234 has
    // weight 3. After the point each digit up to and including the first significant one lowers
    // it, so 0.001 has weight -3.
    for (; digit < end && is_digit(*digit); ++digit) {
        if (found)
            ++weight;
        else if (*digit != '0')
            found = true;
    }
    if (digit < end && *digit == '.') {
        for (++digit; digit < end && is_digit(*digit); ++digit) {
            if (!found) {
                --weight;
                if (*digit != '0') found = true;
            }
        }
    }
    // Nothing but zeros: no exponent can make the number large.
    if (!found) return false;
    std::int64_t exponent = 0;
    if (digit < end && (*digit == 'e' || *digit == 'E')) {
        ++digit;
        bool negative = false;
        if (digit < end && (*digit == '+' || *digit == '-')) negative = *digit++ == '-';
        // The exponent stops growing once it has reached a thousand million, so a very long one
        // cannot overflow, while the remaining digits are still read.
        for (; digit < end && is_digit(*digit); ++digit)
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (*digit - '0');
        if (negative) exponent = -exponent;
    }
    // The sign of the sum is enough when the number is already known to lie outside the range of a
    // double: it is then either far above 1 or far below it. 0.001e400 gives -3 + 400 and is too
    // large.
    return weight + exponent >= 0;
}

Error error_at(std::string_view text, std::size_t offset, std::string message) {
    std::size_t line = 1;
    std::size_t line_start = 0;
    const std::string_view before = text.substr(0, offset);
    for (std::size_t i = before.find('\n'); i != std::string_view::npos;
         i = before.find('\n', i + 1)) {
        ++line;
        line_start = i + 1;
    }
    return Error{std::move(message), line, offset - line_start};
}

}  // namespace detail

std::expected<Value, Error> parse(std::string_view text, const ParseOptions& options) {
    ValueBuilder builder(options.reject_duplicate_keys);
    detail::TextParser<ValueBuilder> parser(text, options.max_depth, builder,
                                            options.keep_number_text);
    // The root is taken only after a run without failure; a half-built tree goes away with the
    // builder.
    if (auto failure = parser.run()) {
        return std::unexpected(
            detail::error_at(text, failure->offset, std::move(failure->message)));
    }
    return builder.take();
}

// Writing ------------------------------------------------------------------

std::string format_number(double value) {
    std::string out;
    append_number(out, value);
    return out;
}

std::string write(const Value& value, Style style) {
    std::string out;
    append_value(out, value, style == Style::indented, 0);
    return out;
}

std::string quote(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    append_quoted(out, text);
    return out;
}

void Writer::before_value() {
    // key() has already written the comma, the indentation and the colon, and has counted the
    // member, so the value follows directly.
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (stack_.empty()) {
        // At the top level any output so far means that a value has already been written.
        if (!out_.empty()) writer_misuse("value (a second top-level value)");
        return;
    }
    Frame& f = stack_.back();
    if (f.object) writer_misuse("value (a member without a key)");
    // Only arrays get this far, so this counts elements; members are counted in key(). The comma
    // goes before each element but the first.
    if (f.count++ > 0) out_ += ',';
    if (style_ == Style::indented) newline_indent();
}

// The indentation is the number of open containers, so a frame is pushed before its children are
// written and popped before its closing bracket.
void Writer::newline_indent() { newline(out_, stack_.size()); }

Writer& Writer::begin_object() {
    // This runs while the parent is still on top of the stack, so the new object is counted and
    // separated there. Pushing the frame first would make it look like a member of itself.
    before_value();
    out_ += '{';
    stack_.push_back({true, 0});
    return *this;
}

Writer& Writer::begin_array() {
    before_value();
    out_ += '[';
    stack_.push_back({false, 0});
    return *this;
}

Writer& Writer::end_object() {
    // after_key_ is still set when the last key has no value yet, and the object cannot close
    // then.
    if (stack_.empty() || !stack_.back().object || after_key_) writer_misuse("end_object");
    // A copy, because the pop destroys the frame whose count is still needed. The pop comes before
    // the newline so that the brace lines up with the line that opened the object.
    const Frame f = stack_.back();
    stack_.pop_back();
    if (f.count > 0 && style_ == Style::indented) newline_indent();
    out_ += '}';
    return *this;
}

Writer& Writer::end_array() {
    if (stack_.empty() || stack_.back().object) writer_misuse("end_array");
    const Frame f = stack_.back();
    stack_.pop_back();
    if (f.count > 0 && style_ == Style::indented) newline_indent();
    out_ += ']';
    return *this;
}

Writer& Writer::key(std::string_view name) {
    // Refused outside an object, and directly after another key that still waits for its value.
    if (stack_.empty() || !stack_.back().object || after_key_) writer_misuse("key");
    Frame& f = stack_.back();
    if (f.count++ > 0) out_ += ',';
    if (style_ == Style::indented) newline_indent();
    replaced_ |= append_quoted(out_, name);
    out_ += style_ == Style::indented ? ": " : ":";
    after_key_ = true;
    return *this;
}

Writer& Writer::value(std::nullptr_t) {
    before_value();
    out_ += "null";
    return *this;
}

Writer& Writer::value(bool b) {
    before_value();
    out_ += b ? "true" : "false";
    return *this;
}

Writer& Writer::value(std::int64_t v) {
    before_value();
    append_integer(out_, v);
    return *this;
}

Writer& Writer::value(std::uint64_t v) {
    before_value();
    append_integer(out_, v);
    return *this;
}

// Whole numbers go out without a point and non-finite ones as null, as append_number has it; the
// .0 that append_value adds to some numbers is not added here.
Writer& Writer::value(double v) {
    before_value();
    append_number(out_, v);
    return *this;
}

Writer& Writer::value(std::string_view s) {
    before_value();
    replaced_ |= append_quoted(out_, s);
    return *this;
}

Writer& Writer::value(const Value& v) {
    before_value();
    // The number of open containers is passed as the depth, so the nested lines of v continue the
    // indentation of the surrounding output.
    replaced_ |= append_value(out_, v, style_ == Style::indented, stack_.size());
    return *this;
}

// Reader messages ----------------------------------------------------------

std::string describe_found(const Value& value) {
    switch (value.kind()) {
        case Kind::null:
            return "null";
        case Kind::boolean:
            return value.as_bool() ? "boolean `true`" : "boolean `false`";
        case Kind::negative_integer:
            return fmt::format("integer `{}`", *value.as_i64());
        case Kind::unsigned_integer:
            return fmt::format("integer `{}`", *value.as_u64());
        case Kind::floating:
            // Kept text is quoted as it was written, and its spelling decides the word: without a
            // point or an exponent it is an integer, even though its kind is floating.
            if (const std::string* text = value.number_text())
                return fmt::format(
                    "{} `{}`",
                    text->find_first_of(".eE") == std::string::npos ? "integer" : "floating point",
                    *text);
            // The point is always shown, so 5.0 reads as floating point `5.0` and not like an
            // integer.
            return fmt::format("floating point `{}`", decimal_with_point(value.as_double()));
        case Kind::string: {
            std::string out = "string ";
            append_found_string(out, value.as_string());
            return out;
        }
        case Kind::array:
            return "sequence";
        case Kind::object:
            return "map";
    }
    return "unknown";
}

std::string missing_field(std::string_view key) { return fmt::format("missing field `{}`", key); }

std::string invalid_type(std::string_view found, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", found, expected);
}

// Describes the value first, so the string "a" with expected "a number" gives: invalid type:
// string "a", expected a number.
std::string invalid_type(const Value& found, std::string_view expected) {
    return invalid_type(describe_found(found), expected);
}

std::string invalid_value(std::string_view found, std::string_view expected) {
    return fmt::format("invalid value: {}, expected {}", found, expected);
}

std::string invalid_value(const Value& found, std::string_view expected) {
    return invalid_value(describe_found(found), expected);
}

std::string invalid_length(std::size_t n, std::string_view expected) {
    return fmt::format("invalid length {}, expected {}", n, expected);
}

std::string unknown_variant(std::string_view name, std::span<const std::string_view> expected) {
    return one_of(name, expected, "variant", "there are no variants");
}

std::string unknown_field(std::string_view name, std::span<const std::string_view> expected) {
    return one_of(name, expected, "field", "there are no fields");
}

std::string duplicate_field(std::string_view key) {
    return fmt::format("duplicate field `{}`", key);
}

}  // namespace quillex::json
