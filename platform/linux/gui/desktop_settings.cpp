#include "quillex/platform/desktop_settings.hpp"

#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "quillex/platform/main_loop.hpp"

namespace quillex::platform {
namespace {

// The desktop's own dark-theme choice, read before the app first changes it.
std::optional<bool> g_desktop_dark;

}  // namespace

std::uint32_t double_click_time_ms() {
    GtkSettings* settings = gui_ready() ? gtk_settings_get_default() : nullptr;
    if (settings == nullptr) return 400;
    gint time = 0;
    g_object_get(settings, "gtk-double-click-time", &time, nullptr);
    return time > 0 ? static_cast<std::uint32_t>(time) : 400;
}

void set_dark_theme_preference(std::optional<bool> dark) {
    // Following the desktop while the app never chose otherwise changes
    // nothing: GTK's settings are not even made for it (that loads the theme).
    if (!dark && !g_desktop_dark) return;
    GtkSettings* settings = gui_ready() ? gtk_settings_get_default() : nullptr;
    if (settings == nullptr) return;
    gboolean current = FALSE;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &current, nullptr);
    if (!g_desktop_dark) g_desktop_dark = current != FALSE;
    const bool want = dark.value_or(*g_desktop_dark);
    // Setting the value it has would still reload the whole theme.
    if ((current != FALSE) == want) return;
    g_object_set(settings, "gtk-application-prefer-dark-theme", want ? TRUE : FALSE, nullptr);
}

void prefer_plain_rendering_without_gpu() {
    if (std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER") != nullptr) return;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
        if (entry.path().filename().native().starts_with("renderD")) return;
    }
    ::setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
}

}  // namespace quillex::platform
