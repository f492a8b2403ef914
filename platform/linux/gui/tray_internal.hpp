// The tray's GTK menu, open to the tests.
#pragma once

#include <gtk/gtk.h>

#include "quillex/platform/tray.hpp"

namespace quillex::platform::detail {

// The menu currently set on `tray`.
GtkMenu* tray_menu_widget(Tray& tray);
// The entry id a menu widget stands for; empty for none.
std::string tray_item_id(GtkWidget* item);

}  // namespace quillex::platform::detail
