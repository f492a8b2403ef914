// The JSON text scanner shared by parse() (which builds a Value) and the
// record reader's Document (which keeps member order, repeated keys and byte
// offsets). Internal to shared/json.
//
// The scanner is iterative: nesting lives in an explicit stack, so the depth
// limit, not the call stack, bounds how deep a document may go. The builder is
// a template parameter, so no call per value goes through a virtual function.
#pragma once

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "shared/json/json.hpp"

namespace quillex::json::detail {

// A failure in the text: `offset` counts the bytes consumed up to and including
// the one that showed the fault (the text's length when the text ended first).
struct TextFailure {
    std::string message;
    std::size_t offset;
};

// Line and column of a byte offset, in Error's terms.
Error error_at(std::string_view text, std::size_t offset, std::string message);

// Builder concept:
//   void scalar(Value&& v, std::size_t begin, std::size_t end);
//   void begin_array(std::size_t begin);   void end_array(std::size_t end);
//   void begin_object(std::size_t begin);  void end_object(std::size_t end);
//   bool key(std::string& k, std::size_t key_end);   // false: a refused repeat
// and, if it has it,
//   void text_string(std::string_view s, std::size_t begin, std::size_t end);
// which takes a string without escapes as a view of the text, uncopied.
template <class Builder>
class TextParser {
  public:
    // `keep_number_text`: see ParseOptions.
    TextParser(std::string_view text, std::size_t max_depth, Builder& builder,
               bool keep_number_text = false)
        : begin_(text.data()),
          p_(text.data()),
          end_(text.data() + text.size()),
          max_depth_(max_depth),
          keep_number_text_(keep_number_text),
          builder_(builder) {}

    std::optional<TextFailure> run();

  private:
    enum class Next { value, after_value, key, done };

    std::size_t offset() const { return static_cast<std::size_t>(p_ - begin_); }
    std::size_t length() const { return static_cast<std::size_t>(end_ - begin_); }
    // The fault is the byte at p_ (or the end of the text).
    std::optional<TextFailure> peek_fail(const char* message) const {
        return TextFailure{message, p_ < end_ ? offset() + 1 : offset()};
    }
    // The fault was found after consuming up to p_.
    std::optional<TextFailure> fail(std::string message) const {
        return TextFailure{std::move(message), offset()};
    }

    void skip_whitespace() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }

    std::optional<TextFailure> open(bool object);
    void close();
    std::optional<TextFailure> parse_value(Next& next);
    std::optional<TextFailure> after_value(Next& next);
    std::optional<TextFailure> parse_key();
    std::optional<TextFailure> parse_string(std::string& out);
    std::optional<TextFailure> parse_escape(std::string& out);
    std::optional<TextFailure> parse_hex(std::uint32_t& out);
    std::optional<TextFailure> check_utf8_sequence();
    std::optional<TextFailure> parse_word(std::string_view word, Value v);
    std::optional<TextFailure> parse_number();

    const char* const begin_;
    const char* p_;
    const char* const end_;
    std::size_t max_depth_;
    bool keep_number_text_;
    Builder& builder_;
    std::vector<bool> stack_;  // true: object
    std::string key_;
};

// Bytes a string can hold as they are: printable ASCII other than '"' and '\'.
inline constexpr std::array<bool, 256> kPlainStringByte = [] {
    std::array<bool, 256> t{};
    for (int c = 0x20; c < 0x80; ++c) t[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
    return t;
}();

// The end of the run of plain bytes (kPlainStringByte) that starts at `p`,
// sixteen or eight bytes at a time while they last: large strings such as
// base64 data are scanned many times faster than byte by byte.
inline const char* skip_plain_string_bytes(const char* p, const char* end) {
#if defined(__SSE2__)
    // As signed bytes, those below 0x20 and those from 0x80 up are all
    // below 0x20.
    const __m128i space = _mm_set1_epi8(0x20);
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    while (end - p >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i special = _mm_or_si128(
            _mm_cmplt_epi8(bytes, space),
            _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)));
        const int mask = _mm_movemask_epi8(special);
        if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
        p += 16;
    }
#endif
    constexpr std::uint64_t ones = 0x0101010101010101u;
    constexpr std::uint64_t highs = 0x8080808080808080u;
    // The high bit of a byte of the result is set where that byte of `word`
    // is below `limit` (at most 0x80), and only if some byte is.
    const auto below = [](std::uint64_t word, std::uint64_t limit) {
        return (word - ones * limit) & ~word & highs;
    };
    while (end - p >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        const std::uint64_t special = (word & highs) | below(word, 0x20) |
                                      below(word ^ (ones * '"'), 1) |
                                      below(word ^ (ones * '\\'), 1);
        if (special != 0) break;
        p += 8;
    }
    while (p < end && kPlainStringByte[static_cast<unsigned char>(*p)]) ++p;
    return p;
}

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whether a JSON number that from_chars finds out of range is too large
// (rather than too small) for a double.
bool number_beyond_double_range(std::string_view literal);

template <class Builder>
std::optional<TextFailure> TextParser<Builder>::run() {
    Next next = Next::value;
    for (;;) {
        std::optional<TextFailure> failure;
        switch (next) {
            case Next::value:
                failure = parse_value(next);
                break;
            case Next::after_value:
                failure = after_value(next);
                break;
            case Next::key:
                failure = parse_key();
                next = Next::value;
                break;
            case Next::done:
                return std::nullopt;
        }
        if (failure) return failure;
    }
}

template <class Builder>
std::optional<TextFailure> TextParser<Builder>::open(bool object) {
    if (stack_.size() >= max_depth_) return peek_fail("recursion limit exceeded");
    std::size_t at = offset();
    ++p_;
    stack_.push_back(object);
    if (object)
        builder_.begin_object(at);
    else
        builder_.begin_array(at);
    return std::nullopt;
}

// Steps over the closing bracket at p_ and ends the innermost container.
template <class Builder>
void TextParser<Builder>::close() {
    ++p_;
    const bool object = stack_.back();
    stack_.pop_back();
    if (object)
        builder_.end_object(offset());
    else
        builder_.end_array(offset());
}

template <class Builder>
std::optional<TextFailure> TextParser<Builder>::parse_value(Next& next) {
    skip_whitespace();
    if (p_ == end_) return peek_fail("EOF while parsing a value");
    next = Next::after_value;
    switch (*p_) {
        case '{':
        case '[': {
            const bool object = *p_ == '{';
            if (auto f = open(object)) return f;
            skip_whitespace();
            if (p_ == end_)
                return peek_fail(object ? "EOF while parsing an object"
                                        : "EOF while parsing a list");
            if (*p_ == (object ? '}' : ']')) {
                close();
                return std::nullopt;
            }
            if (object && *p_ != '"') return peek_fail("key must be a string");
            next = object ? Next::key : Next::value;
            return std::nullopt;
        }
        case '"': {
            std::size_t at = offset();
            ++p_;
            if constexpr (requires(std::string_view v) { builder_.text_string(v, at, at); }) {
                const char* plain_end = skip_plain_string_bytes(p_, end_);
                if (plain_end < end_ && *plain_end == '"') {
                    const std::string_view s(p_, static_cast<std::size_t>(plain_end - p_));
                    p_ = plain_end + 1;
                    builder_.text_string(s, at, offset());
                    return std::nullopt;
                }
            }
            std::string s;
            if (auto f = parse_string(s)) return f;
            builder_.scalar(Value(std::move(s)), at, offset());
            return std::nullopt;
        }
        case 't':
            return parse_word("true", Value(true));
        case 'f':
            return parse_word("false", Value(false));
        case 'n':
            return parse_word("null", Value());
        default:
            if (*p_ == '-' || is_digit(*p_)) return parse_number();
            return peek_fail("expected value");
    }
}

template <class Builder>
std::optional<TextFailure> TextParser<Builder>::after_value(Next& next) {
    skip_whitespace();
    if (stack_.empty()) {
        if (p_ != end_) return peek_fail("trailing characters");
        next = Next::done;
        return std::nullopt;
    }
    const bool object = stack_.back();
    if (p_ == end_)
        return peek_fail(object ? "EOF while parsing an object" : "EOF while parsing a list");
    const char closing = object ? '}' : ']';
    if (*p_ == ',') {
        ++p_;
        skip_whitespace();
        if (p_ == end_) return peek_fail("EOF while parsing a value");
        if (*p_ == closing) return peek_fail("trailing comma");
        if (object) {
            if (*p_ != '"') return peek_fail("key must be a string");
            next = Next::key;
        } else {
            next = Next::value;
        }
        return std::nullopt;
    }
    if (*p_ == closing) {
        close();
        return std::nullopt;  // still after a value, one level up
    }
    return peek_fail(object ? "expected `,` or `}`" : "expected `,` or `]`");
}

template <class Builder>
std::optional<TextFailure> TextParser<Builder>::parse_key() {
    ++p_;  // the opening quote, already seen
    key_.clear();
    if (auto f = parse_string(key_)) return f;
    if (!builder_.key(key_, offset())) return fail(duplicate_field(key_));
    skip_whitespace();
    if (p_ == end_) return peek_fail("EOF while parsing an object");
    if (*p_ != ':') return peek_fail("expected `:`");
    ++p_;
    return std::nullopt;
}

template <class Builder>
std::optional<TextFailure> TextParser<Builder>::parse_string(std::string& out) {
    const char* run = p_;
    for (;;) {
        p_ = skip_plain_string_bytes(p_, end_);
        if (p_ == end_) return fail("EOF while parsing a string");
        const auto c = static_cast<unsigned char>(*p_);
        if (c == '"') {
            out.append(run, p_);
            ++p_;
            return std::nullopt;
        }
        if (c == '\\') {
            out.append(run, p_);
            ++p_;
            if (auto f = parse_escape(out)) return f;
            run = p_;
            continue;
        }
        if (c < 0x20) {
            ++p_;
            return fail("control character (\\u0000-\\u001F) found while parsing a string");
        }
        if (auto f = check_utf8_sequence()) return f;
    }
}

// Steps over one well-formed UTF-8 sequence of two to four bytes at p_
// (RFC 3629: no overlong forms, no surrogates, nothing above U+10FFFF).
template <class Builder>
std::optional<TextFailure> TextParser<Builder>::check_utf8_sequence() {
    const auto lead = static_cast<unsigned char>(*p_);
    int extra;
    unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
    if (lead >= 0xC2 && lead <= 0xDF)
        extra = 1;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        ++p_;
        return fail("invalid unicode code point");
    }
    ++p_;
    for (int i = 0; i < extra; ++i) {
        if (p_ == end_) return fail("EOF while parsing a string");
        const auto c = static_cast<unsigned char>(*p_);
        const bool ok = i == 0 ? (c >= low && c <= high) : (c >= 0x80 && c <= 0xBF);
        ++p_;
        if (!ok) return fail("invalid unicode code point");
    }
    return std::nullopt;
}

template <class Builder>
std::optional<TextFailure> TextParser<Builder>::parse_hex(std::uint32_t& out) {
    if (end_ - p_ < 4) {
        p_ = end_;
        return fail("EOF while parsing a string");
    }
    out = 0;
    for (int i = 0; i < 4; ++i) {
        const char c = *p_++;
        std::uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<std::uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<std::uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<std::uint32_t>(c - 'A' + 10);
        else
            return fail("invalid escape");
        out = out << 4 | digit;
    }
    return std::nullopt;
}

inline void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | cp >> 6);
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | cp >> 12);
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | cp >> 18);
        out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

template <class Builder>
std::optional<TextFailure> TextParser<Builder>::parse_escape(std::string& out) {
    if (p_ == end_) return fail("EOF while parsing a string");
    const char c = *p_++;
    switch (c) {
        case '"':
            out += '"';
            return std::nullopt;
        case '\\':
            out += '\\';
            return std::nullopt;
        case '/':
            out += '/';
            return std::nullopt;
        case 'b':
            out += '\b';
            return std::nullopt;
        case 'f':
            out += '\f';
            return std::nullopt;
        case 'n':
            out += '\n';
            return std::nullopt;
        case 'r':
            out += '\r';
            return std::nullopt;
        case 't':
            out += '\t';
            return std::nullopt;
        case 'u':
            break;
        default:
            return fail("invalid escape");
    }
    std::uint32_t unit;
    if (auto f = parse_hex(unit)) return f;
    if (unit >= 0xDC00 && unit <= 0xDFFF) return fail("lone leading surrogate in hex escape");
    if (unit < 0xD800 || unit > 0xDBFF) {
        append_utf8(out, unit);
        return std::nullopt;
    }
    // A leading surrogate must be followed by an escaped trailing one.
    for (char expected : {'\\', 'u'}) {
        if (p_ == end_) return fail("EOF while parsing a string");
        if (*p_++ != expected) return fail("unexpected end of hex escape");
    }
    std::uint32_t trail;
    if (auto f = parse_hex(trail)) return f;
    if (trail < 0xDC00 || trail > 0xDFFF) return fail("lone leading surrogate in hex escape");
    append_utf8(out, 0x10000 + ((unit - 0xD800) << 10 | (trail - 0xDC00)));
    return std::nullopt;
}

template <class Builder>
std::optional<TextFailure> TextParser<Builder>::parse_word(std::string_view word, Value v) {
    const std::size_t at = offset();
    for (char expected : word) {
        if (p_ == end_) return fail("EOF while parsing a value");
        if (*p_++ != expected) return fail("expected ident");
    }
    builder_.scalar(std::move(v), at, offset());
    return std::nullopt;
}

template <class Builder>
std::optional<TextFailure> TextParser<Builder>::parse_number() {
    const char* const start = p_;
    const bool negative = *p_ == '-';
    if (negative) {
        ++p_;
        if (p_ == end_) return fail("EOF while parsing a value");
        if (!is_digit(*p_)) {
            ++p_;
            return fail("invalid number");
        }
    }
    const char* const digits = p_;
    if (*p_ == '0') {
        ++p_;
        if (p_ < end_ && is_digit(*p_)) return peek_fail("invalid number");
    } else {
        while (p_ < end_ && is_digit(*p_)) ++p_;
    }
    const char* const digits_end = p_;
    bool integer = true;
    if (p_ < end_ && *p_ == '.') {
        integer = false;
        ++p_;
        if (p_ == end_) return peek_fail("EOF while parsing a value");
        if (!is_digit(*p_)) return peek_fail("invalid number");
        while (p_ < end_ && is_digit(*p_)) ++p_;
    }
    std::int64_t exponent = 0;
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
        integer = false;
        ++p_;
        bool exponent_negative = false;
        if (p_ < end_ && (*p_ == '+' || *p_ == '-')) exponent_negative = *p_++ == '-';
        if (p_ == end_) return fail("EOF while parsing a value");
        if (!is_digit(*p_)) {
            ++p_;
            return fail("invalid number");
        }
        for (; p_ < end_ && is_digit(*p_); ++p_) {
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (*p_ - '0');
        }
        if (exponent_negative) exponent = -exponent;
    }
    const std::size_t at = static_cast<std::size_t>(start - begin_);

    bool beyond_64_bits = false;
    if (integer) {
        std::uint64_t magnitude = 0;
        bool fits = true;
        for (const char* d = digits; d < digits_end; ++d) {
            const auto digit = static_cast<std::uint64_t>(*d - '0');
            if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
                fits = false;
                break;
            }
            magnitude = magnitude * 10 + digit;
        }
        constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
        if (fits && !negative) {
            builder_.scalar(Value(magnitude), at, offset());
            return std::nullopt;
        }
        // -0 keeps its sign as a double, so it writes back as it came.
        if (fits && magnitude != 0 && magnitude <= kMinMagnitude) {
            const auto v = magnitude == kMinMagnitude ? std::numeric_limits<std::int64_t>::min()
                                                      : -static_cast<std::int64_t>(magnitude);
            builder_.scalar(Value(static_cast<long long>(v)), at, offset());
            return std::nullopt;
        }
        beyond_64_bits = magnitude != 0 || !fits;
    }

    double v = 0;
    const auto [end, ec] = std::from_chars(start, p_, v);
    if (keep_number_text_ && end == p_ &&
        (ec == std::errc::result_out_of_range || (ec == std::errc() && beyond_64_bits))) {
        builder_.scalar(Value::from_number_text(std::string(start, p_)), at, offset());
        return std::nullopt;
    }
    if (ec == std::errc::result_out_of_range) {
        if (number_beyond_double_range(std::string_view(start, p_)))
            return fail("number out of range");
        v = negative ? -0.0 : 0.0;
    } else if (ec != std::errc() || end != p_) {
        return fail("invalid number");
    }
    // A literal with a fraction or an exponent keeps that form when written
    // back; an integer too large for 64 bits does not need it.
    builder_.scalar(integer ? Value(v) : Value::float_literal(v), at, offset());
    return std::nullopt;
}

}  // namespace quillex::json::detail
