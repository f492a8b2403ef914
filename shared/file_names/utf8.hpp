// The UTF-8 helpers under their earlier names, for callers not yet moved to
// shared/text; each forwards to it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "shared/text/text.hpp"

namespace quillex::file_names {

inline bool is_valid_utf8(std::string_view text) { return text::is_valid_utf8(text); }
inline std::string to_valid_utf8(std::string_view text) { return text::to_valid_utf8(text); }

namespace detail {

inline char32_t next_code_point(std::string_view text, std::size_t& pos) {
    return text::next_code_point(text, pos);
}
inline bool is_white_space(char32_t cp) { return text::is_white_space(cp); }

}  // namespace detail
}  // namespace quillex::file_names
