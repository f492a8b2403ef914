// The commands that work on local files: edit, shots, annotate, pin, ocr,
// scan and the document group.
#include "cli/command_tree/commands.hpp"
#include "cli/command_tree/tree.hpp"
#include "cli/command_tree/value_parsers.hpp"

namespace quillex::command_tree::detail {
namespace {

// Label numbers of the translated help texts of `edit`.
constexpr std::uint8_t kRedactLabel = 50;
// Passed to the label lookup to fetch the help of the categories option. The number has to agree
// with the table behind that lookup, or the option would show some other text.
constexpr std::uint8_t kRedactCategoriesLabel = 51;

// `Field` is deduced so that one helper can serve result structs whose members have different
// pointer types. The id is a parameter because `annotate` calls its argument `file` while the
// other callers use `input`.
template <class R, class Field>
void image_input(const Form<R>& f, std::string id, Field field) {
    f.positional(std::move(id), "FILE|-", path_value(), field).make_required();
}

}  // namespace

void build_edit_command(Command& root, const LabelLookup& labels) {
    // The translated labels are looked up only when edit is filled.
    root.subcommand(
        "edit", "Crop, resize, compress, and annotate a local PNG, JPEG or WebP file",
        [labels](Command& command) {
            // `labels` is captured by copy since this callback can run after `build_edit_command`
            // has returned, when a reference to the caller's object might no longer be valid.
            const auto e = form_of<Edit>(command);
            e.positional("input", "INPUT|-", path_value(), &Edit::input).make_required();
            e.option("crop", "X,Y,WIDTH,HEIGHT", "", parsed_value(parse_pixel_rect), &Edit::crop);
            // The size applies to the image after cropping. With an 800x400 crop, `400x0` asks for
            // 400 wide and a height worked out from the ratio, which is 200.
            e.option("resize", "WIDTHxHEIGHT",
                     "Resize the cropped image. Use 0 for one dimension to keep the aspect ratio",
                     parsed_value(parse_resize_size), &Edit::resize);
            e.option("annotations", "JSON",
                     "Read an ordered list of annotation objects in output pixel coordinates",
                     path_value(), &Edit::annotations);
            // Repeatable, so each use adds one more label to `Edit::text` after the earlier ones.
            e.option("text", "X,Y,TEXT",
                     "Place white text after JSON annotations. Repeat for more labels",
                     parsed_value(parse_text_label), &Edit::text)
                .make_repeatable();
            e.option("font", "FILE", "Use this font file for all text", path_value(), &Edit::font);
            e.option("output", "FILE|-",
                     "Write to a new file or stream image bytes to stdout with '-'", path_value(),
                     &Edit::output)
                .with_short('o');
            e.flag("clipboard", "Copy the edited pixels as an image", &Edit::clipboard);
            e.option("background", "SPEC",
                     "Apply a background frame offline: none, auto, gradient[:0..5], "
                     "solid:#RRGGBB, or #RRGGBB",
                     text_value(), &Edit::background);
            e.option("bg_preset", "ID_OR_NAME", "Apply a saved background preset from Settings",
                     text_value(), &Edit::bg_preset);
            // The limits given to `ranged_value` are also written out in the help text, here and
            // in the three numeric background options that follow. Change both together, or the
            // help will promise values that the parser rejects.
            e.option("bg_padding", "PX", "Background outer padding in pixels (0-512)",
                     ranged_value<std::uint32_t>(0, 512), &Edit::bg_padding);
            e.option("bg_radius", "PX", "Foreground screenshot corner radius in pixels (0-256)",
                     ranged_value<std::uint32_t>(0, 256), &Edit::bg_radius);
            e.option("bg_shadow", "0-100", "Background drop shadow intensity percentage (0-100)",
                     ranged_value<std::uint32_t>(0, 100), &Edit::bg_shadow);
            e.option("bg_inset", "PX", "Background inner highlight inset frame in pixels (0-128)",
                     ranged_value<std::uint32_t>(0, 128), &Edit::bg_inset);
            // The accepted words come from `BackgroundRatio` and its name mapping, while the help
            // lists them by hand, so a new ratio needs an edit in both places.
            e.option("bg_ratio", "RATIO",
                     "Target background aspect ratio: free, 1:1, 16:9, 4:5, 9:16, og",
                     enum_value<BackgroundRatio>(), &Edit::bg_ratio);
            e.flag("bg_border", "Draw a 1 px border around the styled canvas", &Edit::bg_border);
            // The redaction arguments live in the nested `Edit::Options`, so they are bound
            // through this form and not through `e`.
            const auto options = e.part(&Edit::options);
            options.option("redact", "REDACT", labels(kRedactLabel), enum_value<RedactMode>(),
                           &Edit::Options::redact);
            // Values may be joined by commas or given by repeating the option; `x,y` after one use
            // counts the same as two uses with one value each.
            options
                .option("redact_categories", "REDACT_CATEGORIES", labels(kRedactCategoriesLabel),
                        enum_value<SensitiveCategory>(), &Edit::Options::redact_categories)
                .make_repeatable()
                .with_delimiter(',');
            encoding_args(e.part(&Edit::encoding));
            // A saved preset and a background spec both choose the frame, so only one may be
            // given.
            command.conflicts("bg_preset", {"background"});
            // The rule runs one way: categories narrow a redaction and mean nothing without a
            // mode, but `--redact` may stand alone.
            command.requires_arg("redact_categories", "redact");
        });
}

void build_shots_commands(Command& shots) {
    form_of<shots::Validate>(
        shots.subcommand("validate", "Check a JSON recipe without contacting Quillex"))
        .positional("recipe", "RECIPE", path_value(), &shots::Validate::recipe)
        .make_required();

    using shots::Run;
    const auto run =
        form_of<Run>(shots.subcommand("run", "Capture every selected shot in recipe order"));
    run.positional("recipe", "RECIPE", path_value(), &Run::recipe).make_required();
    // Accepts several names after one `--only` as well as repeated uses, so `--only a b` and
    // `--only a --only b` select the same shots.
    run.option("only", "NAME", "Select named shots. The recipe controls their order", text_value(),
               &Run::only)
        .words_per_occurrence()
        .make_repeatable();
    // The long name is set by hand because the id is `variables` and the user types `--var`. Each
    // value is stored as one text, still in its NAME=VALUE form; the split is not done by this
    // parser.
    run.option("variables", "NAME=VALUE",
               "Override a recipe variable. An extra locale extends the locales list", text_value(),
               &Run::variables)
        .with_long("var")
        .words_per_occurrence()
        .make_repeatable();
    // No default is declared here because the fallback is the recipe's own folder, which is not
    // known until the recipe path has been parsed.
    run.option("out", "DIR", "Set the root for output paths. Defaults to the recipe's folder",
               path_value(), &Run::out);
    run.flag("dry_run", "Print the output plan without contacting Quillex or writing files",
             &Run::dry_run);
    run.flag("overwrite", "Replace existing output images", &Run::overwrite);
    run.flag("fail_fast", "Stop after the first failed shot", &Run::fail_fast);
}

void build_image_commands(Command& root) {
    image_input(form_of<Annotate>(root.subcommand(
                    "annotate", "Open a local image in the desktop annotation editor")),
                "file", &Annotate::file);

    Command& pin_command = root.subcommand(
        "pin", "Float a local PNG, JPEG, or WebP on the desktop, or manage open pins");
    // The five are the modes of one run: exactly one of them is given, and
    // each sets the mode.
    const auto p = form_of<Pin>(pin_command);
    // Each of the five arguments assigns the whole `mode`, so a second one would overwrite the
    // first; the rules at the end of this block prevent that. The help is set through the returned
    // argument because `positional` has no help parameter.
    p.positional("input", "FILE", path_value(), [](Pin& pin, std::string path) {
         pin.mode = pin::Image{std::move(path)};
     }).help = "Image file (PNG, JPEG, or WebP) to float on the desktop";
    p.flag("list", "List currently open pins and their IDs",
           [](Pin& pin) { pin.mode = pin::List{}; });
    // `Close` serves two arguments: `--close 3` stores the id 3 with the flag false, while closing
    // every pin stores no id with the flag true.
    p.option("close", "ID", "Close one open pin by ID", unsigned_64_value(),
             [](Pin& pin, std::uint64_t id) {
                 pin.mode = pin::Close{id, false};
             });
    p.flag("close_all", "Close all open pins", [](Pin& pin) {
        pin.mode = pin::Close{std::nullopt, true};
    });
    p.flag("clipboard", "Pin the current clipboard image",
           [](Pin& pin) { pin.mode = pin::Clipboard{}; });
    // Together these two rules mean exactly one mode: the first rejects two or more, the second
    // rejects none. A new mode must be added to both lists, or it could be combined with another
    // or be refused when given alone.
    pin_command.at_most_one({"input", "list", "close", "close_all", "clipboard"});
    pin_command.required_unless("input", {"list", "close", "close_all", "clipboard"});

    image_input(form_of<Ocr>(root.subcommand(
                    "ocr", "Read text from a local PNG or JPEG using on-device recognition")),
                "input", &Ocr::input);

    // Needs no `Command` reference, since no rule ties the categories to the literals: one run may
    // use either, both or neither.
    const auto scan = form_of<Scan>(root.subcommand(
        "scan", "Scan a local PNG, JPEG, or WebP for sensitive text or faces offline"));
    image_input(scan, "input", &Scan::input);
    scan.option("categories", "CATEGORIES",
                "Limit scanning to selected categories (defaults to all text categories)",
                enum_value<SensitiveCategory>(), &Scan::categories)
        .make_repeatable()
        .with_delimiter(',');
    // Has no delimiter, unlike the categories above, so a comma stays part of the phrase:
    // `--literal "a, b"` searches for one text. More phrases need the option again.
    scan.option("literals", "TEXT",
                "Search for exact case-insensitive text phrases (repeat for multiple)",
                text_value(), &Scan::literals)
        .with_long("literal")
        .make_repeatable();
}

void build_document_commands(Command& document) {
    image_input(
        form_of<document::Info>(document.subcommand(
            "info", "Report a PDF's page count, encryption, password need and permissions")),
        "input", &document::Info::input);

    using document::Render;
    // Kept as a reference because the closing help text is set on the command, while the arguments
    // go through the form made from it.
    Command& render_command =
        document.subcommand("render", "Render PDF pages to PNG, JPEG or WebP files");
    render_command.set_after_help(
        "Files are named <input name>-<page>.<ext>, such as report-001.png, and existing files are "
        "never replaced. A "
        "PDF that forbids printing exits with 'restricted'. Put a password in a file and pass "
        "--password-file FILE, "
        "or --password-file - to read it from stdin.");
    const auto render = form_of<Render>(render_command);
    image_input(render, "input", &Render::input);
    // No default is declared, so leaving the option out is what stands for every page. An open
    // range such as `3-` runs from page 3 to the end.
    render.option("pages", "LIST",
                  "Render only these pages, such as 1-5,8 or 3- (default: every page)",
                  parsed_value(parse_page_ranges), &Render::pages);
    // Defaults are written as text, the way a user would type them, so this one must stay a number
    // within 1 to 600.
    render
        .option("dpi", "DPI",
                "Render resolution. Very large pages are rendered at a lower resolution that fits "
                "the page size "
                "limits",
                ranged_value<std::uint32_t>(1, 600), &Render::dpi)
        .with_default("150");
    render
        .option("to", "PNG|JPEG|WEBP", "Image format of the rendered pages",
                enum_value<ImageFormat>(), &Render::to)
        .with_default("png");
    // Unlike the resolution, this has no declared default. The 90 appears just in the help text
    // and must be kept equal to the value that the encoding step falls back to.
    render.option("quality", "1-100", "Set JPEG encoding quality (default 90)",
                  ranged_value<std::uint8_t>(1, 100), &Render::quality);
    // Defaults to the current folder, so `render report.pdf` works without further options. With
    // `-` there is a single output stream, which is why it suits one page and not several.
    render
        .option("out", "DIR|-",
                "Write the images into this existing folder, or stream one page's image to stdout "
                "with '-'",
                path_value(), &Render::out)
        .with_default(".");
    render.option(
        "password_file", "FILE|-",
        "Read the PDF's password from the first line of this file, or from stdin with '-'",
        path_value(), &Render::password_file);

    using document::Compose;
    Command& compose_command =
        document.subcommand("compose", "Combine images and PDF pages into one searchable PDF");
    compose_command.set_after_help(
        "Inputs are PNG, JPEG or WebP images and PDFs, in order. Each PDF page becomes one PDF "
        "page. An image taller "
        "than the page becomes a strip that --split cuts into pages; other images become one page "
        "each. PDF pages "
        "that forbid copying get no text layer, even with --ocr, and a PDF that forbids printing "
        "exits with "
        "'restricted'.");
    const auto compose = form_of<Compose>(compose_command);
    // Takes several words and needs at least one. Their order matters, since it becomes the page
    // order of the finished PDF.
    compose.positional("inputs", "FILE|-", path_value(), &Compose::inputs)
        .words_per_occurrence()
        .make_required();
    // Required, whereas `render` falls back to a folder: one PDF built from many inputs has no
    // single input name to borrow.
    compose
        .option("output", "FILE|-", "Write to a new PDF file, or stream the PDF to stdout with '-'",
                path_value(), &Compose::output)
        .with_short('o')
        .make_required();
    // Uses its own parser instead of an enum because the value is either a named size or free
    // measurements: `a4` and `210x297` are both accepted forms.
    compose
        .option("page_size", "SIZE",
                "auto, fit-width, a3, a4, a5, letter, legal, or WIDTHxHEIGHT in millimetres",
                parsed_value(parse_page_size), &Compose::page_size)
        .with_default("auto");
    compose
        .option("orientation", "ORIENTATION", "", enum_value<PageOrientation>(),
                &Compose::orientation)
        .with_default("portrait");
    // The choice matters for images taller than the page; other images become one page each,
    // whichever mode is set.
    compose
        .option("split", "SPLIT",
                "How strips are cut into pages: smart moves cuts to a blank row, pages cuts at the "
                "page height, "
                "single keeps one tall page",
                enum_value<SplitMode>(), &Compose::split)
        .with_default("smart");
    // The parser receives the text in millimetres, and the default of `0` means no margin.
    compose
        .option("margin_mm", "MM", "Margin on every side, 0 to 50 mm",
                parsed_value(parse_margin_mm), &Compose::margin_mm)
        .with_default("0");
    compose.flag("ocr", "Recognise text on pages without a text layer so the PDF is searchable",
                 &Compose::ocr);
    // The template is stored as typed, with its tokens in place; nothing is filled in while
    // parsing. The footer works the same way.
    compose.option("header", "TEMPLATE", "Header text, such as \"{title} - {date}\"", text_value(),
                   &Compose::header);
    compose.option("footer", "TEMPLATE", "Footer text, such as \"{page} / {pages}\"", text_value(),
                   &Compose::footer);
    // One value with two uses: it names the document and also replaces the `{title}` token in the
    // header or footer. The `url` option below is shared in the same manner.
    compose.option("title", "TEXT", "Document title for the PDF and the {title} token",
                   text_value(), &Compose::title);
    compose.option("url", "URL", "Source address for the PDF and the {url} token", text_value(),
                   &Compose::url);
    compose.option("password_file", "FILE|-",
                   "Read the password of the PDF inputs from the first line of this file, or from "
                   "stdin with '-'",
                   path_value(), &Compose::password_file);

    // Does not use `image_input`, whose placeholder offers `-`: this command shows plain FILE, as
    // `pin` does, because the desktop window opens a local file.
    form_of<document::Open>(
        document.subcommand("open",
                            "Open a local PDF or image in the desktop Document Review window"))
        .positional("input", "FILE", path_value(), &document::Open::path)
        .make_required();
    // Has no arguments to bind, so the returned command is not wrapped in a form.
    document.subcommand("capture",
                        "Start desktop Document Capture (smart multi-page / window chooser)");
}

}  // namespace quillex::command_tree::detail
