#include "app/shell/autostart.hpp"

#include "quillex/platform/environment.hpp"
#include "shared/i18n/i18n.hpp"

namespace quillex::shell {
namespace {

constexpr i18n::TextId kAutostartUnverifiedText = 262;

}  // namespace

std::expected<platform::DesktopEntryPlace, std::string> desktop_entry_place(App& app) {
    auto folders = platform::XdgFolders::from_environment(platform::process_environment());
    if (!folders) return std::unexpected(folders.error());
    return platform::DesktopEntryPlace{*folders, [&app] { return app.executable(); }};
}

std::expected<bool, std::string> read_autostart_status(App& app) {
    auto place = desktop_entry_place(app);
    if (!place) return std::unexpected(place.error());
    return platform::read_autostart_status(place->folders);
}

std::expected<void, std::string> set_autostart_entry(App& app, bool enable) {
    auto place = desktop_entry_place(app);
    if (!place) return std::unexpected(place.error());
    if (auto set = platform::set_autostart_entry(*place, enable); !set || !enable) return set;
    auto status = platform::read_autostart_status(place->folders);
    if (!status) return std::unexpected(status.error());
    if (!*status) return std::unexpected(i18n::interface_text(kAutostartUnverifiedText));
    return {};
}

std::expected<settings::AutostartSnapshot, std::string> read_autostart_entries(App& app) {
    auto place = desktop_entry_place(app);
    if (!place) return std::unexpected(place.error());
    auto entry = platform::read_autostart_entry(place->folders);
    if (!entry) return std::unexpected(entry.error());
    return settings::AutostartSnapshot{std::move(*entry)};
}

std::expected<void, std::string> restore_autostart_entries(
    App& app, const settings::AutostartSnapshot& snapshot) {
    auto place = desktop_entry_place(app);
    if (!place) return std::unexpected(place.error());
    return platform::restore_autostart_entry(place->folders, snapshot.entry);
}

}  // namespace quillex::shell
