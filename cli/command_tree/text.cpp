/*
 * Checks, repairs and trims UTF-8 text, using decode_at to read one sequence and report its size
 * through `length`. Callers step forward by that size. On failure decode_at leaves `length`
 * untouched, so lossy_utf8 sets it to 1 itself, while the other loops stop. The trimmed result is
 * a view into the caller's text and must not outlive it.
 */
#include "cli/command_tree/text.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace quillex::command_tree::detail {
namespace {

// Decodes one well-formed sequence at `pos`; nullopt for an ill-formed one.
std::optional<char32_t> decode_at(std::string_view text, std::size_t pos, std::size_t& length) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(pos);
    if (lead < 0x80) {
        length = 1;
        return lead;
    }
    std::size_t count = 0;
    char32_t cp = 0;
    // Smallest code point that needs this many bytes: E0 80 80 decodes to 0, below 0x800, and is
    // refused as overlong.
    char32_t min = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        count = 1, cp = lead & 0x1F, min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        count = 2, cp = lead & 0x0F, min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        count = 3, cp = lead & 0x07, min = 0x10000;
    } else {
        return std::nullopt;
    }
    // The last byte sits at pos + count, so a sequence cut off by the end of the text fails before
    // it is read.
    if (pos + count >= text.size()) return std::nullopt;
    for (std::size_t i = 1; i <= count; ++i) {
        const std::uint8_t b = byte(pos + i);
        if ((b & 0xC0) != 0x80) return std::nullopt;
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    length = count + 1;
    return cp;
}

bool is_white_space(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
           cp == 0x205F || cp == 0x3000;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
    for (std::size_t pos = 0, length = 0; pos < text.size(); pos += length) {
        if (!decode_at(text, pos, length)) return false;
    }
    return true;
}

std::string lossy_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0, length = 0; pos < text.size(); pos += length) {
        if (decode_at(text, pos, length)) {
            out.append(text.substr(pos, length));
        } else {
            // U+FFFD replaces one byte and decoding resumes at the next: E2 82 41 gives two marks,
            // then "A".
            out += "\xEF\xBF\xBD";
            length = 1;
        }
    }
    return out;
}

std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    for (std::size_t length = 0; begin < text.size(); begin += length) {
        const auto cp = decode_at(text, begin, length);
        if (!cp || !is_white_space(*cp)) break;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Step back to the start of the last sequence: at most three
        // continuation bytes precede a lead byte.
        std::size_t start = end - 1;
        while (start > begin && end - start < 4 &&
               (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80)
            --start;
        std::size_t length = 0;
        const auto cp = decode_at(text, start, length);
        // The sequence must end exactly at `end`. In 41 20 80 the step back finds the space, but
        // its length of 1 does not cover the stray 80, so nothing is trimmed.
        if (!cp || start + length != end || !is_white_space(*cp)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

bool is_blank(std::string_view text) { return trim_white_space(text).empty(); }

}  // namespace quillex::command_tree::detail
