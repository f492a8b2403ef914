// Text helpers of the command tree: argument texts arrive as raw bytes, the
// value parsers trim Unicode white space, and messages must stay valid UTF-8
// so that the JSON error form can carry them.
#pragma once

#include <string>
#include <string_view>

namespace quillex::command_tree::detail {

bool is_valid_utf8(std::string_view text);

// `text` with every ill-formed byte replaced by U+FFFD.
std::string lossy_utf8(std::string_view text);

// `text` without Unicode White_Space at either end.
std::string_view trim_white_space(std::string_view text);

// True when `text` holds only Unicode White_Space (or nothing).
bool is_blank(std::string_view text);

}  // namespace quillex::command_tree::detail
