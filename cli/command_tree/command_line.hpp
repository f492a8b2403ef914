// Reading the command line of quillex-cli into one `Cli` value.
//
// The arguments are those after the program name. Help and version requests
// and every refusal come back as a `ParseExit`: the exit status and the exact
// texts for standard output and standard error, so the caller only writes
// them out. Help and version exit 0 with their text on standard output; every
// parse failure exits 6 with its report on standard error ("quillex-cli: "
// and the message with the usage and a hint, or, when "--json" stands among
// the arguments before any "--", the JSON error object). A group given with
// nothing after it, and the tool without arguments, print their help on
// standard error as a failure.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>

#include "cli/command_tree/commands.hpp"

namespace quillex::command_tree {

struct ParseExit {
    int code = 0;
    std::string out;
    std::string err;
};

// The text of a translated label by its number.
using LabelLookup = std::function<std::string(std::uint8_t id)>;

// Labels in the user's interface language.
std::expected<Cli, ParseExit> parse_command_line(std::span<const std::string> args);

std::expected<Cli, ParseExit> parse_command_line(std::span<const std::string> args,
                                                 const LabelLookup& labels);

inline constexpr std::string_view kVersion = "0.4.3";

}  // namespace quillex::command_tree
