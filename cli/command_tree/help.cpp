/*
 * Builds the usage line and the plain-text help page for a command. render_help first gathers
 * titled sections of two-cell rows, then measures the widest left cell over all of them, and
 * prints last, so the sections share one column. The page embeds the line from render_usage, and
 * neither function changes the command it reads.
 */
#include "cli/command_tree/help.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <vector>

namespace quillex::command_tree::detail {
namespace {

struct Row {
    std::string left;
    std::string right;
};

struct Section {
    std::string title;
    std::vector<Row> rows;
};

std::string option_left(const Arg& arg) {
    const std::string name = display_name(arg);
    // The four spaces are as wide as "-o, ", so long names start in the same column with or
    // without a short one.
    return arg.short_name != 0 ? fmt::format("-{}, {}", arg.short_name, name) : "    " + name;
}

std::string option_right(const Arg& arg) {
    std::string text = arg.help;
    const auto append = [&text](const std::string& extra) {
        text += text.empty() ? extra : " " + extra;
    };
    if (arg.default_text) append(fmt::format("[default: {}]", *arg.default_text));
    if (!arg.kind.possible_values.empty()) {
        append(fmt::format("[possible values: {}]", fmt::join(arg.kind.possible_values, ", ")));
    }
    if (arg.long_names.size() > 1) {
        std::vector<std::string> aliases;
        // The first name is not listed as an alias, so {"out", "dir"} adds just "[aliases:
        // --dir]".
        for (std::size_t i = 1; i < arg.long_names.size(); ++i)
            aliases.push_back("--" + arg.long_names[i]);
        append(fmt::format("[aliases: {}]", fmt::join(aliases, ", ")));
    }
    return text;
}

std::string positional_usage(const Arg& arg) {
    // The dots go outside the brackets: a required repeatable ID reads "<ID>...", an optional
    // single one "[ID]".
    const std::string dots = arg.arity == Arity::one_or_more ? "..." : "";
    return arg.required ? fmt::format("<{}>{}", arg.value_name, dots)
                        : fmt::format("[{}]{}", arg.value_name, dots);
}

}  // namespace

std::string render_usage(const Command& command) {
    std::string usage = "Usage: " + command.path() + " [OPTIONS]";
    for (const auto& arg : command.args()) {
        if (arg->positional) usage += " " + positional_usage(*arg);
    }
    if (command.is_group()) usage += " <COMMAND>";
    return usage;
}

std::string render_help(const Command& command) {
    std::vector<Section> sections;
    if (command.is_group()) {
        Section commands{"Commands", {}};
        for (const auto& sub : command.subcommands()) {
            std::string about = sub->about();
            if (!sub->aliases().empty())
                about += fmt::format(" [aliases: {}]", fmt::join(sub->aliases(), ", "));
            commands.rows.push_back({sub->name(), about});
        }
        commands.rows.push_back(
            {"help", "Print this message or the help of the given subcommand(s)"});
        sections.push_back(std::move(commands));
    }
    Section arguments{"Arguments", {}};
    Section options{"Options", {}};
    std::vector<Row> globals;
    for (const auto& arg : command.args()) {
        if (arg->positional) {
            arguments.rows.push_back({display_name(*arg), arg->help});
        } else {
            (arg->global ? globals : options.rows)
                .push_back({option_left(*arg), option_right(*arg)});
        }
    }
    // Globals were held back so that they follow the command's own options, whatever order args()
    // gives; the built-in flags come after both.
    options.rows.insert(options.rows.end(), globals.begin(), globals.end());
    options.rows.push_back({"-h, --help", "Print help"});
    if (command.is_root()) options.rows.push_back({"-V, --version", "Print version"});
    if (!arguments.rows.empty()) sections.push_back(std::move(arguments));
    // Never empty, since -h was added above, so it needs no check like the one for Arguments.
    sections.push_back(std::move(options));

    std::size_t width = 0;
    for (const Section& s : sections) {
        for (const Row& r : s.rows) width = std::max(width, r.left.size());
    }

    std::string out = command.about() + "\n\n" + render_usage(command) + "\n";
    for (const Section& s : sections) {
        out += "\n" + s.title + ":\n";
        for (const Row& r : s.rows) {
            // An empty right cell skips the padding, which would leave trailing blanks. With width
            // 13, set by "-V, --version", "-h, --help" gets 3 blanks of padding and 2 of gap.
            out += r.right.empty() ? fmt::format("  {}\n", r.left)
                                   : fmt::format("  {:<{}}  {}\n", r.left, width, r.right);
        }
    }
    if (!command.after_help().empty()) out += "\n" + command.after_help() + "\n";
    return out;
}

}  // namespace quillex::command_tree::detail
