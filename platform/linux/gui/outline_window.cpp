#include "quillex/platform/outline_window.hpp"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <chrono>
#include <map>

namespace quillex::platform {

namespace {

struct Outline {
    GtkWidget* window = nullptr;
    double r = 0, g = 0, b = 0;
};

// Touched on the main thread only.
std::map<std::uint64_t, Outline>& outlines() {
    static std::map<std::uint64_t, Outline> all;
    return all;
}
std::uint64_t next_handle = 1;

gboolean paint(GtkWidget*, cairo_t* cr, gpointer data) {
    const auto* o = static_cast<const Outline*>(data);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgb(cr, o->r, o->g, o->b);
    cairo_paint(cr);
    return TRUE;
}

}  // namespace

GuiResult<std::uint64_t> create_outline_window(ScreenRect inner, std::uint32_t rgb) {
    if (!gui_ready()) return std::unexpected(GuiError{"The display is not open"});
    if (inner.width == 0 || inner.height == 0)
        return std::unexpected(GuiError{"The outline has no size"});
    const int t = outline_thickness;
    const int w = int(inner.width) + 2 * t;
    const int h = int(inner.height) + 2 * t;
    const std::uint64_t handle = next_handle++;
    Outline& o = outlines()[handle];
    o.r = double((rgb >> 16) & 0xff) / 255.0;
    o.g = double((rgb >> 8) & 0xff) / 255.0;
    o.b = double(rgb & 0xff) / 255.0;
    // A pop-up: no frame, no focus, no taskbar entry, above other windows.
    o.window = gtk_window_new(GTK_WINDOW_POPUP);
    gtk_window_set_accept_focus(GTK_WINDOW(o.window), FALSE);
    gtk_window_set_keep_above(GTK_WINDOW(o.window), TRUE);
    gtk_widget_set_app_paintable(o.window, TRUE);
    gtk_window_move(GTK_WINDOW(o.window), inner.x - t, inner.y - t);
    gtk_window_resize(GTK_WINDOW(o.window), w, h);
    gtk_widget_set_size_request(o.window, w, h);
    g_signal_connect(o.window, "draw", G_CALLBACK(paint), &o);
    gtk_widget_realize(o.window);
    // Only the border is part of the window, and no part takes the pointer.
    cairo_rectangle_int_t outer{0, 0, w, h};
    cairo_rectangle_int_t hole{t, t, int(inner.width), int(inner.height)};
    cairo_region_t* frame = cairo_region_create_rectangle(&outer);
    cairo_region_subtract_rectangle(frame, &hole);
    gtk_widget_shape_combine_region(o.window, frame);
    cairo_region_destroy(frame);
    cairo_region_t* none = cairo_region_create();
    gtk_widget_input_shape_combine_region(o.window, none);
    cairo_region_destroy(none);
    gtk_widget_show(o.window);
    return handle;
}

void destroy_outline_window(std::uint64_t handle) {
    auto& all = outlines();
    auto it = all.find(handle);
    if (it == all.end()) return;
    gtk_widget_destroy(it->second.window);
    all.erase(it);
}

}  // namespace quillex::platform

namespace quillex::platform {

namespace {

constexpr std::chrono::seconds kMainWait{5};

}  // namespace

GuiResult<bool> hide_outline_for_grab(std::uint64_t handle) {
    auto hidden = call_on_main(
        [handle] {
            auto it = outlines().find(handle);
            if (it == outlines().end() || !gtk_widget_get_visible(it->second.window)) return false;
            gtk_widget_hide(it->second.window);
            // A pop-up has no window manager frame: once the server has
            // carried out the unmap it is off the screen.
            GdkDisplay* display = gtk_widget_get_display(it->second.window);
            if (GDK_IS_X11_DISPLAY(display)) XSync(GDK_DISPLAY_XDISPLAY(display), False);
            return true;
        },
        kMainWait);
    if (!hidden) return std::unexpected(hidden.error());
    return *hidden;
}

GuiResult<void> show_outline_window(std::uint64_t handle) {
    return call_on_main(
        [handle] {
            auto it = outlines().find(handle);
            if (it == outlines().end()) return;
            gtk_widget_show(it->second.window);
            GdkDisplay* display = gtk_widget_get_display(it->second.window);
            if (GDK_IS_X11_DISPLAY(display)) XSync(GDK_DISPLAY_XDISPLAY(display), False);
        },
        kMainWait);
}

}  // namespace quillex::platform
