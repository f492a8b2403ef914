// Matches → Commands. Every record is read field by field in the order of
// its table; the first failure ends the parse and drops what was read.
#include <fmt/format.h>

#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>

#include "cli/command_tree/matches.hpp"
#include "cli/command_tree/tree.hpp"

namespace quillex::command_tree {
namespace {

template <class F>
using ValueOf = typename std::invoke_result_t<F, std::string_view>::value_type;

Parsed<std::string> as_text(std::string_view text) { return std::string(text); }

template <class E>
Parsed<E> as_enum(std::string_view text) {
    if (const auto value = parse_value_enum<E>(text)) return *value;
    return std::unexpected(fmt::format("'{}' is not one of the possible values", text));
}

template <class T>
Parsed<T> as_unsigned(std::string_view text) {
    const auto value =
        parse_ranged_integer(text, 0, static_cast<std::int64_t>(std::numeric_limits<T>::max()));
    if (!value) return std::unexpected(value.error());
    return static_cast<T>(*value);
}

Parsed<bool> as_bool(std::string_view text) {
    if (text == "true") return true;
    if (text == "false") return false;
    return std::unexpected(std::string("expected true or false"));
}

std::string missing_argument(std::string_view id) {
    return fmt::format("the following required argument was not provided: {}", id);
}

// Reads the fields of one command's matches, remembering the first failure.
class Fields {
  public:
    explicit Fields(const Matches& matches) : matches_(matches) {}

    bool flag(std::string_view id) {
        const auto it = matches_.flags.find(id);
        if (it == matches_.flags.end()) {
            fail(missing_argument(id));
            return false;
        }
        return it->second;
    }

    template <class F>
    std::optional<ValueOf<F>> optional(std::string_view id, F parse) {
        const std::vector<std::string>* values = find(id);
        if (values == nullptr) return std::nullopt;
        return convert(id, values->back(), parse);
    }

    std::optional<std::string> optional_text(std::string_view id) { return optional(id, as_text); }

    template <class F>
    ValueOf<F> required(std::string_view id, F parse) {
        const std::vector<std::string>* values = find(id);
        if (values == nullptr) {
            fail(missing_argument(id));
            return {};
        }
        return convert(id, values->back(), parse);
    }

    std::string required_text(std::string_view id) { return required(id, as_text); }

    template <class F>
    std::vector<ValueOf<F>> list(std::string_view id, F parse) {
        std::vector<ValueOf<F>> out;
        if (const std::vector<std::string>* values = find(id)) {
            for (const std::string& value : *values) out.push_back(convert(id, value, parse));
        }
        return out;
    }

    const std::optional<std::string>& error() const { return error_; }

  private:
    const std::vector<std::string>* find(std::string_view id) const {
        const auto it = matches_.values.find(id);
        if (it == matches_.values.end() || it->second.empty()) return nullptr;
        return &it->second;
    }

    template <class F>
    ValueOf<F> convert(std::string_view id, const std::string& text, F parse) {
        auto value = parse(text);
        if (!value) {
            fail(fmt::format("invalid value '{}' for '{}': {}", text, id, value.error()));
            return {};
        }
        return std::move(*value);
    }

    void fail(std::string message) {
        if (!error_) error_ = std::move(message);
    }

    const Matches& matches_;
    std::optional<std::string> error_;
};

template <class V>
using Read = std::expected<V, std::string> (*)(const Matches&);

template <class V>
struct Choice {
    std::string_view name;
    Read<V> read;
};

// The subcommands of a nested choice, in the order of its variants, so that
// a variant's index is its entry.
template <class V>
struct ChoiceTable;

template <class V>
std::expected<V, std::string> read_choice(const Matches& matches) {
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
    return V{R{}};
}

// A variant member that carries a record read by `ReadFields`.
template <class V, class R, R (*ReadFields)(Fields&)>
std::expected<V, std::string> fields(const Matches& matches) {
    Fields f(matches);
    R record = ReadFields(f);
    if (f.error()) return std::unexpected(*f.error());
    return V{std::move(record)};
}

// Fills `record`, of `type`, from the arguments of the command the matches
// are of, in their declared order: each argument puts its values into the
// field it was declared with.
std::optional<std::string> fill_declared(const Matches& matches, const std::type_info& type,
                                         void* record) {
    const detail::Command* command = matches.command;
    if (command == nullptr || command->record_type() == nullptr ||
        *command->record_type() != type) {
        return fmt::format("the arguments of '{}' do not fill its record", matches.name);
    }
    for (const auto& arg : command->args()) {
        if (arg->global || !arg->fill) continue;
        if (arg->arity == detail::Arity::flag) {
            const auto it = matches.flags.find(arg->id);
            if (it == matches.flags.end()) return missing_argument(arg->id);
            if (it->second) {
                if (auto error = arg->fill(record, {})) return error;
            }
            continue;
        }
        const auto it = matches.values.find(arg->id);
        if (it == matches.values.end() || it->second.empty()) {
            if (arg->required || arg->default_text) return missing_argument(arg->id);
            continue;
        }
        for (const std::string& text : it->second) {
            if (auto error = arg->fill(record, text))
                return fmt::format("invalid value '{}' for '{}': {}", text, arg->id, *error);
        }
    }
    return std::nullopt;
}

// A variant member that carries a record its command's arguments fill.
template <class V, class R>
std::expected<V, std::string> declared(const Matches& matches) {
    R record{};
    if (auto error = fill_declared(matches, typeid(R), &record))
        return std::unexpected(std::move(*error));
    return V{std::move(record)};
}

// A variant member that wraps a nested choice.
template <class V, class Wrapper, class Inner>
std::expected<V, std::string> nested(const Matches& matches) {
    auto inner = read_choice<Inner>(matches);
    if (!inner) return std::unexpected(std::move(inner.error()));
    return V{Wrapper{std::move(*inner)}};
}

// Shared groups ----------------------------------------------------------

Encoding parse_encoding(Fields& f) {
    Encoding e;
    e.format = f.optional("format", as_enum<ImageFormat>);
    e.quality = f.optional("quality", as_unsigned<std::uint8_t>);
    return e;
}

// Capture commands -------------------------------------------------------

template <>
struct ChoiceTable<ColorCommand> {
    static constexpr Choice<ColorCommand> entries[] = {
        {"pick", declared<ColorCommand, color::Pick>},
        {"history", nothing<ColorCommand, color::History>},
    };
};

// Record, scroll and step ------------------------------------------------

template <>
struct ChoiceTable<RecordCommand> {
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

Edit parse_edit_args(Fields& f) {
    Edit e;
    e.input = f.required_text("input");
    e.crop = f.optional("crop", parse_pixel_rect);
    e.resize = f.optional("resize", parse_resize_size);
    e.annotations = f.optional_text("annotations");
    e.text = f.list("text", parse_text_label);
    e.font = f.optional_text("font");
    e.output = f.optional_text("output");
    e.clipboard = f.flag("clipboard");
    e.background = f.optional_text("background");
    e.bg_preset = f.optional_text("bg_preset");
    e.bg_padding = f.optional("bg_padding", as_unsigned<std::uint32_t>);
    e.bg_radius = f.optional("bg_radius", as_unsigned<std::uint32_t>);
    e.bg_shadow = f.optional("bg_shadow", as_unsigned<std::uint32_t>);
    e.bg_inset = f.optional("bg_inset", as_unsigned<std::uint32_t>);
    e.bg_ratio = f.optional("bg_ratio", as_enum<BackgroundRatio>);
    e.bg_border = f.flag("bg_border");
    e.options.redact = f.optional("redact", as_enum<RedactMode>);
    e.options.redact_categories = f.list("redact_categories", as_enum<SensitiveCategory>);
    e.encoding = parse_encoding(f);
    return e;
}

shots::Validate read_shots_validate(Fields& f) {
    return shots::Validate{f.required_text("recipe")};
}

shots::Run read_shots_run(Fields& f) {
    shots::Run r;
    r.recipe = f.required_text("recipe");
    r.only = f.list("only", as_text);
    r.variables = f.list("variables", as_text);
    r.out = f.optional_text("out");
    r.dry_run = f.flag("dry_run");
    r.overwrite = f.flag("overwrite");
    r.fail_fast = f.flag("fail_fast");
    return r;
}

template <>
struct ChoiceTable<ShotsCommand> {
    static constexpr Choice<ShotsCommand> entries[] = {
        {"validate", fields<ShotsCommand, shots::Validate, read_shots_validate>},
        {"run", fields<ShotsCommand, shots::Run, read_shots_run>},
    };
};

Annotate read_annotate(Fields& f) { return Annotate{f.required_text("file")}; }

Pin read_pin(Fields& f) {
    const auto input = f.optional_text("input");
    const bool list = f.flag("list");
    const auto close = f.optional("close", parse_unsigned_64);
    const bool close_all = f.flag("close_all");
    const bool clipboard = f.flag("clipboard");
    if (list) return Pin{pin::List{}};
    if (close || close_all) return Pin{pin::Close{close, close_all}};
    if (clipboard) return Pin{pin::Clipboard{}};
    return Pin{pin::Image{input.value_or("")}};
}

Ocr read_ocr(Fields& f) { return Ocr{f.required_text("input")}; }

Scan read_scan(Fields& f) {
    Scan s;
    s.input = f.required_text("input");
    s.categories = f.list("categories", as_enum<SensitiveCategory>);
    s.literals = f.list("literals", as_text);
    return s;
}

document::Info read_document_info(Fields& f) { return document::Info{f.required_text("input")}; }
document::Open read_document_open(Fields& f) { return document::Open{f.required_text("input")}; }

document::Render read_document_render(Fields& f) {
    document::Render r;
    r.input = f.required_text("input");
    r.pages = f.optional("pages", parse_page_ranges);
    r.dpi = f.required("dpi", as_unsigned<std::uint32_t>);
    r.to = f.required("to", as_enum<ImageFormat>);
    r.quality = f.optional("quality", as_unsigned<std::uint8_t>);
    r.out = f.required_text("out");
    r.password_file = f.optional_text("password_file");
    return r;
}

document::Compose read_document_compose(Fields& f) {
    document::Compose c;
    c.inputs = f.list("inputs", as_text);
    c.output = f.required_text("output");
    c.page_size = f.required("page_size", parse_page_size);
    c.orientation = f.required("orientation", as_enum<PageOrientation>);
    c.split = f.required("split", as_enum<SplitMode>);
    c.margin_mm = f.required("margin_mm", parse_margin_mm);
    c.ocr = f.flag("ocr");
    c.header = f.optional_text("header");
    c.footer = f.optional_text("footer");
    c.title = f.optional_text("title");
    c.url = f.optional_text("url");
    c.password_file = f.optional_text("password_file");
    return c;
}

template <>
struct ChoiceTable<DocumentCommand> {
    static constexpr Choice<DocumentCommand> entries[] = {
        {"info", fields<DocumentCommand, document::Info, read_document_info>},
        {"render", fields<DocumentCommand, document::Render, read_document_render>},
        {"compose", fields<DocumentCommand, document::Compose, read_document_compose>},
        {"open", fields<DocumentCommand, document::Open, read_document_open>},
        {"capture", nothing<DocumentCommand, document::Capture>},
    };
};

template <>
struct ChoiceTable<Commands> {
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
        {"edit", fields<Commands, Edit, parse_edit_args>},
        {"shots", nested<Commands, Shots, ShotsCommand>},
        {"annotate", fields<Commands, Annotate, read_annotate>},
        {"pin", fields<Commands, Pin, read_pin>},
        {"ocr", fields<Commands, Ocr, read_ocr>},
        {"scan", fields<Commands, Scan, read_scan>},
        {"document", nested<Commands, Document, DocumentCommand>},
    };
};

// The names of the chosen variants, from the same tables the parse reads.
template <class V>
void append_path(std::string& path, const V& choice) {
    path += ChoiceTable<V>::entries[choice.index()].name;
    std::visit(
        [&](const auto& member) {
            if constexpr (requires { member.command; }) {
                path += ' ';
                append_path(path, member.command);
            }
        },
        choice);
}

}  // namespace

std::expected<Commands, std::string> parse_subcommand(const Matches& top) {
    return read_choice<Commands>(top);
}

std::string command_path(const Commands& command) {
    std::string path;
    append_path(path, command);
    return path;
}

}  // namespace quillex::command_tree
