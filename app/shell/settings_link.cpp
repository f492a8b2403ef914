// The settings apply pipeline's system side, as far as this build has it.
#include "app/shell/settings_link.hpp"

#include <chrono>

#include "app/capture/capture_session.hpp"
#include "app/capture/editable_captures.hpp"
#include "app/quick_access/overlay.hpp"
#include "app/runtime/window_event_names.hpp"
#include "app/settings/settings_apply.hpp"
#include "app/shell/app.hpp"
#include "app/shell/dispatcher.hpp"
#include "app/shell/document_capture_link.hpp"
#include "app/shell/global_shortcuts.hpp"
#include "app/shell/library_link.hpp"
#include "app/shell/pins_link.hpp"
#include "app/shell/quick_access_link.hpp"
#include "app/shell/recording_link.hpp"
#include "quillex/platform/desktop_settings.hpp"
#include "quillex/platform/main_loop.hpp"

namespace quillex::shell {
namespace {

// Carries out the apply pipeline's steps by passing each to the part of the app that owns it: the
// desktop, the library, quick access, pins or recording. Steps not overridden keep the base
// class's behaviour. It holds the App by reference, so the App has to outlive it.
class ShellSettingsSystem final : public settings::UnavailableSettingsSystem {
  public:
    explicit ShellSettingsSystem(App& app) : app_(app) {}

    void spawn_browser_registration(bool enabled) override {
        // The qualifier is needed: inside the class the plain name finds this member and hides the
        // free function.
        shell::spawn_browser_registration(app_, enabled);
    }
    void quick_access_apply_settings(const settings::Settings& next) override {
        quick_access::quick_access_apply_settings(app_quick_access(app_), next);
    }
    settings::Result<void> set_url_scheme_registration(bool accept) override {
        return app_.desktop().set_url_scheme_registration(accept);
    }
    // Best effort: the desktop side writes its own line when it fails.
    settings::Result<void> rollback_launcher_registration(bool previous) override {
        // Success is returned whatever happens, so a failed rollback does not stop the caller.
        app_.desktop().rollback_launcher_registration(previous);
        return {};
    }
    settings::Result<bool> read_autostart_state() override {
        return app_.desktop().autostart_enabled();
    }
    settings::Result<settings::AutostartSnapshot> read_autostart_entries() override {
        return app_.desktop().read_autostart_entries();
    }
    settings::Result<void> set_autostart_entry(bool enabled) override {
        return app_.desktop().set_autostart_entry(enabled);
    }
    settings::Result<void> restore_autostart_entries(
        const settings::AutostartSnapshot& snapshot) override {
        return app_.desktop().restore_autostart_entries(snapshot);
    }
    settings::Result<void> rebuild_tray_menu(std::string_view language) override {
        return app_.desktop().rebuild_tray_menu(language);
    }
    // The controls and the tray word their texts again in the new language.
    void emit_recording_changed() override { shell::emit_recording_changed(app_); }
    settings::Result<void> unregister_all_shortcuts() override {
        // Nothing is read back from the desktop here, so this step cannot report a failure.
        app_.desktop().unregister_all_shortcuts();
        return {};
    }
    settings::Result<void> register_shortcuts(const settings::Settings& s) override {
        return app_.desktop().register_shortcuts(s);
    }
    std::vector<settings::RefusedShortcut> refused_shortcuts() override {
        return refused_shortcut_bindings();
    }
    void set_theme(settings::Appearance appearance) override { apply_theme(appearance); }
    // Pins are refreshed before the settings event goes out, so listeners react after the pins
    // were told. The emit result is dropped: a failed delivery does not fail the apply.
    void emit(std::string_view event, const json::Value& payload) override {
        // Pins keep copies of their menu texts and capture setting.
        if (event == runtime::event::settings_changed) refresh_pin_settings(app_);
        (void)app_.emit(event, payload);
    }
    void apply_editable_capture_retention() override { run_editable_capture_retention(app_); }
    settings::Result<settings::HistoryHold> check_retention_approval(
        const settings::HistoryRetention& old_rule, const settings::HistoryRetention& new_rule,
        std::uint64_t approved) override {
        return library::retention_change_check(app_library(app_), old_rule, new_rule, approved);
    }
    void library_apply_settings(const settings::Settings& old_settings,
                                const settings::Settings& new_settings) override {
        // Reduces both settings to the four values the library takes, through one lambda so that
        // old and new are built alike. The values are filled by position and must follow the order
        // LibrarySettings expects.
        const auto of = [](const settings::Settings& s) {
            return library::LibrarySettings{s.index_capture_text, s.remember_source_app,
                                            s.history_retention, s.editable};
        };
        library::library_apply_settings_change(app_library(app_), of(old_settings),
                                               of(new_settings));
    }

  private:
    App& app_;
};

}  // namespace

// Applies the retention rule once, with the settings as they are at the call. It serves both the
// apply pipeline and the task started below. Without a data folder it does nothing.
void run_editable_capture_retention(App& app) {
    auto data = app.data_folder();
    if (!data) return;
    const auto editable =
        app.state().settings.read([](const settings::Settings& s) { return s.editable; });
    capture::apply_editable_capture_retention(
        app.state().history, editable, *data, std::chrono::system_clock::now(),
        [&app](std::string_view event, const json::Value& payload) {
            (void)app.emit(event, payload);
        });
}

// The task gets a callback, not a copy of the settings, so each run looks up the folder and the
// rule afresh. The callback refers to the App, which must live as long as the task can call it.
void start_editable_capture_retention(App& app) {
    capture::editable_capture_retention_task(app_capture_system(app).host,
                                             app.state().history.editable_captures(),
                                             [&app] { run_editable_capture_retention(app); });
}

void apply_theme(settings::Appearance appearance) {
    // Three states: dark gives true, light gives false, and any other appearance leaves it empty,
    // so no preference is passed on.
    std::optional<bool> dark;
    if (appearance == settings::Appearance::dark) dark = true;
    if (appearance == settings::Appearance::light) dark = false;
    // Nothing is posted, or kept for later, while the GUI is not ready.
    if (!platform::gui_ready()) return;
    // The theme is set on the main loop, possibly after this function has returned, so `dark` is
    // captured by value.
    platform::post_to_main([dark] { platform::set_dark_theme_preference(dark); });
}

// The caller owns the result and must drop it before the App goes away.
std::unique_ptr<settings::SettingsSystem> make_settings_system(App& app) {
    return std::make_unique<ShellSettingsSystem>(app);
}

}  // namespace quillex::shell
