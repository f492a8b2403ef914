// is_blank under its earlier name, for the MCP server; it forwards to
// shared/text.
#pragma once

#include <string_view>

#include "shared/text/text.hpp"

namespace quillex::command_tree::detail {

inline bool is_blank(std::string_view text) { return quillex::text::is_blank(text); }

}  // namespace quillex::command_tree::detail
