#include "app/shell/command_windows.hpp"

#include <gtest/gtest.h>

#include "app/config/config.hpp"

namespace quillex::shell {
namespace {

TEST(CommandWindows, RefuseAWebWindowTheCommandsLineLeavesOut) {
    struct Case {
        std::string_view command;
        std::string_view label;
        bool allowed;
    };
    const Case cases[] = {
        {"camera_bubble_ready", "camera-bubble", true},
        {"camera_bubble_ready", "main", false},
        {"cancel_countdown_badge", "countdown-badge", true},
        // The badge's two answer any other window with null themselves.
        {"cancel_countdown_badge", "countdown-badge-2", true},
        {"countdown_badge_content", "main", true},
        // Setup answers another window in its own words, and the screen
        // access request always succeeds.
        {"save_setup_destination", "capture", true},
        {"finish_setup", "image-editor", true},
        {"request_setup_screen_access", "main", true},
        {"request_setup_screen_access", "capture", true},
        {"scrolling_capture_action", "scrolling-capture-0123", true},
        {"scrolling_capture_action", "scrolling-capture", false},
        {"scrolling_capture_action", "main", false},
        {"get_settings", "step-guide", true},
        {"get_settings", "recording-hud", false},
        {"get_settings", "some-other-window", false},
        {"quit_app", "main", false},
        // The app's own calls name no window; an unknown command is the
        // dispatcher's to answer.
        {"quit_app", "", true},
        {"no_such_command", "main", true},
    };
    for (const Case& c : cases) {
        const auto checked = check_command_window(c.command, c.label);
        EXPECT_EQ(checked.has_value(), c.allowed) << c.command << " from " << c.label;
        if (!checked) {
            EXPECT_EQ(checked.error(), "Command " + std::string(c.command) +
                                           " is not allowed from window " + std::string(c.label));
        }
    }
}

TEST(CommandWindows, MainIsTheConfiguredMainWindow) {
    const auto& main = config::application_config().main_window;
    const WebWindow& first = web_windows().front();
    EXPECT_EQ(first.label, main.label);
    EXPECT_EQ(first.page, main.page);
    EXPECT_EQ(first.window, windows::main_window);
}

}  // namespace
}  // namespace quillex::shell
