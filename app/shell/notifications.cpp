/*
 * Passes a text, looked up by its id or given ready-made, to a notifier if the setting allows it.
 */
#include "app/shell/notifications.hpp"

#include "quillex/platform/notifications.hpp"

namespace quillex::shell {

Notifier system_notifier() {
    return [](std::string_view title, std::string_view body) {
        (void)platform::show_notification(title, body);
    };
}

void notify_desktop(App& app, i18n::TextId id, const Notifier& notifier) {
    notify_desktop_text(app, app.native_text(id), notifier);
}

void notify_desktop_text(App& app, std::string_view body, const Notifier& notifier) {
    const bool enabled =
        app.state().settings.read([](const settings::Settings& s) { return s.notifications; });
    // Calling an empty std::function throws, so a missing notifier counts as nothing to show.
    if (!enabled || !notifier) return;
    notifier("quillex", body);
}

}  // namespace quillex::shell
