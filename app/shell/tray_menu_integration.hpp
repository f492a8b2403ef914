// The desktop side of the app on Linux: tray icon, global shortcuts,
// autostart entry and launcher links, behind the shell's DesktopIntegration.
//
// Made before the App (which owns it) and attached to it right after:
//   auto desktop = make_linux_desktop_integration();
//   LinuxDesktopIntegration* linux_desktop = desktop.get();
//   App* app = new App(environment, arguments, std::move(desktop));
//   linux_desktop->attach(*app);
#pragma once

#include <memory>

#include "app/settings/settings_apply.hpp"
#include "app/shell/app.hpp"
#include "app/shell/automation_links.hpp"
#include "app/shell/global_shortcuts.hpp"
#include "app/shell/notifications.hpp"
#include "app/shell/tray_menu.hpp"
#include "app/shell/tray_menu_actions.hpp"

namespace quillex::shell {

class LinuxDesktopIntegration final : public DesktopIntegration {
  public:
    explicit LinuxDesktopIntegration(EntryPointActions actions = EntryPointActions::this_build(),
                                     Notifier notifier = system_notifier());

    void attach(App& app);

    std::expected<void, std::string> register_shortcuts(
        const settings::Settings& settings) override;
    void unregister_all_shortcuts() override;
    std::expected<void, std::string> create_tray(std::string_view language) override;
    bool tray_icon_shown() override {
        return tray_ && tray_->tray() != nullptr && tray_->tray()->published();
    }
    std::expected<bool, std::string> autostart_enabled() override;
    std::expected<void, std::string> set_url_scheme_registration(bool accept) override;
    bool handle_automation_url_arg(const std::vector<std::string>& arguments) override;

    std::expected<void, std::string> set_autostart_entry(bool enable) override;
    std::expected<settings::AutostartSnapshot, std::string> read_autostart_entries() override;
    std::expected<void, std::string> restore_autostart_entries(
        const settings::AutostartSnapshot& snapshot) override;
    std::expected<void, std::string> rebuild_tray_menu(std::string_view language) override;
    void rollback_launcher_registration(std::optional<bool> previous) override;
    void report_startup_shortcut_failure(const std::string& error) override;

    void refresh_tray_menu();
    void notify(i18n::TextId id);

    EntryPointActions& actions() { return actions_; }
    TrayMenu* tray_menu() { return tray_.get(); }

  private:
    App& app() const;

    EntryPointActions actions_;
    Notifier notifier_;
    App* app_ = nullptr;
    LauncherLinks links_;
    std::unique_ptr<TrayMenu> tray_;
};

// This build's actions, with the entries of the subsystems built so far filled in.
EntryPointActions linux_entry_point_actions();

std::unique_ptr<LinuxDesktopIntegration> make_linux_desktop_integration();

}  // namespace quillex::shell
