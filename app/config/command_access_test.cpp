/*
 * Checks the command access rule and the fixed application configuration as plain function calls,
 * with no window or web view. The access tests build a caller from a command, a window label and
 * an origin, and read the expected result as allowed or as an error text. The grant table is
 * tested from two sides: through sample calls and through its list of keys. The last test pins
 * configuration values, so a deliberate change to one of them has to be made here too.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/config/config.hpp"

namespace quillex::config {
namespace {

constexpr std::string_view kApp = "quillex-app://localhost";

struct AccessCase {
    std::string_view command;
    std::string_view window;
    std::string_view origin;
    bool allowed;
};

TEST(CommandAccess, GrantsFollowTheWindowLabel) {
    // Labels match case-sensitively and in full, so "Main" and "main-2" get nothing from the
    // grants of "main". The scrolling capture grant is a prefix that includes the hyphen:
    // "scrolling-capture-" passes with nothing after it, while "scrolling-capture" is refused.
    const AccessCase cases[] = {
        {"event:listen", "scrolling-capture-3f2a", kApp, true},
        {"event:listen", "scrolling-capture-", kApp, true},
        {"event:listen", "scrolling-capture", kApp, false},
        {"event:emit", "main", kApp, true},
        {"window:inner_size", "main", kApp, true},
        {"window:scale_factor", "capture", kApp, true},
        {"window:inner_size", "camera-bubble", kApp, true},
        {"path:join", "step-guide", kApp, true},
        {"window:close", "main", kApp, false},
        {"window:hide", "main", kApp, false},
        {"window:set_position", "main", kApp, false},
        {"window:create", "main", kApp, false},
        {"notification:notify", "main", kApp, false},
        {"dialog:open", "capture", kApp, false},
        {"opener:open_url", "main", kApp, false},
        {"global-shortcut:register", "main", kApp, false},
        {"event:listen", "some-other-window", kApp, false},
        {"event:listen", "Main", kApp, false},
        {"event:listen", "main-2", kApp, false},
        {"window:start_dragging", "step-capture-hud", kApp, true},
        {"window:start_dragging", "main", kApp, false},
    };
    for (const auto& c : cases) {
        const auto result = check_command_access({c.command, c.window, c.origin});
        EXPECT_EQ(result.has_value(), c.allowed) << c.command << " from " << c.window;
        // Only a refusal holds an error, so error() may be read only in this branch.
        if (!result) {
            EXPECT_NE(result.error().find(std::string(c.command)), std::string::npos);
        }
    }
}

TEST(CommandAccess, OwnCommandsSkipTheTableButNotTheOrigin) {
    // Neither name carries an area, so no grant is looked up and even an unknown label passes.
    EXPECT_TRUE(check_command_access({"save_settings", "unknown-window", kApp}));
    EXPECT_TRUE(check_command_access({"ai_set_key", "main", kApp}));
    EXPECT_FALSE(check_command_access({"save_settings", "main", "https://example.com"}));
    EXPECT_FALSE(check_command_access({"event:listen", "main", "https://example.com"}));
    // This origin begins with the whole of the app's own, so a mere prefix comparison would accept
    // it.
    EXPECT_FALSE(
        check_command_access({"save_settings", "main", "quillex-app://localhost.evil.example"}));
    // The development server counts only in a development build.
    EXPECT_FALSE(check_command_access({"get_settings", "main", "http://localhost:1420"}));
    // The fourth member is development_build; the call above leaves it out and gets its default,
    // false.
    EXPECT_TRUE(check_command_access({"get_settings", "main", "http://localhost:1420", true}));
}

TEST(CommandAccess, TableKeysAreDistinctShellCommands) {
    const auto keys = granted_shell_commands();
    // The set drops repeats, so a key listed twice makes it smaller than the span.
    std::set<std::string_view> distinct(keys.begin(), keys.end());
    EXPECT_EQ(distinct.size(), keys.size());
    for (std::string_view key : keys) EXPECT_TRUE(is_shell_command(key)) << key;
}

TEST(ApplicationConfig, IdentityAndMainWindow) {
    const ApplicationConfig& config = application_config();
    EXPECT_EQ(app_information("app:name"), "quillex");
    EXPECT_EQ(app_information("app:version"), "0.4.3");
    EXPECT_EQ(app_information("app:identifier"), "com.tevran.quillex");
    // An unrecognised "app:" command yields an empty text, not an error.
    EXPECT_EQ(app_information("app:shell_version"), "");
    EXPECT_EQ(config.package.description.size(), 64u);
    EXPECT_EQ(config.main_window.width, 980u);
    EXPECT_EQ(config.main_window.min_height, 520u);
    EXPECT_FALSE(config.main_window.visible_when_created);
}

}  // namespace
}  // namespace quillex::config
