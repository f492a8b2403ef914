// What the argument parser collected for one command: the command of the tree
// it is, the values of each argument id (defaults already in place, texts
// exactly as typed), every flag of the command as true or false, and the
// chosen subcommand with matches of its own. `parse_subcommand` turns these
// into the typed `Commands` value, each argument filling the field it was
// declared with.
#pragma once

#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_tree/commands.hpp"

namespace quillex::command_tree {
namespace detail {
class Command;
}

struct Matches {
    std::string name;
    const detail::Command* command = nullptr;
    std::map<std::string, std::vector<std::string>, std::less<>> values;
    std::map<std::string, bool, std::less<>> flags;
    std::shared_ptr<const Matches> subcommand;
};

// The subcommand chosen in `top` (the root's matches) as one `Commands`
// value. The error is one of the argument parser's messages: "a subcommand is
// required but one was not provided", "the subcommand 'x' wasn't recognized"
// or "the following required argument was not provided: <id>" (a required
// argument, or one with a default, without a value, or a flag left out; a
// list without values is the empty list instead). The command tree refuses
// those command lines first, so these only guard against matches that
// disagree with the tree.
std::expected<Commands, std::string> parse_subcommand(const Matches& top);

// Fills the tool's own settings in `cli` from `globals`, the values of the
// global options gathered from every command of the line, as `root`
// declares them.
std::optional<std::string> fill_globals(const Matches& globals, const detail::Command& root,
                                        Cli& cli);

}  // namespace quillex::command_tree
