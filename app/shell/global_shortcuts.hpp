// Global shortcuts: the bindings of the `shortcuts` setting registered
// system-wide, and what a press does.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings/settings.hpp"
#include "app/settings/settings_validation.hpp"
#include "app/settings/shortcut_refusals.hpp"
#include "app/shell/app.hpp"
#include "app/shell/notifications.hpp"
#include "app/shell/tray_menu_actions.hpp"
#include "quillex/platform/global_shortcuts.hpp"
#include "quillex/platform/windows.hpp"

namespace quillex::shell {

// What a shortcut press reaches.
struct ShortcutServices {
    const EntryPointActions* actions = nullptr;
    Notifier notifier;
    std::function<platform::ShiftKeys()> shift_keys;
    std::function<ForegroundWindow()> foreground_window;
};

// Validates `settings` and registers every binding the system accepts, in
// order. Bindings it refuses are skipped and their messages, joined, are the
// error; the others stay registered.
std::expected<void, std::string> register_shortcuts(App& app, const settings::Settings& settings,
                                                    const ShortcutServices& services);
// The binding texts the last registration could not register, as written in
// the settings; empty after unregister_all_shortcuts.
std::vector<std::string> refused_shortcuts();
// The same bindings with their actions and the system's words.
std::vector<settings::RefusedShortcut> refused_shortcut_bindings();
void unregister_all_shortcuts();
// While a window records a new shortcut the registered ones let their keys
// go, so that window gets the keys it is shown and no shortcut fires. The
// window lets go when the recording ends, and its close lets go too.
void hold_shortcuts_while_recording(bool hold);

using settings::shortcut_label;
// The start-up notice after a failed registration: the shortcuts another
// program holds by name, when that is all that went wrong; else the general
// advice.
std::string startup_shortcut_notice(std::string_view language,
                                    std::span<const settings::RefusedShortcut> refused_bindings);

// The start-up steps after a failed registration: the error is kept for
// `shortcutError`, the bindings that were registered stay, the windows and
// standard error hear of it and a notification says so.
void report_startup_shortcut_failure(App& app, const std::string& error, const Notifier& notifier);

// The window that has the focus now and whether another process owns it.
// No focused window, or one that cannot be read, counts as none, which
// stands for a window of this process.
ForegroundWindow read_foreground_window(platform::WindowSystem& windows);

// Actions that are not captures and so do not cancel a capture countdown.
bool acts_during_countdown(std::string_view action);
// The Shift flag: a chord with Shift needs both Shift keys down, one without
// needs either.
bool shortcut_shift_flag(bool chord_has_shift, platform::ShiftKeys keys);
// Cancels a pending capture countdown; true when there was one.
bool cancel_pending_capture_countdown(AppState& state);

void handle_shortcut_event(App& app, const std::string& action, const settings::Shortcut& shortcut,
                           platform::HotKeyState state, const ShortcutServices& services);
// The task a press starts.
void run_shortcut_action(App& app, const std::string& action,
                         std::optional<ForegroundWindow> foreground, bool shift,
                         const ShortcutServices& services);

}  // namespace quillex::shell
