// Desktop entry files in the user's own XDG folders: the autostart entry
// that starts the app at sign-in, and the handler entry that makes the
// desktop open quillex:// links with the app.
//
// Only the user's own folders are written: $XDG_CONFIG_HOME (default
// ~/.config) and $XDG_DATA_HOME (default ~/.local/share). Every file is
// replaced through a temporary file and a rename; symbolic links in place of
// an entry are never followed or replaced.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "quillex/platform/environment.hpp"
#include "quillex/platform/files.hpp"

namespace quillex::platform {

struct XdgFolders {
    std::filesystem::path config_home;
    std::filesystem::path data_home;

    // From XDG_CONFIG_HOME / XDG_DATA_HOME (absolute values only, as the
    // base-directory rules say), else from HOME.
    static std::expected<XdgFolders, std::string> from_environment(
        const EnvironmentLookup& environment);
};

struct DesktopEntryPlace {
    XdgFolders folders;
    // The program the entries start; asked only when an entry is written.
    std::function<IoResult<std::filesystem::path>()> executable;
};

using EntryResult = std::expected<void, std::string>;

// ---- start at sign-in: <config>/autostart/quillex.desktop ----

std::filesystem::path autostart_entry_path(const XdgFolders& folders);

// True when the entry exists, starts an existing program ("path" quoted at
// the front of Exec) and is not switched off by Hidden=true.
std::expected<bool, std::string> read_autostart_status(const XdgFolders& folders);
// On: writes the entry with `"<program>" --background` (the caller verifies
// it with read_autostart_status and says so in the user's language).
// Off: removes the entry when it is a regular file; anything else there is
// left alone.
EntryResult set_autostart_entry(const DesktopEntryPlace& place, bool enable);
// The entry's bytes as they are, or nothing when no regular file is there
// (none, or a folder or a link, which no change touches).
std::expected<std::optional<std::string>, std::string> read_autostart_entry(
    const XdgFolders& folders);
// Puts back what read_autostart_entry returned: the same bytes, or no entry
// of ours (whatever is not a regular file stays where it is).
EntryResult restore_autostart_entry(const XdgFolders& folders,
                                    const std::optional<std::string>& entry);

// ---- quillex:// links ----

inline constexpr std::string_view kSchemeHandlerMime = "x-scheme-handler/quillex";
inline constexpr std::string_view kSchemeHandlerEntry = "quillex-url-handler.desktop";
inline constexpr std::string_view kSchemeOwner = "com.tevran.quillex";
inline constexpr std::string_view kSchemeForeign =
    "The quillex URL scheme is registered to another application.";
inline constexpr std::string_view kInvalidExecutablePath = "Invalid Quillex executable path.";

// <data>/applications/quillex-url-handler.desktop and <config>/mimeapps.list.
std::filesystem::path scheme_handler_entry_path(const XdgFolders& folders);
std::filesystem::path mimeapps_list_path(const XdgFolders& folders);

// On: writes the handler entry (`"<program>" --automation-url %u`, so the
// link reaches the program as one argument) and makes it the default
// handler in mimeapps.list. Off: removes both when they are ours. A handler
// that belongs to another application is never changed: switching on fails
// with kSchemeForeign, switching off succeeds without touching it.
EntryResult set_url_scheme_registration(const DesktopEntryPlace& place, bool enable);

// One argument of an Exec line, quoted so that the launcher passes it on
// unchanged; fails for text the format cannot carry (control characters,
// invalid UTF-8).
std::expected<std::string, std::string> desktop_exec_argument(std::string_view argument);

}  // namespace quillex::platform
