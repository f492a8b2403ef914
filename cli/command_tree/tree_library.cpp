// The gallery, upload, AI and settings groups.
#include "cli/command_tree/commands.hpp"
#include "cli/command_tree/tree.hpp"

namespace quillex::command_tree::detail {
namespace {

// Fills the `gallery`, `upload`, `ai` and `settings` nodes handed in by the caller with
// subcommands and binds their arguments to fields of request structs. `subcommand` adds a node,
// `form_of<R>` wraps it for one result type, and `option`, `flag` and `positional` then join an
// argument id, a value parser and the place to store the result. Where a struct holds a nested
// request, `part` yields a second form on the same command that writes into that member. Rules
// between arguments are set on the `Command` itself and name arguments by id string, so renaming
// an id means changing its rules too.
template <class R>
Arg& id_list(const Form<R>& f) {
    // R must have a member called `ids`, or the template does not compile. One occurrence takes
    // several words, so `delete 4 7 9` names three entries in one run, and at least one is needed.
    return f.positional("ids", "ID", text_value(), &R::ids).words_per_occurrence().make_required();
}

template <class R>
void id_positional(const Form<R>& f) {
    // Binds by the member name `id`, so it also works on a nested request form, as `ai inbox get`
    // does below.
    f.positional("id", "ID", text_value(), &R::id).make_required();
}

}  // namespace

void build_gallery_commands(Command& gallery) {
    // In `list` --app is the application filter, so for it the global option
    // is accepted only before `gallery`; the other subcommands keep it.
    using gallery::List;
    const auto list = form_of<List>(
        gallery.subcommand("list", "List Gallery history entries with optional filters")
            .without_global_app());
    // Taken as free text: the kinds named in the help are examples, and this parser does not check
    // the word against a list.
    list.option("kind", "KIND", "Filter by entry kind, e.g. 'save' or 'upload'", text_value(),
                &List::kind);
    list.option("tag", "TAG", "Filter by tag name", text_value(), &List::tag);
    // Its id differs from the global --app it stands in for.
    list.option("app_name", "APP", "Filter by captured application name", text_value(), &List::app)
        .with_long("app");
    list.flag("favourite", "Only show favourite entries", &List::favourite);
    list.option("search", "QUERY", "Filter by indexed OCR text or file path", text_value(),
                &List::search);
    // The parsed number is wrapped because the field holds a `cli_ipc::Usize`: `--limit 20` is
    // stored as `Usize{20}`. The wrapping step adds no bound of its own.
    list.option("limit", "N", "Maximum number of entries to return",
                unsigned_64_value().to([](std::uint64_t n) { return cli_ipc::Usize{n}; }),
                &List::limit);

    id_positional(
        form_of<gallery::Get>(gallery.subcommand("get", "Show metadata for one Gallery entry")));
    form_of<gallery::Search>(
        gallery.subcommand("search", "Search Gallery entries using indexed text or path matching"))
        .positional("query", "QUERY", text_value(), &gallery::Search::query)
        .make_required();

    using gallery::Tag;
    const auto tag = form_of<Tag>(gallery.subcommand(
        "tag", "Add/remove tags or set favourite status on one or more Gallery entries"));
    id_list(tag);
    // Each use of `--add` contributes one more tag, so `--add a --add b` gives two. No conflict is
    // declared between adding, removing and the favourite setting, so one run can combine them.
    tag.option("add", "TAG", "Add a tag (repeat for multiple)", text_value(), &Tag::add)
        .make_repeatable();
    tag.option("remove", "TAG", "Remove a tag (repeat for multiple)", text_value(), &Tag::remove)
        .make_repeatable();
    // Takes a value, unlike the plain flag in `list`, because three cases must be told apart: true
    // marks, false unmarks, and leaving the option out asks for no change.
    tag.option("favourite", "true|false", "Mark or unmark entries as favourite", boolean_value(),
               &Tag::favourite);

    using gallery::Rename;
    const auto rename =
        form_of<Rename>(gallery.subcommand("rename", "Rename a saved Gallery file on disk"));
    id_positional(rename);
    // Declared after the id because positionals are filled in order: in `rename 12 holiday.png`
    // the first word is the entry and the second is the new name.
    rename.positional("name", "NEW_NAME", text_value(), &Rename::name).make_required();

    id_list(form_of<gallery::Delete>(gallery.subcommand(
        "delete", "Delete specific Gallery entries (and editable capture copies if applicable)")));
    // The flag is not marked as required, so the parsed struct can arrive with `confirm` unset.
    // Whoever handles `Clear` has to read that field before deleting anything.
    form_of<gallery::Clear>(
        gallery.subcommand("clear", "Clear all Gallery history entries (requires --confirm)"))
        .flag("confirm", "Confirm clearing the entire Gallery history", &gallery::Clear::confirm);

    using gallery::Export;
    const auto exp = form_of<Export>(
        gallery.subcommand("export", "Copy saved Gallery files into an existing folder"));
    id_list(exp);
    // The id `out` and the field `output_dir` differ, so a rule about this argument would have to
    // say `out`. It has no default folder, which is why it is required.
    exp.option("out", "DIR", "Existing destination folder", path_value(), &Export::output_dir)
        .with_short('o')
        .make_required();

    using gallery::Open;
    const auto open = form_of<Open>(gallery.subcommand(
        "open", "Open a Gallery entry in the desktop annotation editor or the system viewer"));
    id_positional(open);
    open.flag("editor", "Open in Quillex's editable annotation editor instead of external viewer",
              &Open::editor);
    // Between `gallery` and `list` it could not be told from the filter.
    gallery.without_global_app();
}

void build_upload_commands(Command& upload) {
    // Takes no arguments, so the node needs no form or result struct.
    upload.subcommand("destinations", "List configured upload destinations (secrets redacted)");

    using upload::File;
    const auto file = form_of<File>(upload.subcommand(
        "file",
        "Upload a local PNG, JPEG, or WebP image (or stdin via '-') to a saved destination"));
    // Two forms now describe one command: `file` writes the outer struct and `request` writes the
    // nested `cli_ipc::UploadFile`. The input path stays in the outer struct and is not a field
    // bound through the request.
    const auto request = file.part(&File::request);
    file.positional("input", "FILE|-", path_value(), &File::input).make_required();
    // Left optional so that an absent value can mean the configured default; `test` and `export`
    // below make the destination required instead.
    request.option("destination", "ID_OR_NAME",
                   "Upload destination ID or name (defaults to configured default)", text_value(),
                   &cli_ipc::UploadFile::destination);
    // Shared with the `edit` command, so a change to that helper alters the options of both.
    encoding_args(request);
    request.flag("clipboard", "Copy the uploaded public link to the clipboard",
                 &cli_ipc::UploadFile::clipboard);

    form_of<upload::Test>(
        upload.subcommand("test", "Send a small test upload to verify a saved destination works"))
        .positional("destination", "ID_OR_NAME", text_value(), &upload::Test::destination)
        .make_required();
    form_of<upload::Import>(
        upload.subcommand("import",
                          "Import an upload destination definition (.quillex / .sxcu / .json)"))
        .positional("file", "FILE", path_value(), &upload::Import::path)
        .make_required();

    using upload::Export;
    const auto exp = form_of<Export>(upload.subcommand(
        "export", "Export a destination template (secrets redacted) to a new file"));
    exp.positional("destination", "ID_OR_NAME", text_value(), &Export::destination).make_required();
    exp.option("output", "FILE", "", path_value(), &Export::output).with_short('o').make_required();
}

void build_ai_commands(Command& ai) {
    ai.subcommand("status",
                  "Show the configured AI provider, endpoints, key status, and MCP setup info");

    using ai::Ask;
    const auto ask = form_of<Ask>(ai.subcommand(
        "ask",
        "Ask an AI provider a question about a PNG, JPEG, or WebP image (or stdin via '-')"));
    // Prompt, provider and model go into the nested request through this form, while the image
    // path stays on `Ask`.
    const auto ask_request = ask.part(&Ask::request);
    ask.positional("input", "FILE|-", path_value(), &Ask::input).make_required();
    ask_request
        .option("prompt", "TEXT",
                "Prompt to send with the image (defaults to your configured AI default prompt)",
                text_value(), &cli_ipc::AiAsk::prompt)
        .with_short('p');
    // Parsed as text and not as an enum, so the provider names in the help are a hand-kept list
    // that has to be updated when providers change.
    ask_request.option("provider", "PROVIDER",
                       "Override provider (anthropic, openai, gemini, quillex, custom)",
                       text_value(), &cli_ipc::AiAsk::provider);
    ask_request.option("model", "MODEL", "Override model identifier", text_value(),
                       &cli_ipc::AiAsk::model);

    using ai::SetKey;
    // The `Command` reference is kept because the conflict rule below is set on the command and
    // not on the form.
    Command& key_command = ai.subcommand(
        "set-key",
        "Store or remove an AI provider API key without placing the secret in process arguments");
    const auto key = form_of<SetKey>(key_command);
    key.part(&SetKey::request)
        .positional("provider", "PROVIDER", text_value(), &cli_ipc::AiSetKey::provider)
        .make_required();
    // Stores the path and not the key, so what appears among the process arguments is a file name
    // or `-`.
    key.option("key_file", "FILE|-", "Read the API key from the first line of this file or stdin",
               path_value(), &SetKey::key_file);
    key.flag("clear", "Remove the stored key for this provider", &SetKey::clear);
    // Storing a key and removing it are opposite requests, so giving both is turned down while
    // parsing.
    key_command.conflicts("key_file", {"clear"});

    // `inbox` is itself a group, which puts its commands one level deeper, as in `ai inbox
    // latest`.
    Command& inbox =
        ai.subcommand("inbox", "Inspect or clear editor-to-agent handoffs in the local inbox");
    inbox.subcommand("list", "List unexpired editor-to-agent handoff summaries");
    using ai::inbox::Latest;
    const auto latest = form_of<Latest>(inbox.subcommand(
        "latest",
        "Return metadata for the newest handoff and optionally save its composited image"));
    // The size limit belongs to the request, while the output path below is bound to `Latest`
    // itself. `get` splits its arguments in the same way.
    latest.part(&Latest::request)
        .option("max_edge", "PX", "Resize longest edge up to 2048 px when saving --output",
                parsed_value(parse_wire_unsigned), &cli_ipc::GetLatestAnnotation::max_edge);
    latest
        .option("output", "FILE", "Write the latest handoff image to this new file", path_value(),
                &Latest::output)
        .with_short('o');
    using ai::inbox::Get;
    const auto get = form_of<Get>(inbox.subcommand(
        "get", "Return metadata for one handoff by ID and optionally save its composited image"));
    const auto get_request = get.part(&Get::request);
    id_positional(get_request);
    get_request.option("max_edge", "PX", "Resize longest edge up to 2048 px when saving --output",
                       parsed_value(parse_wire_unsigned), &cli_ipc::GetAnnotation::max_edge);
    get.option("output", "FILE", "Write the handoff image to this new file", path_value(),
               &Get::output)
        .with_short('o');
    inbox.subcommand("clear", "Clear all items from the agent inbox");
}

void build_settings_commands(Command& settings) {
    // The key is optional on purpose: without it the command reads the whole set of settings.
    form_of<settings::Get>(
        settings.subcommand("get",
                            "Read all app settings (excluding OS security bookmarks) or one key"))
        .positional("key", "KEY", text_value(), &settings::Get::key);

    using settings::Set;
    Command& set_command =
        settings.subcommand("set", "Update one setting key or apply a JSON object patch file");
    const auto set = form_of<Set>(set_command);
    // The tree takes both or neither: the key opens the patch's one entry and
    // the value, which comes after it, fills it.
    set.positional("key", "KEY", text_value(), [](Set& s, std::string key) {
        // Replaces the whole patch with an object of one entry whose value is still a placeholder.
        // For `set theme dark` this step leaves `theme` without its real value, and the next
        // positional supplies it.
        s.request.patch = json::Object{{std::move(key), json::Value{}}};
    });
    set.positional("value", "VALUE", parsed_value(parse_setting_value),
                   [](Set& s, json::Value value) {
                       // Writes only when the key step has left exactly one entry. The object test
                       // must come first, since `as_object` is used right after it; in other cases
                       // the value is not stored.
                       if (s.request.patch.is_object() && s.request.patch.as_object().size() == 1)
                           s.request.patch.as_object().begin()->second = std::move(value);
                   });
    set.option("patch", "FILE|-", "Apply a JSON object patch from a file or stdin", path_value(),
               &Set::patch_file);
    // The two `requires_arg` rules tie key and value together, so `set theme` alone fails. With
    // the conflict and the `required_unless` rules, two forms remain: a key with its value, or
    // `--patch` by itself. A bare `set` fails because neither is present.
    set_command.requires_arg("key", "value");
    set_command.requires_arg("value", "key");
    set_command.conflicts("patch", {"key", "value"});
    set_command.required_unless("key", {"patch"});
    set_command.required_unless("value", {"patch"});

    form_of<settings::Open>(
        settings.subcommand("open",
                            "Bring up Quillex and open the Settings view (optionally at a tab)"))
        .option("tab", "TAB", "Tab: general, keys (shortcuts), file (files), upload, or ai",
                text_value(), &settings::Open::tab);
    settings.subcommand(
        "presets", "List saved background presets, recording profiles, and saved capture sizes");
    settings.subcommand(
        "status",
        "Show native integration, browser bridge, Studio, Step Capture, Scrolling, and OCR status");
}

}  // namespace quillex::command_tree::detail
