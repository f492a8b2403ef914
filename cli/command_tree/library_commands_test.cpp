// gallery, upload, ai and settings.
#include "cli/command_tree/parse_testing.hpp"

namespace quillex::command_tree {
namespace {

using testing::Bad;
using testing::Good;
using Texts = std::vector<std::string>;

// Each row pairs an argument list with the command it must parse to. Fields that a row does not
// name keep their struct's default, so the bare `list` row also checks that nothing is filled in
// unasked.
TEST(CliGallery, GoodLines) {
    // Numbers may carry a plus sign, so "+25" gives 25, and 0 is accepted as a limit.
    // 18446744073709551615 is 2^64 - 1, the largest that fits; one more is refused in BadLines.
    // `tag` and `export` take several ids, and repeated --add values keep their order. --favourite
    // is a bare flag on `list` but takes true or false on `tag`.
    const Good cases[] = {
        {{"gallery", "list"}, Gallery{gallery::List{}}},
        {{"gallery", "list", "--kind", "save", "--tag", "work", "--app", "Firefox", "--favourite",
          "--search", "invoice", "--limit", "+25"},
         Gallery{gallery::List{.kind = "save",
                               .tag = "work",
                               .app = "Firefox",
                               .favourite = true,
                               .search = "invoice",
                               .limit = cli_ipc::Usize{25}}}},
        {{"gallery", "list", "--limit", "0"}, Gallery{gallery::List{.limit = cli_ipc::Usize{0}}}},
        {{"gallery", "list", "--limit", "18446744073709551615"},
         Gallery{gallery::List{.limit = cli_ipc::Usize{18446744073709551615u}}}},
        {{"gallery", "get", "e1"}, Gallery{gallery::Get{"e1"}}},
        {{"gallery", "search", "two words"}, Gallery{gallery::Search{"two words"}}},
        {{"gallery", "tag", "a", "b", "c", "--add", "x", "--add", "y", "--remove", "z"},
         Gallery{gallery::Tag{.ids = {"a", "b", "c"}, .add = {"x", "y"}, .remove = {"z"}}}},
        {{"gallery", "tag", "A", "B", "--add", "red", "--add", "blue", "--favourite", "false"},
         Gallery{gallery::Tag{.ids = {"A", "B"}, .add = {"red", "blue"}, .favourite = false}}},
        {{"gallery", "tag", "a", "--favourite", "true"},
         Gallery{gallery::Tag{.ids = {"a"}, .favourite = true}}},
        // The runner, not the parser, asks for a change.
        {{"gallery", "tag", "a"}, Gallery{gallery::Tag{.ids = {"a"}}}},
        {{"gallery", "rename", "e1", "new name.png"},
         Gallery{gallery::Rename{.id = "e1", .name = "new name.png"}}},
        {{"gallery", "delete", "a", "b"}, Gallery{gallery::Delete{{"a", "b"}}}},
        {{"gallery", "clear"}, Gallery{gallery::Clear{.confirm = false}}},
        {{"gallery", "clear", "--confirm"}, Gallery{gallery::Clear{.confirm = true}}},
        {{"gallery", "export", "a", "b", "-o", "dir"},
         Gallery{gallery::Export{.ids = {"a", "b"}, .output_dir = "dir"}}},
        {{"gallery", "export", "a", "b", "--out", "dir"},
         Gallery{gallery::Export{.ids = {"a", "b"}, .output_dir = "dir"}}},
        {{"gallery", "export", "-o", "dir", "a", "b"},
         Gallery{gallery::Export{.ids = {"a", "b"}, .output_dir = "dir"}}},
        {{"gallery", "open", "a"}, Gallery{gallery::Open{.id = "a", .editor = false}}},
        {{"gallery", "open", "a", "--editor"}, Gallery{gallery::Open{.id = "a", .editor = true}}},
    };
    testing::expect_all_good(cases);
}

// One spelling, two options: after `list`, --app is a filter, shown as '<APP>' in errors. Before
// `gallery`, or after a subcommand without such a filter, it is the global option, shown as
// '<PATH>' and stored in cli->app. The test guards the boundary between them, since a lookup that
// tried the global first would swallow the filter.
TEST(CliGallery, AppInsideListIsTheFilterAndTheGlobalOnlyBeforeGallery) {
    // Both are given on one line with different values, so a mix-up shows in either field: the
    // path belongs in cli->app and "Slack" in List.app. Being two options, they also do not count
    // as a repeat.
    const auto cli =
        testing::parse({"--app", "/opt/q/quillex", "gallery", "list", "--app", "Slack"});
    // Ends the test on a failed parse, because the next checks read through `cli`, which then
    // holds an error and no value; the error text is printed to tell why.
    ASSERT_TRUE(cli.has_value()) << cli.error().err;
    EXPECT_EQ(cli->app, "/opt/q/quillex");
    EXPECT_EQ(cli->command, Commands{Gallery{gallery::List{.app = "Slack"}}});

    // Between the group and its subcommand neither meaning applies: the filter belongs to `list`,
    // and the global is not accepted at that point.
    testing::expect_bad(
        {{"gallery", "--app", "/opt/q", "list"}, "unexpected argument '--app' found"});
    // The name '<APP>' in the message shows that the filter was repeated, not the global.
    testing::expect_bad({{"gallery", "list", "--app", "A", "--app", "B"},
                         "'--app <APP>' cannot be used multiple times"});

    // Only `list` has a filter of that name: the other subcommands take the
    // global option after them like every other command.
    for (const auto& args :
         {testing::Args{"gallery", "get", "e1", "--app", "/opt/q/quillex"},
          testing::Args{"gallery", "search", "--app=/opt/q/quillex", "q"},
          testing::Args{"gallery", "export", "a", "-o", "d", "--app", "/opt/q/quillex"}}) {
        // Adds the arguments to the message of a check that fails in this round, since the three
        // rounds share the same lines of code.
        SCOPED_TRACE(testing::joined(args));
        // The rounds put the option after a positional, before one in the `=` form, and after
        // another option, so its place behind the subcommand must not matter.
        const auto other = testing::parse(args);
        ASSERT_TRUE(other.has_value()) << other.error().err;
        EXPECT_EQ(other->app, "/opt/q/quillex");
    }
    // Uses on both sides of the subcommand are counted together: one before `gallery` and one
    // after `get` make two, and the second does not quietly replace the first.
    testing::expect_bad({{"--app", "/a", "gallery", "get", "e1", "--app", "/b"},
                         "'--app <PATH>' cannot be used multiple times"});
}

// Each row pairs arguments with text the refusal must contain; several give just a piece of the
// message. Names in angle brackets are part of that text, so renaming a value in the command tree
// means changing rows here.
TEST(CliGallery, BadLines) {
    // -1 is attached with `=` so that it reaches the number check; a lone "+" has no digits, and
    // an empty value has its own message. On `list`, --favourite takes no value, so `true` is left
    // over as a stray argument. In `export -o dir` the option uses up "dir", which leaves no id.
    const Bad cases[] = {
        {{"gallery", "list", "--limit=-1"},
         "invalid value '-1' for '--limit <N>': invalid digit found in string"},
        {{"gallery", "list", "--limit", "+"}, "invalid digit found in string"},
        {{"gallery", "list", "--limit", "18446744073709551616"},
         "number too large to fit in target type"},
        {{"gallery", "list", "--limit="}, "cannot parse integer from empty string"},
        {{"gallery", "list", "--favourite", "true"}, "unexpected argument 'true' found"},
        {{"gallery", "tag", "a", "--favourite", "yes"},
         "invalid value 'yes' for '--favourite <true|false>'; possible values: true, false"},
        {{"gallery", "tag", "a", "--favourite", "TRUE"}, "possible values: true, false"},
        {{"gallery", "tag"}, "the following required arguments were not provided: <ID>..."},
        // A refused value is told before a missing argument.
        {{"gallery", "tag", "--favourite", "yes"},
         "invalid value 'yes' for '--favourite <true|false>'; possible values: true, false"},
        {{"gallery", "delete"}, "the following required arguments were not provided: <ID>..."},
        {{"gallery", "export", "-o", "dir"},
         "the following required arguments were not provided: <ID>..."},
        {{"gallery", "export", "a"},
         "the following required arguments were not provided: --out <DIR>"},
        {{"gallery", "rename", "a"},
         "the following required arguments were not provided: <NEW_NAME>"},
        {{"gallery", "search", "two", "words"}, "unexpected argument 'words' found"},
        {{"gallery", "get", "a", "b"}, "unexpected argument 'b' found"},
        {{"gallery", "open", "a", "--editor=1"}, "unexpected value '1' for '--editor' found"},
        {{"gallery", "clear", "--confirm", "--confirm"},
         "'--confirm' cannot be used multiple times"},
    };
    testing::expect_all_bad(cases);
}

// Builds the expected value for the `upload file` rows. Since the parameter type is known, a row
// can write just {.clipboard = true}; the input path is kept beside the request, not in it.
Upload upload_file(Path input, cli_ipc::UploadFile request) {
    return Upload{upload::File{std::move(request), std::move(input)}};
}

TEST(CliUpload, GoodLines) {
    // "-" stays as it is in the input path. Options may stand before or after the positional, as
    // the two `export` rows show with equal results. The value "-x" is attached with `=`, because
    // as a separate word it would look like an option.
    const Good cases[] = {
        {{"upload", "destinations"}, Upload{upload::Destinations{}}},
        {{"upload", "file", "-", "--clipboard"}, upload_file("-", {.clipboard = true})},
        {{"upload", "file", "shot.png", "--destination", "Imgur", "--format", "jpeg", "--quality",
          "70"},
         upload_file(
             "shot.png",
             {.destination = "Imgur", .format = ImageFormat::jpeg, .quality = std::uint8_t{70}})},
        {{"upload", "test", "Imgur"}, Upload{upload::Test{"Imgur"}}},
        {{"upload", "import", "dest.sxcu"}, Upload{upload::Import{"dest.sxcu"}}},
        {{"upload", "export", "Imgur", "-o", "imgur.quillex"},
         Upload{upload::Export{.destination = "Imgur", .output = "imgur.quillex"}}},
        {{"upload", "export", "--output", "imgur.quillex", "Imgur"},
         Upload{upload::Export{.destination = "Imgur", .output = "imgur.quillex"}}},
        {{"upload", "file", "a.png", "--destination=-x"},
         upload_file("a.png", {.destination = "-x"})},
    };
    testing::expect_all_good(cases);
}

TEST(CliUpload, BadLines) {
    // An empty argument is not the same as an absent one: `file` alone reports a missing argument,
    // while `file ""` reports a value that was not supplied. `export -o x` fails for lack of a
    // destination, because -o takes "x".
    const Bad cases[] = {
        {{"upload", "file"}, "the following required arguments were not provided: <FILE|->"},
        {{"upload", "file", ""}, "a value is required for '<FILE|->' but none was supplied"},
        {{"upload", "file", "a.png", "--destination"},
         "a value is required for '--destination <ID_OR_NAME>'"},
        {{"upload", "file", "a.png", "--clipboard=yes"},
         "unexpected value 'yes' for '--clipboard' found"},
        {{"upload", "test"}, "the following required arguments were not provided: <ID_OR_NAME>"},
        {{"upload", "import"}, "the following required arguments were not provided: <FILE>"},
        {{"upload", "export", "Imgur"},
         "the following required arguments were not provided: --output <FILE>"},
        {{"upload", "export", "-o", "x"},
         "the following required arguments were not provided: <ID_OR_NAME>"},
        {{"upload", "destinations", "x"}, "unexpected argument 'x' found"},
        {{"upload", "file", "a.png", "--destination", "a", "--destination", "b"},
         "cannot be used multiple times"},
        {{"upload", "import", ""}, "a value is required for '<FILE>' but none was supplied"},
    };
    testing::expect_all_bad(cases);
}

TEST(CliAi, GoodLines) {
    // --max-edge 18446744073709551615 is read in full and then lowered to 9223372036854775807,
    // whereas `gallery list --limit` keeps the same number. The id of two blanks is passed on
    // untrimmed and is not treated as empty. -o and --output fill the same field.
    const Good cases[] = {
        {{"ai", "status"}, Ai{ai::Status{}}},
        {{"ai", "ask", "-"}, Ai{ai::Ask{.input = "-"}}},
        {{"ai", "ask", "shot.png", "-p", "What is this?", "--provider", "someone", "--model",
          "m-1"},
         Ai{ai::Ask{
             .input = "shot.png",
             .request = {.prompt = "What is this?", .provider = "someone", .model = "m-1"}}}},
        // No prompt and an empty one are the same question.
        {{"ai", "ask", "shot.png", "--prompt", ""}, Ai{ai::Ask{.input = "shot.png"}}},
        {{"ai", "set-key", "openai", "--clear"},
         Ai{ai::SetKey{.request = {"openai"}, .clear = true}}},
        {{"ai", "set-key", "openai", "--key-file", "-"},
         Ai{ai::SetKey{.request = {"openai"}, .key_file = "-"}}},
        // The runner, not the parser, asks for a key file or --clear.
        {{"ai", "set-key", "openai"}, Ai{ai::SetKey{.request = {"openai"}}}},
        {{"ai", "inbox", "list"}, Ai{ai::AiInbox{ai::inbox::List{}}}},
        {{"ai", "inbox", "latest"}, Ai{ai::AiInbox{ai::inbox::Latest{}}}},
        {{"ai", "inbox", "latest", "--max-edge", "4096", "-o", "h.png"},
         Ai{ai::AiInbox{ai::inbox::Latest{.request = {.max_edge = 4096}, .output = "h.png"}}}},
        {{"ai", "inbox", "latest", "--max-edge", "0"},
         Ai{ai::AiInbox{ai::inbox::Latest{.request = {.max_edge = 0}}}}},
        // Past the wire's signed range the edge is held at its largest.
        {{"ai", "inbox", "latest", "--max-edge", "18446744073709551615"},
         Ai{ai::AiInbox{ai::inbox::Latest{.request = {.max_edge = INT64_MAX}}}}},
        {{"ai", "inbox", "get", "h1", "--max-edge", "+64", "--output", "h.png"},
         Ai{ai::AiInbox{
             ai::inbox::Get{.request = {.id = "h1", .max_edge = 64}, .output = "h.png"}}}},
        {{"ai", "inbox", "get", "  "}, Ai{ai::AiInbox{ai::inbox::Get{.request = {.id = "  "}}}}},
        {{"ai", "inbox", "clear"}, Ai{ai::AiInbox{ai::inbox::Clear{}}}},
    };
    testing::expect_all_good(cases);
}

TEST(CliAi, BadLines) {
    // A short name is reported by its long one: `-p` without text complains about '--prompt
    // <TEXT>'. Of two options that exclude each other, the later is named first: --key-file came
    // before --clear, so --clear is the one refused.
    const Bad cases[] = {
        {{"ai", "ask"}, "the following required arguments were not provided: <FILE|->"},
        {{"ai", "ask", "a.png", "-p"}, "a value is required for '--prompt <TEXT>'"},
        {{"ai", "ask", "a.png", "--prompt"}, "a value is required for '--prompt <TEXT>'"},
        {{"ai", "set-key", "openai", "--key-file", "k.txt", "--clear"},
         "the argument '--clear' cannot be used with '--key-file <FILE|->'"},
        {{"ai", "set-key"}, "the following required arguments were not provided: <PROVIDER>"},
        {{"ai", "inbox", "latest", "--max-edge=-1"},
         "invalid value '-1' for '--max-edge <PX>': invalid digit"},
        {{"ai", "inbox", "latest", "--max-edge", "big"}, "invalid digit found in string"},
        {{"ai", "inbox", "get"}, "the following required arguments were not provided: <ID>"},
        {{"ai", "inbox", "open"}, "unrecognized subcommand 'open'"},
        {{"ai", "status", "now"}, "unexpected argument 'now' found"},
    };
    testing::expect_all_bad(cases);
}

TEST(CliSettings, GoodLines) {
    // A key and value become a JSON object with one entry: "dark" is not JSON and stays a string,
    // -5 becomes a number, and {"region":[]} an object holding an empty array. The `--` ends the
    // options, so that -5 is taken as the value. With --patch the result names the file, or "-",
    // instead.
    const Good cases[] = {
        {{"settings", "get"}, Settings{settings::Get{}}},
        {{"settings", "get", "theme"}, Settings{settings::Get{"theme"}}},
        {{"settings", "set", "theme", "dark"},
         Settings{settings::Set{{json::Object{{"theme", "dark"}}}}}},
        {{"settings", "set", "--patch", "p.json"}, Settings{settings::Set{.patch_file = "p.json"}}},
        {{"settings", "set", "--patch", "-"}, Settings{settings::Set{.patch_file = "-"}}},
        // The value is read as JSON where it spells some.
        {{"settings", "set", "jpegQuality", "--", "-5"},
         Settings{settings::Set{{json::Object{{"jpegQuality", -5}}}}}},
        {{"settings", "set", "shortcuts", "{\"region\":[]}"},
         Settings{settings::Set{
             {json::Object{{"shortcuts", json::Object{{"region", json::Array{}}}}}}}}},
        {{"settings", "open"}, Settings{settings::Open{}}},
        {{"settings", "open", "--tab", "shortcuts"}, Settings{settings::Open{"shortcuts"}}},
        {{"settings", "presets"}, Settings{settings::Presets{}}},
        {{"settings", "status"}, Settings{settings::Status{}}},
    };
    testing::expect_all_good(cases);
}

TEST(CliSettings, BadLines) {
    // --patch excludes the key in either order, and the later of the two is the one refused.
    // Without `--`, "-5" looks like an option and is unknown. An empty `--patch=` is a missing
    // value here, while `--limit=` in the gallery hands the empty text to the number check.
    const Bad cases[] = {
        {{"settings", "set"}, "the following required arguments were not provided: <KEY>, <VALUE>"},
        {{"settings", "set", "theme"},
         "the following required arguments were not provided: <VALUE>"},
        {{"settings", "set", "theme", "--patch", "p.json"},
         "the argument '--patch <FILE|->' cannot be used with '<KEY>'"},
        {{"settings", "set", "--patch", "p.json", "theme"},
         "the argument '<KEY>' cannot be used with '--patch <FILE|->'"},
        {{"settings", "set", "--patch", "p.json", "theme", "dark"},
         "cannot be used with '--patch <FILE|->'"},
        {{"settings", "set", "a", "b", "c"}, "unexpected argument 'c' found"},
        {{"settings", "set", "theme", "-5"}, "unexpected argument '-5' found"},
        {{"settings", "set", "--patch"}, "a value is required for '--patch <FILE|->'"},
        {{"settings", "set", "--patch="},
         "a value is required for '--patch <FILE|->' but none was supplied"},
        {{"settings", "get", "a", "b"}, "unexpected argument 'b' found"},
        {{"settings", "open", "--tab", "a", "--tab", "b"},
         "'--tab <TAB>' cannot be used multiple times"},
        {{"settings", "presets", "--tab", "x"}, "unexpected argument '--tab' found"},
    };
    testing::expect_all_bad(cases);
}

}  // namespace
}  // namespace quillex::command_tree
