/*
 * Reads UTF-8 one code point at a time and builds counting, trimming and checking on that. Scans
 * by code point go through decode, which moves pos past at least one byte per call, so their loops
 * end even on malformed input, where a bad sequence reads as U+FFFD. The string_view results point
 * into the caller's text and must not outlive it. Case folding works on bytes and changes ASCII
 * letters alone.
 */
#include "shared/text/text.hpp"

#include <algorithm>

namespace quillex::text {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

// pos must be below text.size(), as the first byte is read unchecked. valid tells a real U+FFFD in
// the text from one that stands for bad bytes.
char32_t decode(std::string_view text, std::size_t& pos, bool& valid) {
    valid = false;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80) {
        ++pos;
        valid = true;
        return lead;
    }
    std::size_t length = 0;
    char32_t cp = 0;
    // Allowed range of the second byte, which rules out overlongs,
    // surrogates and values above U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        cp = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        cp = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        // Stray continuation bytes, 0xC0, 0xC1 and 0xF5 to 0xFF cannot start a sequence, so each
        // is skipped alone.
        ++pos;
        return kReplacement;
    }
    std::size_t i = pos + 1;
    for (std::size_t n = 1; n < length; ++n, ++i) {
        if (i >= text.size()) {
            pos = i;
            return kReplacement;
        }
        const unsigned char c = byte(i);
        const bool ok = n == 1 ? (c >= low && c <= high) : is_continuation(c);
        if (!ok) {
            // The offending byte is not consumed, since it may start the next character: E2 82 41
            // gives one U+FFFD and then "A".
            pos = i;
            return kReplacement;
        }
        // Each further byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC, the euro sign.
        cp = (cp << 6) | (c & 0x3F);
    }
    pos = i;
    valid = true;
    return cp;
}

char32_t next_code_point(std::string_view text, std::size_t& pos) {
    bool valid = false;
    return decode(text, pos, valid);
}

// cp must be a Unicode scalar value, which is what decode yields. U+2013 takes the three-byte
// branch and becomes E2 80 93.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

bool is_white_space(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
           cp == 0x205F || cp == 0x3000;
}

bool is_valid_utf8(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        bool valid = false;
        decode(text, pos, valid);
        if (!valid) return false;
    }
    return true;
}

std::string to_valid_utf8(std::string_view text) {
    if (is_valid_utf8(text)) return std::string(text);
    std::string out;
    out.reserve(text.size() + 8);
    std::size_t pos = 0;
    while (pos < text.size()) append_utf8(out, next_code_point(text, pos));
    return out;
}

std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t next = begin;
        bool valid = false;
        if (!is_white_space(decode(text, next, valid)) || !valid) break;
        begin = next;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Step back to the start of the last sequence: at most three
        // continuation bytes precede a lead byte.
        std::size_t start = end - 1;
        while (start > begin && end - start < 4 &&
               is_continuation(static_cast<unsigned char>(text[start])))
            --start;
        std::size_t next = start;
        bool valid = false;
        // Comparing next with end keeps stray bytes: in 61 20 80 the walk back lands on the space,
        // which decodes as one byte and leaves 80 over, so nothing is trimmed.
        if (!is_white_space(decode(text, next, valid)) || !valid || next != end) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

bool is_blank(std::string_view text) { return trim_white_space(text).empty(); }

std::size_t scalar_count(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < text.size(); ++count) next_code_point(text, pos);
    return count;
}

std::string_view first_scalars(std::string_view text, std::size_t limit) {
    std::size_t pos = 0;
    for (std::size_t n = 0; n < limit && pos < text.size(); ++n) next_code_point(text, pos);
    return text.substr(0, pos);
}

bool is_control(char32_t cp) { return cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F); }

// Decoding matters here: 0x85 is part of the control U+0085 (C2 85) but also the last byte of
// U+2005 (E2 80 85).
bool has_control_character(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();)
        if (is_control(next_code_point(text, pos))) return true;
    return false;
}

std::string cut_at_character(std::string text, std::size_t limit) {
    if (text.size() <= limit) return text;
    // limit counts bytes and is below the size here, so text[end] is in range. Cutting 61 E2 82 AC
    // at 3 backs up to E2 and leaves "a".
    std::size_t end = limit;
    // Continuation bytes are 10xxxxxx; back up to the byte that starts one.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    return text;
}

std::optional<std::string> optional_lowercase(const std::optional<std::string_view>& text) {
    if (!text) return std::nullopt;
    return lower_ascii(*text);
}

// A missing text matches nothing, not even an empty other. The size check also keeps the index in
// range for both.
bool text_equals_ignore_case(const std::optional<std::string_view>& text, std::string_view other) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (!text || text->size() != other.size()) return false;
    for (std::size_t i = 0; i < other.size(); ++i)
        if (lower((*text)[i]) != lower(other[i])) return false;
    return true;
}

// The bytes of multi-byte characters are all 0x80 or above, so none falls in A..Z and valid UTF-8
// stays valid.
std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string_view trim_unicode_space(std::string_view text) {
    // Decode once, remembering where the first and after the last non-space scalar lie.
    std::size_t begin = text.size();
    // With begin at the size and end at 0, begin < end fails unless a non-space is found. Two
    // spaces, "a b" and a space end with 2 and 5, giving "a b".
    std::size_t end = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t start = pos;
        if (!is_white_space(next_code_point(text, pos))) {
            begin = std::min(begin, start);
            end = pos;
        }
    }
    return begin < end ? text.substr(begin, end - begin) : std::string_view{};
}

}  // namespace quillex::text
