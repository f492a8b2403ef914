// Launcher links: quillex://<action> handed to the app as
// `--automation-url <link>`, acted on only while `acceptLauncherLinks` is
// on, and the quillex:// scheme registration that makes the desktop send
// them.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/app.hpp"
#include "app/shell/tray_menu_actions.hpp"
#include "quillex/platform/dialogs.hpp"

namespace quillex::shell {

enum class LauncherAction : std::uint8_t {
    capture_area = 0,
    capture_fullscreen = 1,
    capture_active_window = 2,
    capture_document = 3,
    capture_text = 4,
    pin_area = 5,
    toggle_quick_recording = 6,
    open_settings = 7,
};

// "capture-area" and so on, with at most one trailing "/"; exact and
// case-sensitive.
std::optional<LauncherAction> launcher_action_from_link(std::string_view link);

// What an argument list asks of the launcher-link handler.
struct LinkDecision {
    bool handled = false;                  // the list was a launcher-link call
    std::optional<LauncherAction> action;  // what to run; none: ignored
};
LinkDecision decide_automation_url(const std::vector<std::string>& arguments, bool accept_links);

// The managed state of launcher links: the one confirmation at a time.
struct LauncherLinks {
    std::atomic<bool> confirming{false};
};

// Takes the argument list when its second entry is exactly
// "--automation-url" and starts the link's action when it is one.
bool handle_automation_url_arg(App& app, const std::vector<std::string>& arguments,
                               LauncherLinks& links, const EntryPointActions& actions);

// One link action, on the caller's thread (the task of the link).
void run_launcher_action(App& app, LauncherAction action, LauncherLinks& links,
                         const EntryPointActions& actions);

bool accept_launcher_links(const App& app);

// The confirmation a launcher link asks for, as a "quillex" question with
// OK and Cancel in `dialogs`.
std::function<std::expected<bool, std::string>(App&, const std::string&)> confirm_through(
    platform::Dialogs& dialogs);

// The quillex:// scheme in the user's own desktop folders.
std::expected<void, std::string> set_url_scheme_registration(App& app, bool enable);
// Best effort: a failure goes to standard error.
void rollback_launcher_registration(App& app, std::optional<bool> previous);

}  // namespace quillex::shell
