/*
 * Shows a desktop notification through libnotify and turns each failure into a GuiError with a
 * message.
 */
#include "quillex/platform/notifications.hpp"

#include <libnotify/notify.h>

#include <mutex>
#include <string>

namespace quillex::platform {

GuiResult<void> show_notification(std::string_view title, std::string_view body) {
    // libnotify keeps one process-wide connection; set it up once.
    static std::once_flag once;
    // Keeps the result of the single attempt: after a failure, later calls return the error
    // without trying again.
    static bool ready = false;
    std::call_once(once, [] { ready = notify_init("quillex"); });
    if (!ready) return std::unexpected(GuiError{"The notification service is not available."});

    // A string_view need not end in a null, which the C calls require.
    const std::string summary(title);
    const std::string text(body);
    NotifyNotification* note = notify_notification_new(summary.c_str(), text.c_str(), nullptr);
    GError* error = nullptr;
    const bool shown = notify_notification_show(note, &error);
    g_object_unref(note);
    if (shown) return {};
    // Copies the text, since g_error_free below releases the original.
    std::string message =
        error != nullptr ? error->message : "The notification could not be shown.";
    if (error != nullptr) g_error_free(error);
    return std::unexpected(GuiError{std::move(message)});
}

}  // namespace quillex::platform
