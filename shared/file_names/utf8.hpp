// Small UTF-8 helpers for file naming: decoding with replacement, and the
// lossy conversion of arbitrary bytes (Linux file names) into valid text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quillex::file_names {

// True when `text` is well-formed UTF-8 (no surrogates, no overlongs).
bool is_valid_utf8(std::string_view text);

// `text` with every ill-formed sequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view text);

namespace detail {

// Decodes the scalar value at `pos` and advances `pos` past it. An
// ill-formed sequence yields U+FFFD and advances by one maximal subpart.
char32_t next_code_point(std::string_view text, std::size_t& pos);
// As next_code_point, telling whether the sequence was well formed.
char32_t decode(std::string_view text, std::size_t& pos, bool& valid);

void append_utf8(std::string& out, char32_t cp);

// The Unicode White_Space property.
bool is_white_space(char32_t cp);

}  // namespace detail
}  // namespace quillex::file_names
