// The model's own guards, fed with matches that the tree would never give.
#include <gtest/gtest.h>

#include <map>

#include "cli/command_tree/matches.hpp"
#include "cli/command_tree/tree.hpp"
#include "shared/i18n/i18n.hpp"

namespace quillex::command_tree {
namespace {

// Built once and kept for the whole run, because the matches hold plain pointers into this tree.
// It comes from the real builder, so the expectations below follow the actual declarations and
// their order.
const detail::Command& tree() {
    static const auto root = detail::build_cli_command(
        [](std::uint8_t id) { return std::string(i18n::english_native_texts()[id]); });
    return *root;
}

// The matches with the command of the tree each one names, as the reader
// hands them over.
Matches of_tree(const Matches& matches, const detail::Command* command = &tree()) {
    // Works on a copy, which leaves the caller's matches unchanged and lets a test extend them and
    // parse again. The children are rebuilt as well, since `subcommand` points to const matches
    // and cannot be given a command in place.
    Matches out = matches;
    out.command = command;
    if (matches.subcommand) {
        // Once a level has no command, the levels below it get none either, rather than searching
        // through a null pointer.
        const detail::Command* sub =
            command == nullptr ? nullptr : command->find_subcommand(matches.subcommand->name);
        out.subcommand = std::make_shared<Matches>(of_tree(*matches.subcommand, sub));
    }
    return out;
}

// Leaves the command pointer null; `of_tree` sets it by name later.
std::shared_ptr<Matches> command(std::string name) {
    auto m = std::make_shared<Matches>();
    m->name = std::move(name);
    return m;
}

Matches top(std::shared_ptr<Matches> sub) {
    Matches m;
    m.name = "quillex-cli";
    m.subcommand = std::move(sub);
    return m;
}

// An unexpected success becomes "parsed as ..." with the command path, so a failed comparison
// shows what was accepted.
std::string error_of(const Matches& matches) {
    const auto parsed = parse_subcommand(of_tree(matches));
    return parsed ? "parsed as " + command_path(*parsed) : parsed.error();
}

TEST(CliParseSubcommand, MissingOrUnknownSubcommands) {
    EXPECT_EQ(error_of(top(nullptr)), "a subcommand is required but one was not provided");
    EXPECT_EQ(error_of(top(command("colour"))), "the subcommand 'colour' wasn't recognized");
    // "record" is found at the root, and the error comes from the lookup one level down, with the
    // same text as for an empty command line.
    EXPECT_EQ(error_of(top(command("record"))),
              "a subcommand is required but one was not provided");

    auto ai = command("ai");
    ai->subcommand = command("inbox");
    EXPECT_EQ(error_of(top(ai)), "a subcommand is required but one was not provided");

    auto gallery = command("gallery");
    // Differs from the real name only in its capital, which shows that names are matched
    // case-sensitively.
    gallery->subcommand = command("List");
    EXPECT_EQ(error_of(top(gallery)), "the subcommand 'List' wasn't recognized");
}

TEST(CliParseSubcommand, MatchesOfAnotherCommandFillNoRecord) {
    // Screenshot's arguments would fill a Screenshot, not the list of
    // windows; matches without a command fill nothing.
    for (const detail::Command* command :
         {tree().find_subcommand("screenshot"), static_cast<const detail::Command*>(nullptr)}) {
        // Set up by hand, because `of_tree` would replace the wrong command with the one that
        // belongs to the name.
        Matches windows;
        windows.name = "windows";
        windows.command = command;
        // Given so that a missing flag cannot be the reason for the failure; the mismatch of the
        // record has to be.
        windows.flags["include_minimized"] = true;
        Matches root = top(std::make_shared<Matches>(windows));
        root.command = &tree();
        const auto parsed = parse_subcommand(root);
        ASSERT_FALSE(parsed.has_value()) << command_path(*parsed);
        EXPECT_EQ(parsed.error(), "the arguments of 'windows' do not fill its record");
    }
}

// The leaf of `path` under the root, with the values and flags it was given.
std::shared_ptr<Matches> chain(const std::vector<std::string>& path,
                               std::map<std::string, std::vector<std::string>, std::less<>> values,
                               std::map<std::string, bool, std::less<>> flags) {
    // `path` must have at least one entry. Only the last level receives the values and flags; the
    // levels above it carry just their names.
    std::shared_ptr<Matches> root = command(path.front());
    Matches* leaf = root.get();
    for (std::size_t i = 1; i < path.size(); ++i) {
        auto next = command(path[i]);
        // The parent takes shared ownership before `next` goes out of scope, so the plain pointer
        // `leaf` stays valid. It is also the way to keep writing to the leaf, which the parent
        // sees as const.
        leaf->subcommand = next;
        leaf = next.get();
    }
    leaf->values = std::move(values);
    leaf->flags = std::move(flags);
    return root;
}

// Each case supplies everything declared before the expected id and leaves that id out, so the
// table also pins the order in which arguments are checked.
TEST(CliParseSubcommand, MissingFieldsNameTheirId) {
    struct Case {
        std::vector<std::string> path;
        std::map<std::string, std::vector<std::string>, std::less<>> values;
        std::map<std::string, bool, std::less<>> flags;
        std::string id;  // of the message
    };
    // The three "media clip" cases show the progress: with nothing given `source` is reported,
    // with `source` given it is `audio_only`, and with that flag present as false it is `output`.
    // False is enough, because only a flag absent from the map counts as missing.
    const Case cases[] = {
        {{"screenshot"}, {}, {}, "restore"},
        {{"edit"}, {}, {}, "input"},
        {{"step", "export"}, {}, {}, "id"},
        {{"media", "clip"}, {}, {}, "source"},
        {{"media", "clip"}, {{"source", {"r"}}}, {}, "audio_only"},
        {{"media", "clip"}, {{"source", {"r"}}}, {{"audio_only", false}}, "output"},
        // A defaulted value missing from the matches is reported like a required one.
        {{"media", "frame"}, {{"source", {"r"}}}, {}, "at"},
        {{"media", "gif"}, {{"source", {"r"}}}, {}, "fps"},
        {{"media", "share-page"}, {{"id", {"r"}}}, {}, "confirm"},
        {{"studio", "auto-zoom"}, {{"id", {"r"}}}, {}, "strength"},
        {{"studio", "save"}, {{"id", {"r"}}}, {}, "project"},
        {{"studio", "export"}, {{"id", {"r"}}}, {}, "plain"},
        {{"ai", "ask"}, {}, {}, "input"},
        {{"ai", "set-key"}, {}, {}, "provider"},
        {{"ai", "set-key"}, {{"provider", {"p"}}}, {}, "clear"},
        {{"ai", "inbox", "get"}, {}, {}, "id"},
        {{"gallery", "list"}, {}, {}, "favourite"},
        {{"gallery", "get"}, {}, {}, "id"},
        {{"gallery", "search"}, {}, {}, "query"},
        {{"gallery", "rename"}, {{"id", {"a"}}}, {}, "name"},
        {{"gallery", "clear"}, {}, {}, "confirm"},
        {{"gallery", "export"}, {{"ids", {"a"}}}, {}, "out"},
        {{"gallery", "open"}, {{"id", {"a"}}}, {}, "editor"},
        {{"upload", "file"}, {}, {}, "input"},
        {{"upload", "file"}, {{"input", {"-"}}}, {}, "clipboard"},
        {{"upload", "test"}, {}, {}, "destination"},
        {{"upload", "import"}, {}, {}, "file"},
        {{"upload", "export"}, {{"destination", {"d"}}}, {}, "output"},
        {{"shots", "run"}, {{"recipe", {"r.json"}}}, {}, "dry_run"},
        {{"document", "render"}, {{"input", {"r.pdf"}}}, {}, "dpi"},
        {{"document", "compose"}, {}, {}, "output"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(error_of(top(chain(c.path, c.values, c.flags))),
                  "the following required argument was not provided: " + c.id)
            << testing::PrintToString(c.path);
    }
}

// Covers the branch that lets a list pass without values even where it is required.
TEST(CliParseSubcommand, ListsWithoutValuesAreEmpty) {
    struct Case {
        std::vector<std::string> path;
        std::map<std::string, std::vector<std::string>, std::less<>> values;
        std::map<std::string, bool, std::less<>> flags;
        Commands expected;
    };
    // Matches built by hand contain no defaults, so the compose case spells them out along with
    // its flag. As the expected record sets only `output`, the case also checks that these texts
    // parse to the record's own initial values.
    const Case cases[] = {
        {{"gallery", "delete"}, {}, {}, Gallery{gallery::Delete{}}},
        {{"gallery", "tag"}, {}, {}, Gallery{gallery::Tag{}}},
        {{"gallery", "export"}, {{"out", {"d"}}}, {}, Gallery{gallery::Export{.output_dir = "d"}}},
        {{"document", "compose"},
         {{"output", {"o.pdf"}},
          {"page_size", {"auto"}},
          {"orientation", {"portrait"}},
          {"split", {"smart"}},
          {"margin_mm", {"0"}}},
         {{"ocr", false}},
         Document{document::Compose{.output = "o.pdf"}}},
    };
    for (const Case& c : cases) {
        const auto parsed = parse_subcommand(of_tree(top(chain(c.path, c.values, c.flags))));
        ASSERT_TRUE(parsed.has_value()) << testing::PrintToString(c.path) << ": " << parsed.error();
        EXPECT_EQ(*parsed, c.expected) << testing::PrintToString(c.path);
    }
}

// The same matches are completed step by step, and each parse stops at the next gap: first
// `clipboard`, then `bg_border`. Optional arguments of "edit" that are left out are passed over
// without an error.
TEST(CliParseSubcommand, TheFirstMissingFieldInTableOrderIsReported) {
    auto edit = command("edit");
    edit->values["input"] = {"a.png"};
    EXPECT_EQ(error_of(top(edit)), "the following required argument was not provided: clipboard");
    edit->flags["clipboard"] = false;
    EXPECT_EQ(error_of(top(edit)), "the following required argument was not provided: bg_border");
    edit->flags["bg_border"] = true;
    const auto parsed = parse_subcommand(of_tree(top(edit)));
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    // Typed as `Commands` so that the comparison covers the chosen alternative as well as its
    // fields.
    const Commands expected = Edit{.input = "a.png", .bg_border = true};
    EXPECT_EQ(*parsed, expected);
}

TEST(CliParseSubcommand, ListsKeepEveryValueInOrder) {
    auto scan = command("scan");
    scan->values["input"] = {"a.png"};
    // The repeated "face" and the unsorted literals would reveal a list that drops duplicates or
    // sorts its values.
    scan->values["categories"] = {"face", "email", "face"};
    scan->values["literals"] = {"b", "a"};
    const auto parsed = parse_subcommand(of_tree(top(scan)));
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    const Commands expected = Scan{
        .input = "a.png",
        .categories = {SensitiveCategory::Face, SensitiveCategory::Email, SensitiveCategory::Face},
        .literals = {"b", "a"}};
    EXPECT_EQ(*parsed, expected);
}

// Commands are built directly, without matches, so this checks the order of the tables rather than
// the parse: `color::History` has to be entry 1 and `document::Capture` entry 4. "share-page"
// shows that the names come from the tables, not from the types.
TEST(CliCommandPath, NamesEveryLevel) {
    EXPECT_EQ(command_path(Mcp{}), "mcp");
    EXPECT_EQ(command_path(Record{record::Start{}}), "record start");
    EXPECT_EQ(command_path(Ai{ai::AiInbox{ai::inbox::Get{}}}), "ai inbox get");
    EXPECT_EQ(command_path(Media{media::SharePage{}}), "media share-page");
    EXPECT_EQ(command_path(Color{color::History{}}), "color history");
    EXPECT_EQ(command_path(Document{document::Capture{}}), "document capture");
}

}  // namespace
}  // namespace quillex::command_tree
