// The text helpers under their earlier names, for callers in the tool's
// front end; each forwards to shared/text.
#pragma once

#include <string_view>

#include "shared/text/text.hpp"

namespace quillex::command_tree::detail {

inline std::string_view trim_white_space(std::string_view text) {
    return quillex::text::trim_white_space(text);
}
inline bool is_blank(std::string_view text) { return quillex::text::is_blank(text); }

}  // namespace quillex::command_tree::detail
