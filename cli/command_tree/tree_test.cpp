#include "cli/command_tree/tree.hpp"

#include <gtest/gtest.h>

namespace quillex::command_tree::detail {
namespace {

std::vector<std::string> arg_ids(const Command& command) {
    std::vector<std::string> ids;
    for (const auto& arg : command.args()) ids.push_back(arg->id);
    return ids;
}

TEST(CliCommandTree, AFillerRunsOnceWhenTheCommandIsFirstLookedAt) {
    Command root("tool", "about", nullptr);
    root.add_global_options(true);
    int runs = 0;
    Command& group = root.subcommand("group", "a group", [&runs](Command& g) {
        ++runs;
        g.subcommand("leaf", "a leaf").flag("force", "Force it");
        g.set_after_help("After.");
    });
    root.subcommand("other", "other", [](Command&) { FAIL() << "not looked at"; });

    // Finding the group among the root's commands does not fill it.
    ASSERT_EQ(root.find_subcommand("group"), &group);
    EXPECT_EQ(runs, 0);

    EXPECT_TRUE(group.is_group());
    EXPECT_EQ(group.after_help(), "After.");
    const Command* leaf = group.find_subcommand("leaf");
    ASSERT_NE(leaf, nullptr);
    EXPECT_NE(leaf->find_long("force"), nullptr);
    EXPECT_EQ(runs, 1);
}

TEST(CliCommandTree, GlobalOptionsComeFirstAndFollowTheGroupsAppRule) {
    Command root("tool", "about", nullptr);
    root.add_global_options(true);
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
    EXPECT_EQ(arg_ids(*child), (std::vector<std::string>{"json", "timeout", "own"}));
}

TEST(CliCommandTree, TheWholeTreeFillsWithoutADefect) {
    auto root = build_cli_command([](std::uint8_t) { return std::string("label"); });
    // Walks every command, so each filler runs; a defect throws.
    std::size_t commands = 0;
    const auto walk = [&commands](auto& self, const Command& command) -> void {
        ++commands;
        EXPECT_NE(command.find_long("json"), nullptr) << command.path();
        for (const auto& sub : command.subcommands()) self(self, *sub);
    };
    ASSERT_NO_THROW(walk(walk, *root));
    EXPECT_NE(root->find_subcommand("colour"), nullptr);
    EXPECT_GT(commands, root->subcommands().size());
}

}  // namespace
}  // namespace quillex::command_tree::detail
