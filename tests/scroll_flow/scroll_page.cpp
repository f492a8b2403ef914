// A window that shows a tall page of known rows and scrolls it by 100
// pixels a wheel click (--step N: by N), for the scrolling capture tests. It prints
// "ready <window id> <x> <y>" once its page is on screen (the page area's
// top-left corner in desktop pixels) and "offset <n>" after every move.
//
//   scroll-page --width W --height H --rows N [--step N] [--frozen]
//               [--close-past N] [--accessible]
//
// --frozen ignores the wheel (a page that does not move); --close-past
// closes the window instead of scrolling past that offset. --accessible
// shows the page in a scroll pane with a vertical scroll bar to its right,
// which the accessibility tree exposes; the wheel is ignored there, so
// only setting the scroll bar's value moves the page. A line
// "show K" on standard input turns to page K (the view at K × H) as a
// reader turns its pages, "black" shows a black page; each prints
// "shown K" or "shown black".
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// clang-format off
// Before the X headers, whose macros clash with its names.
#include "app/scrolling/stitch_test_pages.hpp"
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
// clang-format on

namespace {

struct Page {
    int width = 400;
    int height = 300;
    int rows = 1500;
    int step = 100;
    bool frozen = false;
    int close_past = -1;
    int offset = 0;
    bool black = false;
    bool announced = false;
    bool accessible = false;
    GtkWidget* window = nullptr;
    GtkAdjustment* scroll = nullptr;     // with --accessible
    cairo_surface_t* surface = nullptr;  // the whole page
};

void paint_page(Page& p) {
    p.surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, p.width, p.rows);
    cairo_surface_flush(p.surface);
    unsigned char* data = cairo_image_surface_get_data(p.surface);
    const int stride = cairo_image_surface_get_stride(p.surface);
    std::vector<std::uint8_t> row(std::size_t(p.width) * 4);
    for (int y = 0; y < p.rows; ++y) {
        quillex::scrolling::testing_pages::paint_row(row.data(), std::uint32_t(p.width),
                                                     std::uint32_t(y), 0);
        auto* out = reinterpret_cast<std::uint32_t*>(data + std::size_t(y) * stride);
        for (int x = 0; x < p.width; ++x) {
            const std::uint8_t* px = row.data() + std::size_t(x) * 4;
            out[x] = (std::uint32_t(px[0]) << 16) | (std::uint32_t(px[1]) << 8) | px[2];
        }
    }
    cairo_surface_mark_dirty(p.surface);
}

gboolean on_draw(GtkWidget*, cairo_t* cr, gpointer data) {
    auto& p = *static_cast<Page*>(data);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    if (p.black)
        cairo_set_source_rgb(cr, 0, 0, 0);
    else
        cairo_set_source_surface(cr, p.surface, 0, -p.offset);
    cairo_paint(cr);
    return TRUE;
}

// The pane's content: the whole page, moved by the pane.
gboolean on_draw_content(GtkWidget*, cairo_t* cr, gpointer data) {
    auto& p = *static_cast<Page*>(data);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, p.surface, 0, 0);
    cairo_paint(cr);
    return TRUE;
}

gboolean ignore_wheel(GtkWidget*, GdkEventScroll*, gpointer) { return TRUE; }

void on_scrolled(GtkAdjustment* adjustment, gpointer data) {
    auto& p = *static_cast<Page*>(data);
    // The pane shows whole pixels, cutting the fraction off.
    const int next = int(gtk_adjustment_get_value(adjustment));
    if (next == p.offset) return;
    p.offset = next;
    std::printf("offset %d\n", p.offset);
    std::fflush(stdout);
}

// A scroll pane as a reader's window would have it, without the marks
// the theme draws at an edge that has more content beyond it.
GtkWidget* scroll_pane(Page& p) {
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css,
                                    "scrolledwindow undershoot, scrolledwindow overshoot "
                                    "{ background: none; box-shadow: none; }",
                                    -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
    GtkWidget* pane = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(pane), GTK_POLICY_NEVER, GTK_POLICY_ALWAYS);
    gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(pane), FALSE);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(pane), GTK_SHADOW_NONE);
    gtk_scrolled_window_set_min_content_width(GTK_SCROLLED_WINDOW(pane), p.width);
    gtk_scrolled_window_set_min_content_height(GTK_SCROLLED_WINDOW(pane), p.height);
    GtkWidget* viewport = gtk_viewport_new(nullptr, nullptr);
    gtk_viewport_set_shadow_type(GTK_VIEWPORT(viewport), GTK_SHADOW_NONE);
    GtkWidget* content = gtk_drawing_area_new();
    gtk_widget_set_size_request(content, p.width, p.rows);
    gtk_widget_add_events(content, GDK_SCROLL_MASK);
    g_signal_connect(content, "draw", G_CALLBACK(on_draw_content), &p);
    g_signal_connect(content, "scroll-event", G_CALLBACK(ignore_wheel), nullptr);
    gtk_container_add(GTK_CONTAINER(viewport), content);
    gtk_container_add(GTK_CONTAINER(pane), viewport);
    p.scroll = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(pane));
    g_signal_connect(p.scroll, "value-changed", G_CALLBACK(on_scrolled), &p);
    return pane;
}

gboolean on_command(GIOChannel* channel, GIOCondition, gpointer data) {
    auto& p = *static_cast<Page*>(data);
    gchar* line = nullptr;
    if (g_io_channel_read_line(channel, &line, nullptr, nullptr, nullptr) != G_IO_STATUS_NORMAL)
        return G_SOURCE_REMOVE;
    const std::string command = line;
    g_free(line);
    if (command.rfind("show ", 0) == 0) {
        const int page = std::atoi(command.c_str() + 5);
        p.black = false;
        p.offset = std::clamp(page * p.height, 0, p.rows - p.height);
        std::printf("shown %d\n", page);
    } else if (command.rfind("black", 0) == 0) {
        p.black = true;
        std::printf("shown black\n");
    }
    std::fflush(stdout);
    gtk_widget_queue_draw(p.window);
    return G_SOURCE_CONTINUE;
}

gboolean announce(gpointer data) {
    auto& p = *static_cast<Page*>(data);
    GdkWindow* gdk = gtk_widget_get_window(p.window);
    int x = 0, y = 0;
    gdk_window_get_origin(gdk, &x, &y);
    std::printf("ready %lu %d %d\n", static_cast<unsigned long>(gdk_x11_window_get_xid(gdk)), x, y);
    std::fflush(stdout);
    return G_SOURCE_REMOVE;
}

gboolean on_frame_drawn(GtkWidget*, GdkEvent*, gpointer data) {
    auto& p = *static_cast<Page*>(data);
    if (!p.announced) {
        p.announced = true;
        g_idle_add(announce, &p);
    }
    return FALSE;
}

gboolean on_scroll(GtkWidget*, GdkEventScroll* event, gpointer data) {
    auto& p = *static_cast<Page*>(data);
    if (p.frozen) return TRUE;
    int step = 0;
    if (event->direction == GDK_SCROLL_DOWN) step = p.step;
    if (event->direction == GDK_SCROLL_UP) step = -p.step;
    const int next = std::clamp(p.offset + step, 0, p.rows - p.height);
    if (p.close_past >= 0 && next > p.close_past) {
        std::printf("closing\n");
        std::fflush(stdout);
        gtk_main_quit();
        return TRUE;
    }
    if (next != p.offset) {
        p.offset = next;
        gtk_widget_queue_draw(p.window);
        std::printf("offset %d\n", p.offset);
        std::fflush(stdout);
    }
    return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
    gdk_set_allowed_backends("x11");
    gtk_init(&argc, &argv);
    Page p;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&] { return i + 1 < argc ? std::atoi(argv[++i]) : 0; };
        if (a == "--width")
            p.width = next();
        else if (a == "--height")
            p.height = next();
        else if (a == "--rows")
            p.rows = next();
        else if (a == "--step")
            p.step = next();
        else if (a == "--close-past")
            p.close_past = next();
        else if (a == "--frozen")
            p.frozen = true;
        else if (a == "--accessible")
            p.accessible = true;
    }
    paint_page(p);
    p.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(p.window), "Scroll page");
    gtk_window_set_decorated(GTK_WINDOW(p.window), FALSE);
    gtk_window_set_resizable(GTK_WINDOW(p.window), FALSE);
    gtk_window_move(GTK_WINDOW(p.window), 40, 60);
    if (p.accessible) {
        gtk_container_add(GTK_CONTAINER(p.window), scroll_pane(p));
    } else {
        gtk_widget_set_size_request(p.window, p.width, p.height);
        gtk_widget_set_app_paintable(p.window, TRUE);
        gtk_widget_add_events(p.window, GDK_SCROLL_MASK);
        g_signal_connect(p.window, "draw", G_CALLBACK(on_draw), &p);
        g_signal_connect(p.window, "scroll-event", G_CALLBACK(on_scroll), &p);
    }
    g_signal_connect(p.window, "map-event", G_CALLBACK(on_frame_drawn), &p);
    g_signal_connect(p.window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    GIOChannel* commands = g_io_channel_unix_new(0);
    g_io_add_watch(commands, GIOCondition(G_IO_IN | G_IO_HUP), on_command, &p);
    gtk_widget_show_all(p.window);
    gtk_main();
    g_io_channel_unref(commands);
    cairo_surface_destroy(p.surface);
    return 0;
}
