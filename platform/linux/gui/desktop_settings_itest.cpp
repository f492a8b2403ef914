#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <optional>

#include "platform/linux/gui/gui_itest_support.hpp"
#include "quillex/platform/desktop_settings.hpp"

namespace quillex::platform {
namespace {

constexpr const char* kPreferDark = "gtk-application-prefer-dark-theme";

bool prefers_dark(GtkSettings* settings) {
    gboolean value = FALSE;
    g_object_get(settings, kPreferDark, &value, nullptr);
    return value != FALSE;
}

// GTK reloads its whole theme on every change notice of the preference, so
// a choice that keeps the value it has must not send one.
TEST(DarkThemePreference, OnlyAChangedValueReachesGtk) {
    testing::require_gui();
    GtkSettings* settings = gtk_settings_get_default();
    ASSERT_NE(settings, nullptr);
    const bool desktop = prefers_dark(settings);
    int notices = 0;
    const gulong handler = g_signal_connect(
        settings, "notify::gtk-application-prefer-dark-theme",
        G_CALLBACK(+[](GObject*, GParamSpec*, gpointer count) { ++*static_cast<int*>(count); }),
        &notices);
    struct Step {
        std::optional<bool> choice;  // nullopt: follow the desktop
        int notices_after;
        bool dark_after;
    };
    const Step steps[] = {
        {std::nullopt, 0, desktop},  // never chosen otherwise: nothing to do
        {desktop, 0, desktop},       // the value it has already
        {!desktop, 1, !desktop},    {!desktop, 1, !desktop},
        {std::nullopt, 2, desktop},  // back to the desktop's own choice
        {desktop, 2, desktop},
    };
    int i = 0;
    for (const Step& step : steps) {
        set_dark_theme_preference(step.choice);
        EXPECT_EQ(notices, step.notices_after) << "step " << i;
        EXPECT_EQ(prefers_dark(settings), step.dark_after) << "step " << i;
        ++i;
    }
    g_signal_handler_disconnect(settings, handler);
}

}  // namespace
}  // namespace quillex::platform
