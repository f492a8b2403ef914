// Help and usage texts of the command tree.
#pragma once

#include <string>

#include "cli/command_tree/tree.hpp"

namespace quillex::command_tree::detail {

// The whole help page of `command`, ending with a newline.
std::string render_help(const Command& command);

// "Usage: quillex-cli edit [OPTIONS] <INPUT|->".
std::string render_usage(const Command& command);

}  // namespace quillex::command_tree::detail
