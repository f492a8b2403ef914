// edit, shots, annotate, pin, ocr, scan and document.
#include "cli/command_tree/parse_testing.hpp"

namespace quillex::command_tree {
namespace {

using testing::Bad;
using testing::Good;
using Category = SensitiveCategory;

// The rows compare whole Edit values, so an option that sets a field it should not, or leaves its
// own unset, fails the row. Output format and quality go into `encoding`, the redaction choices
// into `options`, and the other options used here sit on Edit itself.
TEST(CliEdit, GoodLines) {
    // A --text label is cut at its first two commas, so "10,20,Hello, world" gives x 10, y 20 and
    // the label "Hello, world". --redact-categories does split at commas, and a repeat adds to the
    // list: "email,iban" and then "face" give three entries in that order. For --resize one side
    // may be 0, and blanks around the numbers are dropped. 512, 256, 100 and 128 are the largest
    // padding, radius, shadow and inset. "jpg" is another spelling of jpeg.
    const Good cases[] = {
        {{"edit", "photo.png"}, Edit{.input = "photo.png"}},
        {{"edit", "-", "-o", "-"}, Edit{.input = "-", .output = "-"}},
        {{"edit", "a.png", "--text", "10,10,Hi", "--text", "20,40,There"},
         Edit{.input = "a.png", .text = {TextLabel{10, 10, "Hi"}, TextLabel{20, 40, "There"}}}},
        {{"edit", "a.png", "--text", "10,20,Hello, world"},
         Edit{.input = "a.png", .text = {TextLabel{10, 20, "Hello, world"}}}},
        {{"edit", "a.png", "--redact", "auto", "--redact-categories", "email,iban",
          "--redact-categories", "face"},
         Edit{.input = "a.png",
              .options = {.redact = RedactMode::Auto,
                          .redact_categories = {Category::Email, Category::Iban, Category::Face}}}},
        {{"edit", "a.png", "--redact", "auto"},
         Edit{.input = "a.png", .options = {.redact = RedactMode::Auto}}},
        {{"edit", "a.png", "--bg-padding", "0", "--bg-radius", "256", "--bg-shadow", "100",
          "--bg-inset", "128"},
         Edit{.input = "a.png",
              .bg_padding = 0u,
              .bg_radius = 256u,
              .bg_shadow = 100u,
              .bg_inset = 128u}},
        {{"edit", "a.png", "--bg-padding", "512"}, Edit{.input = "a.png", .bg_padding = 512u}},
        {{"edit", "a.png", "--resize", "1200x0"},
         Edit{.input = "a.png", .resize = ResizeSize{1200, 0}}},
        {{"edit", "a.png", "--resize", " 1200 x 800 "},
         Edit{.input = "a.png", .resize = ResizeSize{1200, 800}}},
        {{"edit", "a.png", "--bg-ratio", "16:9", "--bg-border", "--background", "gradient:3"},
         Edit{.input = "a.png",
              .background = "gradient:3",
              .bg_ratio = BackgroundRatio::Ratio16x9,
              .bg_border = true}},
        {{"edit", "a.png", "--bg-preset", "Ocean", "--bg-padding", "24"},
         Edit{.input = "a.png", .bg_preset = "Ocean", .bg_padding = 24u}},
        {{"edit", "a.png", "--clipboard", "--output", "b.png"},
         Edit{.input = "a.png", .output = "b.png", .clipboard = true}},
        {{"edit", "a.png", "--format", "webp"},
         Edit{.input = "a.png", .encoding = {.format = ImageFormat::webp}}},
        {{"edit", "a.png", "--crop", "0,4,640,480", "--quality", "100", "--format", "jpg"},
         Edit{.input = "a.png",
              .crop = PixelRect{0, 4, 640, 480},
              .encoding = {.format = ImageFormat::jpeg, .quality = std::uint8_t{100}}}},
        {{"edit", "a.png", "--annotations", "marks.json", "--font", "f.ttf"},
         Edit{.input = "a.png", .annotations = "marks.json", .font = "f.ttf"}},
    };
    testing::expect_all_good(cases);
}

// Bounds are checked from just outside: 513, 257, 101 and 129 fail where 512, 256, 100 and 128
// pass in GoodLines. Ranges are inclusive at both ends, as "0..=512" says. A number out of range
// and text that is no number, such as "wide", are told apart.
TEST(CliEdit, BadLines) {
    // --redact-categories is refused without --redact. Fixed choices are matched by exact case, so
    // FREE and AUTO fail, and one bad entry in a comma list is named alone: "email,faces"
    // complains about 'faces'. --resize wants a small x and at least one positive side, so
    // 1200X800 and 0x0 fail. "10,20," has both numbers but an empty label. --text may be repeated,
    // --crop may not.
    const Bad cases[] = {
        {{"edit"}, "the following required arguments were not provided: <INPUT|->"},
        {{"edit", "a.png", "--redact-categories", "email"},
         "the following required arguments were not provided: --redact <REDACT>"},
        {{"edit", "a.png", "--background", "auto", "--bg-preset", "Ocean"},
         "the argument '--bg-preset <ID_OR_NAME>' cannot be used with '--background <SPEC>'"},
        {{"edit", "a.png", "--bg-padding", "513"},
         "invalid value '513' for '--bg-padding <PX>': 513 is not in 0..=512"},
        {{"edit", "a.png", "--bg-padding", "600"}, "600 is not in 0..=512"},
        {{"edit", "a.png", "--bg-radius", "257"}, "257 is not in 0..=256"},
        {{"edit", "a.png", "--bg-shadow", "101"}, "101 is not in 0..=100"},
        {{"edit", "a.png", "--bg-inset", "129"}, "129 is not in 0..=128"},
        {{"edit", "a.png", "--bg-inset", "wide"}, "invalid digit found in string"},
        {{"edit", "a.png", "--bg-ratio", "FREE"},
         "possible values: free, 1:1, 16:9, 4:5, 9:16, og"},
        {{"edit", "a.png", "--bg-ratio", "16:10"},
         "invalid value '16:10' for '--bg-ratio <RATIO>'"},
        {{"edit", "a.png", "--redact"}, "a value is required for '--redact <REDACT>'"},
        {{"edit", "a.png", "--redact", "AUTO"},
         "invalid value 'AUTO' for '--redact <REDACT>'; possible values: auto"},
        {{"edit", "a.png", "--redact", "yes"}, "possible values: auto"},
        {{"edit", "a.png", "--redact", "auto", "--redact-categories", "email,faces"},
         "invalid value 'faces' for '--redact-categories <REDACT_CATEGORIES>'; possible values: "
         "secret, email, iban, "
         "ip, card, phone, face"},
        {{"edit", "a.png", "--redact", "auto", "--redact-categories", "literal"},
         "invalid value 'literal'"},
        {{"edit", "a.png", "--resize", "0x0"}, "Set at least one positive dimension."},
        {{"edit", "a.png", "--resize", "1200X800"}, "Use WIDTHxHEIGHT, such as 1200x0."},
        {{"edit", "a.png", "--text", "10,20,"}, "Use X,Y,TEXT with a nonempty text label."},
        {{"edit", "a.png", "--text", "x,20,Hi"}, "Expected a nonnegative whole number, got \"x\"."},
        {{"edit", "a.png", "--crop", "1,1,2,2", "--crop", "1,1,2,2"},
         "cannot be used multiple times"},
        {{"edit", "a.png", "--clipboard", "--clipboard"}, "cannot be used multiple times"},
        {{"edit", "a.png", "b.png"}, "unexpected argument 'b.png' found"},
    };
    testing::expect_all_bad(cases);
}

// `run` has two options that take several values, --only and --var. Their values run on until the
// next option or `--`, so a recipe placed straight after them would be taken as one more value;
// the rows put it first or behind a `--`.
TEST(CliShots, GoodLines) {
    // After `--only hero --` the remaining word is free to be the recipe. Repeats add up even with
    // another option between them: "a", --dry-run, "b" gives {"a", "b"}. In --var=locale=de the
    // first `=` ends the option's name and the rest is the value; "locale=de" is kept as one piece
    // of text, with the variable's name not yet split off.
    const Good cases[] = {
        {{"shots", "validate", "r.json"}, Shots{shots::Validate{"r.json"}}},
        {{"shots", "run", "r.json"}, Shots{shots::Run{.recipe = "r.json"}}},
        {{"shots", "run", "r.json", "--only", "hero", "footer"},
         Shots{shots::Run{.recipe = "r.json", .only = {"hero", "footer"}}}},
        {{"shots", "run", "--only", "hero", "--", "r.json"},
         Shots{shots::Run{.recipe = "r.json", .only = {"hero"}}}},
        {{"shots", "run", "r.json", "--var", "locale=de", "--var", "title=Launch"},
         Shots{shots::Run{.recipe = "r.json", .variables = {"locale=de", "title=Launch"}}}},
        {{"shots", "run", "r.json", "--var", "a=1", "b=2"},
         Shots{shots::Run{.recipe = "r.json", .variables = {"a=1", "b=2"}}}},
        {{"shots", "run", "r.json", "--var=locale=de"},
         Shots{shots::Run{.recipe = "r.json", .variables = {"locale=de"}}}},
        {{"shots", "run", "r.json", "--out", "out", "--dry-run", "--overwrite", "--fail-fast"},
         Shots{shots::Run{.recipe = "r.json",
                          .out = "out",
                          .dry_run = true,
                          .overwrite = true,
                          .fail_fast = true}}},
        {{"shots", "run", "r.json", "--only", "a", "--dry-run", "--only", "b"},
         Shots{shots::Run{.recipe = "r.json", .only = {"a", "b"}, .dry_run = true}}},
    };
    testing::expect_all_good(cases);
}

// A list option still needs at least one value, and another option does not count as one: in
// `--var --dry-run` the list is empty, so the error is about --var. --dry-run belongs to `run`, so
// `validate` does not know it. --out and --dry-run may be given once, unlike --only and --var,
// which gather their repeats.
TEST(CliShots, BadLines) {
    const Bad cases[] = {
        // The recipe path after --only is taken as a second shot name.
        {{"shots", "run", "--only", "hero", "r.json"},
         "the following required arguments were not provided: <RECIPE>"},
        {{"shots", "validate"}, "the following required arguments were not provided: <RECIPE>"},
        {{"shots", "validate", "a.json", "b.json"}, "unexpected argument 'b.json' found"},
        {{"shots", "validate", "r.json", "--dry-run"}, "unexpected argument '--dry-run' found"},
        {{"shots", "run", "r.json", "--only"}, "a value is required for '--only <NAME>...'"},
        {{"shots", "run", "r.json", "--var", "--dry-run"},
         "a value is required for '--var <NAME=VALUE>...'"},
        {{"shots", "run", "r.json", "--out", "a", "--out", "b"},
         "'--out <DIR>' cannot be used multiple times"},
        {{"shots", "run", "r.json", "--dry-run", "--dry-run"},
         "'--dry-run' cannot be used multiple times"},
        {{"shots", "check"}, "unrecognized subcommand 'check'"},
    };
    testing::expect_all_bad(cases);
}

// annotate, ocr and scan take a file or "-". pin instead picks one of four actions, depending on
// whether it gets a file, --list, --close or --close-all, or --clipboard, and its result holds
// that one action.
TEST(CliImageCommands, GoodLines) {
    // --categories splits at commas and keeps duplicates, so "email,email" gives two entries; the
    // parser does not tidy the list. --literal does not split, because a literal may hold a comma:
    // "Project X, draft" stays one text, and a second --literal adds another. Pin ids are decimal,
    // up to 2^64 - 1: "+7" and "007" both mean 7, and 0 is accepted. --close-all shares the Close
    // type with --close, setting `all` where the other sets an id.
    const Good cases[] = {
        {{"annotate", "a.png"}, Annotate{"a.png"}},
        {{"annotate", "-"}, Annotate{"-"}},
        {{"ocr", "-"}, Ocr{"-"}},
        {{"ocr", "scan.jpg"}, Ocr{"scan.jpg"}},
        {{"scan", "a.png"}, Scan{.input = "a.png"}},
        {{"scan", "a.png", "--categories", "email,phone"},
         Scan{.input = "a.png", .categories = {Category::Email, Category::Phone}}},
        {{"scan", "a.png", "--categories", "email", "--categories", "phone"},
         Scan{.input = "a.png", .categories = {Category::Email, Category::Phone}}},
        {{"scan", "a.png", "--categories", "email,email"},
         Scan{.input = "a.png", .categories = {Category::Email, Category::Email}}},
        {{"scan", "-", "--literal", "Project X, draft", "--literal", "ACME"},
         Scan{.input = "-", .literals = {"Project X, draft", "ACME"}}},
        {{"pin", "shot.png"}, Pin{pin::Image{"shot.png"}}},
        {{"pin", "-"}, Pin{pin::Image{"-"}}},
        {{"pin", "--list"}, Pin{pin::List{}}},
        {{"pin", "--close", "0"}, Pin{pin::Close{std::uint64_t{0}}}},
        {{"pin", "--close", "+7"}, Pin{pin::Close{std::uint64_t{7}}}},
        {{"pin", "--close=007"}, Pin{pin::Close{std::uint64_t{7}}}},
        {{"pin", "--close", "18446744073709551615"},
         Pin{pin::Close{std::uint64_t{18446744073709551615u}}}},
        {{"pin", "--close-all"}, Pin{pin::Close{.all = true}}},
        {{"pin", "--clipboard"}, Pin{pin::Clipboard{}}},
    };
    testing::expect_all_good(cases);
}

// Pin's actions exclude one another, and the option or file given later is named first in the
// error: `shot.png --list` refuses --list, while `--clipboard shot.png` refuses the file. With no
// action at all, the error asks for the file.
TEST(CliImageCommands, BadLines) {
    // The form of a negative number decides its error. `--close=-1` hands "-1" to the number
    // check, which rejects the sign, whereas in `--close -1` the second word looks like an option,
    // so --close is left without a value. Hexadecimal and fractions are not read: 0x10 fails on
    // the x and 1.5 on the point. An empty category is an invalid value, not a missing one, and
    // `literal` is not among the choices of --categories.
    const Bad cases[] = {
        {{"annotate"}, "the following required arguments were not provided: <FILE|->"},
        {{"ocr"}, "the following required arguments were not provided: <FILE|->"},
        {{"ocr", "a.png", "b.png"}, "unexpected argument 'b.png' found"},
        {{"ocr", "a.png", "--lang", "en"}, "unexpected argument '--lang' found"},
        {{"scan"}, "the following required arguments were not provided: <FILE|->"},
        {{"scan", "a.png", "--categories", "Email"},
         "invalid value 'Email' for '--categories <CATEGORIES>'; possible values: secret, email, "
         "iban, ip, card, "
         "phone, face"},
        {{"scan", "a.png", "--categories", "literal"}, "invalid value 'literal'"},
        {{"scan", "a.png", "--categories", ""}, "invalid value '' for '--categories <CATEGORIES>'"},
        {{"scan", "a.png", "--literal"}, "a value is required for '--literal <TEXT>'"},
        {{"pin"}, "the following required arguments were not provided: <FILE>"},
        {{"pin", "shot.png", "--list"}, "the argument '--list' cannot be used with '<FILE>'"},
        {{"pin", "--clipboard", "shot.png"},
         "the argument '<FILE>' cannot be used with '--clipboard'"},
        {{"pin", "--list", "--close-all"},
         "the argument '--close-all' cannot be used with '--list'"},
        {{"pin", "--close", "3", "--clipboard"},
         "the argument '--clipboard' cannot be used with '--close <ID>'"},
        {{"pin", "--close", "3", "--close-all"}, "cannot be used with '--close <ID>'"},
        {{"pin", "--close"}, "a value is required for '--close <ID>'"},
        {{"pin", "--close", "abc"},
         "invalid value 'abc' for '--close <ID>': invalid digit found in string"},
        {{"pin", "--close", "1.5"}, "invalid digit found in string"},
        {{"pin", "--close", "0x10"}, "invalid digit found in string"},
        {{"pin", "--close="}, "cannot parse integer from empty string"},
        {{"pin", "--close", "18446744073709551616"}, "number too large to fit in target type"},
        {{"pin", "--close=-1"}, "invalid digit found in string"},
        {{"pin", "--close", "-1"}, "a value is required for '--close <ID>'"},
        {{"pin", "--list=yes"}, "unexpected value 'yes' for '--list' found"},
        {{"pin", "a.png", "b.png"}, "unexpected argument 'b.png' found"},
        {{"pin", "--close", "1", "--close", "2"}, "'--close <ID>' cannot be used multiple times"},
    };
    testing::expect_all_bad(cases);
}

// Page ranges, sizes, margins and fixed choices arrive in the result already converted, so their
// expected values are typed, while "-" and the braces in "{title} - {date}" pass through as plain
// text.
TEST(CliDocument, GoodLines) {
    // --pages "1-5,8" becomes {1, 5} and {8, 8}: a single page is a range with equal ends, and
    // "3-" has no end, held as nullopt. The dpi rows use both limits, 600 and 1. Inputs of
    // `compose` may stand on both sides of -o and keep their order. --page-size takes a size such
    // as 210X297 or a name, reading "A4" and "fitwidth" although the error text spells them a4 and
    // fit-width; a name leaves both measures at 0. 50 is the largest margin, and fractions are
    // allowed.
    const Good cases[] = {
        {{"document", "info", "-"}, Document{document::Info{"-"}}},
        {{"document", "render", "report.pdf"}, Document{document::Render{.input = "report.pdf"}}},
        {{"document", "render", "r.pdf", "--pages", "1-5,8", "--dpi", "600", "--to", "jpg",
          "--quality", "100", "--out", "-", "--password-file", "-"},
         Document{document::Render{.input = "r.pdf",
                                   .pages = std::vector<PageRange>{{1, 5}, {8, 8}},
                                   .dpi = 600,
                                   .to = ImageFormat::jpeg,
                                   .quality = std::uint8_t{100},
                                   .out = "-",
                                   .password_file = "-"}}},
        {{"document", "render", "r.pdf", "--pages", "3-", "--dpi", "1"},
         Document{document::Render{
             .input = "r.pdf", .pages = std::vector<PageRange>{{3, std::nullopt}}, .dpi = 1}}},
        {{"document", "compose", "a.png", "b.pdf", "-o", "out.pdf"},
         Document{document::Compose{.inputs = {"a.png", "b.pdf"}, .output = "out.pdf"}}},
        {{"document", "compose", "a.png", "-o", "-", "b.pdf"},
         Document{document::Compose{.inputs = {"a.png", "b.pdf"}, .output = "-"}}},
        {{"document",
          "compose",
          "-",
          "-o",
          "o.pdf",
          "--page-size",
          "A4",
          "--orientation",
          "landscape",
          "--split",
          "single",
          "--margin-mm",
          "12.5",
          "--ocr",
          "--header",
          "{title} - {date}",
          "--footer",
          "{page} / {pages}",
          "--title",
          "T",
          "--url",
          "https://example.com",
          "--password-file",
          "pw.txt"},
         Document{document::Compose{.inputs = {"-"},
                                    .output = "o.pdf",
                                    .page_size = PageSize{PageSizeKind::A4, 0, 0},
                                    .orientation = PageOrientation::Landscape,
                                    .split = SplitMode::Single,
                                    .margin_mm = 12.5,
                                    .ocr = true,
                                    .header = "{title} - {date}",
                                    .footer = "{page} / {pages}",
                                    .title = "T",
                                    .url = "https://example.com",
                                    .password_file = "pw.txt"}}},
        {{"document", "compose", "a.png", "-o", "o.pdf", "--page-size", "210X297", "--margin-mm",
          "50"},
         Document{document::Compose{.inputs = {"a.png"},
                                    .output = "o.pdf",
                                    .page_size = PageSize{PageSizeKind::Custom, 210, 297},
                                    .margin_mm = 50}}},
        {{"document", "compose", "a.png", "-o", "o.pdf", "--page-size", "fitwidth"},
         Document{document::Compose{.inputs = {"a.png"},
                                    .output = "o.pdf",
                                    .page_size = PageSize{PageSizeKind::FitWidth, 0, 0}}}},
        {{"document", "open", "a.pdf"}, Document{document::Open{"a.pdf"}}},
        {{"document", "capture"}, Document{document::Capture{}}},
    };
    testing::expect_all_good(cases);
}

// The refusals come in several wordings: whole-number ranges say "0 is not in 1..=600", fixed
// choices list what is possible, and pages, page size and margin explain themselves in a sentence.
// A missing option is reported like a missing positional, but with its name: "--output <FILE|->"
// against "<FILE>".
TEST(CliDocument, BadLines) {
    // Pages count from 1, so 0 fails; "1," fails for its empty last part, and -4 for having no
    // first page. 5-3 is well formed but backwards, and so gets a message of its own. A custom
    // page side must be from 20 to 2000, which rules out 19x297. Case matters for --to and
    // --orientation, unlike --page-size: PNG and Portrait are refused. The margin runs from 0 to
    // 50, so 50.5 and -1 are both outside.
    const Bad cases[] = {
        {{"document", "info"}, "the following required arguments were not provided: <FILE|->"},
        {{"document", "render"}, "the following required arguments were not provided: <FILE|->"},
        {{"document", "open"}, "the following required arguments were not provided: <FILE>"},
        {{"document", "compose", "-o", "o.pdf"},
         "the following required arguments were not provided: <FILE|->..."},
        {{"document", "compose", "a.png"},
         "the following required arguments were not provided: --output <FILE|->"},
        {{"document", "render", "r.pdf", "--dpi", "0"},
         "invalid value '0' for '--dpi <DPI>': 0 is not in 1..=600"},
        {{"document", "render", "r.pdf", "--dpi", "601"}, "601 is not in 1..=600"},
        {{"document", "render", "r.pdf", "--quality", "101"}, "101 is not in 1..=100"},
        {{"document", "render", "r.pdf", "--to", "PNG"},
         "invalid value 'PNG' for '--to <PNG|JPEG|WEBP>'; possible values: png, jpeg, webp"},
        {{"document", "render", "r.pdf", "--pages", "5-3"}, "The range 5-3 runs backwards."},
        {{"document", "render", "r.pdf", "--pages", "0"},
         "Use page numbers from 1, such as 1-5,8 or 3-."},
        {{"document", "render", "r.pdf", "--pages", "1,"},
         "Use page numbers from 1, such as 1-5,8 or 3-."},
        {{"document", "render", "r.pdf", "--pages=-4"},
         "Use page numbers from 1, such as 1-5,8 or 3-."},
        {{"document", "compose", "a.png", "-o", "o.pdf", "--page-size", "19x297"},
         "Use auto, fit-width, a3, a4, a5, letter, legal, or WIDTHxHEIGHT in millimetres from 20 "
         "to 2000."},
        {{"document", "compose", "a.png", "-o", "o.pdf", "--page-size", "b5"},
         "in millimetres from 20 to 2000."},
        {{"document", "compose", "a.png", "-o", "o.pdf", "--margin-mm", "50.5"},
         "The margin must be between 0 and 50 mm."},
        {{"document", "compose", "a.png", "-o", "o.pdf", "--margin-mm=-1"},
         "The margin must be between 0 and 50 mm."},
        {{"document", "compose", "a.png", "-o", "o.pdf", "--orientation", "Portrait"},
         "possible values: portrait, landscape"},
        {{"document", "compose", "a.png", "-o", "o.pdf", "--split", "auto"},
         "possible values: smart, pages, single"},
        {{"document", "compose", "a.png", "-o", "o.pdf", "--ocr", "--ocr"},
         "'--ocr' cannot be used multiple times"},
        {{"document", "capture", "x"}, "unexpected argument 'x' found"},
        {{"document", "info", "a.pdf", "b.pdf"}, "unexpected argument 'b.pdf' found"},
        {{"document", "render", "r.pdf", "--dpi", "150", "--dpi", "200"},
         "'--dpi <DPI>' cannot be used multiple times"},
    };
    testing::expect_all_bad(cases);
}

}  // namespace
}  // namespace quillex::command_tree
