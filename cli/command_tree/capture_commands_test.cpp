// mcp, screenshot, windows, monitors, select, scroll and color.
#include "cli/command_tree/parse_testing.hpp"

namespace quillex::command_tree {
namespace {

using testing::Bad;
using testing::Good;

// With or without `--json` the expected Monitors and Select are the same, and `--all` gives the
// same result as `--include-minimized`.
TEST(CliSmallCommands, ParseAloneAndRefuseArguments) {
    const Good good[] = {
        {{"mcp"}, Mcp{}},
        {{"monitors"}, Monitors{}},
        {{"monitors", "--json"}, Monitors{}},
        {{"select"}, Select{}},
        {{"select", "--json"}, Select{}},
        {{"windows"}, Windows{.include_minimized = false}},
        {{"windows", "--include-minimized"}, Windows{.include_minimized = true}},
        {{"windows", "--all"}, Windows{.include_minimized = true}},
    };
    testing::expect_all_good(good);
    // The expected texts are pieces of the message, not the whole: the refusal of
    // `--include-minimized=yes` goes on with "; no more were expected" and then usage lines. That
    // row fails because a flag takes no attached value. The select row shows that a region can't
    // be given there as a plain word, since the command has no positional argument to take it.
    const Bad bad[] = {
        {{"mcp", "--anything"}, "unexpected argument '--anything' found"},
        {{"monitors", "1"}, "unexpected argument '1' found"},
        {{"select", "0,0,10,10"}, "unexpected argument '0,0,10,10' found"},
        {{"windows", "--include-minimized=yes"},
         "unexpected value 'yes' for '--include-minimized' found"},
    };
    testing::expect_all_bad(bad);
}

// The screenshot the parser makes: its request, with the options only when
// one is given, and where the image goes.
Screenshot shot(cli_ipc::Screenshot request, cli_ipc::ScreenshotOptions options = {},
                std::optional<std::string> output = {}, bool raw = false) {
    // Options equal to default-made ones are not attached, so the request stays as the caller
    // passed it. `--window 4242` thus expects a request without options, while `--delay 0.5`
    // expects one whose options hold 500 ms.
    if (options != cli_ipc::ScreenshotOptions{}) request.options = options;
    return Screenshot{request, std::move(output), raw};
}

TEST(CliScreenshot, GoodLines) {
    using Rect = cli_ipc::Rect;
    // A default-made WindowTarget stands for the word `active`; a numeric ID is put in explicitly
    // by the lambda below.
    const cli_ipc::WindowTarget active{};
    auto window = [](std::uint32_t id) { return cli_ipc::WindowTarget{id}; };
    // Seconds become whole milliseconds: 0.5 gives 500, and 180, the longest delay allowed, gives
    // 180000. Spaces around region numbers are dropped, and "0012" is read as decimal 12, so
    // leading zeros don't mean octal. 4294967295 is the largest 32-bit monitor ID. A lone "-" can
    // follow `--output` as a separate word because the reader treats a word as an option only from
    // two characters on. `jpg` is accepted for jpeg, and a file name such as shot.jpg sets no
    // format by itself.
    const Good cases[] = {
        {{"screenshot"}, Screenshot{}},
        {{"screenshot", "--region", "10,20,300,200", "--delay", "2", "--output", "-"},
         shot({.region = Rect{10, 20, 300, 200}}, {.delay_ms = 2000u}, "-")},
        {{"screenshot", "--region", " 5, 6, 7, 8"}, shot({.region = Rect{5, 6, 7, 8}})},
        {{"screenshot", "--delay", "0.5"}, shot({}, {.delay_ms = 500u})},
        {{"screenshot", "--delay", "1.5"}, shot({}, {.delay_ms = 1500u})},
        {{"screenshot", "--delay", "0"}, shot({}, {.delay_ms = 0u})},
        {{"screenshot", "--delay=180"}, shot({}, {.delay_ms = 180000u})},
        {{"screenshot", "--window", "active"}, shot({.window = active})},
        {{"screenshot", "--window", "4242"}, shot({.window = window(4242)})},
        {{"screenshot", "--window", "0012"}, shot({.window = window(12)})},
        {{"screenshot", "--window", "42", "--restore"},
         shot({.window = window(42)}, {.restore = true})},
        {{"screenshot", "--monitor", "0"}, shot({}, {.monitor_id = 0u})},
        {{"screenshot", "--monitor", "4294967295"}, shot({}, {.monitor_id = 4294967295u})},
        {{"screenshot", "--last-region"}, shot({}, {.last_region = true})},
        {{"screenshot", "--select", "--delay", "3"}, shot({}, {.select = true, .delay_ms = 3000u})},
        {{"screenshot", "--cursor"}, shot({}, {.cursor = true})},
        {{"screenshot", "--no-cursor"}, shot({}, {.cursor = false})},
        {{"screenshot", "--raw"}, shot({}, {}, {}, true)},
        {{"screenshot", "--clipboard"}, shot({.clipboard = true})},
        {{"screenshot", "-o", "shot.jpg", "--clipboard", "--monitor", "1"},
         shot({.clipboard = true}, {.monitor_id = 1u}, "shot.jpg")},
        {{"screenshot", "--format", "jpg", "--quality", "1"},
         shot({.format = ImageFormat::jpeg, .quality = std::uint8_t{1}})},
        {{"screenshot", "--format", "webp", "--quality", "100"},
         shot({.format = ImageFormat::webp, .quality = std::uint8_t{100}})},
    };
    testing::expect_all_good(cases);
}

// Rows cover both stages of reading: words the first pass refuses, and values or combinations
// refused after it.
TEST(CliScreenshot, BadLines) {
    // A conflict message names the later argument first, because refused_rule compares an argument
    // with those given before it; `--raw` and `--output` are tried in both orders for that reason.
    // Window IDs run from 1 to 4294967295 without a sign, and `active` is case-sensitive.
    // `--delay=-1` needs the "=": a separate "-1" looks like an option and would be reported as a
    // missing value before the range check. `--delay=` hands over an empty text, which fails as a
    // number, whereas an empty `-o` value counts as no value.
    const Bad cases[] = {
        // At most one capture target.
        {{"screenshot", "--window", "active", "--monitor", "1"},
         "the argument '--monitor <ID>' cannot be used with '--window <active|ID>'"},
        {{"screenshot", "--select", "--region", "0,0,1,1"}, "cannot be used with '--select'"},
        {{"screenshot", "--last-region", "--select"},
         "the argument '--select' cannot be used with '--last-region'"},
        {{"screenshot", "--restore"},
         "the following required arguments were not provided: --window <active|ID>"},
        {{"screenshot", "--cursor", "--no-cursor"},
         "the argument '--no-cursor' cannot be used with '--cursor'"},
        {{"screenshot", "--output", "shot.png", "--raw"},
         "the argument '--raw' cannot be used with '--output <FILE|->'"},
        {{"screenshot", "--raw", "-o", "-"},
         "the argument '--output <FILE|->' cannot be used with '--raw'"},
        {{"screenshot", "--region", "0,0,0,50"},
         "invalid value '0,0,0,50' for '--region <X,Y,WIDTH,HEIGHT>': The dimensions must be "
         "positive."},
        {{"screenshot", "--region", "10,10,100"}, "Use X,Y,WIDTH,HEIGHT with positive dimensions."},
        {{"screenshot", "--region", "5,x,10,10"},
         "Expected a nonnegative whole number, got \"x\"."},
        {{"screenshot", "--window", "Active"},
         "Use 'active' or a positive decimal window ID from 'windows'."},
        {{"screenshot", "--window", "0"},
         "Use 'active' or a positive decimal window ID from 'windows'."},
        {{"screenshot", "--window", "+12"},
         "Use 'active' or a positive decimal window ID from 'windows'."},
        {{"screenshot", "--window", "4294967296"},
         "Use 'active' or a positive decimal window ID from 'windows'."},
        {{"screenshot", "--monitor", "4294967296"},
         "invalid value '4294967296' for '--monitor <ID>': 4294967296 is not in 0..=4294967295"},
        {{"screenshot", "--monitor", "one"}, "invalid digit found in string"},
        {{"screenshot", "--delay", "180.5"}, "Screenshot delay must be between 0 and 180 seconds."},
        {{"screenshot", "--delay=-1"}, "Screenshot delay must be between 0 and 180 seconds."},
        {{"screenshot", "--delay", "soon"},
         "invalid value 'soon' for '--delay <SECONDS>': invalid float literal"},
        {{"screenshot", "--delay="}, "cannot parse float from empty string"},
        {{"screenshot", "--format", "PNG"},
         "invalid value 'PNG' for '--format <PNG|JPEG|WEBP>'; possible values: png, jpeg, webp"},
        {{"screenshot", "--format", "gif"}, "possible values: png, jpeg, webp"},
        {{"screenshot", "--quality", "0"},
         "invalid value '0' for '--quality <1-100>': 0 is not in 1..=100"},
        {{"screenshot", "--quality", "101"}, "101 is not in 1..=100"},
        {{"screenshot", "-o", ""},
         "a value is required for '--output <FILE|->' but none was supplied"},
    };
    testing::expect_all_bad(cases);
}

TEST(CliScroll, GoodLines) {
    // A bare `start` is valid: neither a window nor a region is required, and `--title` may stand
    // alone. `start --auto` sets a field of Start, while `scroll auto` is a subcommand with its
    // own type. The stop row with shot.jpg and quality 80 expects no format, so the parser doesn't
    // derive one from the file name.
    const Good cases[] = {
        {{"scroll", "start"}, Scroll{scroll::Start{}}},
        {{"scroll", "start", "--window", "active", "--auto"},
         Scroll{scroll::Start{.window = cli_ipc::WindowTarget{}, .auto_scroll = true}}},
        {{"scroll", "start", "--region", "0,0,800,600", "--pages", "--title", "Report"},
         Scroll{
             scroll::Start{.region = PixelRect{0, 0, 800, 600}, .pages = true, .title = "Report"}}},
        {{"scroll", "start", "--title", "Report"}, Scroll{scroll::Start{.title = "Report"}}},
        {{"scroll", "status"}, Scroll{scroll::Status{}}},
        {{"scroll", "auto"}, Scroll{scroll::Auto{}}},
        {{"scroll", "stop"}, Scroll{scroll::Stop{}}},
        {{"scroll", "stop", "-o", "-"}, Scroll{scroll::Stop{.output = "-"}}},
        {{"scroll", "stop", "--output", "-"}, Scroll{scroll::Stop{.output = "-"}}},
        {{"scroll", "stop", "--output", "shot.jpg", "--quality", "80"},
         Scroll{scroll::Stop{.quality = std::uint8_t{80}, .output = "shot.jpg"}}},
        {{"scroll", "stop", "--output", "shot.webp", "--format", "webp"},
         Scroll{scroll::Stop{.format = ImageFormat::webp, .output = "shot.webp"}}},
        {{"scroll", "cancel"}, Scroll{scroll::Cancel{}}},
    };
    testing::expect_all_good(cases);
}

TEST(CliScroll, BadLines) {
    // Window and region are given in both orders, so the two must each list the other as a
    // conflict; otherwise refused_rule would find nothing to word in one of the orders. The
    // repeated `--auto` is caught by the first pass, which counts given options before CLI11 runs.
    // `cancel` refuses `--output` because a long name is looked up in the current subcommand, and
    // only `stop` takes that option in these rows.
    const Bad cases[] = {
        {{"scroll", "start", "--window", "42", "--region", "0,0,10,10"},
         "the argument '--region <X,Y,WIDTH,HEIGHT>' cannot be used with '--window <active|ID>'"},
        {{"scroll", "start", "--region", "0,0,10,10", "--window", "42"},
         "the argument '--window <active|ID>' cannot be used with '--region <X,Y,WIDTH,HEIGHT>'"},
        {{"scroll", "start", "--pages", "--auto"},
         "the argument '--auto' cannot be used with '--pages'"},
        {{"scroll", "status", "extra"}, "unexpected argument 'extra' found"},
        {{"scroll", "cancel", "--output", "x.png"}, "unexpected argument '--output' found"},
        {{"scroll", "stop", "--output", ""}, "a value is required for '--output <FILE|->'"},
        {{"scroll", "start", "--auto", "--auto"},
         "the argument '--auto' cannot be used multiple times"},
        {{"scroll", "start", "--window", "0"},
         "Use 'active' or a positive decimal window ID from 'windows'."},
    };
    testing::expect_all_bad(cases);
}

TEST(CliColor, GoodLines) {
    // `colour` is accepted as another name for `color`. Coordinates may have spaces around the
    // comma and a leading plus, unlike window IDs, where "+12" is refused. The format is kept as
    // text, not as an enum value.
    const Good cases[] = {
        {{"color", "pick"}, Color{color::Pick{}}},
        {{"color", "pick", "--at", "5,7"}, Color{color::Pick{.at = cli_ipc::Point{5, 7}}}},
        {{"colour", "pick", "--at", "5,7"}, Color{color::Pick{.at = cli_ipc::Point{5, 7}}}},
        {{"color", "pick", "--at", "10 , 20"}, Color{color::Pick{.at = cli_ipc::Point{10, 20}}}},
        {{"color", "pick", "--at", "+10,20"}, Color{color::Pick{.at = cli_ipc::Point{10, 20}}}},
        {{"color", "pick", "--cursor", "--format", "oklch", "--clipboard"},
         Color{color::Pick{.cursor = true, .format = "oklch", .clipboard = true}}},
        {{"color", "history"}, Color{color::History{}}},
        {{"colour", "history"}, Color{color::History{}}},
    };
    testing::expect_all_good(cases);
}

TEST(CliColor, BadLines) {
    // The point is split at the first comma, so "1,2,3" leaves "2,3" as the second number and the
    // message quotes that. "10" has no comma and gets the general hint, and ",5" fails on its
    // empty first half. 4294967296 is one more than 32 bits can hold. "-1,5" fails in two ways:
    // attached with "=" it reaches the number check, but as a separate word it looks like an
    // option, so `--at` is left without a value.
    const Bad cases[] = {
        {{"color", "pick", "--at", "10"},
         "invalid value '10' for '--at <X,Y>': Use X,Y with nonnegative whole numbers."},
        {{"color", "pick", "--at=-1,5"}, "Expected a nonnegative whole number, got \"-1\"."},
        {{"color", "pick", "--at", "1,2,3"}, "Expected a nonnegative whole number, got \"2,3\"."},
        {{"color", "pick", "--at", "4294967296,0"},
         "Expected a nonnegative whole number, got \"4294967296\"."},
        {{"color", "pick", "--at", ",5"}, "Expected a nonnegative whole number, got \"\"."},
        {{"color", "pick", "--at", "-1,5"},
         "a value is required for '--at <X,Y>' but none was supplied"},
        {{"color", "pick", "--cursor", "--at", "5,5"},
         "the argument '--at <X,Y>' cannot be used with '--cursor'"},
        {{"color", "pick", "--at", "5,5", "--cursor"},
         "the argument '--cursor' cannot be used with '--at <X,Y>'"},
        {{"color", "pick", "--format", "HEX"},
         "invalid value 'HEX' for '--format <FORMAT>'; possible values: hex, rgb, hsl, oklch"},
        {{"color", "history", "--format", "hex"}, "unexpected argument '--format' found"},
    };
    testing::expect_all_bad(cases);
}

}  // namespace
}  // namespace quillex::command_tree
