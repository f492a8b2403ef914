/*
 * Stores commands and their arguments as a tree, records the rules between arguments, and turns
 * the tree, or one path through it, into CLI11 apps. A subcommand is created with a pending
 * filler, which runs at the first lookup or addition that goes through filled(), so commands that
 * are not looked at stay empty. Rules are raw pointers between Args that their Command owns, so
 * both ends must be added before a rule is stated. materialize() walks the tree, and its value
 * checks call rejection_message(), which names the argument through display_name().
 */
#include "cli/command_tree/tree.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <stdexcept>
#include <utility>

#include "cli/command_tree/commands.hpp"
#include "cli/command_tree/value_parsers.hpp"
#include "shared/text/text.hpp"

namespace quillex::command_tree::detail {
namespace {

// Ids are written with underscores and long names with dashes: "last_region" becomes
// "last-region". Lookups and rules by id need the underscore form.
std::string long_name_of(std::string_view id) {
    std::string name(id);
    std::replace(name.begin(), name.end(), '_', '-');
    return name;
}

// A defect of the tree itself: it is built from constant tables, so this
// fires in every test run, never for a user.
[[noreturn]] void tree_defect(std::string_view what) {
    throw std::logic_error(fmt::format("command tree: {}", what));
}

}  // namespace

Command::Command(std::string name, std::string about, Command* parent)
    : name_(std::move(name)), about_(std::move(about)), parent_(parent) {}

Command& Command::subcommand(std::string name, std::string about) {
    return subcommand(std::move(name), std::move(about), nullptr);
}

// The child copies global_app_ now, so a parent that drops --app must do so before it adds
// subcommands. The reference returned stays good when siblings are added, because the vector holds
// pointers.
Command& Command::subcommand(std::string name, std::string about, Filler fill) {
    auto child = std::make_unique<Command>(std::move(name), std::move(about), this);
    child->global_app_ = global_app_;
    // The global options come first, then what the builder adds; every
    // addition goes through find_arg(), which fills the command first.
    child->fill_ = [fill = std::move(fill)](Command& c) {
        c.add_global_options(c.global_app_);
        if (fill) fill(c);
    };
    subcommands_.push_back(std::move(child));
    return *subcommands_.back();
}

void Command::filled() const {
    if (!fill_) return;
    // The filler is taken out before it runs: it adds arguments, and add() comes back here through
    // find_arg(). With fill_ still set, that would start the filler again without end. The local
    // also keeps the callable alive while it runs.
    const Filler fill = std::exchange(fill_, nullptr);
    // Every Command is made non-const (by subcommand() or the builders);
    // only its filling is deferred behind the const accessors.
    fill(const_cast<Command&>(*this));
}

// Filling first puts the global options in place, so the erase finds --app if it was offered.
// Afterwards the command can declare an "app" of its own, which add() would have refused as a
// duplicate.
Command& Command::without_global_app() {
    filled();
    global_app_ = false;
    std::erase_if(args_, [](const std::unique_ptr<Arg>& a) { return a->global && a->id == "app"; });
    return *this;
}

// Binds to Cli without set_record_type(), so the command's own record type is left alone. The
// fills made here cast their void pointer to Cli, so they must be handed a Cli and not the
// command's record.
void Command::add_global_options(bool with_app) {
    // They fill the tool's own settings, whichever command they are given to.
    const Form<Cli> cli(*this, [](void* record) -> Cli& { return *static_cast<Cli*>(record); });
    cli.flag("json", "Print JSON results on stdout and command errors on stderr", &Cli::json)
        .global = true;
    if (with_app)
        cli.option("app", "PATH", "Use this Quillex app or desktop executable", path_value(),
                   &Cli::app)
            .global = true;
    cli.option("timeout", "SECONDS", "Wait this long for the desktop app",
               ranged_value<std::uint32_t>(1, 600), &Cli::timeout)
        .with_default("30")
        .global = true;
}

// A second form of the same record is accepted. A second type is a defect, because the fills cast
// one void pointer to the type they were declared with.
void Command::set_record_type(const std::type_info& type) {
    if (record_type_ != nullptr && *record_type_ != type)
        tree_defect(fmt::format("{} fills two records", name_));
    record_type_ = &type;
}

// find_arg() does two jobs here: it runs a pending filler, so the global options land ahead of
// this argument, and it catches a repeated id. Each Arg sits behind a pointer, so references and
// rules survive the growth of args_.
Arg& Command::add(std::unique_ptr<Arg> arg) {
    if (find_arg(arg->id) != nullptr)
        tree_defect(fmt::format("{} defines '{}' twice", name_, arg->id));
    args_.push_back(std::move(arg));
    return *args_.back();
}

Arg& Command::flag(std::string id, std::string help) {
    auto arg = std::make_unique<Arg>();
    // Must come before the next line, which moves the id away.
    arg->long_names = {long_name_of(id)};
    arg->id = std::move(id);
    arg->help = std::move(help);
    arg->arity = Arity::flag;
    return add(std::move(arg));
}

Arg& Command::option(std::string id, std::string value_name, std::string help, ValueKind kind) {
    auto arg = std::make_unique<Arg>();
    arg->long_names = {long_name_of(id)};
    arg->id = std::move(id);
    arg->value_name = std::move(value_name);
    arg->help = std::move(help);
    arg->kind = std::move(kind);
    return add(std::move(arg));
}

// No long name is set, so find_long() and find_short() pass positionals by and display_name()
// shows the value name instead.
Arg& Command::positional(std::string id, std::string value_name, ValueKind kind) {
    auto arg = std::make_unique<Arg>();
    arg->id = std::move(id);
    arg->value_name = std::move(value_name);
    arg->kind = std::move(kind);
    arg->positional = true;
    return add(std::move(arg));
}

Arg& Command::arg_or_defect(std::string_view id) const {
    Arg* arg = find_arg(id);
    if (arg == nullptr) tree_defect(fmt::format("{} has no argument '{}'", name_, id));
    return *arg;
}

void Command::conflicts(std::string_view id, std::initializer_list<std::string_view> others) {
    Arg& arg = arg_or_defect(id);
    for (const std::string_view other_id : others) {
        Arg& other = arg_or_defect(other_id);
        arg.conflicts.push_back(&other);
        other.conflicts.push_back(&arg);
    }
}

// One way only: after requires_arg("restore", "window"), window may still be given alone.
void Command::requires_arg(std::string_view id, std::string_view needed) {
    arg_or_defect(id).requires_args.push_back(&arg_or_defect(needed));
}

// Any one of the others lifts the requirement. materialize() does not read this list.
void Command::required_unless(std::string_view id, std::initializer_list<std::string_view> others) {
    Arg& arg = arg_or_defect(id);
    for (const std::string_view other_id : others)
        arg.required_unless.push_back(&arg_or_defect(other_id));
}

// Declares each pair once: five ids give 4 + 3 + 2 + 1 = 10 conflicts.
void Command::at_most_one(std::initializer_list<std::string_view> ids) {
    for (auto a = ids.begin(); a != ids.end(); ++a) {
        for (auto b = a + 1; b != ids.end(); ++b) conflicts(*a, {*b});
    }
}

Arg* Command::find_arg(std::string_view id) const {
    filled();
    for (const auto& arg : args_) {
        if (arg->id == id) return arg.get();
    }
    return nullptr;
}

Arg* Command::find_long(std::string_view name) const {
    filled();
    for (const auto& arg : args_) {
        if (!arg->positional && std::find(arg->long_names.begin(), arg->long_names.end(), name) !=
                                    arg->long_names.end()) {
            return arg.get();
        }
    }
    return nullptr;
}

Arg* Command::find_short(char name) const {
    filled();
    for (const auto& arg : args_) {
        if (!arg->positional && arg->short_name == name) return arg.get();
    }
    return nullptr;
}

// Compares the children's names and aliases without filling the children, so a search builds only
// this command. An alias must therefore be added from outside the child's filler; one added inside
// is not seen until the child has been filled.
const Command* Command::find_subcommand(std::string_view name) const {
    filled();
    for (const auto& sub : subcommands_) {
        if (sub->name_ == name ||
            std::find(sub->aliases_.begin(), sub->aliases_.end(), name) != sub->aliases_.end()) {
            return sub.get();
        }
    }
    return nullptr;
}

std::string Command::path() const {
    return parent_ == nullptr ? name_ : parent_->path() + " " + name_;
}

// Values ----------------------------------------------------------------------

Value<std::string> text_value() {
    return {
        [](std::string_view text) -> Parsed<std::string> { return std::string(text); }, {}, false};
}

// ValueKind gets no check for a path, so this flag alone selects the non-empty rule in
// rejection_message().
Value<std::string> path_value() {
    Value<std::string> value = text_value();
    value.path = true;
    return value;
}

Value<bool> boolean_value() {
    return {[](std::string_view text) -> Parsed<bool> {
                if (text == "true") return true;
                if (text == "false") return false;
                return std::unexpected(std::string("not a possible value"));
            },
            {"true", "false"},
            false};
}

Value<std::uint64_t> unsigned_64_value() { return parsed_value(parse_unsigned_64); }

// An active target becomes a default-constructed request target; any other kind passes its id on.
Value<cli_ipc::WindowTarget> request_window_value() {
    return parsed_value(parse_window_target).to([](const WindowTarget& target) {
        if (target.kind == WindowTargetKind::Active) return cli_ipc::WindowTarget{};
        return cli_ipc::WindowTarget{target.id};
    });
}

std::string display_name(const Arg& arg) {
    if (arg.positional) {
        return fmt::format("<{}>{}", arg.value_name, arg.arity == Arity::one_or_more ? "..." : "");
    }
    // Aliases are not shown, and an option must have at least one long name.
    std::string name = "--" + arg.long_names.front();
    switch (arg.arity) {
        case Arity::flag:
            break;
        case Arity::one:
            name += fmt::format(" <{}>", arg.value_name);
            break;
        case Arity::optional_one:
            name += fmt::format(" [<{}>]", arg.value_name);
            break;
        case Arity::one_or_more:
            name += fmt::format(" <{}>...", arg.value_name);
            break;
    }
    return name;
}

// Paths are settled first, since they may hold bytes that are not UTF-8. For the rest, the
// encoding is tested before a message quotes the value. With boolean_value(), "yes" is answered
// with "possible values: true, false" and not the reader's own reason, because a list is present.
std::optional<std::string> rejection_message(const Arg& arg, std::string_view value) {
    if (arg.kind.path) {
        if (!value.empty()) return std::nullopt;
        return fmt::format("a value is required for '{}' but none was supplied", display_name(arg));
    }
    if (!quillex::text::is_valid_utf8(value))
        return fmt::format("invalid UTF-8 was detected in the value of '{}'", display_name(arg));
    if (!arg.kind.check) return std::nullopt;
    const auto reason = arg.kind.check(value);
    if (!reason) return std::nullopt;
    if (!arg.kind.possible_values.empty()) {
        return fmt::format("invalid value '{}' for '{}'; possible values: {}", value,
                           display_name(arg), fmt::join(arg.kind.possible_values, ", "));
    }
    return fmt::format("invalid value '{}' for '{}': {}", value, display_name(arg), *reason);
}

// CLI11 -------------------------------------------------------------------------

namespace {

void materialize_args(Command& command, CLI::App& app, std::string& rejection,
                      const std::vector<const Arg*>* given) {
    const auto wanted = [given](const Arg* arg) {
        return given == nullptr || std::find(given->begin(), given->end(), arg) != given->end();
    };
    for (const auto& arg : command.args()) {
        // Clears a pointer left by an earlier call, so an argument that is not wanted now reads as
        // null and the second pass skips it.
        arg->option = nullptr;
        if (!wanted(arg.get())) continue;
        std::string names;
        if (arg->positional) {
            names = arg->id;
        } else {
            // Builds CLI11's comma-separated list: 'o' with "output" gives "-o,--output", and an
            // alias follows as another "--name".
            if (arg->short_name != 0) names = fmt::format("-{},", arg->short_name);
            for (std::size_t i = 0; i < arg->long_names.size(); ++i) {
                names += fmt::format("{}--{}", i == 0 ? "" : ",", arg->long_names[i]);
            }
        }
        CLI::Option* option =
            arg->arity == Arity::flag ? app.add_flag(names) : app.add_option(names);
        // To CLI11 a negative count means at least that many, so -1 takes one or more words.
        if (arg->arity != Arity::flag) {
            // The reader hands CLI11 one value per occurrence, or all the
            // words of a list positional.
            option->expected(arg->positional && arg->arity == Arity::one_or_more ? -1 : 1);
        }
        // CLI11's default policy refuses more values than expected, so a second occurrence would
        // fail without TakeAll.
        if (arg->repeatable || arg->arity == Arity::one_or_more) {
            option->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
        }
        if (arg->required) option->required();
        if (arg->arity != Arity::flag) {
            const Arg* checked = arg.get();
            option->check(CLI::Validator(
                [checked, &rejection](std::string& value) -> std::string {
                    std::string_view text = value;
                    // A positional arrives with kPositionalMark in front, so there is a character
                    // to drop. Only the view is shortened: the value CLI11 keeps still carries the
                    // mark.
                    if (checked->positional) text.remove_prefix(1);
                    auto message = rejection_message(*checked, text);
                    // To CLI11 an empty result means the value passed, and any text means it is
                    // refused.
                    if (!message) return {};
                    rejection = *message;
                    return *message;
                },
                ""));
        }
        arg->option = option;
    }
    // A second pass, because a rule may name an argument declared later, whose option did not
    // exist yet during the first.
    for (const auto& arg : command.args()) {
        if (arg->option == nullptr) continue;
        for (const Arg* other : arg->conflicts)
            if (other->option != nullptr) arg->option->excludes(other->option);
        for (const Arg* needed : arg->requires_args)
            if (needed->option != nullptr) arg->option->needs(needed->option);
    }
}

}  // namespace

std::unique_ptr<CLI::App> materialize(Command& root, std::string& rejection,
                                      std::span<const Command* const> chain,
                                      const std::vector<const Arg*>* given) {
    auto app = std::make_unique<CLI::App>(root.about(), root.name());
    // The root is at depth 0, so children are compared at depth + 1. With the chain root, record,
    // start, the root builds only record, record builds only start, and start builds nothing
    // because 3 < 3 fails.
    const auto on_chain = [chain](const Command* command, std::size_t depth) {
        return chain.empty() || (depth < chain.size() && chain[depth] == command);
    };
    const auto build = [&](auto& self, Command& command, CLI::App& command_app,
                           std::size_t depth) -> void {
        // This pointer and Arg::option lead into the returned app, so they are good only while it
        // lives. Commands off the chain keep what they held before.
        command.app_ = &command_app;
        // Called without arguments, this removes CLI11's own help flag, which would otherwise end
        // the parse by throwing.
        command_app.set_help_flag();
        materialize_args(command, command_app, rejection, given);
        // is_group() looks at the tree and not at the chain, so a chain that ends at a group still
        // fails for want of a subcommand.
        if (command.is_group()) command_app.require_subcommand(1);
        for (const auto& sub : command.subcommands()) {
            if (!on_chain(sub.get(), depth + 1)) continue;
            CLI::App* sub_app = command_app.add_subcommand(sub->name(), sub->about());
            for (const std::string& alias : sub->aliases()) sub_app->alias(alias);
            self(self, *sub, *sub_app, depth + 1);
        }
    };
    build(build, root, *app, 0);
    return app;
}

}  // namespace quillex::command_tree::detail
