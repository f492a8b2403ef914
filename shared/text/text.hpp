// Unicode text helpers every program shares: UTF-8 checking and decoding,
// the lossy conversion of arbitrary bytes (Linux file names, argument bytes)
// into valid text, and the White_Space, control-character and counting rules
// that records and argument parsers apply.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quillex::text {

// True when `text` is well-formed UTF-8 (no surrogates, no overlongs, nothing
// above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// `text` with every ill-formed sequence replaced by U+FFFD, one replacement
// for each maximal ill-formed subpart (as Unicode recommends).
std::string to_valid_utf8(std::string_view text);

// Decodes the scalar value at `pos` and advances `pos` past it. An ill-formed
// sequence yields U+FFFD and advances by one maximal subpart.
char32_t next_code_point(std::string_view text, std::size_t& pos);
// As next_code_point, telling whether the sequence was well formed.
char32_t decode(std::string_view text, std::size_t& pos, bool& valid);

void append_utf8(std::string& out, char32_t cp);

// The Unicode White_Space property.
bool is_white_space(char32_t cp);
// `text` without the Unicode white space (is_white_space) at both ends.
std::string_view trim_unicode_space(std::string_view text);

// `text` without White_Space at either end. An ill-formed sequence is not
// white space, so trimming stops at it.
std::string_view trim_white_space(std::string_view text);

// True when `text` holds only White_Space (or nothing).
bool is_blank(std::string_view text);

// The number of scalar values in `text` (an ill-formed subpart counts as one).
std::size_t scalar_count(std::string_view text);

// The first `limit` scalar values of `text`.
std::string_view first_scalars(std::string_view text, std::size_t limit);

// At most `limit` bytes, cut back to the start of a UTF-8 character.
std::string cut_at_character(std::string text, std::size_t limit);

// General category Cc: U+0000..U+001F and U+007F..U+009F.
bool is_control(char32_t cp);
bool has_control_character(std::string_view text);

// ASCII letters in lower case; every other byte unchanged.
std::string lower_ascii(std::string_view text);
// The same for a value that may be absent; none stays none.
std::optional<std::string> optional_lowercase(const std::optional<std::string_view>& text);

// True only when `text` is present and equals `other` under ASCII case
// folding (other bytes compare exactly).
bool text_equals_ignore_case(const std::optional<std::string_view>& text, std::string_view other);

}  // namespace quillex::text
