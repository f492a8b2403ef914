/*
 * Checks the command tree in two ways: on small trees built by hand and on the full tree that
 * build_cli_command returns. The small ones pin down when fillers run, how global options are
 * ordered and inherited, and how a form carries text into the fields of a record. The full tree is
 * walked recursively through subcommands(), which makes the lazy groups fill themselves, and each
 * command is checked on the way. Every test builds its own commands, so none depends on another.
 */
#include "cli/command_tree/tree.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "cli/command_tree/help.hpp"

namespace quillex::command_tree::detail {
namespace {

// The ids keep the order of args(), so comparing the result checks the order of the arguments as
// well as their presence.
std::vector<std::string> arg_ids(const Command& command) {
    std::vector<std::string> ids;
    for (const auto& arg : command.args()) ids.push_back(arg->id);
    return ids;
}

TEST(CliCommandTree, AFillerRunsOnceWhenTheCommandIsFirstLookedAt) {
    Command root("tool", "about", nullptr);
    root.add_global_options(true);
    int runs = 0;
    // The filler counts its runs through a captured reference, so both a filler that runs too
    // early and one that runs twice show up.
    Command& group = root.subcommand("group", "a group", [&runs](Command& g) {
        ++runs;
        g.subcommand("leaf", "a leaf").flag("force", "Force it");
        g.set_after_help("After.");
    });
    // This sibling is never looked at. Its filler fails the test if a look at the group also fills
    // its neighbours.
    root.subcommand("other", "other", [](Command&) { FAIL() << "not looked at"; });

    // Finding the group among the root's commands does not fill it.
    ASSERT_EQ(root.find_subcommand("group"), &group);
    EXPECT_EQ(runs, 0);

    // This is the first look inside the group and has to run the filler, because the leaf that
    // makes it a group is added there.
    EXPECT_TRUE(group.is_group());
    EXPECT_EQ(group.after_help(), "After.");
    const Command* leaf = group.find_subcommand("leaf");
    ASSERT_NE(leaf, nullptr);
    EXPECT_NE(leaf->find_long("force"), nullptr);
    // Several looks have been taken by now, and the count must still be one.
    EXPECT_EQ(runs, 1);
}

TEST(CliCommandTree, GlobalOptionsComeFirstAndFollowTheGroupsAppRule) {
    Command root("tool", "about", nullptr);
    root.add_global_options(true);
    // The three commands cover an argument added directly, one added by a filler, and a filler
    // that drops the app option for itself and its child.
    Command& plain = root.subcommand("plain", "plain");
    plain.flag("own", "Own flag");
    Command& lazy = root.subcommand("lazy", "lazy", [](Command& c) { c.flag("own", "Own flag"); });
    Command& no_app = root.subcommand("no-app", "no app", [](Command& c) {
        c.without_global_app();
        c.subcommand("child", "child").flag("own", "Own flag");
    });

    const std::vector<std::string> with_app{"json", "app", "timeout", "own"};
    EXPECT_EQ(arg_ids(plain), with_app);
    EXPECT_EQ(arg_ids(lazy), with_app);
    const std::vector<std::string> without_app{"json", "timeout"};
    EXPECT_EQ(arg_ids(no_app), without_app);
    const Command* child = no_app.find_subcommand("child");
    ASSERT_NE(child, nullptr);
    // The child never calls without_global_app itself, so the missing "app" must come from its
    // parent.
    EXPECT_EQ(arg_ids(*child), (std::vector<std::string>{"json", "timeout", "own"}));
}

TEST(CliCommandTree, TheWholeTreeFillsWithoutADefect) {
    auto root = build_cli_command([](std::uint8_t) { return std::string("label"); });
    // Walks every command, so each filler runs; a defect throws.
    std::size_t commands = 0;
    // A lambda cannot name itself, so it receives itself as a parameter. The return type is
    // spelled out because the recursive call stands in the body from which it would otherwise be
    // deduced.
    const auto walk = [&commands](auto& self, const Command& command) -> void {
        ++commands;
        EXPECT_NE(command.find_long("json"), nullptr) << command.path();
        for (const auto& sub : command.subcommands()) self(self, *sub);
    };
    ASSERT_NO_THROW(walk(walk, *root));
    EXPECT_NE(root->find_subcommand("colour"), nullptr);
    EXPECT_GT(commands, root->subcommands().size());
}

TEST(CliCommandTree, EveryArgumentOfTheTreeFillsAField) {
    auto root = build_cli_command([](std::uint8_t) { return std::string("label"); });
    const auto walk = [](auto& self, const Command& command) -> void {
        bool own_args = false;
        for (const auto& arg : command.args()) {
            EXPECT_TRUE(static_cast<bool>(arg->fill)) << command.path() << " " << arg->id;
            own_args = own_args || !arg->global;
        }
        // A command that has only global options needs no record type, so the check is limited to
        // commands with arguments of their own.
        if (own_args) {
            EXPECT_NE(command.record_type(), nullptr) << command.path();
        }
        for (const auto& sub : command.subcommands()) self(self, *sub);
    };
    walk(walk, *root);
}

// Help pages speak of what this system does: no other system's inputs or
// window behaviour.
TEST(CliCommandTree, NoHelpPageSpeaksOfAnotherSystem) {
    auto root = build_cli_command([](std::uint8_t) { return std::string("label"); });
    const auto walk = [](auto& self, const Command& command) -> void {
        const std::string help = render_help(command);
        // The search is case-sensitive, so the name of the "windows" command in a help text does
        // not count as a match.
        for (const char* word : {"Windows", "DirectShow", "dshow", "when supported"})
            EXPECT_EQ(help.find(word), std::string::npos) << command.path() << ": " << word;
        for (const auto& sub : command.subcommands()) self(self, *sub);
    };
    walk(walk, *root);
    const Command* record = root->find_subcommand("record");
    ASSERT_NE(record, nullptr);
    const Command* start = record->find_subcommand("start");
    ASSERT_NE(start, nullptr);
    EXPECT_NE(render_help(*start).find("PulseAudio input"), std::string::npos);
}

// A record of every shape a declaration fills.
struct Sample {
    struct Inner {
        std::optional<std::string> word;
    };
    std::optional<std::uint8_t> level;
    std::vector<std::string> tags;
    std::string mode = "quiet";
    bool loud = false;
    Inner inner;
    // Inner has no comparison of its own, so its word is compared directly.
    bool operator==(const Sample& other) const {
        return level == other.level && tags == other.tags && mode == other.mode &&
               loud == other.loud && inner.word == other.inner.word;
    }
};

TEST(CliCommandTree, AFormFillsTheFieldsItsArgumentsAreDeclaredWith) {
    Command command("sample", "about", nullptr);
    const auto form = form_of<Sample>(command);
    Arg& level =
        form.option("level", "1-100", "", ranged_value<std::uint8_t>(1, 100), &Sample::level);
    Arg& tags = form.option("tag", "TAG", "", text_value(), &Sample::tags);
    // A setter takes the place of a member pointer. The added "as " proves that it ran, and "jpg"
    // arriving as "jpeg" shows that it receives the main word and not the alias.
    Arg& mode = form.option("mode", "MODE", "", enum_word_value<ImageFormat>(),
                            [](Sample& s, std::string word) { s.mode = "as " + word; });
    Arg& loud = form.flag("loud", "", &Sample::loud);
    Arg& word =
        form.part(&Sample::inner).option("word", "WORD", "", text_value(), &Sample::Inner::word);
    EXPECT_EQ(*command.record_type(), typeid(Sample));

    Sample sample;
    // The tags are given as "b" and then "a" to show that repeated values are appended in the
    // order given. A flag has no value, so its text is empty.
    const struct {
        Arg* arg;
        std::string text;
    } given[] = {{&level, "100"}, {&tags, "b"}, {&tags, "a"},
                 {&mode, "jpg"},  {&loud, ""},  {&word, "w"}};
    for (const auto& g : given) EXPECT_EQ(g.arg->fill(&sample, g.text), std::nullopt) << g.text;
    const Sample expected{.level = std::uint8_t{100},
                          .tags = {"b", "a"},
                          .mode = "as jpeg",
                          .loud = true,
                          .inner = {.word = "w"}};
    EXPECT_EQ(sample, expected);

    // The check the command line is held to and the reading of the field
    // are one: what one refuses, the other refuses with the same reason.
    for (const std::string text : {"0", "101", "256", "x"}) {
        const auto reason = level.kind.check(text);
        ASSERT_TRUE(reason.has_value()) << text;
        EXPECT_EQ(level.fill(&sample, text), reason) << text;
    }
    // The refused texts must leave the earlier value in place.
    EXPECT_EQ(sample.level, std::uint8_t{100});
    EXPECT_EQ(mode.kind.possible_values, (std::vector<std::string>{"png", "jpeg", "webp"}));
    EXPECT_TRUE(mode.kind.check("gif").has_value());
}

// Asking again for the same record type is allowed, but a second type is refused, since all
// arguments of a command fill one object.
TEST(CliCommandTree, ACommandFillsOneRecord) {
    Command command("sample", "about", nullptr);
    form_of<Sample>(command);
    EXPECT_NO_THROW(form_of<Sample>(command));
    EXPECT_THROW(form_of<Sample::Inner>(command), std::logic_error);
}

}  // namespace
}  // namespace quillex::command_tree::detail
