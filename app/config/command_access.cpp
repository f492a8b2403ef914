/*
 * Decides whether a web page may run a command, from its origin, the command's name and the label
 * of its window. check_command_access refuses foreign origins first, lets names without a colon
 * through, and holds shell commands to the granted list and the window labels. Window dragging has
 * a rule of its own. The lists are compile-time constants, so the same caller always gets the same
 * answer.
 */
#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "app/config/config.hpp"
#include "quillex/platform/webview.hpp"

namespace quillex::config {

namespace {

// The shell's default command set for nine areas, granted alike to every
// window kind of the app.
constexpr std::array<std::string_view, 92> kGranted = {
    // app information
    "app:version",
    "app:name",
    "app:identifier",
    "app:shell_version",
    "app:bundle_type",
    "app:register_listener",
    "app:remove_listener",
    "app:supports_multiple_windows",
    // events
    "event:listen",
    "event:unlisten",
    "event:emit",
    "event:emit_to",
    // images
    "image:new",
    "image:from_bytes",
    "image:from_path",
    "image:rgba",
    "image:size",
    // menus
    "menu:new",
    "menu:append",
    "menu:prepend",
    "menu:insert",
    "menu:remove",
    "menu:remove_at",
    "menu:items",
    "menu:get",
    "menu:popup",
    "menu:create_default",
    "menu:set_as_app_menu",
    "menu:set_as_window_menu",
    "menu:text",
    "menu:set_text",
    "menu:is_enabled",
    "menu:set_enabled",
    "menu:set_accelerator",
    "menu:set_as_windows_menu_for_nsapp",
    "menu:set_as_help_menu_for_nsapp",
    "menu:is_checked",
    "menu:set_checked",
    "menu:set_icon",
    // paths
    "path:resolve_directory",
    "path:resolve",
    "path:normalize",
    "path:join",
    "path:dirname",
    "path:extname",
    "path:basename",
    "path:is_absolute",
    // resources
    "resources:close",
    // tray
    "tray:new",
    "tray:get_by_id",
    "tray:remove_by_id",
    "tray:set_icon",
    "tray:set_icon_as_template",
    "tray:set_icon_with_as_template",
    "tray:set_menu",
    "tray:set_tooltip",
    "tray:set_title",
    "tray:set_visible",
    "tray:set_temp_dir_path",
    "tray:set_show_menu_on_left_click",
    // web views
    "webview:get_all_webviews",
    "webview:webview_position",
    "webview:webview_size",
    "webview:internal_toggle_devtools",
    // windows
    "window:get_all_windows",
    "window:available_monitors",
    "window:current_monitor",
    "window:primary_monitor",
    "window:monitor_from_point",
    "window:cursor_position",
    "window:inner_position",
    "window:outer_position",
    "window:inner_size",
    "window:outer_size",
    "window:scale_factor",
    "window:theme",
    "window:title",
    "window:activity_name",
    "window:scene_identifier",
    "window:is_always_on_top",
    "window:is_closable",
    "window:is_decorated",
    "window:is_enabled",
    "window:is_focused",
    "window:is_fullscreen",
    "window:is_maximizable",
    "window:is_maximized",
    "window:is_minimizable",
    "window:is_minimized",
    "window:is_resizable",
    "window:is_visible",
    "window:internal_toggle_maximize",
};

// The three capabilities; each grants every command above.
constexpr std::array<std::string_view, 1> kCameraBubble = {"camera-bubble"};
// Entries match as whole labels, apart from the last, whose star covers labels such as
// "scrolling-capture-2". Keep the array size equal to the number of entries: a larger size
// compiles but adds empty patterns, which match an empty label.
constexpr std::array<std::string_view, 9> kAppWindows = {
    "capture", "countdown-badge", "document-chooser", "document-review",     "image-editor",
    "main",    "recording-hud",   "region",           "scrolling-capture-*",
};
constexpr std::array<std::string_view, 2> kStepCapture = {"step-capture-hud", "step-guide"};

// The step-capture HUD drags its own window by its grip.
constexpr std::string_view kStartDragging = kStartDraggingCommand;
// An exact label, not a pattern; "step-guide" cannot drag although it shares the group above.
constexpr std::string_view kStartDraggingWindow = "step-capture-hud";

// `*` stands for any run of characters; everything else for itself.
bool pattern_matches(std::string_view pattern, std::string_view text) {
    // `p` and `t` are the positions in pattern and text, `star` is the last star seen, and
    // `resume` is where the text after that star's run is tried next.
    std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            // The star first stands for an empty run.
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            // On a mismatch the last star takes one more character and matching restarts behind
            // it. For "scrolling-capture-*" and "scrolling-capture-12" the star is at 18, and two
            // such steps move `t` from 18 to 20, the end of the text.
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // The text is used up, so whatever pattern remains after trailing stars is a mismatch: "main"
    // does not match "mai".
    return p == pattern.size();
}

// A template because the label lists are arrays of different sizes.
template <std::size_t N>
bool any_matches(const std::array<std::string_view, N>& patterns, std::string_view label) {
    return std::ranges::any_of(patterns,
                               [&](std::string_view p) { return pattern_matches(p, label); });
}

}  // namespace

bool is_shell_command(std::string_view command) {
    // A colon anywhere in the name marks a shell command, so one of the app's own commands must
    // not contain one, or it would need a grant.
    return command.find(':') != std::string_view::npos;
}

bool is_app_origin(std::string_view origin, bool development_build) {
    if (origin == platform::kAppOrigin) return true;
    // An exact comparison, without the final slash that the configured development address has; a
    // release build refuses this origin.
    return development_build && origin == "http://localhost:1420";
}

std::expected<void, std::string> check_command_access(const CommandCaller& caller) {
    // All refusals share one text, so the message does not tell whether origin, command or window
    // was the reason.
    const auto refuse = [&] {
        return std::unexpected(
            fmt::format("Command {} is not allowed from this window", caller.command));
    };
    // Comes before the test for app commands, which would otherwise be open to pages of any
    // origin.
    if (!is_app_origin(caller.origin, caller.development_build)) return refuse();
    // The app's own commands need no grant and work from any window, whatever its label.
    if (!is_shell_command(caller.command)) return {};
    // Settled before the granted list, so adding this command to kGranted would not open it to
    // further windows.
    if (caller.command == kStartDragging) {
        if (caller.window_label == kStartDraggingWindow) return {};
        return refuse();
    }
    if (std::ranges::find(kGranted, caller.command) == kGranted.end()) return refuse();
    const std::string_view label = caller.window_label;
    // The three groups have equal rights; a label that fits none of them gets no shell command,
    // even a granted one.
    if (any_matches(kCameraBubble, label) || any_matches(kAppWindows, label) ||
        any_matches(kStepCapture, label))
        return {};
    return refuse();
}

// A view of the constant list, valid for the whole run; the window labels and the dragging rule
// are not part of it.
std::span<const std::string_view> granted_shell_commands() { return kGranted; }

}  // namespace quillex::config
