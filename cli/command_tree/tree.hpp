// The command tree as data: every command with its arguments, their value
// checks, defaults and the rules between them. The builders describe the
// tree here, each argument once through a `Form`: its name, help, `Value`
// (the check and the reading in one) and the field of the parsed record it
// fills, so the reader needs nothing but these declarations. `materialize`
// turns the tree into CLI11 apps that enforce the rules CLI11 can express
// (subcommands, required arguments, conflicts, needs, value checks), and the
// command-line reader uses the same data for what CLI11 cannot (options with
// an optional value, values that begin with '-', repeats, required-unless)
// and for help and messages.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "cli/command_tree/value_enums.hpp"
#include "cli/command_tree/value_parsers.hpp"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace quillex::command_tree::detail {

enum class Arity {
    flag,          // no value
    one,           // exactly one value per occurrence
    optional_one,  // zero or one value; a bare occurrence takes `missing_value`
    one_or_more,   // words up to the next option or "--"
};

struct ValueKind {
    // The reason a value is refused, or nothing when it is accepted.
    std::function<std::optional<std::string>(std::string_view)> check;
    // Shown in help and listed when a value is refused.
    std::vector<std::string> possible_values;
    // Paths may hold any bytes but must not be empty; everything else must
    // be valid UTF-8.
    bool path = false;
};

struct Arg {
    std::string id;
    std::vector<std::string> long_names;  // the name first, then visible aliases
    char short_name = 0;
    std::string value_name;  // empty for flags
    std::string help;
    Arity arity = Arity::one;
    bool positional = false;
    bool required = false;
    bool repeatable = false;
    bool global = false;
    std::optional<std::string> default_text;
    std::optional<std::string> missing_value;
    char delimiter = 0;
    ValueKind kind;
    std::vector<const Arg*> conflicts;        // both directions are listed
    std::vector<const Arg*> requires_args;    // this one needs each of these
    std::vector<const Arg*> required_unless;  // required unless one of these is given
    // Puts one value (a flag: an empty one, once, when given) into the record
    // of the command: the reason when the value does not read, else nothing.
    // Set by a `Form`; the reader calls it with that record.
    std::function<std::optional<std::string>(void* record, std::string_view value)> fill;
    CLI::Option* option = nullptr;  // set by materialize

    // Chainable settings for the builders.
    Arg& with_short(char c) {
        short_name = c;
        return *this;
    }
    Arg& with_alias(std::string name) {
        long_names.push_back(std::move(name));
        return *this;
    }
    Arg& with_long(std::string name) {
        long_names.front() = std::move(name);
        return *this;
    }
    Arg& make_required() {
        required = true;
        return *this;
    }
    Arg& make_repeatable() {
        repeatable = true;
        return *this;
    }
    Arg& with_default(std::string text) {
        default_text = std::move(text);
        return *this;
    }
    Arg& with_missing_value(std::string text) {
        arity = Arity::optional_one;
        missing_value = std::move(text);
        return *this;
    }
    Arg& words_per_occurrence() {
        arity = Arity::one_or_more;
        return *this;
    }
    Arg& with_delimiter(char c) {
        delimiter = c;
        return *this;
    }
};

class Command {
  public:
    using Filler = std::function<void(Command&)>;

    Command(std::string name, std::string about, Command* parent);

    Command& subcommand(std::string name, std::string about);
    // A subcommand whose arguments, texts and own subcommands `fill` adds
    // when they are first looked at: a run builds only the commands it
    // names, not the whole tree. Every subcommand gets its global options
    // that way.
    Command& subcommand(std::string name, std::string about, Filler fill);
    // The global --app is not offered below this command.
    Command& without_global_app();

    Arg& flag(std::string id, std::string help);
    Arg& option(std::string id, std::string value_name, std::string help, ValueKind kind);
    Arg& positional(std::string id, std::string value_name, ValueKind kind);

    // Rules between arguments already added, by id.
    void conflicts(std::string_view id, std::initializer_list<std::string_view> others);
    void requires_arg(std::string_view id, std::string_view needed);
    void required_unless(std::string_view id, std::initializer_list<std::string_view> others);
    // At most one of `ids` may be given.
    void at_most_one(std::initializer_list<std::string_view> ids);

    void set_after_help(std::string text) { after_help_ = std::move(text); }
    void add_alias(std::string alias) { aliases_.push_back(std::move(alias)); }

    const std::string& name() const { return name_; }
    const std::string& about() const { return about_; }
    const std::string& after_help() const {
        filled();
        return after_help_;
    }
    const std::vector<std::string>& aliases() const { return aliases_; }
    // The record the arguments' `fill` writes into; none before a `Form` of
    // the command is made.
    const std::type_info* record_type() const {
        filled();
        return record_type_;
    }
    void set_record_type(const std::type_info& type);
    const Command* parent() const { return parent_; }
    bool is_group() const {
        filled();
        return !subcommands_.empty();
    }
    bool is_root() const { return parent_ == nullptr; }
    const std::vector<std::unique_ptr<Arg>>& args() const {
        filled();
        return args_;
    }
    const std::vector<std::unique_ptr<Command>>& subcommands() const {
        filled();
        return subcommands_;
    }
    CLI::App* app() const { return app_; }

    Arg* find_arg(std::string_view id) const;
    Arg* find_long(std::string_view name) const;
    Arg* find_short(char name) const;
    const Command* find_subcommand(std::string_view name) const;
    // "quillex-cli record start".
    std::string path() const;

    // Adds the global options to this command; called for each command.
    void add_global_options(bool with_app);

  private:
    friend std::unique_ptr<CLI::App> materialize(Command& root, std::string& rejection,
                                                 std::span<const Command* const> chain,
                                                 const std::vector<const Arg*>* given);

    Arg& add(std::unique_ptr<Arg> arg);
    Arg& arg_or_defect(std::string_view id) const;
    // Runs the pending filler, once.
    void filled() const;

    std::string name_;
    std::string about_;
    std::string after_help_;
    std::vector<std::string> aliases_;
    Command* parent_;
    bool global_app_ = true;
    std::vector<std::unique_ptr<Arg>> args_;
    std::vector<std::unique_ptr<Command>> subcommands_;
    CLI::App* app_ = nullptr;
    const std::type_info* record_type_ = nullptr;
    mutable Filler fill_;
};

// How an argument is named in messages: "--region <X,Y,WIDTH,HEIGHT>",
// "--raw", "<FILE|->".
std::string display_name(const Arg& arg);

// The texts of the translated labels the tree shows.
using LabelLookup = std::function<std::string(std::uint8_t id)>;

// The whole tree of quillex-cli.
std::unique_ptr<Command> build_cli_command(const LabelLookup& labels);

// The CLI11 apps of `root`; the Arg and Command objects get their pointers.
// When a value check refuses a value, the complete message is left in
// `rejection` (CLI11's own report of it names the option only), so
// `rejection` must outlive the apps. With a `chain` (root first, as the
// reader found it) only the commands on it are built: CLI11 then checks the
// one path the words take, and the tool does not pay for the whole tree.
// With `given` as well, only those arguments become CLI11 options: their
// values are checked and kept, and the caller checks the rules that involve
// the others (required, needs) from the tree; the rest keep a null option.
std::unique_ptr<CLI::App> materialize(Command& root, std::string& rejection,
                                      std::span<const Command* const> chain = {},
                                      const std::vector<const Arg*>* given = nullptr);

// The message for `value` of `arg`, or nothing when the value is accepted.
std::optional<std::string> rejection_message(const Arg& arg, std::string_view value);

// Positional words reach CLI11 behind this mark, so that none of them can
// pass for an option, a subcommand or CLI11's own "--" and "++".
inline constexpr char kPositionalMark = '\x1f';

// The builders of each part of the tree, in the order of the root's listing.
void build_capture_commands(Command& root);  // mcp, screenshot, windows, monitors, select
void build_record_commands(Command& record);
void build_scroll_commands(Command& scroll);
void build_step_commands(Command& step);
void build_color_commands(Command& color);
void build_media_commands(Command& media);
void build_studio_commands(Command& studio);
void build_gallery_commands(Command& gallery);
void build_upload_commands(Command& upload);
void build_ai_commands(Command& ai);
void build_settings_commands(Command& settings);
void build_edit_command(Command& root, const LabelLookup& labels);
void build_shots_commands(Command& shots);
void build_image_commands(Command& root);  // annotate, pin, ocr, scan
void build_document_commands(Command& document);

// Declared arguments ---------------------------------------------------------
//
// An argument is declared once: its name, help and `Value`, which is both the
// check the command line is held to and the reading of the field it fills.

template <class T>
struct Value {
    std::function<Parsed<T>(std::string_view)> read;
    std::vector<std::string> possible_values;
    bool path = false;

    // The same check, its value turned into the field's type.
    template <class F>
    auto to(F convert) const -> Value<std::invoke_result_t<F, T>> {
        using U = std::invoke_result_t<F, T>;
        return {[read = read, convert](std::string_view text) -> Parsed<U> {
                    auto value = read(text);
                    if (!value) return std::unexpected(std::move(value.error()));
                    return convert(std::move(*value));
                },
                possible_values, path};
    }

    ValueKind kind() const {
        if (path) return ValueKind{{}, {}, true};
        return ValueKind{[read = read](std::string_view text) -> std::optional<std::string> {
                             auto value = read(text);
                             if (value) return std::nullopt;
                             return std::move(value.error());
                         },
                         possible_values, false};
    }
};

Value<std::string> text_value();
Value<std::string> path_value();
Value<bool> boolean_value();
Value<std::uint64_t> unsigned_64_value();
// "active" or a window id, in the request's form.
Value<cli_ipc::WindowTarget> request_window_value();

template <class F>
auto parsed_value(F parse)
    -> Value<typename std::invoke_result_t<F, std::string_view>::value_type> {
    return {parse, {}, false};
}

// A whole number held to [min, max], as the field's type T.
template <class T>
Value<T> ranged_value(std::int64_t min, std::int64_t max) {
    return parsed_value(
               [min, max](std::string_view text) { return parse_ranged_integer(text, min, max); })
        .to([](std::int64_t n) { return static_cast<T>(n); });
}

template <class E>
Value<E> enum_value() {
    return {[](std::string_view text) -> Parsed<E> {
                if (const auto value = parse_value_enum<E>(text)) return *value;
                return std::unexpected(std::string("not a possible value"));
            },
            shown_values<E>(), false};
}

// An enum value as the word the request carries.
template <class E>
Value<std::string> enum_word_value() {
    return enum_value<E>().to([](E value) { return std::string(value_word(value)); });
}

template <class M>
struct IsVector : std::false_type {};
template <class X>
struct IsVector<std::vector<X>> : std::true_type {};

// Where a value of type T goes in the record R: a member (a list member takes
// each value in turn) or a setter `void(R&, T)`.
template <class R, class T, class Field>
std::function<void(R&, T)> field_setter(Field field) {
    if constexpr (std::is_member_object_pointer_v<Field>) {
        return [field](R& record, T value) {
            auto& member = record.*field;
            if constexpr (IsVector<std::remove_cvref_t<decltype(member)>>::value)
                member.push_back(std::move(value));
            else
                member = std::move(value);
        };
    } else {
        return field;
    }
}

// The arguments of a command that fills the record R (or a part of the
// command's record: `at` finds R in it).
template <class R>
class Form {
  public:
    using At = std::function<R&(void*)>;

    Form(Command& command, At at) : command_(command), at_(std::move(at)) {}

    Arg& flag(std::string id, std::string help, bool R::*field) const {
        return flag(std::move(id), std::move(help), [field](R& record) { record.*field = true; });
    }

    template <class Set>
    requires std::is_invocable_v<Set, R&> Arg& flag(std::string id, std::string help,
                                                    Set set) const {
        Arg& arg = command_.flag(std::move(id), std::move(help));
        arg.fill = [at = at_, set](void* record, std::string_view) -> std::optional<std::string> {
            set(at(record));
            return std::nullopt;
        };
        return arg;
    }

    template <class T, class Field>
    Arg& option(std::string id, std::string value_name, std::string help, Value<T> value,
                Field field) const {
        Arg& arg =
            command_.option(std::move(id), std::move(value_name), std::move(help), value.kind());
        bind(arg, std::move(value.read), field_setter<R, T>(field));
        return arg;
    }

    template <class T, class Field>
    Arg& positional(std::string id, std::string value_name, Value<T> value, Field field) const {
        Arg& arg = command_.positional(std::move(id), std::move(value_name), value.kind());
        bind(arg, std::move(value.read), field_setter<R, T>(field));
        return arg;
    }

    // The form of a member of R.
    template <class S>
    Form<S> part(S R::*member) const {
        return Form<S>(command_,
                       [at = at_, member](void* record) -> S& { return at(record).*member; });
    }

    // The form of what `get` finds in R (it may make it first).
    template <class Get>
    auto part(Get get) const -> Form<std::remove_reference_t<std::invoke_result_t<Get, R&>>> {
        using S = std::remove_reference_t<std::invoke_result_t<Get, R&>>;
        return Form<S>(command_, [at = at_, get](void* record) -> S& { return get(at(record)); });
    }

  private:
    template <class T>
    void bind(Arg& arg, std::function<Parsed<T>(std::string_view)> read,
              std::function<void(R&, T)> set) const {
        arg.fill = [at = at_, read = std::move(read), set = std::move(set)](
                       void* record, std::string_view text) -> std::optional<std::string> {
            auto value = read(text);
            if (!value) return std::move(value.error());
            set(at(record), std::move(*value));
            return std::nullopt;
        };
    }

    Command& command_;
    At at_;
};

// The form of `command`, whose record is R.
template <class R>
Form<R> form_of(Command& command) {
    command.set_record_type(typeid(R));
    return Form<R>(command, [](void* record) -> R& { return *static_cast<R*>(record); });
}

// The shared option groups: the image format and quality of the records that
// carry both, and the video overrides.
template <class R>
void encoding_args(const Form<R>& form) {
    form.option("format", "PNG|JPEG|WEBP",
                "Select the output image format. A file extension can select the format",
                enum_value<ImageFormat>(), &R::format);
    form.option("quality", "1-100", "Set JPEG encoding quality", ranged_value<std::uint8_t>(1, 100),
                &R::quality);
}

void overrides_args(const Form<cli_ipc::Overrides>& form);

}  // namespace quillex::command_tree::detail
