// The settings apply pipeline's system side, as far as this build has it.
#include "app/settings/settings_apply.hpp"
#include "app/shell/app.hpp"
#include "quillex/platform/desktop_settings.hpp"
#include "quillex/platform/main_loop.hpp"

namespace quillex::shell {
namespace {

class ShellSettingsSystem final : public settings::UnavailableSettingsSystem {
public:
    explicit ShellSettingsSystem(App& app) : app_(app) {}

    settings::Result<void> set_url_scheme_registration(bool accept) override {
        return app_.desktop().set_url_scheme_registration(accept);
    }
    settings::Result<void> rollback_launcher_registration(bool previous) override {
        return app_.desktop().set_url_scheme_registration(previous);
    }
    settings::Result<bool> read_autostart_state() override { return app_.desktop().autostart_enabled(); }
    settings::Result<void> unregister_all_shortcuts() override {
        app_.desktop().unregister_all_shortcuts();
        return {};
    }
    settings::Result<void> register_shortcuts(const settings::Settings& s) override {
        return app_.desktop().register_shortcuts(s);
    }
    void set_theme(settings::Appearance appearance) override { apply_theme(appearance); }
    void emit(std::string_view event, const json::Value& payload) override { (void)app_.emit(event, payload); }

private:
    App& app_;
};

}  // namespace

void apply_theme(settings::Appearance appearance) {
    std::optional<bool> dark;
    if (appearance == settings::Appearance::dark) dark = true;
    if (appearance == settings::Appearance::light) dark = false;
    if (!platform::gui_ready()) return;
    platform::post_to_main([dark] { platform::set_dark_theme_preference(dark); });
}

std::unique_ptr<settings::SettingsSystem> make_settings_system(App& app) {
    return std::make_unique<ShellSettingsSystem>(app);
}

}  // namespace quillex::shell
