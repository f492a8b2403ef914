// Matches → Commands. Every record is filled by the arguments of its
// command, each into the field it was declared with, in the order of the
// declarations; the first failure ends the parse and drops what was read.
#include <fmt/format.h>

#include <typeinfo>
#include <utility>

#include "cli/command_tree/matches.hpp"
#include "cli/command_tree/tree.hpp"

namespace quillex::command_tree {
namespace {

// Used for absent flags as well as absent values, so both failures read the same.
std::string missing_argument(std::string_view id) {
    return fmt::format("the following required argument was not provided: {}", id);
}

// Reads the matches of the chosen subcommand itself, not those of its parent. A plain function
// pointer lets instantiations such as `declared<ColorCommand, color::Pick>` stand in constexpr
// tables.
template <class V>
using Read = std::expected<V, std::string> (*)(const Matches&);

template <class V>
struct Choice {
    // Compared exactly as it stands, so "List" does not find "list", and it is also the text that
    // `append_path` prints.
    std::string_view name;
    Read<V> read;
};

// The subcommands of a nested choice, in the order of its variants, so that
// a variant's index is its entry.
template <class V>
struct ChoiceTable;

// Handles one level of the tree: it looks up the name of the child matches in the table of V and
// passes that child to the entry's reader. Deeper levels come from `nested`, which calls back into
// this function, so "ai inbox get" passes through three tables: `Commands`, `AiCommand` and
// `InboxCommand`.
template <class V>
std::expected<V, std::string> read_choice(const Matches& matches) {
    // Has to come before the lookup, which dereferences the child. It also catches a group given
    // on its own, such as "record" with nothing after it.
    if (!matches.subcommand) {
        return std::unexpected(std::string("a subcommand is required but one was not provided"));
    }
    for (const Choice<V>& choice : ChoiceTable<V>::entries) {
        if (choice.name == matches.subcommand->name) return choice.read(*matches.subcommand);
    }
    return std::unexpected(
        fmt::format("the subcommand '{}' wasn't recognized", matches.subcommand->name));
}

// A variant member that carries nothing.
template <class V, class R>
std::expected<V, std::string> nothing(const Matches&) {
    // R is built first and then converted to V, so the alternative is picked by type. The matches
    // are ignored: values or flags that came with such a command are neither read nor refused.
    return V{R{}};
}

// Fills `record` from the values of the command's own arguments (or of its
// global ones) in `matches`, in their declared order: each argument puts its
// values into the field it was declared with.
std::optional<std::string> fill_args(const Matches& matches, const detail::Command& command,
                                     bool global, void* record) {
    // Declaration order decides which error is reported when several arguments are missing,
    // because the first one returns. Fields filled before that keep their new values, so on an
    // error the caller must not use `record`.
    for (const auto& arg : command.args()) {
        // One command can declare both kinds, and they belong to different targets: global ones go
        // into the `Cli`, the others into the command's record. Mixing them would hand `fill` a
        // pointer to the wrong type.
        if (arg->global != global) continue;
        if (!arg->fill) return fmt::format("the argument '{}' fills no field", arg->id);
        // What counts for a flag is that the id is in the map, not its value: absent is an error,
        // while false is a valid answer that leaves the field as the record was initialised. Only
        // true calls `fill`, with no text to parse.
        if (arg->arity == detail::Arity::flag) {
            const auto it = matches.flags.find(arg->id);
            if (it == matches.flags.end()) return missing_argument(arg->id);
            if (it->second) {
                if (auto error = arg->fill(record, {})) return error;
            }
            continue;
        }
        const auto it = matches.values.find(arg->id);
        // An id missing from the map and an id with no values are treated alike.
        if (it == matches.values.end() || it->second.empty()) {
            // A list without values is the empty list, even where the tree
            // asks for one or more.
            const bool list = arg->arity == detail::Arity::one_or_more || arg->repeatable;
            // A required single value is reported and a required list is skipped. An argument with
            // a default is reported even if it is a list, since its default should already be
            // among the values. What remains is optional, and its field keeps the initial value.
            if ((arg->required && !list) || arg->default_text) return missing_argument(arg->id);
            continue;
        }
        // `fill` runs once for each text, in the order of the matches, so a list receives its
        // values in that order with duplicates kept. The first text that is refused ends the loop
        // and is quoted in the message with the argument's id.
        for (const std::string& text : it->second) {
            if (auto error = arg->fill(record, text))
                return fmt::format("invalid value '{}' for '{}': {}", text, arg->id, *error);
        }
    }
    return std::nullopt;
}

// Because `record` loses its type as a void pointer, the type is passed alongside and compared
// with the one the command was declared for. Without this check, matches carrying another command
// would write that command's fields into unrelated memory.
std::optional<std::string> fill_declared(const Matches& matches, const std::type_info& type,
                                         void* record) {
    const detail::Command* command = matches.command;
    // The order matters: both pointers are tested before the type behind them is compared. A
    // command without a record type is refused here too, so an entry that uses `declared` needs a
    // command that names its record.
    if (command == nullptr || command->record_type() == nullptr ||
        *command->record_type() != type) {
        return fmt::format("the arguments of '{}' do not fill its record", matches.name);
    }
    return fill_args(matches, *command, false, record);
}

// A variant member that carries a record its command's arguments fill.
template <class V, class R>
std::expected<V, std::string> declared(const Matches& matches) {
    // Value-initialised, so every field that `fill_args` skips (an optional argument left out, a
    // false flag) ends up with the record's own default.
    R record{};
    if (auto error = fill_declared(matches, typeid(R), &record))
        return std::unexpected(std::move(*error));
    return V{std::move(record)};
}

// A variant member that wraps a nested choice.
template <class V, class Wrapper, class Inner>
std::expected<V, std::string> nested(const Matches& matches) {
    // Takes the wrapper's own matches, since `read_choice` does the step down to the child. Values
    // and flags held by the wrapper's matches are not looked at here.
    auto inner = read_choice<Inner>(matches);
    if (!inner) return std::unexpected(std::move(inner.error()));
    return V{Wrapper{std::move(*inner)}};
}

// Capture commands -------------------------------------------------------

template <>
struct ChoiceTable<ColorCommand> {
    // Parsing goes by name, but `append_path` goes by index: `color::History` must be entry 1
    // because it is alternative 1. Swapping two entries would still parse correctly yet print the
    // wrong path, and an alternative without an entry would index past the array.
    static constexpr Choice<ColorCommand> entries[] = {
        {"pick", declared<ColorCommand, color::Pick>},
        {"history", nothing<ColorCommand, color::History>},
    };
};

// Record, scroll and step ------------------------------------------------

template <>
struct ChoiceTable<RecordCommand> {
    // Choosing `declared` or `nothing` decides whether arguments are read at all: an argument
    // added to "pause" would be ignored until its entry uses `declared`.
    static constexpr Choice<RecordCommand> entries[] = {
        {"sources", nothing<RecordCommand, record::Sources>},
        {"start", declared<RecordCommand, record::Start>},
        {"status", nothing<RecordCommand, record::Status>},
        {"pause", nothing<RecordCommand, record::Pause>},
        {"resume", nothing<RecordCommand, record::Resume>},
        {"mark", nothing<RecordCommand, record::Mark>},
        {"stop", declared<RecordCommand, record::Stop>},
        {"save", declared<RecordCommand, record::Save>},
        {"discard", nothing<RecordCommand, record::Discard>},
    };
};

template <>
struct ChoiceTable<ScrollCommand> {
    static constexpr Choice<ScrollCommand> entries[] = {
        {"start", declared<ScrollCommand, scroll::Start>},
        {"status", nothing<ScrollCommand, scroll::Status>},
        {"auto", nothing<ScrollCommand, scroll::Auto>},
        {"stop", declared<ScrollCommand, scroll::Stop>},
        {"cancel", nothing<ScrollCommand, scroll::Cancel>},
    };
};

template <>
struct ChoiceTable<StepCommand> {
    static constexpr Choice<StepCommand> entries[] = {
        {"start", nothing<StepCommand, step::Start>},
        {"status", nothing<StepCommand, step::Status>},
        {"pause", nothing<StepCommand, step::Pause>},
        {"resume", nothing<StepCommand, step::Resume>},
        {"stop", declared<StepCommand, step::Stop>},
        {"list", nothing<StepCommand, step::List>},
        {"get", declared<StepCommand, step::Get>},
        {"update", declared<StepCommand, step::Update>},
        {"delete", declared<StepCommand, step::Delete>},
        {"export", declared<StepCommand, step::Export>},
    };
};

// Media, studio and AI ---------------------------------------------------

template <>
struct ChoiceTable<MediaCommand> {
    static constexpr Choice<MediaCommand> entries[] = {
        {"clip", declared<MediaCommand, media::Clip>},
        {"frame", declared<MediaCommand, media::Frame>},
        {"gif", declared<MediaCommand, media::Gif>},
        {"guide", declared<MediaCommand, media::Guide>},
        {"share-page", declared<MediaCommand, media::SharePage>},
        {"timeline", declared<MediaCommand, media::Timeline>},
    };
};

template <>
struct ChoiceTable<StudioCommand> {
    static constexpr Choice<StudioCommand> entries[] = {
        {"capabilities", nothing<StudioCommand, studio::Capabilities>},
        {"load", declared<StudioCommand, studio::Load>},
        {"auto-zoom", declared<StudioCommand, studio::AutoZoom>},
        {"save", declared<StudioCommand, studio::Save>},
        {"export", declared<StudioCommand, studio::Export>},
    };
};

using InboxCommand = ai::AiInboxCommand;

// Stands before the table of `AiCommand`, whose "inbox" entry leads here: an explicit
// specialization has to be declared before the first use that would instantiate it.
template <>
struct ChoiceTable<InboxCommand> {
    static constexpr Choice<InboxCommand> entries[] = {
        {"list", nothing<InboxCommand, ai::inbox::List>},
        {"latest", declared<InboxCommand, ai::inbox::Latest>},
        {"get", declared<InboxCommand, ai::inbox::Get>},
        {"clear", nothing<InboxCommand, ai::inbox::Clear>},
    };
};

template <>
struct ChoiceTable<AiCommand> {
    // The one table below the root with a `nested` entry, which makes "ai inbox ..." a level
    // deeper than the other groups.
    static constexpr Choice<AiCommand> entries[] = {
        {"status", nothing<AiCommand, ai::Status>},
        {"ask", declared<AiCommand, ai::Ask>},
        {"set-key", declared<AiCommand, ai::SetKey>},
        {"inbox", nested<AiCommand, ai::AiInbox, InboxCommand>},
    };
};

// Gallery, upload and settings -------------------------------------------

template <>
struct ChoiceTable<GalleryCommand> {
    static constexpr Choice<GalleryCommand> entries[] = {
        {"list", declared<GalleryCommand, gallery::List>},
        {"get", declared<GalleryCommand, gallery::Get>},
        {"search", declared<GalleryCommand, gallery::Search>},
        {"tag", declared<GalleryCommand, gallery::Tag>},
        {"rename", declared<GalleryCommand, gallery::Rename>},
        {"delete", declared<GalleryCommand, gallery::Delete>},
        {"clear", declared<GalleryCommand, gallery::Clear>},
        {"export", declared<GalleryCommand, gallery::Export>},
        {"open", declared<GalleryCommand, gallery::Open>},
    };
};

template <>
struct ChoiceTable<UploadCommand> {
    static constexpr Choice<UploadCommand> entries[] = {
        {"destinations", nothing<UploadCommand, upload::Destinations>},
        {"file", declared<UploadCommand, upload::File>},
        {"test", declared<UploadCommand, upload::Test>},
        {"import", declared<UploadCommand, upload::Import>},
        {"export", declared<UploadCommand, upload::Export>},
    };
};

template <>
struct ChoiceTable<SettingsCommand> {
    static constexpr Choice<SettingsCommand> entries[] = {
        {"get", declared<SettingsCommand, settings::Get>},
        {"set", declared<SettingsCommand, settings::Set>},
        {"open", declared<SettingsCommand, settings::Open>},
        {"presets", nothing<SettingsCommand, settings::Presets>},
        {"status", nothing<SettingsCommand, settings::Status>},
    };
};

// Local image commands, recipes and documents ----------------------------

template <>
struct ChoiceTable<ShotsCommand> {
    static constexpr Choice<ShotsCommand> entries[] = {
        {"validate", declared<ShotsCommand, shots::Validate>},
        {"run", declared<ShotsCommand, shots::Run>},
    };
};

template <>
struct ChoiceTable<DocumentCommand> {
    // The names match those of other groups, such as "open" in gallery and settings, without
    // clashing, because each lookup sees only the table of its own variant.
    static constexpr Choice<DocumentCommand> entries[] = {
        {"info", declared<DocumentCommand, document::Info>},
        {"render", declared<DocumentCommand, document::Render>},
        {"compose", declared<DocumentCommand, document::Compose>},
        {"open", declared<DocumentCommand, document::Open>},
        {"capture", nothing<DocumentCommand, document::Capture>},
    };
};

template <>
struct ChoiceTable<Commands> {
    // A group is `nested` and needs a further subcommand; the others are complete in themselves,
    // so any subcommand in their matches is not looked at.
    static constexpr Choice<Commands> entries[] = {
        {"mcp", nothing<Commands, Mcp>},
        {"screenshot", declared<Commands, Screenshot>},
        {"windows", declared<Commands, Windows>},
        {"monitors", nothing<Commands, Monitors>},
        {"select", nothing<Commands, Select>},
        {"record", nested<Commands, Record, RecordCommand>},
        {"scroll", nested<Commands, Scroll, ScrollCommand>},
        {"step", nested<Commands, Step, StepCommand>},
        {"color", nested<Commands, Color, ColorCommand>},
        {"media", nested<Commands, Media, MediaCommand>},
        {"studio", nested<Commands, Studio, StudioCommand>},
        {"gallery", nested<Commands, Gallery, GalleryCommand>},
        {"upload", nested<Commands, Upload, UploadCommand>},
        {"ai", nested<Commands, Ai, AiCommand>},
        {"settings", nested<Commands, Settings, SettingsCommand>},
        {"edit", declared<Commands, Edit>},
        {"shots", nested<Commands, Shots, ShotsCommand>},
        {"annotate", declared<Commands, Annotate>},
        {"pin", declared<Commands, Pin>},
        {"ocr", declared<Commands, Ocr>},
        {"scan", declared<Commands, Scan>},
        {"document", nested<Commands, Document, DocumentCommand>},
    };
};

// The names of the chosen variants, from the same tables the parse reads.
template <class V>
void append_path(std::string& path, const V& choice) {
    // For `Ai{ai::AiInbox{ai::inbox::Get{}}}` this appends "ai", then " inbox", then " get", one
    // call for each level.
    path += ChoiceTable<V>::entries[choice.index()].name;
    std::visit(
        [&](const auto& member) {
            // Wrappers are recognised by having a member called `command`. A leaf record with a
            // field of that name would be taken for a wrapper and would need a `ChoiceTable` for
            // the field's type.
            if constexpr (requires { member.command; }) {
                path += ' ';
                append_path(path, member.command);
            }
        },
        choice);
}

}  // namespace

// Reads nothing of `top` but its subcommand; values of global options are left to `fill_globals`.
std::expected<Commands, std::string> parse_subcommand(const Matches& top) {
    return read_choice<Commands>(top);
}

// Returns nullopt on success. No record type is compared on this route, so the global arguments of
// `root` must be declared with fields of `Cli`. After an error `cli` may be partly filled.
std::optional<std::string> fill_globals(const Matches& globals, const detail::Command& root,
                                        Cli& cli) {
    return fill_args(globals, root, true, &cli);
}

// The result starts at the first subcommand, without the name of the program, and does not depend
// on how the fields are filled.
std::string command_path(const Commands& command) {
    std::string path;
    append_path(path, command);
    return path;
}

}  // namespace quillex::command_tree
