// The tray icon's menu: its entries in the current language, the state they
// show, and what choosing one does.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/app.hpp"
#include "app/shell/notifications.hpp"
#include "app/shell/tray_menu_actions.hpp"
#include "quillex/platform/global_shortcuts.hpp"
#include "quillex/platform/tray.hpp"

namespace quillex::shell {

inline constexpr std::string_view kTrayId = "main-tray";

// The state the menu shows, read once per build.
struct TrayMenuState {
    bool countdown_pending = false;
    std::optional<std::uint8_t> next_capture_delay;
    bool recoverable_capture = false;
    PinSummary pins;
};

TrayMenuState read_tray_menu_state(App& app, const EntryPointActions& actions);

// The entries, top to bottom, labelled in `language`.
std::vector<platform::TrayItem> tray_menu_items(std::string_view language,
                                                const TrayMenuState& state);

// The tooltip in `language`: "quillex · Recording active" while a
// recording exists, else "quillex - Screen capture".
std::string_view tray_tooltip(std::string_view language, bool recording);
// Told whether a recording exists; when that changed, the tooltip follows
// on the main thread. Any thread.
void tray_recording_changed(App& app, bool recording);

// The icon with its menu, once the setup hook made it.
class TrayMenu {
  public:
    TrayMenu(App& app, const EntryPointActions& actions, Notifier notifier,
             std::function<platform::ShiftKeys()> shift_keys);
    ~TrayMenu();
    TrayMenu(const TrayMenu&) = delete;
    TrayMenu& operator=(const TrayMenu&) = delete;

    // Creates the icon. Without a tray host the app runs on without one and
    // says so once on standard error.
    std::expected<void, std::string> create(std::string_view language);
    // A new menu for the current state and language; failures keep the old one.
    void refresh();
    // The menu and tooltip in `language`, and the window titles with them.
    std::expected<void, std::string> rebuild(std::string_view language);
    // The recovery state enables the restore entry in place.
    void set_restore_enabled(bool enabled);

    void handle_event(const std::string& id);

    platform::Tray* tray() { return tray_.get(); }
    App& app() { return app_; }

  private:
    void start_capture(const std::string& action, bool shift);

    App& app_;
    const EntryPointActions& actions_;
    Notifier notifier_;
    std::function<platform::ShiftKeys()> shift_keys_;
    std::unique_ptr<platform::Tray> tray_;
};

}  // namespace quillex::shell
