// The gallery, upload, AI and settings groups.
#include "cli/command_tree/tree.hpp"

namespace quillex::command_tree::detail {
namespace {

Arg& id_list(Command& c) {
    return c.positional("ids", "ID", text_kind()).words_per_occurrence().make_required();
}

}  // namespace

void build_gallery_commands(Command& gallery) {
    // In `list` --app is the application filter, so for it the global option
    // is accepted only before `gallery`; the other subcommands keep it.
    Command& list = gallery.subcommand("list", "List Gallery history entries with optional filters")
                        .without_global_app();
    list.option("kind", "KIND", "Filter by entry kind, e.g. 'save' or 'upload'", text_kind());
    list.option("tag", "TAG", "Filter by tag name", text_kind());
    list.option("app_name", "APP", "Filter by captured application name", text_kind())
        .with_long("app");
    list.flag("favourite", "Only show favourite entries");
    list.option("search", "QUERY", "Filter by indexed OCR text or file path", text_kind());
    list.option("limit", "N", "Maximum number of entries to return", unsigned_64_kind());

    gallery.subcommand("get", "Show metadata for one Gallery entry")
        .positional("id", "ID", text_kind())
        .make_required();
    gallery.subcommand("search", "Search Gallery entries using indexed text or path matching")
        .positional("query", "QUERY", text_kind())
        .make_required();

    Command& tag = gallery.subcommand(
        "tag", "Add/remove tags or set favourite status on one or more Gallery entries");
    id_list(tag);
    tag.option("add", "TAG", "Add a tag (repeat for multiple)", text_kind()).make_repeatable();
    tag.option("remove", "TAG", "Remove a tag (repeat for multiple)", text_kind())
        .make_repeatable();
    tag.option("favourite", "true|false", "Mark or unmark entries as favourite", boolean_kind());

    Command& rename = gallery.subcommand("rename", "Rename a saved Gallery file on disk");
    rename.positional("id", "ID", text_kind()).make_required();
    rename.positional("name", "NEW_NAME", text_kind()).make_required();

    id_list(gallery.subcommand(
        "delete", "Delete specific Gallery entries (and editable capture copies if applicable)"));
    gallery.subcommand("clear", "Clear all Gallery history entries (requires --confirm)")
        .flag("confirm", "Confirm clearing the entire Gallery history");

    Command& exp = gallery.subcommand("export", "Copy saved Gallery files into an existing folder");
    id_list(exp);
    exp.option("out", "DIR", "Existing destination folder", path_kind())
        .with_short('o')
        .make_required();

    Command& open = gallery.subcommand(
        "open", "Open a Gallery entry in the desktop annotation editor or the system viewer");
    open.positional("id", "ID", text_kind()).make_required();
    open.flag("editor", "Open in Quillex's editable annotation editor instead of external viewer");
    // Between `gallery` and `list` it could not be told from the filter.
    gallery.without_global_app();
}

void build_upload_commands(Command& upload) {
    upload.subcommand("destinations", "List configured upload destinations (secrets redacted)");

    Command& file = upload.subcommand(
        "file",
        "Upload a local PNG, JPEG, or WebP image (or stdin via '-') to a saved destination");
    file.positional("input", "FILE|-", path_kind()).make_required();
    file.option("destination", "ID_OR_NAME",
                "Upload destination ID or name (defaults to configured default)", text_kind());
    encoding_args(file);
    file.flag("clipboard", "Copy the uploaded public link to the clipboard");

    upload.subcommand("test", "Send a small test upload to verify a saved destination works")
        .positional("destination", "ID_OR_NAME", text_kind())
        .make_required();
    upload
        .subcommand("import", "Import an upload destination definition (.quillex / .sxcu / .json)")
        .positional("file", "FILE", path_kind())
        .make_required();

    Command& exp = upload.subcommand(
        "export", "Export a destination template (secrets redacted) to a new file");
    exp.positional("destination", "ID_OR_NAME", text_kind()).make_required();
    exp.option("output", "FILE", "", path_kind()).with_short('o').make_required();
}

void build_ai_commands(Command& ai) {
    ai.subcommand("status",
                  "Show the configured AI provider, endpoints, key status, and MCP setup info");

    Command& ask = ai.subcommand(
        "ask", "Ask an AI provider a question about a PNG, JPEG, or WebP image (or stdin via '-')");
    ask.positional("input", "FILE|-", path_kind()).make_required();
    ask.option("prompt", "TEXT",
               "Prompt to send with the image (defaults to your configured AI default prompt)",
               text_kind())
        .with_short('p');
    ask.option("provider", "PROVIDER",
               "Override provider (anthropic, openai, gemini, quillex, custom)", text_kind());
    ask.option("model", "MODEL", "Override model identifier", text_kind());

    Command& key = ai.subcommand(
        "set-key",
        "Store or remove an AI provider API key without placing the secret in process arguments");
    key.positional("provider", "PROVIDER", text_kind()).make_required();
    key.option("key_file", "FILE|-", "Read the API key from the first line of this file or stdin",
               path_kind());
    key.flag("clear", "Remove the stored key for this provider");
    key.conflicts("key_file", {"clear"});

    Command& inbox =
        ai.subcommand("inbox", "Inspect or clear editor-to-agent handoffs in the local inbox");
    inbox.subcommand("list", "List unexpired editor-to-agent handoff summaries");
    Command& latest = inbox.subcommand(
        "latest",
        "Return metadata for the newest handoff and optionally save its composited image");
    latest.option("max_edge", "PX", "Resize longest edge up to 2048 px when saving --output",
                  unsigned_64_kind());
    latest.option("output", "FILE", "Write the latest handoff image to this new file", path_kind())
        .with_short('o');
    Command& get = inbox.subcommand(
        "get", "Return metadata for one handoff by ID and optionally save its composited image");
    get.positional("id", "ID", text_kind()).make_required();
    get.option("max_edge", "PX", "Resize longest edge up to 2048 px when saving --output",
               unsigned_64_kind());
    get.option("output", "FILE", "Write the handoff image to this new file", path_kind())
        .with_short('o');
    inbox.subcommand("clear", "Clear all items from the agent inbox");
}

void build_settings_commands(Command& settings) {
    settings.subcommand("get", "Read all app settings (excluding OS security bookmarks) or one key")
        .positional("key", "KEY", text_kind());

    Command& set =
        settings.subcommand("set", "Update one setting key or apply a JSON object patch file");
    set.positional("key", "KEY", text_kind());
    set.positional("value", "VALUE", text_kind());
    set.option("patch", "FILE|-", "Apply a JSON object patch from a file or stdin", path_kind());
    set.requires_arg("key", "value");
    set.requires_arg("value", "key");
    set.conflicts("patch", {"key", "value"});
    set.required_unless("key", {"patch"});
    set.required_unless("value", {"patch"});

    settings.subcommand("open", "Bring up Quillex and open the Settings view (optionally at a tab)")
        .option("tab", "TAB", "Tab: general, keys (shortcuts), file (files), upload, or ai",
                text_kind());
    settings.subcommand(
        "presets", "List saved background presets, recording profiles, and saved capture sizes");
    settings.subcommand(
        "status",
        "Show native integration, browser bridge, Studio, Step Capture, Scrolling, and OCR status");
}

}  // namespace quillex::command_tree::detail
