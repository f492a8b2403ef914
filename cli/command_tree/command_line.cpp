// The command-line reader. A first pass walks the words against the tree
// and settles what CLI11 reads differently from the rules of the tree: a
// value that begins with '-' must be attached with '=', an option with an
// optional value takes the next plain word or its fixed value, list options
// take words up to the next option, an option or flag may be given once,
// "--" makes every later word positional, and help, version and a bare group
// are answered here. CLI11 then gets one canonical word list and options for
// the given arguments only, and enforces conflicts and the value checks; its
// errors are reworded from the same data. Required and needed arguments that
// are missing are found from the tree.
#include "cli/command_tree/command_line.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <map>

#include "cli/command_tree/cli_error.hpp"
#include "cli/command_tree/help.hpp"
#include "cli/command_tree/matches.hpp"
#include "cli/command_tree/tree.hpp"
#include "shared/i18n/i18n.hpp"
#include "shared/text/text.hpp"

namespace quillex::command_tree {
namespace {

using detail::Arg;
using detail::Arity;
using detail::Command;
using detail::display_name;

// Why the first pass stopped before CLI11 ran.
struct Stop {
    enum class Kind { help, version, bare_group, error };
    Kind kind;
    const Command* command;  // whose help, or where the error was found
    std::string message;
};

struct Words {
    std::vector<std::string> cli11;     // in command-line order
    std::vector<const Command*> chain;  // root first
    std::vector<const Arg*> order;      // each given argument once, by first appearance
};

bool is_option_like(std::string_view word) { return word.size() >= 2 && word.front() == '-'; }

std::string shown(std::string_view word) { return quillex::text::to_valid_utf8(word); }

Stop error_at(const Command* command, std::string message) {
    return Stop{Stop::Kind::error, command, std::move(message)};
}

// The positional argument that takes the `index`-th positional word.
const Arg* positional_slot(const Command& command, std::size_t index) {
    for (const auto& arg : command.args()) {
        if (!arg->positional) continue;
        if (arg->arity == Arity::one_or_more || index == 0) return arg.get();
        --index;
    }
    return nullptr;
}

std::string unexpected_argument(const Command& command, std::string_view word) {
    std::string message = fmt::format("unexpected argument '{}' found", shown(word));
    if (is_option_like(word) && positional_slot(command, 0) != nullptr) {
        message += fmt::format("\n\n  tip: to pass '{0}' as a value, use '-- {0}'", shown(word));
    }
    return message;
}

class FirstPass {
  public:
    FirstPass(const Command& root, std::span<const std::string> args) : args_(args) {
        words_.chain.push_back(&root);
    }

    std::expected<Words, Stop> run() {
        for (next_ = 0; next_ < args_.size();) {
            const std::string& word = args_[next_++];
            std::optional<Stop> stop;
            if (!positional_only_ && word == "--") {
                positional_only_ = true;
            } else if (!positional_only_ && is_option_like(word)) {
                stop = option(word);
            } else if (!positional_only_ && current().is_group()) {
                stop = subcommand(word);
            } else {
                stop = positional(word);
            }
            if (stop) return std::unexpected(std::move(*stop));
        }
        return std::move(words_);
    }

  private:
    const Command& current() const { return *words_.chain.back(); }

    void note(const Arg* arg) {
        if (std::find(words_.order.begin(), words_.order.end(), arg) == words_.order.end()) {
            words_.order.push_back(arg);
        }
    }

    std::optional<Stop> subcommand(const std::string& word) {
        if (word == "help") return help_of_path();
        const Command* sub = current().find_subcommand(word);
        if (sub == nullptr)
            return error_at(&current(), fmt::format("unrecognized subcommand '{}'", shown(word)));
        words_.chain.push_back(sub);
        words_.cli11.push_back(sub->name());
        positionals_ = 0;
        if (next_ == args_.size() && sub->is_group()) return Stop{Stop::Kind::bare_group, sub, {}};
        return std::nullopt;
    }

    // "help record start": the help of the named command.
    std::optional<Stop> help_of_path() {
        const Command* target = &current();
        for (; next_ < args_.size(); ++next_) {
            const std::string& word = args_[next_];
            const Command* sub = target->find_subcommand(word);
            if (sub == nullptr)
                return error_at(target, fmt::format("unrecognized subcommand '{}'", shown(word)));
            target = sub;
        }
        return Stop{Stop::Kind::help, target, {}};
    }

    std::optional<Stop> positional(const std::string& word) {
        const Arg* slot = positional_slot(current(), positionals_);
        if (slot == nullptr) return error_at(&current(), unexpected_argument(current(), word));
        ++positionals_;
        note(slot);
        words_.cli11.push_back(detail::kPositionalMark + word);
        return std::nullopt;
    }

    std::optional<Stop> option(const std::string& word) {
        const Arg* arg = nullptr;
        std::optional<std::string> attached;
        if (word.starts_with("--")) {
            std::string name = word.substr(2);
            if (const auto eq = name.find('='); eq != std::string::npos) {
                attached = name.substr(eq + 1);
                name.resize(eq);
            }
            if (!attached && name == "help") return Stop{Stop::Kind::help, &current(), {}};
            if (!attached && name == "version" && current().is_root())
                return Stop{Stop::Kind::version, nullptr, {}};
            arg = current().find_long(name);
        } else {
            const char letter = word[1];
            const std::string rest = word.substr(2);
            if (rest.empty() && letter == 'h') return Stop{Stop::Kind::help, &current(), {}};
            if (rest.empty() && letter == 'V' && current().is_root())
                return Stop{Stop::Kind::version, nullptr, {}};
            arg = current().find_short(letter);
            if (arg != nullptr && !rest.empty()) {
                if (arg->arity == Arity::flag)
                    arg = nullptr;
                else
                    attached = rest.starts_with('=') ? rest.substr(1) : rest;
            }
        }
        if (arg == nullptr) return error_at(&current(), unexpected_argument(current(), word));

        // Globals are one option wherever they are written.
        const std::string key =
            arg->global ? "global " + arg->id : fmt::format("{}", static_cast<const void*>(arg));
        if (++given_[key] > 1 && !arg->repeatable) {
            return error_at(
                &current(),
                fmt::format("the argument '{}' cannot be used multiple times", display_name(*arg)));
        }
        note(arg);
        const std::string canonical = "--" + arg->long_names.front();
        // CLI11 drops the empty pieces of a delimited value; every piece is
        // handed over on its own so that an empty one is refused.
        const auto push = [&](const std::string& value) {
            std::size_t start = 0;
            for (;;) {
                const std::size_t end =
                    arg->delimiter == 0 ? std::string::npos : value.find(arg->delimiter, start);
                words_.cli11.push_back(canonical);
                words_.cli11.push_back(
                    value.substr(start, end == std::string::npos ? end : end - start));
                if (end == std::string::npos) break;
                start = end + 1;
            }
        };
        const auto next_is_value = [&] {
            return next_ < args_.size() && !is_option_like(args_[next_]);
        };

        switch (arg->arity) {
            case Arity::flag:
                if (attached) {
                    return error_at(
                        &current(),
                        fmt::format("unexpected value '{}' for '{}' found; no more were expected",
                                    shown(*attached), display_name(*arg)));
                }
                words_.cli11.push_back(canonical);
                break;
            case Arity::one:
                if (attached) {
                    push(*attached);
                } else if (next_is_value()) {
                    push(args_[next_++]);
                } else {
                    return missing_value(*arg);
                }
                break;
            case Arity::optional_one:
                if (attached)
                    push(*attached);
                else if (next_is_value())
                    push(args_[next_++]);
                else
                    push(*arg->missing_value);
                break;
            case Arity::one_or_more:
                if (attached) {
                    push(*attached);
                    break;
                }
                if (!next_is_value()) return missing_value(*arg);
                while (next_is_value()) push(args_[next_++]);
                break;
        }
        return std::nullopt;
    }

    Stop missing_value(const Arg& arg) {
        std::string message =
            fmt::format("a value is required for '{}' but none was supplied", display_name(arg));
        // The tip helps with a value like "-1,5", not with a forgotten value
        // before the next option.
        if (next_ < args_.size() && args_[next_] != "--" && !names_an_option(args_[next_])) {
            message +=
                fmt::format("\n\n  tip: to pass '{}' as the value, use '--{}={}'",
                            shown(args_[next_]), arg.long_names.front(), shown(args_[next_]));
        }
        return error_at(&current(), std::move(message));
    }

    bool names_an_option(const std::string& word) const {
        if (word.starts_with("--")) {
            const std::size_t eq = word.find('=');
            const std::string name = word.substr(2, eq == std::string::npos ? eq : eq - 2);
            return name == "help" || current().find_long(name) != nullptr;
        }
        return word.size() == 2 && (word[1] == 'h' || current().find_short(word[1]) != nullptr);
    }

    std::span<const std::string> args_;
    std::size_t next_ = 0;
    bool positional_only_ = false;
    std::size_t positionals_ = 0;
    std::map<std::string, int> given_;
    Words words_;
};

bool wants_json_errors(std::span<const std::string> args) {
    for (const std::string& word : args) {
        if (word == "--") return false;
        if (word == "--json") return true;
    }
    return false;
}

bool given(const Words& words, const Arg* arg) {
    return std::find(words.order.begin(), words.order.end(), arg) != words.order.end();
}

std::string missing_required(const std::vector<const Arg*>& missing) {
    std::vector<std::string> names;
    for (const Arg* arg : missing) names.push_back(display_name(*arg));
    return fmt::format("the following required arguments were not provided: {}",
                       fmt::join(names, ", "));
}

// Which of the rules CLI11 enforces the words break, so that its refusal is
// worded from the tree: the first in the order conflicts, needs, required
// arguments, required subcommand.
std::optional<Stop> refused_rule(const Words& words) {
    for (std::size_t i = 0; i < words.order.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            const auto& conflicts = words.order[i]->conflicts;
            if (std::find(conflicts.begin(), conflicts.end(), words.order[j]) != conflicts.end()) {
                return error_at(
                    words.chain.back(),
                    fmt::format("the argument '{}' cannot be used with '{}'",
                                display_name(*words.order[i]), display_name(*words.order[j])));
            }
        }
    }
    for (const Arg* arg : words.order) {
        for (const Arg* needed : arg->requires_args) {
            if (!given(words, needed))
                return error_at(words.chain.back(), missing_required({needed}));
        }
    }
    for (const Command* command : words.chain) {
        std::vector<const Arg*> missing;
        for (const auto& arg : command->args()) {
            if (arg->required && !given(words, arg.get())) missing.push_back(arg.get());
        }
        if (!missing.empty()) return error_at(command, missing_required(missing));
    }
    const Command* last = words.chain.back();
    if (last->is_group()) {
        std::vector<std::string> names;
        for (const auto& sub : last->subcommands()) names.push_back(sub->name());
        return error_at(
            last,
            fmt::format("'{}' requires a subcommand but one was not provided\n  [subcommands: {}]",
                        last->path(), fmt::join(names, ", ")));
    }
    return std::nullopt;
}

// An argument that is required unless another is given, such as the image of
// `pin` unless a pin action is: beyond CLI11, so checked here.
std::optional<Stop> missing_unless_excused(const Words& words) {
    for (const Command* command : words.chain) {
        std::vector<const Arg*> missing;
        for (const auto& arg : command->args()) {
            if (arg->required_unless.empty() || given(words, arg.get())) continue;
            if (std::none_of(arg->required_unless.begin(), arg->required_unless.end(),
                             [&](const Arg* other) { return given(words, other); })) {
                missing.push_back(arg.get());
            }
        }
        if (!missing.empty()) return error_at(command, missing_required(missing));
    }
    return std::nullopt;
}

// The values CLI11 holds for one command; defaults stand in for options that
// were not given.
std::shared_ptr<Matches> collect(const Words& words, std::size_t depth, Matches& globals) {
    const Command& command = *words.chain[depth];
    auto matches = std::make_shared<Matches>();
    matches->name = command.name();
    matches->command = &command;
    for (const auto& arg : command.args()) {
        Matches& into = arg->global ? globals : *matches;
        if (arg->arity == Arity::flag) {
            into.flags[arg->id] =
                into.flags[arg->id] || (arg->option != nullptr && arg->option->count() > 0);
            continue;
        }
        std::vector<std::string> values;
        if (arg->option != nullptr) values = arg->option->results();
        if (arg->positional) {
            for (std::string& v : values) v.erase(0, 1);
        }
        if (!values.empty())
            into.values[arg->id] = std::move(values);
        else if (arg->default_text && !into.values.contains(arg->id))
            into.values[arg->id] = {*arg->default_text};
    }
    if (depth + 1 < words.chain.size()) matches->subcommand = collect(words, depth + 1, globals);
    return matches;
}

ParseExit failure(std::span<const std::string> args, const Command& where,
                  const std::string& message) {
    const std::string text = fmt::format("{}\n\n{}\n\nFor more information, try '{} --help'.",
                                         message, detail::render_usage(where), where.path());
    return ParseExit{
        6,
        {},
        format_command_error(wants_json_errors(args), {text, CliErrorCode::invalid_arguments})};
}

// A help page shown as a failure: as it is, or inside the JSON error object.
ParseExit help_as_failure(std::span<const std::string> args, const Command& command) {
    std::string help = detail::render_help(command);
    if (!wants_json_errors(args)) return ParseExit{6, {}, std::move(help)};
    help.pop_back();
    return ParseExit{6, {}, format_command_error(true, {help, CliErrorCode::invalid_arguments})};
}

}  // namespace

std::expected<Cli, ParseExit> parse_command_line(std::span<const std::string> args) {
    return parse_command_line(
        args, [](std::uint8_t id) { return std::string(i18n::localized_label(id)); });
}

std::expected<Cli, ParseExit> parse_command_line(std::span<const std::string> args,
                                                 const LabelLookup& labels) {
    // The first word alone settles a version request, as the reader below
    // would: no tree, help text or translation is needed for it.
    if (!args.empty() && (args.front() == "--version" || args.front() == "-V"))
        return std::unexpected(ParseExit{0, fmt::format("quillex-cli {}\n", kVersion), {}});

    // The tree is constant, so a failure to build it is a defect of the
    // program itself.
    const auto defect = [](const std::exception& e) {
        return ParseExit{1, {}, format_command_error(false, {e.what(), CliErrorCode::failure})};
    };
    std::unique_ptr<Command> root;
    try {
        root = detail::build_cli_command(labels);
    } catch (const std::exception& e) {
        return std::unexpected(defect(e));
    }

    if (args.empty()) return std::unexpected(help_as_failure(args, *root));

    // The groups are filled as the reader reaches them, so a defect of the
    // tree can show here too.
    std::expected<Words, Stop> words = std::unexpected(Stop{Stop::Kind::error, nullptr, {}});
    try {
        words = FirstPass(*root, args).run();
    } catch (const std::exception& e) {
        return std::unexpected(defect(e));
    }
    if (!words) {
        const Stop& stop = words.error();
        switch (stop.kind) {
            case Stop::Kind::help:
                return std::unexpected(ParseExit{0, detail::render_help(*stop.command), {}});
            case Stop::Kind::version:
                return std::unexpected(ParseExit{0, fmt::format("quillex-cli {}\n", kVersion), {}});
            case Stop::Kind::bare_group:
                return std::unexpected(help_as_failure(args, *stop.command));
            case Stop::Kind::error:
                return std::unexpected(failure(args, *stop.command, stop.message));
        }
    }

    std::string rejection;
    std::unique_ptr<CLI::App> app;
    try {
        app = detail::materialize(*root, rejection, words->chain, &words->order);
    } catch (const std::exception& e) {
        return std::unexpected(defect(e));
    }
    // CLI11 reads the word list from its back.
    std::vector<std::string> reversed(words->cli11.rbegin(), words->cli11.rend());
    try {
        app->parse(reversed);
    } catch (const CLI::ValidationError& e) {
        return std::unexpected(
            failure(args, *words->chain.back(), rejection.empty() ? e.what() : rejection));
    } catch (const CLI::ParseError& e) {
        const auto rule = refused_rule(*words);
        return std::unexpected(failure(args, rule ? *rule->command : *words->chain.back(),
                                       rule ? rule->message : e.what()));
    }
    // CLI11 saw only the given arguments: the required and needed ones
    // that are missing are found from the tree.
    if (const auto rule = refused_rule(*words))
        return std::unexpected(failure(args, *rule->command, rule->message));
    if (const auto rule = missing_unless_excused(*words))
        return std::unexpected(failure(args, *rule->command, rule->message));

    Matches globals;
    const std::shared_ptr<Matches> top = collect(*words, 0, globals);
    auto command = parse_subcommand(*top);
    if (!command) return std::unexpected(failure(args, *words->chain.back(), command.error()));

    Cli cli{.command = std::move(*command)};
    if (const auto error = fill_globals(globals, *root, cli))
        return std::unexpected(failure(args, *words->chain.back(), *error));
    return cli;
}

}  // namespace quillex::command_tree
