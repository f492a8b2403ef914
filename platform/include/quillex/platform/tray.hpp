// The notification-area icon and its menu (libayatana-appindicator3, the
// StatusNotifierItem protocol). Without a tray host on the desktop (a bare
// Xvfb has none) the icon is not published until one appears; the menu is
// still kept, so the app runs on without a tray.
//
// Threading: everything here runs on the main thread (after `init_gui`);
// the activation handler is called there too.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quillex/platform/main_loop.hpp"

namespace quillex::platform {

// One entry. `checked` makes it a check entry; `children` a submenu (its own
// id never reaches the handler).
struct TrayItem {
    std::string id;
    std::string label;
    bool enabled = true;
    std::optional<bool> checked;
    std::vector<TrayItem> children;
};

using TrayHandler = std::function<void(const std::string& id)>;

struct TrayOptions {
    std::string id;         // the indicator's id, e.g. "main-tray"
    std::string icon_name;  // an icon-theme name, or a file's stem in `icon_folder`
    std::string tooltip;
    std::vector<TrayItem> menu;
    TrayHandler on_activate;
    // A folder holding the icon as "<icon_name>.png", for an icon that no
    // installed theme has; empty: the theme's.
    std::filesystem::path icon_folder;
};

// True when the desktop has a host that shows tray icons (a
// StatusNotifierWatcher on the session bus, or an XEmbed tray).
bool tray_host_available();

class Tray {
  public:
    virtual ~Tray() = default;
    // False while no tray host has been found; a host that starts later is
    // picked up on the main loop and the icon published then.
    virtual bool published() const = 0;
    // Replaces the whole menu.
    virtual GuiResult<void> set_menu(const std::vector<TrayItem>& menu) = 0;
    virtual void set_tooltip(std::string_view tooltip) = 0;
    // Enables or disables one entry of the current menu in place.
    virtual void set_item_enabled(std::string_view id, bool enabled) = 0;
};

GuiResult<std::unique_ptr<Tray>> create_tray(TrayOptions options);

// Makes the image file `icon` the default icon of every window the process
// opens from now on, the one the window manager and the taskbar show.
GuiResult<void> set_default_window_icon(const std::filesystem::path& icon);

}  // namespace quillex::platform
