/*
 * Trims text by Unicode code points, and lowers and compares it by ASCII letters alone.
 */
#include "shared/image_edit/text_detail.hpp"

#include "shared/text/text.hpp"

namespace quillex::image_edit::detail {

std::string_view trim_white_space(std::string_view text) {
    using text::is_white_space;
    using text::next_code_point;
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t next = begin;
        if (!is_white_space(next_code_point(text, next))) break;
        begin = next;
    }
    std::size_t end = begin;
    // end moves behind each code point that is not white space, so inner white space stays. When
    // there is nothing else, end stays at begin and the result is empty.
    for (std::size_t i = begin; i < text.size();)
        if (!is_white_space(next_code_point(text, i))) end = i;
    return text.substr(begin, end - begin);
}

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && lower_ascii(a) == lower_ascii(b);
}

}  // namespace quillex::image_edit::detail
