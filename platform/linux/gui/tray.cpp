/*
 * Shows a tray icon through an application indicator, with a GTK menu built from TrayItem lists.
 * The tray publishes at once when a tray host is found; otherwise it watches the session bus and
 * publishes when a host's watcher name appears. Until then the menu and tooltip are kept in the
 * object and handed over on publishing. Each menu entry carries its id as object data, which both
 * the click handler and the lookup by id read. Entries also hold a pointer to the tray's handler.
 */
#include "quillex/platform/tray.hpp"

#include <fmt/format.h>
#include <gdk/gdkx.h>
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <string>

#include "platform/linux/gui/tray_internal.hpp"

namespace quillex::platform {
namespace {

constexpr const char* kItemIdKey = "quillex-tray-id";

// Asks the bus itself whether the watcher name has an owner. It blocks for up to 2000 ms, and
// every failure counts as no watcher.
bool watcher_on_session_bus() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus == nullptr) return false;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", "org.kde.StatusNotifierWatcher"),
        G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    // Drops only this reference; the session connection is shared within the process.
    g_object_unref(bus);
    if (reply == nullptr) return false;
    // The "b" format writes a gboolean, which is wider than a C++ bool, so the variable needs this
    // type.
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

bool xembed_tray_on_screen() {
    GdkDisplay* display = gdk_display_get_default();
    // The Xlib macros below are valid only for an X11 display, so on Wayland this answers false.
    if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return false;
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    // An XEmbed tray announces itself by owning a selection named after its screen: screen 0 gives
    // _NET_SYSTEM_TRAY_S0.
    const std::string name = fmt::format("_NET_SYSTEM_TRAY_S{}", DefaultScreen(x));
    const Atom selection = XInternAtom(x, name.c_str(), False);
    return XGetSelectionOwner(x, selection) != 0;
}

void on_item_activate(GtkMenuItem* item, gpointer handler) {
    // A check entry also fires when it is unchecked by code; only a chosen entry counts.
    if (GTK_IS_CHECK_MENU_ITEM(item) &&
        g_object_get_data(G_OBJECT(item), "quillex-tray-building") != nullptr)
        return;
    const auto* on_activate = static_cast<const TrayHandler*>(handler);
    const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kItemIdKey));
    if (id != nullptr && *on_activate) (*on_activate)(id);
}

// Calls itself for submenus. The returned menu has a floating reference that the caller or the
// parent item takes over.
GtkWidget* build_menu(const std::vector<TrayItem>& items, const TrayHandler* handler) {
    GtkWidget* menu = gtk_menu_new();
    for (const TrayItem& entry : items) {
        // Tests whether `checked` is present, not its value: an entry set to false still becomes a
        // check item, only unticked.
        GtkWidget* item = entry.checked ? gtk_check_menu_item_new_with_label(entry.label.c_str())
                                        : gtk_menu_item_new_with_label(entry.label.c_str());
        // The item owns this copy of the id and frees it with itself, so the TrayItem list may go
        // away after the build.
        g_object_set_data_full(G_OBJECT(item), kItemIdKey, g_strdup(entry.id.c_str()), g_free);
        if (entry.checked) {
            g_object_set_data(G_OBJECT(item), "quillex-tray-building", GINT_TO_POINTER(1));
            gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), *entry.checked);
            g_object_set_data(G_OBJECT(item), "quillex-tray-building", nullptr);
        }
        if (!entry.children.empty()) {
            // An entry with children gets no handler, so only entries without a submenu report an
            // activation.
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), build_menu(entry.children, handler));
        } else {
            g_signal_connect(item, "activate", G_CALLBACK(on_item_activate),
                             const_cast<TrayHandler*>(handler));
        }
        gtk_widget_set_sensitive(item, entry.enabled);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
        gtk_widget_show(item);
    }
    return menu;
}

// Searches depth first, testing an item before its submenu, so the first match wins if an id
// occurs twice.
GtkWidget* find_item(GtkWidget* menu, std::string_view id) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
    GtkWidget* found = nullptr;
    for (GList* l = children; l != nullptr && found == nullptr; l = l->next) {
        GtkWidget* item = GTK_WIDGET(l->data);
        if (detail::tray_item_id(item) == id)
            found = item;
        else if (GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item)))
            found = find_item(sub, id);
    }
    // Frees only the list nodes; the widgets still belong to the menu.
    g_list_free(children);
    return found;
}

// Menu items point at handler_ and the bus watch points at the object, so a tray must keep its
// address for life.
class IndicatorTray final : public Tray {
  public:
    // The tooltip and menu are not moved out of `options`, because the body still reads them.
    explicit IndicatorTray(TrayOptions options)
        : handler_(std::move(options.on_activate)),
          id_(std::move(options.id)),
          icon_name_(std::move(options.icon_name)),
          icon_folder_(std::move(options.icon_folder)),
          tooltip_(options.tooltip) {
        if (tray_host_available()) {
            publish();
        } else {
            // A tray host that starts later (a panel restarted, a session
            // still coming up) owns the watcher name then: publish at once.
            watch_ = g_bus_watch_name(
                G_BUS_TYPE_SESSION, "org.kde.StatusNotifierWatcher", G_BUS_NAME_WATCHER_FLAGS_NONE,
                [](GDBusConnection*, const gchar*, const gchar*, gpointer self) {
                    static_cast<IndicatorTray*>(self)->publish();
                },
                nullptr, this, nullptr);
        }
        // The watch reports through the main loop, so the tooltip and menu are in place before a
        // delayed publish. After an immediate publish these calls pass them to the indicator.
        set_tooltip(options.tooltip);
        (void)set_menu(options.menu);
    }
    ~IndicatorTray() override {
        // Ends the watch first, so no late callback can reach a destroyed tray.
        if (watch_) g_bus_unwatch_name(watch_);
        if (indicator_) g_object_unref(indicator_);
        if (menu_) g_object_unref(menu_);
    }

    bool published() const override { return published_; }

    GuiResult<void> set_menu(const std::vector<TrayItem>& items) override {
        GtkWidget* menu = build_menu(items, &handler_);
        // Turns the floating reference into one the tray owns, which keeps the menu alive while
        // there is no indicator.
        g_object_ref_sink(menu);
        // The indicator gets the new menu before the old one is destroyed, so it is not left with
        // a dead one.
        if (indicator_) app_indicator_set_menu(indicator_, GTK_MENU(menu));
        if (menu_) {
            gtk_widget_destroy(menu_);
            g_object_unref(menu_);
        }
        menu_ = menu;
        return {};
    }

    void set_tooltip(std::string_view tooltip) override {
        tooltip_ = tooltip;
        if (indicator_) app_indicator_set_title(indicator_, tooltip_.c_str());
    }

    void set_item_enabled(std::string_view id, bool enabled) override {
        // An unknown id is ignored. The change applies to the current widgets only; the next
        // set_menu takes the state from its items.
        if (GtkWidget* item = menu_ ? find_item(menu_, id) : nullptr)
            gtk_widget_set_sensitive(item, enabled);
    }

    GtkMenu* menu() const { return GTK_MENU(menu_); }

  private:
    void publish() {
        // Keeps the tray to one indicator, however often the watcher name appears.
        if (indicator_) return;
        if (watch_) {
            g_bus_unwatch_name(watch_);
            watch_ = 0;
        }
        indicator_ = icon_folder_.empty()
                         ? app_indicator_new(id_.c_str(), icon_name_.c_str(),
                                             APP_INDICATOR_CATEGORY_APPLICATION_STATUS)
                         : app_indicator_new_with_path(id_.c_str(), icon_name_.c_str(),
                                                       APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                                       icon_folder_.c_str());
        app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
        app_indicator_set_title(indicator_, tooltip_.c_str());
        // Still null when publishing from the constructor; set_menu then hands the menu over.
        if (menu_) app_indicator_set_menu(indicator_, GTK_MENU(menu_));
        published_ = true;
    }

    TrayHandler handler_;
    std::string id_, icon_name_;
    std::filesystem::path icon_folder_;
    std::string tooltip_;
    guint watch_ = 0;
    bool published_ = false;
    AppIndicator* indicator_ = nullptr;
    GtkWidget* menu_ = nullptr;
};

}  // namespace

bool tray_host_available() { return watcher_on_session_bus() || xembed_tray_on_screen(); }

// The tray goes on the heap, so the addresses given to its menu and watch stay valid when the
// pointer is moved.
GuiResult<std::unique_ptr<Tray>> create_tray(TrayOptions options) {
    if (!gui_ready())
        return std::unexpected(GuiError{"The tray needs the desktop to be initialised."});
    return std::unique_ptr<Tray>(std::make_unique<IndicatorTray>(std::move(options)));
}

GuiResult<void> set_default_window_icon(const std::filesystem::path& icon) {
    if (!gui_ready()) return std::unexpected(GuiError{"The window icon needs the desktop."});
    GError* error = nullptr;
    if (!gtk_window_set_default_icon_from_file(icon.c_str(), &error)) {
        // Copies the message before the GError that owns it is freed.
        GuiError failed{error != nullptr ? error->message : "the icon could not be read"};
        if (error != nullptr) g_error_free(error);
        return std::unexpected(std::move(failed));
    }
    return {};
}

namespace detail {

// The unchecked cast is valid only for an IndicatorTray, the type create_tray makes.
GtkMenu* tray_menu_widget(Tray& tray) { return static_cast<IndicatorTray&>(tray).menu(); }

std::string tray_item_id(GtkWidget* item) {
    const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kItemIdKey));
    return id != nullptr ? id : "";
}

}  // namespace detail
}  // namespace quillex::platform
