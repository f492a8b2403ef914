/*
 * Shows a picture in a borderless GTK window, either a pin or a card, and turns GDK input into
 * PointerEvents for one handler. create connects the signals with a raw pointer to Impl, paint
 * stores the pixels and queues a redraw, and on_draw copies them to the screen later from the main
 * loop. Menus that report their close, and file drags, keep their own heap state, which the last
 * callback frees. The free functions at the end ask the X server or GDK about keys, the pointer
 * and monitors. GTK calls belong on the main thread.
 */
#include "quillex/platform/image_window.hpp"

#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <utility>

#include "platform/linux/gui/webview_internal.hpp"
#include "quillex/platform/files.hpp"

namespace quillex::platform {

struct ImageWindow::Impl {
    // Destroyed by ~ImageWindow. Signal handlers hold a raw pointer to this struct, so it must
    // outlive the widget.
    GtkWindow* window = nullptr;
    Handler handler;
    // Held between draws because Cairo reads this buffer directly. After a successful paint its
    // size equals width times height.
    std::shared_ptr<const std::vector<std::uint32_t>> pixels;
    int width = 1;
    int height = 1;
    // The last position asked for; send_pinch adds it to window coordinates to get screen ones.
    ScreenPoint origin;
    bool click_through = false;
    // Belongs to the menu popup_menu opened last, and is emptied when an item is chosen.
    std::function<void(int)> menu_chosen;
    // Our own reference, released in the destructor. It stays null for cards.
    GtkGesture* zoom = nullptr;

    void send(const PointerEvent& event) {
        if (handler) handler(event);
    }
    void apply_input_shape() {
        GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(window));
        // Before the widget is realized there is no GdkWindow to shape. The flag is kept, and
        // on_realize or show applies it later.
        if (g == nullptr) return;
        if (click_through) {
            // An empty region leaves no pixel that takes input, so clicks reach whatever lies
            // below the window.
            cairo_region_t* empty = cairo_region_create();
            gdk_window_input_shape_combine_region(g, empty, 0, 0);
            cairo_region_destroy(empty);
        } else {
            // A null region removes the shape, and the whole window takes input again.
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
    // The scale is measured from the start of the gesture, not from the previous event: fingers
    // 100 pixels apart at first and 150 now give 1.5.
    out.pinch_scale = begin ? 1.0 : gtk_gesture_zoom_get_scale_delta(GTK_GESTURE_ZOOM(gesture));
    double x = 0, y = 0;
    // Without a known centre the window's top left corner is reported.
    if (!gtk_gesture_get_bounding_box_center(gesture, &x, &y)) x = y = 0;
    // The gesture's centre is relative to the widget: with the origin at 300 and the centre at 40,
    // the event says 340.
    out.root_x = impl->origin.x + x;
    out.root_y = impl->origin.y + y;
    impl->send(out);
}

// The pixel format wants colour already multiplied by alpha, in native byte order, at four bytes a
// pixel, so a row of 100 pixels takes 400 bytes.
gboolean on_draw(GtkWidget*, cairo_t* cr, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    // Draws can arrive before the first paint. TRUE ends the signal here, so no default drawing
    // follows.
    if (!impl->pixels || impl->pixels->empty()) return TRUE;
    // Cairo only reads a source surface.
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(impl->pixels->data())),
        CAIRO_FORMAT_ARGB32, impl->width, impl->height, impl->width * 4);
    // SOURCE replaces what is in the window, alpha included. The default operator would blend the
    // picture over the old content, and transparent parts would keep showing it.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_paint(cr);
    // Drops our reference only; the context holds its own while the surface is its source.
    cairo_surface_destroy(surface);
    return TRUE;
}

// Serves both the press and the release signal. For a double click GDK sends the second plain
// press before the double press, so the handler sees press, release, press, double_press, release.
gboolean on_button(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    PointerEvent out;
    out.button = static_cast<int>(event->button);
    out.root_x = event->x_root;
    out.root_y = event->y_root;
    // Button 3 turns into menu on its press, but its release still arrives as an ordinary release.
    // Triple presses are dropped.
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
    // Root coordinates stay steady when the window itself moves under the pointer, as window
    // coordinates would not.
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
    // Positive means up. Smooth deltas count downwards, so their sign is turned: a delta_y of 0.5
    // becomes -0.5 notches.
    double notches = 0.0;
    if (event->direction == GDK_SCROLL_UP)
        notches = 1.0;
    else if (event->direction == GDK_SCROLL_DOWN)
        notches = -1.0;
    else if (event->direction == GDK_SCROLL_SMOOTH)
        notches = -event->delta_y;
    // Sideways scrolling leaves 0 and is not reported.
    if (notches == 0.0) return TRUE;
    static_cast<Impl*>(data)->send({PointerEventKind::wheel, 0, event->x_root, event->y_root,
                                    notches, (event->state & GDK_MOD1_MASK) != 0});
    return TRUE;
}

// Realizing creates the GdkWindow, so a click-through setting made earlier can take effect from
// here on.
void on_realize(GtkWidget*, gpointer data) { static_cast<Impl*>(data)->apply_input_shape(); }

// Gives null without a display or on one that is not X11, such as Wayland, where the Xlib calls of
// the callers have nothing to talk to.
Display* x_display() {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return nullptr;
    return GDK_DISPLAY_XDISPLAY(display);
}

// Each item's id rides on the item; `on_activate` gets `data`.
void add_menu_entries(GtkWidget* menu, const std::vector<MenuEntry>& entries, GCallback on_activate,
                      gpointer data) {
    // The label is tested first, so an entry with an empty label is a separator whatever else it
    // holds. An entry with a submenu gets neither an id nor a handler, and only plain and
    // checkable entries can be chosen.
    for (const MenuEntry& entry : entries) {
        GtkWidget* item = nullptr;
        if (entry.label.empty()) {
            item = gtk_separator_menu_item_new();
        } else if (!entry.submenu.empty()) {
            item = gtk_menu_item_new_with_label(entry.label.c_str());
            GtkWidget* sub = gtk_menu_new();
            // The same callback and data go down the levels, so a nested item is reported just
            // like a top one.
            add_menu_entries(sub, entry.submenu, on_activate, data);
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), sub);
        } else {
            if (entry.checkable) {
                item = gtk_check_menu_item_new_with_label(entry.label.c_str());
                // Must come before the handler is connected: changing the state emits "activate",
                // and a checked entry would count as chosen while the menu is still being built.
                gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), entry.checked);
            } else {
                item = gtk_menu_item_new_with_label(entry.label.c_str());
            }
            // The number is stored in the pointer itself, with nothing to free. An id of 0 is
            // stored as null and reads back as 0.
            g_object_set_data(G_OBJECT(item), "quillex-id", GINT_TO_POINTER(entry.id));
            g_signal_connect(item, "activate", on_activate, data);
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    }
}

// A menu opened by a button's press would take that press's own release as
// its choice wherever it opens under the pointer (at a screen corner its
// last row lands there): the release of the opening button is kept from it.
// A later press means that release went elsewhere, so the guard ends there.
constexpr const char* kOpeningButtonKey = "quillex-opening-button";

gboolean on_menu_press(GtkWidget* menu, GdkEventButton*, gpointer) {
    g_object_set_data(G_OBJECT(menu), kOpeningButtonKey, nullptr);
    // FALSE lets the menu handle the press as usual.
    return FALSE;
}

gboolean on_menu_release(GtkWidget* menu, GdkEventButton* event, gpointer) {
    const guint opening = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(menu), kOpeningButtonKey));
    // Buttons count from 1, so 0 means that no guard is set.
    if (opening == 0 || opening != event->button) return FALSE;
    // The guard covers a single release. If button 3 opened the menu, its first release is
    // swallowed and the next release of button 3 can choose an item.
    g_object_set_data(G_OBJECT(menu), kOpeningButtonKey, nullptr);
    return TRUE;
}

void keep_opening_release_from(GtkWidget* menu) {
    // This is a copy of the event being handled, so it has to be freed, and the function must run
    // while that event is still current.
    GdkEvent* event = gtk_get_current_event();
    if (event == nullptr) return;
    guint button = 0;
    // A menu opened by a key or by a button's release leaves button at 0 and gets no guard.
    if (gdk_event_get_event_type(event) == GDK_BUTTON_PRESS) gdk_event_get_button(event, &button);
    gdk_event_free(event);
    if (button == 0) return;
    g_object_set_data(G_OBJECT(menu), kOpeningButtonKey, GUINT_TO_POINTER(button));
    g_signal_connect(menu, "button-press-event", G_CALLBACK(on_menu_press), nullptr);
    g_signal_connect(menu, "button-release-event", G_CALLBACK(on_menu_release), nullptr);
}

int menu_item_id(GtkMenuItem* item) {
    return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), "quillex-id"));
}

void on_pin_menu_item(GtkMenuItem* item, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    if (impl->menu_chosen) {
        // The member is emptied before the call, so the callback may open another menu and store a
        // new one without it being overwritten or destroyed while running.
        auto chosen = std::exchange(impl->menu_chosen, {});
        chosen(menu_item_id(item));
    }
}

// A menu that reports its close; it lives apart from the window.
struct ClosingMenu {
    // Stays empty when the menu closes without a choice.
    std::optional<int> chosen;
    std::function<void(std::optional<int>)> done;
};

void on_closing_menu_item(GtkMenuItem* item, gpointer data) {
    // Only notes the choice; on_closing_menu_done reports it.
    static_cast<ClosingMenu*>(data)->chosen = menu_item_id(item);
}

void on_closing_menu_done(GtkMenuShell* menu, gpointer data) {
    auto* state = static_cast<ClosingMenu*>(data);
    // The chosen item is activated after the menu deactivates, so the close
    // and the choice are told from the loop once both have happened.
    post_to_main([state, menu = GTK_WIDGET(menu)] {
        // Takes over the state allocated in popup_menu_until_closed and frees it when this call
        // ends. The menu goes first, because its items still point to that state.
        const std::unique_ptr<ClosingMenu> owned(state);
        gtk_widget_destroy(menu);
        if (owned->done) owned->done(owned->chosen);
    });
}

// One drag of a file out of a window; it lives until the drag's end, which
// the toolkit signals even when the window has gone meanwhile.
struct FileDrag {
    std::filesystem::path file;
    // Called from on_drag_end, so it does not run for a drag that failed to start.
    std::function<void(bool)> ended;
    // Set by on_drag_failed, which GTK signals before the drag's end.
    bool failed = false;
};

void on_drag_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint info, guint,
                      gpointer user) {
    const std::filesystem::path& path = static_cast<FileDrag*>(user)->file;
    // The info number is the one begin_file_drag gave the target: 0 for the address list, 1 for
    // the PNG data. The handler runs when the receiving side asks for the data, not when the drag
    // starts.
    if (info == 0) {
        gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
        // Happens for a path that is not absolute. No data is set then.
        if (uri == nullptr) return;
        gchar* uris[] = {uri, nullptr};
        gtk_selection_data_set_uris(data, uris);
        g_free(uri);
        return;
    }
    // Read here, on the main loop: a FIFO put in the file's place must not
    // hold it, so only a regular file of an image's size is read.
    constexpr std::uint64_t kMaxDragBytes = 280'000'000;
    // The limit also keeps the size within a gint, whose maximum is 2,147,483,647. If the file
    // cannot be read, no data is set.
    if (auto contents = read_file(path, kMaxDragBytes))
        gtk_selection_data_set(data, gdk_atom_intern_static_string("image/png"), 8,
                               reinterpret_cast<const guchar*>(contents->data()),
                               gint(contents->size()));
}

gboolean on_drag_failed(GtkWidget*, GdkDragContext*, GtkDragResult, gpointer user) {
    static_cast<FileDrag*>(user)->failed = true;
    // FALSE leaves GTK's usual sign of a failed drag in place.
    return FALSE;
}

void disconnect_drag(GtkWidget* widget, FileDrag* drag) {
    // Matching by data removes the handlers of this drag and leaves those connected with Impl
    // alone. Handlers left behind would get a freed FileDrag at the next drag.
    g_signal_handlers_disconnect_matched(widget, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, drag);
}

void on_drag_end(GtkWidget* widget, GdkDragContext* context, gpointer user) {
    const std::unique_ptr<FileDrag> drag(static_cast<FileDrag*>(user));
    // An action of 0 means the receiving side accepted nothing.
    const bool dropped = gdk_drag_context_get_selected_action(context) != 0 && !drag->failed;
    // Done before the callback runs, so that it may start a new drag on the same widget.
    disconnect_drag(widget, drag.get());
    if (drag->ended) drag->ended(dropped);
}

}  // namespace

ImageWindow::ImageWindow(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

ImageWindow::~ImageWindow() {
    // The window goes while Impl still exists, since destroying it can emit signals whose handlers
    // use Impl. Impl itself is freed after this body.
    if (impl_ && impl_->window != nullptr) gtk_widget_destroy(GTK_WIDGET(impl_->window));
    if (impl_ && impl_->zoom != nullptr) g_object_unref(impl_->zoom);
}

GuiResult<std::unique_ptr<ImageWindow>> ImageWindow::create(std::string title, Handler handler,
                                                            ImageWindowKind kind) {
    if (!gui_ready()) return std::unexpected(GuiError{"The desktop is not ready."});
    const bool pin = kind == ImageWindowKind::pin;
    auto impl = std::make_unique<Impl>();
    impl->handler = std::move(handler);
    // On X11 a popup window bypasses the window manager, while a pin is an ordinary managed window
    // and needs the hints below to look and act like a bare picture.
    GtkWidget* widget = gtk_window_new(pin ? GTK_WINDOW_TOPLEVEL : GTK_WINDOW_POPUP);
    if (widget == nullptr)
        return std::unexpected(GuiError{pin ? "The pin window could not be made."
                                            : "The card window could not be made."});
    GtkWindow* window = GTK_WINDOW(widget);
    impl->window = window;
    gtk_window_set_title(window, title.c_str());
    if (pin) {
        gtk_window_set_decorated(window, FALSE);
        gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_UTILITY);
    } else {
        gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_NOTIFICATION);
    }
    // Together with the next call this keeps the keyboard with the program in use when the window
    // appears.
    gtk_window_set_accept_focus(window, FALSE);
    gtk_window_set_focus_on_map(window, FALSE);
    detail::keep_window_above(window, true);
    gtk_window_set_skip_taskbar_hint(window, TRUE);
    gtk_window_set_skip_pager_hint(window, TRUE);
    // A window that cannot be resized takes its size from its size request, so paint has to update
    // the request too.
    if (pin) gtk_window_set_resizable(window, FALSE);
    // Keeps the theme's background from being drawn under the picture.
    gtk_widget_set_app_paintable(widget, TRUE);
    // Per-pixel alpha only where a compositor can blend it.
    if (GdkScreen* screen = gtk_widget_get_screen(widget);
        screen != nullptr && gdk_screen_is_composited(screen)) {
        // The visual has to be chosen before the window is realized.
        if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen))
            gtk_widget_set_visual(widget, rgba);
    }
    gint events = GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                  GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK;
    // GDK delivers only the kinds of events asked for, so cards get no scrolls, touches or
    // pinches.
    if (pin) events |= GDK_SCROLL_MASK | GDK_TOUCH_MASK | GDK_TOUCHPAD_GESTURE_MASK;
    gtk_widget_add_events(widget, events);
    // Matches the starting width and height in Impl, so that paint sees a real change of size.
    gtk_widget_set_size_request(widget, 1, 1);
    gtk_window_move(window, 0, 0);
    // Stays valid after impl is moved into the ImageWindow, because moving a unique_ptr leaves the
    // object where it is.
    Impl* raw = impl.get();
    g_signal_connect(widget, "draw", G_CALLBACK(on_draw), raw);
    g_signal_connect(widget, "button-press-event", G_CALLBACK(on_button), raw);
    g_signal_connect(widget, "button-release-event", G_CALLBACK(on_button), raw);
    g_signal_connect(widget, "motion-notify-event", G_CALLBACK(on_motion), raw);
    g_signal_connect(widget, "enter-notify-event", G_CALLBACK(on_crossing), raw);
    g_signal_connect(widget, "leave-notify-event", G_CALLBACK(on_crossing), raw);
    g_signal_connect(widget, "realize", G_CALLBACK(on_realize), raw);
    // Cards end here, without zoom gesture, scroll or close handling.
    if (!pin) return std::unique_ptr<ImageWindow>(new ImageWindow(std::move(impl)));
    g_signal_connect(widget, "scroll-event", G_CALLBACK(on_scroll), raw);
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
    // Creates the X window now, so native_id can answer before the pin is shown.
    gtk_widget_realize(widget);
    return std::unique_ptr<ImageWindow>(new ImageWindow(std::move(impl)));
}

GuiResult<void> ImageWindow::paint(std::shared_ptr<const std::vector<std::uint32_t>> pixels,
                                   int width, int height, ScreenPoint origin, double opacity) {
    // Everything is checked before anything changes, so a refused picture leaves the old one in
    // place. The sides are widened before multiplying: 50000 by 50000 is 2,500,000,000, too much
    // for an int.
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
    // Only marks the window for drawing; on_draw runs later from the main loop.
    gtk_widget_queue_draw(widget);
    return {};
}

void ImageWindow::move(ScreenPoint origin) {
    impl_->origin = origin;
    gtk_window_move(impl_->window, origin.x, origin.y);
}

void ImageWindow::show() {
    // The stored position is asked for again just before the window is mapped.
    gtk_window_move(impl_->window, impl_->origin.x, impl_->origin.y);
    gtk_widget_show(GTK_WIDGET(impl_->window));
    impl_->apply_input_shape();
}

void ImageWindow::hide_and_wait() { detail::hide_gtk_window_and_wait(impl_->window); }

bool ImageWindow::visible() const { return gtk_widget_get_visible(GTK_WIDGET(impl_->window)); }

// Differs from visible(), which reads the flag set by showing the widget: this one tells whether
// GTK has mapped it.
bool ImageWindow::mapped() const { return gtk_widget_get_mapped(GTK_WIDGET(impl_->window)); }

void ImageWindow::set_accessible_name(const std::string& name) {
    if (AtkObject* accessible = gtk_widget_get_accessible(GTK_WIDGET(impl_->window)))
        atk_object_set_name(accessible, name.c_str());
}

void ImageWindow::set_click_through(bool on) {
    // Remembered even when there is no GdkWindow yet, for later use by apply_input_shape.
    impl_->click_through = on;
    impl_->apply_input_shape();
}

std::uint64_t ImageWindow::native_id() const {
    GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(impl_->window));
    // 0 stands for no X window, either because it is not realized yet or because the display is
    // not X11.
    if (g == nullptr || !GDK_IS_X11_WINDOW(g)) return 0;
    return GDK_WINDOW_XID(g);
}

void ImageWindow::popup_menu(const std::vector<MenuEntry>& entries,
                             std::function<void(int)> chosen) {
    GtkWidget* menu = gtk_menu_new();
    // Replaces a callback left over from a menu that was closed without a choice; such a close
    // calls nothing.
    impl_->menu_chosen = std::move(chosen);
    add_menu_entries(menu, entries, G_CALLBACK(on_pin_menu_item), impl_.get());
    gtk_widget_show_all(menu);
    // The menu frees itself once it has been closed.
    g_signal_connect(menu, "deactivate", G_CALLBACK(+[](GtkMenuShell* self, gpointer) {
                         g_idle_add(
                             +[](gpointer widget) {
                                 // Waits for the idle call because the chosen item is activated
                                 // after "deactivate"; destroying the menu at once would lose the
                                 // choice.
                                 gtk_widget_destroy(GTK_WIDGET(widget));
                                 return G_SOURCE_REMOVE;
                             },
                             self);
                     }),
                     nullptr);
    gtk_menu_attach_to_widget(GTK_MENU(menu), GTK_WIDGET(impl_->window), nullptr);
    // Comes before the popup, so the guard is in place when the opening button is released.
    keep_opening_release_from(menu);
    gtk_menu_popup_at_pointer(GTK_MENU(menu), nullptr);
}

void ImageWindow::popup_menu_until_closed(const std::vector<MenuEntry>& entries,
                                          std::function<void(std::optional<int>)> done) {
    GtkWidget* menu = gtk_menu_new();
    if (menu == nullptr) return;
    // Owned by nobody until the menu closes; on_closing_menu_done then takes it. done gets nullopt
    // if nothing was chosen.
    auto* state = new ClosingMenu{std::nullopt, std::move(done)};
    add_menu_entries(menu, entries, G_CALLBACK(on_closing_menu_item), state);
    gtk_widget_show_all(menu);
    g_signal_connect(menu, "deactivate", G_CALLBACK(on_closing_menu_done), state);
    keep_opening_release_from(menu);
    gtk_menu_popup_at_pointer(GTK_MENU(menu), nullptr);
}

bool ImageWindow::begin_file_drag(std::filesystem::path file, bool offer_png,
                                  std::function<void(bool dropped)> ended) {
    GtkWidget* widget = GTK_WIDGET(impl_->window);
    GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
    // The last number is the info value that on_drag_data_get tests, so both places must agree.
    gtk_target_list_add(targets, gdk_atom_intern_static_string("text/uri-list"), 0, 0);
    if (offer_png) gtk_target_list_add(targets, gdk_atom_intern_static_string("image/png"), 0, 1);
    // Once the drag has begun, on_drag_end owns this. If it does not begin, it is freed at the end
    // of this function.
    auto* drag = new FileDrag{std::move(file), std::move(ended)};
    // The handlers are connected before the drag begins, so none of its signals is missed.
    g_signal_connect(widget, "drag-data-get", G_CALLBACK(on_drag_data_get), drag);
    g_signal_connect(widget, "drag-end", G_CALLBACK(on_drag_end), drag);
    g_signal_connect(widget, "drag-failed", G_CALLBACK(on_drag_failed), drag);
    // The pointer event being handled starts the drag.
    GdkEvent* event = gtk_get_current_event();
    GdkDragContext* context =
        gtk_drag_begin_with_coordinates(widget, targets, GDK_ACTION_COPY, 1, event, -1, -1);
    if (event != nullptr) gdk_event_free(event);
    gtk_target_list_unref(targets);
    if (context != nullptr) return true;
    // Disconnected before the delete, so no handler keeps a dangling pointer. The callback is not
    // run; false is the whole report.
    disconnect_drag(widget, drag);
    delete drag;
    return false;
}

bool escape_key_down() {
    Display* display = x_display();
    if (display == nullptr) return false;
    char keys[32] = {};
    // Asks the server for the state of the whole keyboard, so the answer does not depend on which
    // window has the focus.
    XQueryKeymap(display, keys);
    const KeyCode code = XKeysymToKeycode(display, XK_Escape);
    // The map has one bit for each of 256 key codes: code 9 is bit 1 of byte 1, as 9 / 8 = 1 and 9
    // % 8 = 1. Code 0 means that no key carries Escape.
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
    // The state keeps ok false and its zeros, so callers must test ok before they trust the
    // position.
    if (display == nullptr) return state;
    Window root = 0, child = 0;
    int wx = 0, wy = 0;
    state.ok = XQueryPointer(display, DefaultRootWindow(display), &root, &child, &state.x, &state.y,
                             &wx, &wy, &state.mask) != 0;
    return state;
}

}  // namespace

// A failed query has an empty mask and so reads as not pressed.
bool left_button_down() { return (query_pointer().mask & Button1Mask) != 0; }

GuiResult<ScreenPoint> pointer_position_now() {
    const PointerState state = query_pointer();
    if (!state.ok) return std::unexpected(GuiError{"The pointer could not be read."});
    return ScreenPoint{state.x, state.y};
}

GuiResult<ScreenRect> work_area_near(ScreenPoint point) {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return std::unexpected(GuiError{"The desktop is not ready."});
    // A point outside the monitors gives one close to it.
    GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, point.x, point.y);
    if (monitor == nullptr) return std::unexpected(GuiError{"No monitor is connected."});
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    // GDK measures in scaled units, so the result is multiplied back to pixels: a work area of
    // 1920 by 1050 at scale 2 becomes 3840 by 2100.
    const int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
    return ScreenRect{area.x * scale, area.y * scale,
                      static_cast<std::uint32_t>(area.width * scale),
                      static_cast<std::uint32_t>(area.height * scale)};
}

namespace {

MonitorArea area_of(GdkMonitor* monitor) {
    GdkRectangle work{};
    gdk_monitor_get_workarea(monitor, &work);
    // Unlike work_area_near, this keeps GDK's units and hands over the scale beside them. The id
    // is the monitor object's address. Negative sizes are raised to 0, because -1 would turn into
    // 4,294,967,295 as an unsigned number.
    return MonitorArea{
        reinterpret_cast<std::uintptr_t>(monitor),
        ScreenRect{work.x, work.y, static_cast<std::uint32_t>(std::max(0, work.width)),
                   static_cast<std::uint32_t>(std::max(0, work.height))},
        std::max(1, gdk_monitor_get_scale_factor(monitor))};
}

}  // namespace

std::optional<MonitorArea> monitor_at(std::optional<ScreenPoint> point) {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return std::nullopt;
    int x = 0;
    int y = 0;
    // A given point decides; without one the pointer's present position is used, and a seat
    // without a pointer gives nullopt.
    if (point) {
        x = point->x;
        y = point->y;
    } else {
        GdkSeat* seat = gdk_display_get_default_seat(display);
        GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
        if (pointer == nullptr) return std::nullopt;
        gdk_device_get_position(pointer, nullptr, &x, &y);
    }
    GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
    if (monitor == nullptr) return std::nullopt;
    return area_of(monitor);
}

std::optional<MonitorArea> monitor_by_id(std::uintptr_t id) {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return std::nullopt;
    // The id is compared with the monitors connected now and never turned back into a pointer, so
    // an id whose monitor is gone is not dereferenced.
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
        if (GdkMonitor* monitor = gdk_display_get_monitor(display, i);
            reinterpret_cast<std::uintptr_t>(monitor) == id)
            return area_of(monitor);
    return std::nullopt;
}

}  // namespace quillex::platform
