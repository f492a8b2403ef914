// Start at sign-in: the XDG autostart entry that starts the app with
// --background. The entry, not settings.json, tells whether it is on.
#pragma once

#include <expected>
#include <string>

#include "app/settings/settings_apply.hpp"
#include "app/shell/app.hpp"
#include "quillex/platform/desktop_entries.hpp"

namespace quillex::shell {

// The user's desktop folders and this executable.
std::expected<platform::DesktopEntryPlace, std::string> desktop_entry_place(App& app);

std::expected<bool, std::string> read_autostart_status(App& app);
std::expected<void, std::string> set_autostart_entry(App& app, bool enable);
std::expected<settings::AutostartSnapshot, std::string> read_autostart_entries(App& app);
std::expected<void, std::string> restore_autostart_entries(
    App& app, const settings::AutostartSnapshot& snapshot);

}  // namespace quillex::shell
