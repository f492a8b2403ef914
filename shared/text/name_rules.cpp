/*
 * Looks for control characters and direction marks by decoded code point, as the direction marks
 * take several bytes in UTF-8; malformed bytes decode to U+FFFD, which is neither.
 */
#include "shared/text/name_rules.hpp"

#include <cstddef>

#include "shared/text/text.hpp"

namespace quillex::text {

bool is_bidi_control(char32_t cp) {
    return cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
           (cp >= 0x2066 && cp <= 0x2069);
}

bool has_hidden_name_character(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        const char32_t cp = next_code_point(text, pos);
        if (is_control(cp) || is_bidi_control(cp)) return true;
    }
    return false;
}

}  // namespace quillex::text
