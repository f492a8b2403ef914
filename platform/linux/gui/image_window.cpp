#include "quillex/platform/image_window.hpp"

#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <utility>

#include "platform/linux/gui/webview_internal.hpp"

namespace quillex::platform {

struct ImageWindow::Impl {
    GtkWindow* window = nullptr;
    Handler handler;
    std::shared_ptr<const std::vector<std::uint32_t>> pixels;
    int width = 1;
    int height = 1;
    ScreenPoint origin;
    bool click_through = false;
    std::function<void(int)> menu_chosen;
    GtkGesture* zoom = nullptr;

    void send(const PointerEvent& event) {
        if (handler) handler(event);
    }
    void apply_input_shape() {
        GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(window));
        if (g == nullptr) return;
        if (click_through) {
            cairo_region_t* empty = cairo_region_create();
            gdk_window_input_shape_combine_region(g, empty, 0, 0);
            cairo_region_destroy(empty);
        } else {
            gdk_window_input_shape_combine_region(g, nullptr, 0, 0);
        }
    }
};

namespace {

using Impl = ImageWindow::Impl;

// A pinch of the zoom gesture at its fingers' centre, in screen pixels.
void send_pinch(GtkGesture* gesture, Impl* impl, bool begin) {
    PointerEvent out;
    out.kind = PointerEventKind::pinch;
    out.pinch_begin = begin;
    out.pinch_scale = begin ? 1.0 : gtk_gesture_zoom_get_scale_delta(GTK_GESTURE_ZOOM(gesture));
    double x = 0, y = 0;
    if (!gtk_gesture_get_bounding_box_center(gesture, &x, &y)) x = y = 0;
    out.root_x = impl->origin.x + x;
    out.root_y = impl->origin.y + y;
    impl->send(out);
}

gboolean on_draw(GtkWidget*, cairo_t* cr, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    if (!impl->pixels || impl->pixels->empty()) return TRUE;
    // Cairo only reads a source surface.
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(impl->pixels->data())),
        CAIRO_FORMAT_ARGB32, impl->width, impl->height, impl->width * 4);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_paint(cr);
    cairo_surface_destroy(surface);
    return TRUE;
}

gboolean on_button(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    PointerEvent out;
    out.button = static_cast<int>(event->button);
    out.root_x = event->x_root;
    out.root_y = event->y_root;
    if (event->type == GDK_BUTTON_PRESS)
        out.kind = event->button == 3 ? PointerEventKind::menu : PointerEventKind::press;
    else if (event->type == GDK_2BUTTON_PRESS)
        out.kind = PointerEventKind::double_press;
    else if (event->type == GDK_BUTTON_RELEASE)
        out.kind = PointerEventKind::release;
    else
        return TRUE;
    impl->send(out);
    return TRUE;
}

gboolean on_motion(GtkWidget*, GdkEventMotion* event, gpointer data) {
    static_cast<Impl*>(data)->send(
        {PointerEventKind::motion, 0, event->x_root, event->y_root, 0.0, false});
    return TRUE;
}

gboolean on_crossing(GtkWidget*, GdkEventCrossing* event, gpointer data) {
    // Crossings into and out of our own children are no hover change.
    if (event->detail == GDK_NOTIFY_INFERIOR) return TRUE;
    static_cast<Impl*>(data)->send(
        {event->type == GDK_ENTER_NOTIFY ? PointerEventKind::enter : PointerEventKind::leave, 0,
         event->x_root, event->y_root, 0.0, false});
    return TRUE;
}

gboolean on_scroll(GtkWidget*, GdkEventScroll* event, gpointer data) {
    double notches = 0.0;
    if (event->direction == GDK_SCROLL_UP)
        notches = 1.0;
    else if (event->direction == GDK_SCROLL_DOWN)
        notches = -1.0;
    else if (event->direction == GDK_SCROLL_SMOOTH)
        notches = -event->delta_y;
    if (notches == 0.0) return TRUE;
    static_cast<Impl*>(data)->send({PointerEventKind::wheel, 0, event->x_root, event->y_root,
                                    notches, (event->state & GDK_MOD1_MASK) != 0});
    return TRUE;
}

void on_realize(GtkWidget*, gpointer data) { static_cast<Impl*>(data)->apply_input_shape(); }

Display* x_display() {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return nullptr;
    return GDK_DISPLAY_XDISPLAY(display);
}

void add_menu_entries(GtkWidget* menu, const std::vector<MenuEntry>& entries, Impl* impl) {
    for (const MenuEntry& entry : entries) {
        GtkWidget* item = nullptr;
        if (entry.label.empty()) {
            item = gtk_separator_menu_item_new();
        } else if (!entry.submenu.empty()) {
            item = gtk_menu_item_new_with_label(entry.label.c_str());
            GtkWidget* sub = gtk_menu_new();
            add_menu_entries(sub, entry.submenu, impl);
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), sub);
        } else {
            if (entry.checkable) {
                item = gtk_check_menu_item_new_with_label(entry.label.c_str());
                gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), entry.checked);
            } else {
                item = gtk_menu_item_new_with_label(entry.label.c_str());
            }
            g_object_set_data(G_OBJECT(item), "quillex-id", GINT_TO_POINTER(entry.id));
            g_signal_connect(
                item, "activate", G_CALLBACK(+[](GtkMenuItem* self, gpointer data) {
                    auto* impl = static_cast<Impl*>(data);
                    const int id = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(self), "quillex-id"));
                    if (impl->menu_chosen) {
                        auto chosen = std::exchange(impl->menu_chosen, {});
                        chosen(id);
                    }
                }),
                impl);
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    }
}

}  // namespace

ImageWindow::ImageWindow(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

ImageWindow::~ImageWindow() {
    if (impl_ && impl_->window != nullptr) gtk_widget_destroy(GTK_WIDGET(impl_->window));
    if (impl_ && impl_->zoom != nullptr) g_object_unref(impl_->zoom);
}

GuiResult<std::unique_ptr<ImageWindow>> ImageWindow::create(std::string title, Handler handler) {
    if (!gui_ready()) return std::unexpected(GuiError{"The desktop is not ready."});
    auto impl = std::make_unique<Impl>();
    impl->handler = std::move(handler);
    GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (widget == nullptr) return std::unexpected(GuiError{"The pin window could not be made."});
    GtkWindow* window = GTK_WINDOW(widget);
    impl->window = window;
    gtk_window_set_title(window, title.c_str());
    gtk_window_set_decorated(window, FALSE);
    gtk_window_set_keep_above(window, TRUE);
    gtk_window_set_accept_focus(window, FALSE);
    gtk_window_set_focus_on_map(window, FALSE);
    gtk_window_set_skip_taskbar_hint(window, TRUE);
    gtk_window_set_skip_pager_hint(window, TRUE);
    gtk_window_set_resizable(window, FALSE);
    gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_UTILITY);
    gtk_widget_set_app_paintable(widget, TRUE);
    if (GdkScreen* screen = gtk_widget_get_screen(widget); gdk_screen_is_composited(screen)) {
        if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen))
            gtk_widget_set_visual(widget, rgba);
    }
    gtk_widget_add_events(widget, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK |
                                      GDK_BUTTON_RELEASE_MASK | GDK_SCROLL_MASK |
                                      GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK |
                                      GDK_TOUCH_MASK | GDK_TOUCHPAD_GESTURE_MASK);
    gtk_widget_set_size_request(widget, 1, 1);
    gtk_window_move(window, 0, 0);
    Impl* raw = impl.get();
    g_signal_connect(widget, "draw", G_CALLBACK(on_draw), raw);
    g_signal_connect(widget, "button-press-event", G_CALLBACK(on_button), raw);
    g_signal_connect(widget, "button-release-event", G_CALLBACK(on_button), raw);
    g_signal_connect(widget, "motion-notify-event", G_CALLBACK(on_motion), raw);
    g_signal_connect(widget, "enter-notify-event", G_CALLBACK(on_crossing), raw);
    g_signal_connect(widget, "leave-notify-event", G_CALLBACK(on_crossing), raw);
    g_signal_connect(widget, "scroll-event", G_CALLBACK(on_scroll), raw);
    g_signal_connect(widget, "realize", G_CALLBACK(on_realize), raw);
    // Touch-pad pinches (XInput 2.4 gesture events) and two-finger touches.
    impl->zoom = gtk_gesture_zoom_new(widget);
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(impl->zoom), GTK_PHASE_BUBBLE);
    g_signal_connect(impl->zoom, "begin",
                     G_CALLBACK(+[](GtkGesture* g, GdkEventSequence*, gpointer d) {
                         send_pinch(g, static_cast<Impl*>(d), true);
                     }),
                     raw);
    g_signal_connect(impl->zoom, "scale-changed",
                     G_CALLBACK(+[](GtkGestureZoom* g, gdouble, gpointer d) {
                         send_pinch(GTK_GESTURE(g), static_cast<Impl*>(d), false);
                     }),
                     raw);
    // The close button, Escape and the menu close pins; the window manager's
    // close request is turned into the same path by the handler's owner.
    g_signal_connect(widget, "delete-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) { return TRUE; }), nullptr);
    gtk_widget_realize(widget);
    return std::unique_ptr<ImageWindow>(new ImageWindow(std::move(impl)));
}

GuiResult<void> ImageWindow::paint(std::shared_ptr<const std::vector<std::uint32_t>> pixels,
                                   int width, int height, ScreenPoint origin, double opacity) {
    if (!pixels || width < 1 || height < 1 ||
        pixels->size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
        return std::unexpected(GuiError{"The pin picture does not match its size."});
    Impl& impl = *impl_;
    impl.pixels = std::move(pixels);
    GtkWidget* widget = GTK_WIDGET(impl.window);
    if (width != impl.width || height != impl.height) {
        impl.width = width;
        impl.height = height;
        gtk_widget_set_size_request(widget, width, height);
        gtk_window_resize(impl.window, width, height);
    }
    if (!(origin == impl.origin)) move(origin);
    gtk_widget_set_opacity(widget, opacity);
    gtk_widget_queue_draw(widget);
    return {};
}

void ImageWindow::move(ScreenPoint origin) {
    impl_->origin = origin;
    gtk_window_move(impl_->window, origin.x, origin.y);
}

void ImageWindow::show() {
    gtk_window_move(impl_->window, impl_->origin.x, impl_->origin.y);
    gtk_widget_show(GTK_WIDGET(impl_->window));
    impl_->apply_input_shape();
}

void ImageWindow::hide_and_wait() { detail::hide_gtk_window_and_wait(impl_->window); }

bool ImageWindow::visible() const { return gtk_widget_get_visible(GTK_WIDGET(impl_->window)); }

void ImageWindow::set_click_through(bool on) {
    impl_->click_through = on;
    impl_->apply_input_shape();
}

std::uint64_t ImageWindow::native_id() const {
    GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(impl_->window));
    if (g == nullptr || !GDK_IS_X11_WINDOW(g)) return 0;
    return GDK_WINDOW_XID(g);
}

void ImageWindow::popup_menu(const std::vector<MenuEntry>& entries,
                             std::function<void(int)> chosen) {
    GtkWidget* menu = gtk_menu_new();
    impl_->menu_chosen = std::move(chosen);
    add_menu_entries(menu, entries, impl_.get());
    gtk_widget_show_all(menu);
    // The menu frees itself once it has been closed.
    g_signal_connect(menu, "deactivate", G_CALLBACK(+[](GtkMenuShell* self, gpointer) {
                         g_idle_add(
                             +[](gpointer widget) {
                                 gtk_widget_destroy(GTK_WIDGET(widget));
                                 return G_SOURCE_REMOVE;
                             },
                             self);
                     }),
                     nullptr);
    gtk_menu_attach_to_widget(GTK_MENU(menu), GTK_WIDGET(impl_->window), nullptr);
    gtk_menu_popup_at_pointer(GTK_MENU(menu), nullptr);
}

bool escape_key_down() {
    Display* display = x_display();
    if (display == nullptr) return false;
    char keys[32] = {};
    XQueryKeymap(display, keys);
    const KeyCode code = XKeysymToKeycode(display, XK_Escape);
    return code != 0 && (keys[code / 8] & (1 << (code % 8))) != 0;
}

namespace {

struct PointerState {
    bool ok = false;
    int x = 0, y = 0;
    unsigned mask = 0;
};

PointerState query_pointer() {
    PointerState state;
    Display* display = x_display();
    if (display == nullptr) return state;
    Window root = 0, child = 0;
    int wx = 0, wy = 0;
    state.ok = XQueryPointer(display, DefaultRootWindow(display), &root, &child, &state.x, &state.y,
                             &wx, &wy, &state.mask) != 0;
    return state;
}

}  // namespace

bool left_button_down() { return (query_pointer().mask & Button1Mask) != 0; }

GuiResult<ScreenPoint> pointer_position_now() {
    const PointerState state = query_pointer();
    if (!state.ok) return std::unexpected(GuiError{"The pointer could not be read."});
    return ScreenPoint{state.x, state.y};
}

GuiResult<ScreenRect> work_area_near(ScreenPoint point) {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return std::unexpected(GuiError{"The desktop is not ready."});
    GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, point.x, point.y);
    if (monitor == nullptr) return std::unexpected(GuiError{"No monitor is connected."});
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    const int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
    return ScreenRect{area.x * scale, area.y * scale,
                      static_cast<std::uint32_t>(area.width * scale),
                      static_cast<std::uint32_t>(area.height * scale)};
}

}  // namespace quillex::platform
