// The commands that work on local files: edit, shots, annotate, pin, ocr,
// scan and the document group.
#include "cli/command_tree/tree.hpp"
#include "cli/command_tree/value_parsers.hpp"

namespace quillex::command_tree::detail {
namespace {

// Label numbers of the translated help texts of `edit`.
constexpr std::uint8_t kRedactLabel = 50;
constexpr std::uint8_t kRedactCategoriesLabel = 51;

void image_input(Command& c, std::string id) {
    c.positional(std::move(id), "FILE|-", path_kind()).make_required();
}

}  // namespace

void build_edit_command(Command& root, const LabelLookup& labels) {
    // The translated labels are looked up only when edit is filled.
    root.subcommand(
        "edit", "Crop, resize, compress, and annotate a local PNG, JPEG or WebP file",
        [labels](Command& e) {
            e.positional("input", "INPUT|-", path_kind()).make_required();
            e.option("crop", "X,Y,WIDTH,HEIGHT", "", parsed_kind(parse_pixel_rect));
            e.option("resize", "WIDTHxHEIGHT",
                     "Resize the cropped image. Use 0 for one dimension to keep the aspect ratio",
                     parsed_kind(parse_resize_size));
            e.option("annotations", "JSON",
                     "Read an ordered list of annotation objects in output pixel coordinates",
                     path_kind());
            e.option("text", "X,Y,TEXT",
                     "Place white text after JSON annotations. Repeat for more labels",
                     parsed_kind(parse_text_label))
                .make_repeatable();
            e.option("font", "FILE", "Use this font file for all text", path_kind());
            e.option("output", "FILE|-",
                     "Write to a new file or stream image bytes to stdout with '-'", path_kind())
                .with_short('o');
            e.flag("clipboard", "Copy the edited pixels as an image");
            e.option("background", "SPEC",
                     "Apply a background frame offline: none, auto, gradient[:0..5], "
                     "solid:#RRGGBB, or #RRGGBB",
                     text_kind());
            e.option("bg_preset", "ID_OR_NAME", "Apply a saved background preset from Settings",
                     text_kind());
            e.option("bg_padding", "PX", "Background outer padding in pixels (0-512)",
                     ranged_kind(0, 512));
            e.option("bg_radius", "PX", "Foreground screenshot corner radius in pixels (0-256)",
                     ranged_kind(0, 256));
            e.option("bg_shadow", "0-100", "Background drop shadow intensity percentage (0-100)",
                     ranged_kind(0, 100));
            e.option("bg_inset", "PX", "Background inner highlight inset frame in pixels (0-128)",
                     ranged_kind(0, 128));
            e.option("bg_ratio", "RATIO",
                     "Target background aspect ratio: free, 1:1, 16:9, 4:5, 9:16, og",
                     enum_kind<BackgroundRatio>());
            e.flag("bg_border", "Draw a 1 px border around the styled canvas");
            e.option("redact", "REDACT", labels(kRedactLabel), enum_kind<RedactMode>());
            e.option("redact_categories", "REDACT_CATEGORIES", labels(kRedactCategoriesLabel),
                     enum_kind<SensitiveCategory>())
                .make_repeatable()
                .with_delimiter(',');
            encoding_args(e);
            e.conflicts("bg_preset", {"background"});
            e.requires_arg("redact_categories", "redact");
        });
}

void build_shots_commands(Command& shots) {
    shots.subcommand("validate", "Check a JSON recipe without contacting Quillex")
        .positional("recipe", "RECIPE", path_kind())
        .make_required();

    Command& run = shots.subcommand("run", "Capture every selected shot in recipe order");
    run.positional("recipe", "RECIPE", path_kind()).make_required();
    run.option("only", "NAME", "Select named shots. The recipe controls their order", text_kind())
        .words_per_occurrence()
        .make_repeatable();
    run.option("variables", "NAME=VALUE",
               "Override a recipe variable. An extra locale extends the locales list", text_kind())
        .with_long("var")
        .words_per_occurrence()
        .make_repeatable();
    run.option("out", "DIR", "Set the root for output paths. Defaults to the recipe's folder",
               path_kind());
    run.flag("dry_run", "Print the output plan without contacting Quillex or writing files");
    run.flag("overwrite", "Replace existing output images");
    run.flag("fail_fast", "Stop after the first failed shot");
}

void build_image_commands(Command& root) {
    image_input(root.subcommand("annotate", "Open a local image in the desktop annotation editor"),
                "file");

    Command& pin = root.subcommand(
        "pin", "Float a local PNG, JPEG, or WebP on the desktop, or manage open pins");
    pin.positional("input", "FILE", path_kind()).help =
        "Image file (PNG, JPEG, or WebP) to float on the desktop";
    pin.flag("list", "List currently open pins and their IDs");
    pin.option("close", "ID", "Close one open pin by ID", unsigned_64_kind());
    pin.flag("close_all", "Close all open pins");
    pin.flag("clipboard", "Pin the current clipboard image");
    // The five are the modes of one run: exactly one of them is given.
    pin.at_most_one({"input", "list", "close", "close_all", "clipboard"});
    pin.required_unless("input", {"list", "close", "close_all", "clipboard"});

    image_input(
        root.subcommand("ocr", "Read text from a local PNG or JPEG using on-device recognition"),
        "input");

    Command& scan = root.subcommand(
        "scan", "Scan a local PNG, JPEG, or WebP for sensitive text or faces offline");
    image_input(scan, "input");
    scan.option("categories", "CATEGORIES",
                "Limit scanning to selected categories (defaults to all text categories)",
                enum_kind<SensitiveCategory>())
        .make_repeatable()
        .with_delimiter(',');
    scan.option("literals", "TEXT",
                "Search for exact case-insensitive text phrases (repeat for multiple)", text_kind())
        .with_long("literal")
        .make_repeatable();
}

void build_document_commands(Command& document) {
    Command& info = document.subcommand(
        "info", "Report a PDF's page count, encryption, password need and permissions");
    image_input(info, "input");

    Command& render = document.subcommand("render", "Render PDF pages to PNG, JPEG or WebP files");
    render.set_after_help(
        "Files are named <input name>-<page>.<ext>, such as report-001.png, and existing files are "
        "never replaced. A "
        "PDF that forbids printing exits with 'restricted'. Put a password in a file and pass "
        "--password-file FILE, "
        "or --password-file - to read it from stdin.");
    image_input(render, "input");
    render.option("pages", "LIST",
                  "Render only these pages, such as 1-5,8 or 3- (default: every page)",
                  parsed_kind(parse_page_ranges));
    render
        .option("dpi", "DPI",
                "Render resolution. Very large pages are rendered at a lower resolution that fits "
                "the page size "
                "limits",
                ranged_kind(1, 600))
        .with_default("150");
    render
        .option("to", "PNG|JPEG|WEBP", "Image format of the rendered pages",
                enum_kind<ImageFormat>())
        .with_default("png");
    render.option("quality", "1-100", "Set JPEG encoding quality (default 90)",
                  ranged_kind(1, 100));
    render
        .option("out", "DIR|-",
                "Write the images into this existing folder, or stream one page's image to stdout "
                "with '-'",
                path_kind())
        .with_default(".");
    render.option(
        "password_file", "FILE|-",
        "Read the PDF's password from the first line of this file, or from stdin with '-'",
        path_kind());

    Command& compose =
        document.subcommand("compose", "Combine images and PDF pages into one searchable PDF");
    compose.set_after_help(
        "Inputs are PNG, JPEG or WebP images and PDFs, in order. Each PDF page becomes one PDF "
        "page. An image taller "
        "than the page becomes a strip that --split cuts into pages; other images become one page "
        "each. PDF pages "
        "that forbid copying get no text layer, even with --ocr, and a PDF that forbids printing "
        "exits with "
        "'restricted'.");
    compose.positional("inputs", "FILE|-", path_kind()).words_per_occurrence().make_required();
    compose
        .option("output", "FILE|-", "Write to a new PDF file, or stream the PDF to stdout with '-'",
                path_kind())
        .with_short('o')
        .make_required();
    compose
        .option("page_size", "SIZE",
                "auto, fit-width, a3, a4, a5, letter, legal, or WIDTHxHEIGHT in millimetres",
                parsed_kind(parse_page_size))
        .with_default("auto");
    compose.option("orientation", "ORIENTATION", "", enum_kind<PageOrientation>())
        .with_default("portrait");
    compose
        .option("split", "SPLIT",
                "How strips are cut into pages: smart moves cuts to a blank row, pages cuts at the "
                "page height, "
                "single keeps one tall page",
                enum_kind<SplitMode>())
        .with_default("smart");
    compose
        .option("margin_mm", "MM", "Margin on every side, 0 to 50 mm", parsed_kind(parse_margin_mm))
        .with_default("0");
    compose.flag("ocr", "Recognise text on pages without a text layer so the PDF is searchable");
    compose.option("header", "TEMPLATE", "Header text, such as \"{title} - {date}\"", text_kind());
    compose.option("footer", "TEMPLATE", "Footer text, such as \"{page} / {pages}\"", text_kind());
    compose.option("title", "TEXT", "Document title for the PDF and the {title} token",
                   text_kind());
    compose.option("url", "URL", "Source address for the PDF and the {url} token", text_kind());
    compose.option("password_file", "FILE|-",
                   "Read the password of the PDF inputs from the first line of this file, or from "
                   "stdin with '-'",
                   path_kind());

    document.subcommand("open", "Open a local PDF or image in the desktop Document Review window")
        .positional("input", "FILE", path_kind())
        .make_required();
    document.subcommand("capture",
                        "Start desktop Document Capture (smart multi-page / window chooser)");
}

}  // namespace quillex::command_tree::detail
