// Small text helpers the image edits share.
#pragma once

#include <string>
#include <string_view>

namespace quillex::image_edit::detail {

// White space trimmed at both ends, as Unicode defines it.
std::string_view trim_white_space(std::string_view text);
// ASCII letters lowered, every other byte kept.
std::string lower_ascii(std::string_view text);
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

}  // namespace quillex::image_edit::detail
