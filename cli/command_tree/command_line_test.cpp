// The root command, the global options and the behaviour shared by every
// command: help, version, bare groups, the error report, and how words are
// read (values beginning with '-', "--", repeats).
#include "cli/command_tree/parse_testing.hpp"
#include "shared/json/json.hpp"

namespace quillex::command_tree {
namespace {

using testing::Args;
using testing::Bad;
using testing::Good;
using testing::parse;

// Wherever a global option stands (before the command, between a group and its subcommand, or at
// the end), it must land in the same field of `Cli`. Rows that leave an option out check the
// defaults: no JSON, no app path, 30 seconds.
TEST(CliGlobalOptions, AreReadBeforeOrAfterTheSubcommand) {
    struct Case {
        Args args;
        bool json;
        std::optional<std::string> app;
        std::uint32_t timeout;
    };
    // The timeout may be attached with '=' and may carry a plus sign: "+45" reads as 45. The app
    // path is kept as typed, so "./q" stays relative.
    const Case cases[] = {
        {{"screenshot"}, false, std::nullopt, 30},
        {{"screenshot", "--json"}, true, std::nullopt, 30},
        {{"--json", "screenshot"}, true, std::nullopt, 30},
        {{"--timeout", "600", "monitors"}, false, std::nullopt, 600},
        {{"monitors", "--timeout=1"}, false, std::nullopt, 1},
        {{"--app", "/opt/quillex/quillex", "record", "status"}, false, "/opt/quillex/quillex", 30},
        {{"record", "--app", "./q", "status", "--json", "--timeout", "+45"}, true, "./q", 45},
        {{"ai", "inbox", "get", "h1", "--timeout", "9"}, false, std::nullopt, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::joined(c.args));
        const auto cli = parse(c.args);
        // The assertion has to come before the reads through `cli->`, which are undefined when the
        // result holds an error. It also ends the whole test, so later rows do not run after a
        // failure here.
        ASSERT_TRUE(cli.has_value()) << cli.error().err;
        EXPECT_EQ(cli->json, c.json);
        EXPECT_EQ(cli->app, c.app);
        EXPECT_EQ(cli->timeout, c.timeout);
    }
}

TEST(CliGlobalOptions, RefusedValuesAndRepeats) {
    // The limits are tried from just outside, 0 and 601, while the test above accepts 1 and 600.
    // An empty attached value differs by option: "--timeout=" reaches the number reader and fails
    // there, but "--app=" counts as no value at all. Repeats are counted over the whole line, so 5
    // before "record" and 6 after it is an error and not an override.
    const Bad cases[] = {
        {{"--timeout", "0", "monitors"},
         "invalid value '0' for '--timeout <SECONDS>': 0 is not in 1..=600"},
        {{"--timeout", "601", "monitors"}, "601 is not in 1..=600"},
        {{"--timeout", "1.5", "monitors"}, "invalid digit found in string"},
        {{"monitors", "--timeout="}, "cannot parse integer from empty string"},
        {{"--app=", "monitors"}, "a value is required for '--app <PATH>' but none was supplied"},
        {{"--json", "monitors", "--json"}, "the argument '--json' cannot be used multiple times"},
        {{"--timeout", "5", "record", "--timeout", "6", "status"},
         "'--timeout <SECONDS>' cannot be used multiple times"},
        {{"--json=true", "monitors"}, "unexpected value 'true' for '--json' found"},
    };
    testing::expect_all_bad(cases);
}

TEST(CliRootCommand, VersionAndHelpGoToStandardOutputWithStatusZero) {
    for (const Args& args : {Args{"--version"}, Args{"-V"}}) {
        // Help and version come back on the error side of the result although their status is 0. A
        // caller therefore has to look at `code`, not just at whether a `Cli` is present, to tell
        // them from a failure.
        const auto cli = parse(args);
        ASSERT_FALSE(cli.has_value());
        EXPECT_EQ(cli.error().code, 0);
        EXPECT_EQ(cli.error().out, "quillex-cli 0.4.3\n");
        EXPECT_EQ(cli.error().err, "");
    }
    // The last row shows that "--json" does not change help: the text stays plain and on standard
    // output.
    for (const Args& args : {Args{"--help"}, Args{"-h"}, Args{"help"}, Args{"--json", "--help"}}) {
        SCOPED_TRACE(testing::joined(args));
        const auto cli = parse(args);
        ASSERT_FALSE(cli.has_value());
        EXPECT_EQ(cli.error().code, 0);
        EXPECT_EQ(cli.error().err, "");
        EXPECT_TRUE(cli.error().out.starts_with(
            "Capture your desktop, record video, and edit images from the terminal.\n"))
            << cli.error().out;
    }
}

TEST(CliRootCommand, HelpListsTheCommandsInOrderAndEndsWithTheExamples) {
    // `error()` is read without a check, which is valid only because a help request never yields a
    // `Cli`.
    const std::string help = parse({"--help"}).error().out;
    // These are the 22 alternatives of `Commands` in the order of the variant. The spaces around
    // each name make it match as a separate, indented word, so "  record " is not found inside
    // "recording".
    const char* order[] = {
        "  mcp ",    "  screenshot ", "  windows ",  "  monitors ", "  select ", "  record ",
        "  scroll ", "  step ",       "  color ",    "  media ",    "  studio ", "  gallery ",
        "  upload ", "  ai ",         "  settings ", "  edit ",     "  shots ",  "  annotate ",
        "  pin ",    "  ocr ",        "  scan ",     "  document "};
    // Each search starts where the previous name was found. A command listed too early lies before
    // `at`, so the search misses it even though the text contains it.
    std::size_t at = 0;
    for (const char* name : order) {
        const std::size_t found = help.find(name, at);
        // Stopping here keeps `at` from becoming npos, from which every later search would fail as
        // well and hide the name that is really missing.
        ASSERT_NE(found, std::string::npos) << name << " missing or out of order";
        at = found;
    }
    EXPECT_NE(help.find("[aliases: colour]"), std::string::npos);
    EXPECT_NE(help.find("--timeout <SECONDS>"), std::string::npos);
    EXPECT_NE(help.find("[default: 30]"), std::string::npos);
    // Matching the end of the text also proves that nothing follows the closing hint. The four
    // example lines are repeated as arguments in the next test, so a change to one has to be made
    // in both places.
    EXPECT_TRUE(
        help.ends_with("Examples:\n"
                       "  quillex-cli screenshot --output capture.png --json\n"
                       "  quillex-cli record start --monitor 1\n"
                       "  quillex-cli record stop --output walkthrough.mp4\n"
                       "  quillex-cli edit capture.png --crop 20,20,640,480 --resize 480x0 "
                       "--quality 70 --output smaller.jpg\n"
                       "\n"
                       "Run 'quillex-cli <command> --help' for flags and examples.\n"))
        << help;
}

TEST(CliRootCommand, TheExamplesOfTheHelpParse) {
    // The expected values describe the command alone; the "--json" of the first row belongs to
    // `Cli` and does not appear in them. Numbers go into the records in the order typed:
    // "20,20,640,480" becomes PixelRect{20, 20, 640, 480}, and "480x0" keeps its zero as the
    // height.
    const Good cases[] = {
        {{"screenshot", "--output", "capture.png", "--json"}, Screenshot{.output = "capture.png"}},
        {{"record", "start", "--monitor", "1"}, Record{record::Start{.monitor_id = 1u}}},
        {{"record", "stop", "--output", "walkthrough.mp4"},
         Record{record::Stop{.output = "walkthrough.mp4"}}},
        {{"edit", "capture.png", "--crop", "20,20,640,480", "--resize", "480x0", "--quality", "70",
          "--output", "smaller.jpg"},
         Edit{.input = "capture.png",
              .crop = PixelRect{20, 20, 640, 480},
              .resize = ResizeSize{480, 0},
              .output = "smaller.jpg",
              .encoding = {.quality = std::uint8_t{70}}}},
    };
    testing::expect_all_good(cases);
}

TEST(CliSubcommandHelp, ShowsTheCommandsOwnTextsAndNoVersion) {
    struct Case {
        Args args;
        std::string starts;
    };
    // Help for a nested command can be asked for in several ways: "help record start" and "record
    // help start" must give the same text, and the alias "colour" leads to the help of "color
    // pick". Only the beginning is compared, so options can be added without touching these rows.
    const Case cases[] = {
        {{"screenshot", "--help"},
         "Save the desktop, a region, or a window, or copy it to the clipboard\n\n"
         "Usage: quillex-cli screenshot [OPTIONS]\n"},
        {{"help", "record", "start"},
         "Start recording a display, region, window, or saved setup\n"},
        {{"record", "help", "start"},
         "Start recording a display, region, window, or saved setup\n"},
        {{"colour", "pick", "-h"},
         "Sample a pixel color interactively, at coordinates, or under the cursor\n"},
        {{"edit", "--help"},
         "Crop, resize, compress, and annotate a local PNG, JPEG or WebP file\n\n"
         "Usage: quillex-cli edit [OPTIONS] <INPUT|->\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::joined(c.args));
        const auto cli = parse(c.args);
        ASSERT_FALSE(cli.has_value());
        EXPECT_EQ(cli.error().code, 0);
        EXPECT_TRUE(cli.error().out.starts_with(c.starts)) << cli.error().out;
        // Only the root command takes "--version", so a subcommand's help must not offer it; the
        // check after the loop shows that it is refused there.
        EXPECT_EQ(cli.error().out.find("--version"), std::string::npos);
    }
    testing::expect_bad({{"screenshot", "--version"}, "unexpected argument '--version' found"});
    // A help request for a name that does not exist is a parse failure, not a help text with
    // status 0.
    testing::expect_bad({{"help", "record", "begin"}, "unrecognized subcommand 'begin'"});
}

TEST(CliSubcommandHelp, ShowsAfterHelpDefaultsPossibleValuesAndAliases) {
    struct Case {
        Args args;
        std::vector<std::string> parts;
    };
    // Each part is looked for on its own, anywhere in the text, so the rows say nothing about
    // order. Defaults are shown as the program prints them, which need not match the listed
    // choices: "--strength" offers 2.0 but its default reads 2. In "gallery list" the "--app"
    // entry is the command's own filter, with <APP> in place of the global <PATH>.
    const Case cases[] = {
        {{"screenshot", "--help"},
         {"Uses the configured image folder when no destination flag is given.",
          "-o, --output <FILE|->", "--window <active|ID>", "--format <PNG|JPEG|WEBP>",
          "[possible values: png, jpeg, webp]"}},
        {{"windows", "--help"}, {"--include-minimized", "[aliases: --all]"}},
        {{"record", "start", "--help"},
         {"--microphone [<ID>]", "--fps <FPS>", "[aliases: --frame-rate]"}},
        {{"document", "render", "--help"},
         {"[default: 150]", "[default: png]", "[default: .]",
          "Files are named <input name>-<page>.<ext>"}},
        {{"studio", "auto-zoom", "--help"}, {"--strength <1.5|2.0|2.5>", "[default: 2]"}},
        {{"shots", "run", "--help"},
         {"--var <NAME=VALUE>...", "--only <NAME>...",
          "Usage: quillex-cli shots run "
          "[OPTIONS] <RECIPE>"}},
        {{"settings", "set", "--help"},
         {"Usage: quillex-cli settings set [OPTIONS] [KEY] [VALUE]"}},
        {{"gallery", "tag", "--help"},
         {"Usage: quillex-cli gallery tag [OPTIONS] <ID>...", "--favourite <true|false>"}},
        {{"gallery", "list", "--help"}, {"--app <APP>", "Filter by captured application name"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::joined(c.args));
        // As every row is a help request, `error()` can be read directly. A row that parsed to a
        // command would make this read undefined.
        const std::string help = parse(c.args).error().out;
        for (const std::string& part : c.parts)
            EXPECT_NE(help.find(part), std::string::npos) << part << "\n" << help;
    }
}

TEST(CliEdit, HelpTextsOfRedactionFollowTheLabels) {
    // The label number is used directly as an index into the Turkish table, with no range check,
    // so the help may ask only for numbers that the table has.
    const auto turkish = [](std::uint8_t id) {
        return std::string(i18n::turkish_native_texts()[id]);
    };
    // The overload with a lookup is called directly, so the result does not depend on the
    // interface language of the machine. The text is copied out before the temporary result goes
    // away.
    const std::string help = parse_command_line(Args{"edit", "--help"}, turkish).error().out;
    EXPECT_NE(help.find("Hassas bilgileri çevrimdışı bul ve siyahla kapat"), std::string::npos)
        << help;
    EXPECT_NE(help.find("Otomatik karartmayı seçilen türlerle sınırla. Yüzler isteğe bağlıdır."),
              std::string::npos);
    // This option's help does not come from the labels, so it stays English among the Turkish
    // texts.
    EXPECT_NE(help.find("Use this font file for all text"), std::string::npos);

    const std::string english = parse({"edit", "--help"}).error().out;
    EXPECT_NE(english.find("Find and black out sensitive data offline"), std::string::npos);
    EXPECT_NE(english.find("Limit automatic redaction to selected categories. Faces are optional."),
              std::string::npos);
}

TEST(CliBareGroups, PrintTheirHelpOnStandardErrorAndExitSix) {
    struct Case {
        Args args;
        std::string usage;
    };
    // `usage` is the command path the help must print, which is the main name even when the alias
    // was typed: "colour" gives "color". The last row shows that options before the group do not
    // count; "record" still has nothing after it and prints its help.
    const Case cases[] = {
        {{"record"}, "record"},
        {{"scroll"}, "scroll"},
        {{"step"}, "step"},
        {{"color"}, "color"},
        {{"colour"}, "color"},
        {{"media"}, "media"},
        {{"studio"}, "studio"},
        {{"gallery"}, "gallery"},
        {{"upload"}, "upload"},
        {{"ai"}, "ai"},
        {{"settings"}, "settings"},
        {{"shots"}, "shots"},
        {{"document"}, "document"},
        {{"ai", "inbox"}, "ai inbox"},
        {{"--timeout", "5", "record"}, "record"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::joined(c.args));
        const auto cli = parse(c.args);
        ASSERT_FALSE(cli.has_value());
        EXPECT_EQ(cli.error().code, 6);
        EXPECT_EQ(cli.error().out, "");
        // The newline in front and the " [OPTIONS] <COMMAND>" behind pin the complete path. The
        // row for "ai" would otherwise also accept the usage line of "ai inbox".
        EXPECT_NE(
            cli.error().err.find("\nUsage: quillex-cli " + c.usage + " [OPTIONS] <COMMAND>\n"),
            std::string::npos)
            << cli.error().err;
        EXPECT_NE(cli.error().err.find("Commands:"), std::string::npos);
    }
    // With no arguments at all the root help appears as it does for "--help", but on standard
    // error and with status 6.
    const auto none = parse({});
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error().code, 6);
    EXPECT_TRUE(none.error().err.starts_with("Capture your desktop")) << none.error().err;
}

TEST(CliBareGroups, AGroupWithOtherArgumentsButNoSubcommandIsAMissingSubcommand) {
    // Any word after the group, even a global option, turns the bare group into an ordinary error.
    // So "record --json" is reported as a missing subcommand, while "--json record" in the JSON
    // test below still counts as a bare group.
    testing::expect_bad({{"record", "--json"},
                         "'quillex-cli record' requires a subcommand but one was not provided"});
    testing::expect_bad(
        {{"--json"}, "'quillex-cli' requires a subcommand but one was not provided"});
    testing::expect_bad(
        {{"ai", "inbox", "--timeout", "3"}, "'quillex-cli ai inbox' requires a subcommand"});
}

TEST(CliErrorReport, PlainFormHasThePrefixTheUsageAndAHint) {
    const auto cli = parse({"screenshot", "--cursor", "--no-cursor"});
    ASSERT_FALSE(cli.has_value());
    // The whole report is compared, blank lines included. Usage and hint both name the subcommand
    // that was being read, so the user is sent to the help of "screenshot" and not to that of the
    // root.
    EXPECT_EQ(cli.error().err,
              "quillex-cli: the argument '--no-cursor' cannot be used with '--cursor'\n"
              "\n"
              "Usage: quillex-cli screenshot [OPTIONS]\n"
              "\n"
              "For more information, try 'quillex-cli screenshot --help'.\n");
}

TEST(CliErrorReport, JsonFormWhenJsonStandsBeforeAnyDoubleDash) {
    struct Case {
        Args args;
        bool json;
    };
    // Only the exact word "--json" before any "--" selects the JSON form. In "pin -- --json extra"
    // it is an ordinary word, and "--json=1" is a different word as well as a refused one, so both
    // get the plain report.
    const Case cases[] = {
        {{"screenshot", "--bogus", "--json"}, true},
        {{"--json", "screenshot", "--region", "1,2"}, true},
        {{"--json", "record"}, true},
        {{"--json"}, true},
        {{"pin", "--", "--json", "extra"}, false},
        {{"pin", "--json=1"}, false},
        {{"--bogus"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::joined(c.args));
        const auto cli = parse(c.args);
        ASSERT_FALSE(cli.has_value());
        EXPECT_EQ(cli.error().code, 6);
        const std::string& err = cli.error().err;
        if (!c.json) {
            EXPECT_FALSE(err.starts_with("{")) << err;
            // Plain reports end here, because the checks below read the text as JSON.
            continue;
        }
        ASSERT_TRUE(err.ends_with("}\n")) << err;
        // The first newline must be the last character. The message itself spans several lines, so
        // its own newlines have to be escaped for a script to read the report as one line.
        EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line";
        const auto value = json::parse(err);
        ASSERT_TRUE(value.has_value()) << err;
        // `find` gives a null pointer for a missing key, so this has to hold before the next line
        // reads through it.
        ASSERT_NE(value->find("code"), nullptr);
        EXPECT_EQ(value->find("code")->as_string(), "invalid_arguments");
        // Reading by key would accept the two members in either order; the raw text is compared as
        // well to fix "code" before "error".
        EXPECT_TRUE(err.starts_with("{\"code\":\"invalid_arguments\",\"error\":")) << err;
        EXPECT_NE(value->find("error")->as_string().find("Usage: quillex-cli"), std::string::npos);
    }
}

TEST(CliWords, UnknownArgumentsAndSubcommands) {
    // Names must match in full and in case. "st" could begin start, status or stop and is refused,
    // not completed; "--rawx" is not taken for "--raw". After "--" even "screenshot" is an
    // ordinary word, so the root reports it as an unexpected argument and not as a subcommand.
    const Bad cases[] = {
        {{"screenshot", "--bogus"}, "unexpected argument '--bogus' found"},
        {{"mcp", "--anything"}, "unexpected argument '--anything' found"},
        {{"mcp", "extra"}, "unexpected argument 'extra' found"},
        {{"select", "0,0,10,10"}, "unexpected argument '0,0,10,10' found"},
        {{"record", "begin"}, "unrecognized subcommand 'begin'"},
        {{"record", "st"}, "unrecognized subcommand 'st'"},
        {{"Screenshot"}, "unrecognized subcommand 'Screenshot'"},
        {{"record", "sources", "now"}, "unexpected argument 'now' found"},
        {{"settings", "set", "-5", "x"}, "tip: to pass '-5' as a value, use '-- -5'"},
        {{"--", "screenshot"}, "unexpected argument 'screenshot' found"},
        {{"screenshot", "-x"}, "unexpected argument '-x' found"},
        {{"screenshot", "--rawx"}, "unexpected argument '--rawx' found"},
    };
    testing::expect_all_bad(cases);
    // A short option takes its value attached, with or without '='.
    testing::expect_good({{"screenshot", "-ofile.png"}, Screenshot{.output = "file.png"}});
    testing::expect_good({{"screenshot", "-o=file.png"}, Screenshot{.output = "file.png"}});
}

TEST(CliWords, AValueThatBeginsWithADashMustBeAttached) {
    // The first two rows give the same arguments to check two parts of one report, the message and
    // the tip. When the next word is a real flag such as "--raw", the usage follows the message at
    // once, with no tip between. In the last two rows the attached value gets through the word
    // reader and is then refused by the check of its own option.
    const Bad bad[] = {
        {{"color", "pick", "--at", "-1,5"},
         "a value is required for '--at <X,Y>' but none was supplied"},
        {{"color", "pick", "--at", "-1,5"}, "tip: to pass '-1,5' as the value, use '--at=-1,5'"},
        {{"scroll", "start", "--title", "-notes"}, "a value is required for '--title <TEXT>'"},
        {{"screenshot", "--delay", "-1"}, "a value is required for '--delay <SECONDS>'"},
        {{"screenshot", "--output"},
         "a value is required for '--output <FILE|->' but none was supplied"},
        {{"screenshot", "--output", "--raw"},
         "a value is required for '--output <FILE|->' but none was supplied\n\nUsage"},
        {{"screenshot", "--delay=-1"}, "Screenshot delay must be between 0 and 180 seconds."},
        {{"color", "pick", "--at=-1,5"}, "Expected a nonnegative whole number, got \"-1\"."},
    };
    testing::expect_all_bad(bad);
    // A lone "-" is a value although it begins with a dash, and "--title=" gives an empty title,
    // which is not the same as none. After "--" each word is taken literally: "-5" and "--x"
    // become key and value of the settings patch, and "help" is just another id. Ids before and
    // after the "--" end up in one list, in the order typed.
    const Good good[] = {
        {{"scroll", "start", "--title=-notes"}, Scroll{scroll::Start{.title = "-notes"}}},
        {{"scroll", "start", "--title="}, Scroll{scroll::Start{.title = ""}}},
        {{"screenshot", "--output", "-"}, Screenshot{.output = "-"}},
        {{"settings", "set", "--", "-5", "--x"},
         Settings{settings::Set{{json::Object{{"-5", "--x"}}}}}},
        {{"gallery", "delete", "a", "--", "-b", "++", "help"},
         Gallery{gallery::Delete{{"a", "-b", "++", "help"}}}},
        {{"pin", "--", "--list"}, Pin{pin::Image{"--list"}}},
    };
    testing::expect_all_good(good);
}

TEST(CliWords, AnOptionOrFlagMayBeGivenOnce) {
    // Giving the same value twice is refused too. An alias counts as the option itself, so "--fps
    // 30 --frame-rate 60" is a repeat, and the report uses the main name whichever spelling was
    // typed.
    const Bad cases[] = {
        {{"edit", "a.png", "--crop", "1,1,2,2", "--crop", "1,1,2,2"},
         "the argument '--crop <X,Y,WIDTH,HEIGHT>' cannot be used multiple times"},
        {{"edit", "a.png", "--clipboard", "--clipboard"},
         "the argument '--clipboard' cannot be used multiple times"},
        {{"pin", "--list", "--list"}, "the argument '--list' cannot be used multiple times"},
        {{"record", "start", "--fps", "30", "--frame-rate", "60"},
         "the argument '--fps <FPS>' cannot be used"},
        {{"windows", "--all", "--include-minimized"},
         "the argument '--include-minimized' cannot be used"},
    };
    testing::expect_all_bad(cases);
}

TEST(CliWords, TextValuesMustBeUtf8PathsNeedNot) {
    // The byte 0xff never occurs in UTF-8, so it must be refused in a title. File names on Linux
    // are plain bytes, so the path below has to arrive unchanged.
    testing::expect_bad({{"scroll", "start", "--title", "\xff"},
                         "invalid UTF-8 was detected in the value of '--title <TEXT>'"});
    // The escape ends at the dot only because a dot is not a hexadecimal digit; a name going on
    // with a letter from a to f would need the literal split in two.
    testing::expect_good(
        {{"screenshot", "-o", "shot-\xff.png"}, Screenshot{.output = "shot-\xff.png"}});
    // A report that quotes such bytes still makes valid JSON.
    const auto cli = parse({"--json", "record", "\xff"});
    ASSERT_FALSE(cli.has_value());
    // Only the validity of the JSON is checked, so the test leaves open how the bad byte is shown
    // in the message.
    EXPECT_TRUE(json::parse(cli.error().err).has_value()) << cli.error().err;
}

}  // namespace
}  // namespace quillex::command_tree
