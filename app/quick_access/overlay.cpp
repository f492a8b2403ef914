#include "app/quick_access/overlay.hpp"

#include <fmt/format.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

#include "app/quick_access/card_icons.hpp"
#include "quillex/platform/main_loop.hpp"
#include "shared/i18n/i18n.hpp"
#include "shared/image_edit/resample.hpp"

namespace quillex::quick_access {
namespace {

using namespace std::chrono_literals;

struct View {
    std::string title;
    std::vector<QuickAccessButton> buttons;
    bool notice = false;
    std::optional<image::Image> thumbnail;
    GtkWidget* window = nullptr;
    int x = 0, y = 0, width = 0, height = 0;
    double scale = 1;
    bool pressed = false;
    int press_x = 0, press_y = 0;
    bool shown = false;
    bool hovered = false;
};

struct Drag {
    std::optional<std::uint64_t> source;
    QuickAccessFile file;
};

// The overlay's tables, touched on the main thread only.
struct Overlay {
    QuickAccessRegistry registry;
    UploadStatusTable uploads;
    std::map<std::uint64_t, View> views;
    std::map<std::uint64_t, Drag> drags;
    std::uint64_t next_drag = 0;
    bool drag_in_progress = false;
};
Overlay& overlay() {
    static Overlay o;
    return o;
}

std::mutex services_mutex;
OverlayServices& services_slot() {
    static OverlayServices s;
    return s;
}
OverlayServices services() {
    std::lock_guard lock(services_mutex);
    return services_slot();
}

Instant now() {
    auto s = services();
    return s.now ? s.now() : Clock::now();
}

settings::Settings settings_now() {
    auto s = services();
    return s.settings ? s.settings() : settings::Settings{};
}

std::string card_label(std::uint64_t card) { return fmt::format("quick-access-{}", card); }

// ---- Monitors --------------------------------------------------------------

MonitorId monitor_id(GdkMonitor* monitor) { return reinterpret_cast<std::uintptr_t>(monitor); }

std::optional<MonitorMetrics> monitor_metrics(MonitorId id) {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return std::nullopt;
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        if (monitor_id(monitor) != id) continue;
        GdkRectangle work{};
        gdk_monitor_get_workarea(monitor, &work);
        const double scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
        return MonitorMetrics{double(work.x),
                              double(work.y),
                              double(work.x + work.width),
                              double(work.y + work.height),
                              id,
                              scale};
    }
    return std::nullopt;
}

std::optional<MonitorId> choose_monitor(const Anchor& anchor) {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return std::nullopt;
    int x = 0;
    int y = 0;
    if (anchor) {
        x = round_pixels(anchor->first);
        y = round_pixels(anchor->second);
    } else {
        GdkSeat* seat = gdk_display_get_default_seat(display);
        GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
        if (pointer == nullptr) return std::nullopt;
        gdk_device_get_position(pointer, nullptr, &x, &y);
    }
    GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
    if (monitor == nullptr) return std::nullopt;
    return monitor_id(monitor);
}

// ---- Painting --------------------------------------------------------------

constexpr double kBackground = 28.0 / 255;
constexpr double kIconBackground = 40.0 / 255;
constexpr int kTextGrey = 250;
constexpr double kText = kTextGrey / 255.0;

int design(double value, double scale) { return round_pixels(value * scale); }

void draw_text(cairo_t* cr, const std::string& text, const PixelRect& rect, int size, bool centred,
               bool ellipsis) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_from_string("Sans");
    pango_font_description_set_absolute_size(font, std::max(1, size) * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    pango_layout_set_text(layout, text.c_str(), -1);
    pango_layout_set_single_paragraph_mode(layout, TRUE);
    pango_layout_set_width(layout, std::max(0, rect.right - rect.left) * PANGO_SCALE);
    if (ellipsis) pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    pango_layout_set_alignment(layout, centred ? PANGO_ALIGN_CENTER : PANGO_ALIGN_LEFT);
    int text_w = 0;
    int text_h = 0;
    pango_layout_get_pixel_size(layout, &text_w, &text_h);
    cairo_save(cr);
    cairo_rectangle(cr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    cairo_clip(cr);
    cairo_set_source_rgb(cr, kText, kText, kText);
    cairo_move_to(cr, rect.left, rect.top + ((rect.bottom - rect.top) - text_h) / 2.0);
    pango_cairo_show_layout(cr, layout);
    cairo_restore(cr);
    g_object_unref(layout);
}

// The thumbnail squeezed into the box and composed over the background.
cairo_surface_t* thumbnail_surface(const image::Image& thumbnail, int box_w, int box_h) {
    auto sized = image_edit::resample(thumbnail, std::uint32_t(box_w), std::uint32_t(box_h),
                                      image_edit::ResampleFilter::triangle);
    if (!sized) return nullptr;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, box_w, box_h);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < box_h; ++y) {
        const std::uint8_t* src = sized->row(std::uint32_t(y));
        auto* dst = reinterpret_cast<std::uint32_t*>(data + std::size_t(y) * stride);
        for (int x = 0; x < box_w; ++x) {
            const std::uint32_t a = src[x * 4 + 3];
            auto over = [a](std::uint32_t c) { return (c * a + (255 - a) * 28) / 255; };
            dst[x] = 0xFF000000u | over(src[x * 4]) << 16 | over(src[x * 4 + 1]) << 8 |
                     over(src[x * 4 + 2]);
        }
    }
    cairo_surface_mark_dirty(surface);
    return surface;
}

void paint_card(cairo_t* cr, const View& view) {
    const double s = view.scale;
    const int w = view.width;
    const int h = view.height;
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, kBackground, kBackground, kBackground, 1.0);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    if (view.notice) {
        const auto geometry = notice_geometry(view.buttons, w, h, s);
        for (const auto& [index, rect] : geometry.buttons) {
            const auto& button = view.buttons[index];
            draw_text(cr, button.action == action::close ? "\u00D7" : button.label, rect,
                      design(12, s), true, true);
        }
        draw_text(cr, view.title, geometry.status, design(13, s), false, true);
        return;
    }
    const auto g = thumbnail_geometry(w, h, s);
    bool drew = false;
    if (view.thumbnail && view.thumbnail->width > 0 && view.thumbnail->height > 0) {
        if (cairo_surface_t* picture =
                thumbnail_surface(*view.thumbnail, g.thumbnail.right - g.thumbnail.left,
                                  g.thumbnail.bottom - g.thumbnail.top)) {
            cairo_set_source_surface(cr, picture, g.thumbnail.left, g.thumbnail.top);
            cairo_paint(cr);
            cairo_surface_destroy(picture);
            drew = true;
        }
    }
    if (!drew) draw_card_icon(cr, kPlaceholderIcon, g.placeholder, design(28, s), kTextGrey);
    if (view.hovered) {
        for (const auto& [code, rect] : hover_icons(view.buttons, w, s)) {
            cairo_set_source_rgb(cr, kIconBackground, kIconBackground, kIconBackground);
            cairo_rectangle(cr, rect.left, rect.top, rect.right - rect.left,
                            rect.bottom - rect.top);
            cairo_fill(cr);
            draw_card_icon(cr, code, rect, design(16, s), kTextGrey);
        }
    }
    draw_text(cr, view.title, g.caption, design(12, s), false, true);
}

View* view_of_window(GtkWidget* window, std::uint64_t* card_out = nullptr) {
    for (auto& [id, view] : overlay().views)
        if (view.window == window) {
            if (card_out != nullptr) *card_out = id;
            return &view;
        }
    return nullptr;
}

gboolean on_draw(GtkWidget* widget, cairo_t* cr, gpointer) {
    if (const View* view = view_of_window(widget)) paint_card(cr, *view);
    return TRUE;
}

void quick_access_paint(View& view) {
    if (view.window == nullptr) return;
    gtk_window_move(GTK_WINDOW(view.window), view.x, view.y);
    gtk_widget_set_size_request(view.window, view.width, view.height);
    gtk_window_resize(GTK_WINDOW(view.window), view.width, view.height);
    gtk_widget_queue_draw(view.window);
}

// ---- Layout and views ------------------------------------------------------

void quick_access_layout() {
    auto result = quick_access_layout_cards(overlay().registry, monitor_metrics);
    for (std::uint64_t gone : result.gone) {
        overlay().registry.remove(gone);
        auto it = overlay().views.find(gone);
        if (it != overlay().views.end()) {
            GtkWidget* window = it->second.window;
            overlay().views.erase(it);
            if (auto s = services(); s.include_in_captures) s.include_in_captures(card_label(gone));
            gtk_widget_destroy(window);
        }
    }
    for (const CardPlacement& placed : result.placed) {
        auto it = overlay().views.find(placed.id);
        if (it == overlay().views.end()) continue;
        View& view = it->second;
        view.x = placed.x;
        view.y = placed.y;
        view.width = placed.width;
        view.height = placed.height;
        quick_access_paint(view);
        if (!view.shown) {
            gtk_widget_show(view.window);
            view.shown = true;
        }
    }
}

void quick_access_destroy_view(std::uint64_t card) {
    auto it = overlay().views.find(card);
    if (it == overlay().views.end()) return;
    GtkWidget* window = it->second.window;
    overlay().views.erase(it);
    if (auto s = services(); s.include_in_captures) s.include_in_captures(card_label(card));
    gtk_widget_destroy(window);
}

void schedule_dismiss(std::uint64_t card) {
    const QuickAccessCard* found = overlay().registry.find(card);
    if (found == nullptr || !found->deadline) return;
    const auto wait = std::max(Duration(0), std::chrono::ceil<Duration>(*found->deadline - now()));
    platform::post_to_main_after(wait, [] { quick_access_dismiss_expired(); });
}

bool unwanted(std::uint64_t card) {
    return card_unwanted(overlay().registry.find(card), overlay_settings(settings_now()));
}

void open_context_menu(std::uint64_t card);
void start_drag(std::uint64_t card, GdkEvent* event);

gboolean on_enter(GtkWidget* widget, GdkEventCrossing*, gpointer) {
    if (View* view = view_of_window(widget); view && !view->hovered) {
        view->hovered = true;
        gtk_widget_queue_draw(widget);
    }
    return FALSE;
}

gboolean on_leave(GtkWidget* widget, GdkEventCrossing* event, gpointer) {
    if (event->detail == GDK_NOTIFY_INFERIOR) return FALSE;
    if (View* view = view_of_window(widget); view && view->hovered && !view->pressed) {
        view->hovered = false;
        gtk_widget_queue_draw(widget);
    }
    return FALSE;
}

gboolean on_motion(GtkWidget* widget, GdkEventMotion* event, gpointer) {
    std::uint64_t card = 0;
    View* view = view_of_window(widget, &card);
    if (view == nullptr) return FALSE;
    if (!view->hovered) {
        view->hovered = true;
        gtk_widget_queue_draw(widget);
    }
    const int x = int(event->x);
    const int y = int(event->y);
    if (view->pressed && std::max(std::abs(x - view->press_x), std::abs(y - view->press_y)) >=
                             drag_threshold(view->scale)) {
        view->pressed = false;
        start_drag(card, reinterpret_cast<GdkEvent*>(event));
    }
    return TRUE;
}

gboolean on_press(GtkWidget* widget, GdkEventButton* event, gpointer) {
    std::uint64_t card = 0;
    View* view = view_of_window(widget, &card);
    if (view == nullptr || event->type != GDK_BUTTON_PRESS) return TRUE;
    if (event->button == 3) return TRUE;  // the menu opens on release
    if (event->button != 1) return TRUE;
    const auto press = press_at(view->buttons, view->notice, view->hovered, view->width,
                                view->height, view->scale, int(event->x), int(event->y));
    switch (press.kind) {
        case PressResult::Kind::action:
            quick_access_handle_input(card, press.action);
            break;
        case PressResult::Kind::menu:
            open_context_menu(card);
            break;
        case PressResult::Kind::arm_drag:
            view->pressed = true;
            view->press_x = int(event->x);
            view->press_y = int(event->y);
            break;
        case PressResult::Kind::none:
            break;
    }
    return TRUE;
}

gboolean on_release(GtkWidget* widget, GdkEventButton* event, gpointer) {
    std::uint64_t card = 0;
    View* view = view_of_window(widget, &card);
    if (view == nullptr) return TRUE;
    if (event->button == 1) view->pressed = false;
    if (event->button == 3) open_context_menu(card);
    return TRUE;
}

GtkWidget* create_card_window() {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_POPUP);
    if (window == nullptr) return nullptr;
    gtk_window_set_title(GTK_WINDOW(window), "quillex");
    gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_NOTIFICATION);
    gtk_window_set_accept_focus(GTK_WINDOW(window), FALSE);
    gtk_window_set_focus_on_map(GTK_WINDOW(window), FALSE);
    gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), TRUE);
    gtk_window_set_skip_pager_hint(GTK_WINDOW(window), TRUE);
    gtk_widget_set_app_paintable(window, TRUE);
    GdkScreen* screen = gtk_widget_get_screen(window);
    // Per-pixel alpha only where a compositor can blend it.
    if (screen != nullptr && gdk_screen_is_composited(screen))
        if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen))
            gtk_widget_set_visual(window, rgba);
    gtk_widget_add_events(window, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK |
                                      GDK_BUTTON_RELEASE_MASK | GDK_ENTER_NOTIFY_MASK |
                                      GDK_LEAVE_NOTIFY_MASK);
    gtk_window_move(GTK_WINDOW(window), 0, 0);
    gtk_window_resize(GTK_WINDOW(window), 1, 1);
    g_signal_connect(window, "draw", G_CALLBACK(on_draw), nullptr);
    g_signal_connect(window, "enter-notify-event", G_CALLBACK(on_enter), nullptr);
    g_signal_connect(window, "leave-notify-event", G_CALLBACK(on_leave), nullptr);
    g_signal_connect(window, "motion-notify-event", G_CALLBACK(on_motion), nullptr);
    g_signal_connect(window, "button-press-event", G_CALLBACK(on_press), nullptr);
    g_signal_connect(window, "button-release-event", G_CALLBACK(on_release), nullptr);
    return window;
}

// ---- Context menu ----------------------------------------------------------

struct MenuChoice {
    std::uint64_t card = 0;
    std::uint32_t chosen = 0;
};

void on_menu_item(GtkMenuItem* item, gpointer data) {
    auto* choice = static_cast<MenuChoice*>(data);
    choice->chosen = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(item), "quick-access-action"));
}

void on_menu_done(GtkMenuShell* menu, gpointer data) {
    auto* choice = static_cast<MenuChoice*>(data);
    // The chosen item is activated after the menu deactivates, so the close
    // and the choice run from the loop once both have happened.
    platform::post_to_main([choice, menu = GTK_WIDGET(menu)] {
        const MenuChoice done = *choice;
        delete choice;
        gtk_widget_destroy(menu);
        quick_access_handle_input(done.card, action::menu_closed);
        if (done.chosen != 0) quick_access_handle_input(done.card, done.chosen);
    });
}

void open_context_menu(std::uint64_t card) {
    auto it = overlay().views.find(card);
    if (it == overlay().views.end()) return;
    GtkWidget* menu = gtk_menu_new();
    if (menu == nullptr) return;
    auto* choice = new MenuChoice{card, 0};
    for (const QuickAccessButton& button : it->second.buttons) {
        if (button.action == action::close)
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
        GtkWidget* entry = gtk_menu_item_new_with_label(button.label.c_str());
        g_object_set_data(G_OBJECT(entry), "quick-access-action", GUINT_TO_POINTER(button.action));
        g_signal_connect(entry, "activate", G_CALLBACK(on_menu_item), choice);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
    }
    gtk_widget_show_all(menu);
    g_signal_connect(menu, "deactivate", G_CALLBACK(on_menu_done), choice);
    quick_access_handle_input(card, action::menu_opened);
    gtk_menu_popup_at_pointer(GTK_MENU(menu), nullptr);
}

// ---- Drag-out --------------------------------------------------------------

std::uint64_t current_drag = 0;

void drag_finished(std::uint64_t drag, bool dropped) {
    auto it = overlay().drags.find(drag);
    if (it == overlay().drags.end()) return;
    Drag record = std::move(it->second);
    overlay().drags.erase(it);
    if (record.source) {
        if (dropped)
            quick_access_remove_card(*record.source);
        else
            quick_access_release_card(*record.source);
    }
    if (dropped && std::holds_alternative<StagedFile>(record.file)) {
        // The drop target reads the temporary file after the drop; keep it a
        // minute before letting go.
        auto hold = std::get<StagedFile>(record.file).staged;
        platform::post_to_main_after(60s, [hold] {});
    }
}

void on_drag_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint info, guint,
                      gpointer) {
    auto it = overlay().drags.find(current_drag);
    if (it == overlay().drags.end()) return;
    const std::filesystem::path& path = file_path(it->second.file);
    if (info == 0) {
        gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
        if (uri == nullptr) return;
        gchar* uris[] = {uri, nullptr};
        gtk_selection_data_set_uris(data, uris);
        g_free(uri);
        return;
    }
    gchar* contents = nullptr;
    gsize length = 0;
    if (g_file_get_contents(path.c_str(), &contents, &length, nullptr)) {
        gtk_selection_data_set(data, gdk_atom_intern_static_string("image/png"), 8,
                               reinterpret_cast<const guchar*>(contents), gint(length));
        g_free(contents);
    }
}

void on_drag_end(GtkWidget* widget, GdkDragContext* context, gpointer) {
    const std::uint64_t drag = current_drag;
    current_drag = 0;
    overlay().drag_in_progress = false;
    const bool dropped = gdk_drag_context_get_selected_action(context) != 0 &&
                         g_object_get_data(G_OBJECT(context), "quick-access-failed") == nullptr;
    g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(on_drag_data_get),
                                         nullptr);
    g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(on_drag_end), nullptr);
    platform::post_to_main([drag, dropped] { drag_finished(drag, dropped); });
}

gboolean on_drag_failed_mark(GtkWidget* widget, GdkDragContext* context, GtkDragResult, gpointer) {
    g_object_set_data(G_OBJECT(context), "quick-access-failed", GINT_TO_POINTER(1));
    g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(on_drag_failed_mark),
                                         nullptr);
    return FALSE;
}

void drag_out(std::optional<std::uint64_t> source, QuickAccessFile file, GdkEvent* event) {
    const std::filesystem::path path = file_path(file);
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(path, ec);
    if (ec || status.type() != std::filesystem::file_type::regular) {
        if (source) quick_access_release_card(*source);
        quick_access_report_error("File is missing or inaccessible");
        return;
    }
    const std::uint64_t drag = ++overlay().next_drag;
    overlay().drags.emplace(drag, Drag{source, file});
    GtkWidget* widget = nullptr;
    if (source)
        if (auto it = overlay().views.find(*source); it != overlay().views.end())
            widget = it->second.window;
    if (overlay().drag_in_progress || widget == nullptr) {
        drag_finished(drag, false);
        return;
    }
    GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add(targets, gdk_atom_intern_static_string("text/uri-list"), 0, 0);
    const auto* card = source ? overlay().registry.find(*source) : nullptr;
    const auto* item = card ? std::get_if<QuickAccessItem>(&card->content) : nullptr;
    if (item != nullptr && item->is_image && path.extension() == ".png")
        gtk_target_list_add(targets, gdk_atom_intern_static_string("image/png"), 0, 1);
    current_drag = drag;
    overlay().drag_in_progress = true;
    g_signal_connect(widget, "drag-data-get", G_CALLBACK(on_drag_data_get), nullptr);
    g_signal_connect(widget, "drag-end", G_CALLBACK(on_drag_end), nullptr);
    g_signal_connect(widget, "drag-failed", G_CALLBACK(on_drag_failed_mark), nullptr);
    GdkDragContext* context =
        gtk_drag_begin_with_coordinates(widget, targets, GDK_ACTION_COPY, 1, event, -1, -1);
    gtk_target_list_unref(targets);
    if (context == nullptr) {
        current_drag = 0;
        overlay().drag_in_progress = false;
        g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(on_drag_data_get),
                                             nullptr);
        g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(on_drag_end),
                                             nullptr);
        g_signal_handlers_disconnect_by_func(
            widget, reinterpret_cast<gpointer>(on_drag_failed_mark), nullptr);
        drag_finished(drag, false);
    }
}

GdkEvent* pending_drag_event = nullptr;

void start_drag(std::uint64_t card, GdkEvent* event) {
    pending_drag_event = event;
    quick_access_handle_input(card, action::drag_out);
    pending_drag_event = nullptr;
}

}  // namespace

// ---- Public operations -----------------------------------------------------

void set_overlay_services(OverlayServices s) {
    std::lock_guard lock(services_mutex);
    services_slot() = std::move(s);
}

std::optional<std::uint64_t> quick_access_show_window(Anchor anchor,
                                                      QuickAccessCardContent content) {
    const settings::Settings snapshot = settings_now();
    const OverlaySettings current = overlay_settings(snapshot);
    const std::string& language = snapshot.language;
    std::string title;
    std::vector<QuickAccessButton> buttons;
    std::optional<Duration> timeout;
    if (const auto* item = std::get_if<QuickAccessItem>(&content)) {
        if (current.show == settings::QuickAccessShow::never) return std::nullopt;
        if (const auto* pending = std::get_if<PendingRecordingFile>(&item->file)) {
            auto s = services();
            if (s.is_pending_recording) {
                if (auto still = s.is_pending_recording(pending->path); still && !*still)
                    return std::nullopt;
            }
        }
        title = item_title(*item);
        buttons = item_buttons(*item, language);
        timeout = effective_timeout(current.timeout);
    } else if (const auto* background = std::get_if<BackgroundCapture>(&content)) {
        if (!current.confirm_background) return std::nullopt;
        std::tie(title, buttons) = background_card_texts(*background, language);
        timeout = kBackgroundTimeout;
    } else {
        const auto status = overlay().uploads.get(std::get<UploadCard>(content).upload_id);
        if (!status) return std::nullopt;
        std::tie(title, buttons) =
            quick_access_upload_card_texts(status->first, status->second, language);
    }
    const auto monitor = choose_monitor(anchor);
    if (!monitor) return std::nullopt;
    const auto metrics = monitor_metrics(*monitor);
    if (!metrics) return std::nullopt;
    const bool notice = is_notice(content);
    auto added =
        overlay().registry.add(std::move(content), *monitor, current.corner, timeout, now());
    if (added.evicted) quick_access_destroy_view(*added.evicted);
    GtkWidget* window = create_card_window();
    if (window == nullptr) {
        overlay().registry.remove(added.id);
        quick_access_layout();
        return std::nullopt;
    }
    View view;
    view.title = std::move(title);
    view.buttons = std::move(buttons);
    view.notice = notice;
    view.window = window;
    // The window is named by what the card says, for window lists and
    // assistive tools.
    gtk_window_set_title(GTK_WINDOW(window), view.title.c_str());
    view.scale = metrics->scale;
    overlay().views.emplace(added.id, std::move(view));
    if (auto s = services(); s.exclude_from_captures)
        s.exclude_from_captures(card_label(added.id), window);
    schedule_dismiss(added.id);
    quick_access_layout();
    return added.id;
}

void quick_access_set_thumbnail(std::uint64_t card, image::Image thumbnail) {
    auto it = overlay().views.find(card);
    if (it == overlay().views.end()) return;
    it->second.thumbnail = std::move(thumbnail);
    quick_access_paint(it->second);
}

void quick_access_remove_card(std::uint64_t card) {
    if (!overlay().registry.remove(card)) return;
    quick_access_destroy_view(card);
    quick_access_layout();
}

void quick_access_release_card(std::uint64_t card) {
    overlay().registry.release(card, now());
    if (unwanted(card))
        quick_access_remove_card(card);
    else
        schedule_dismiss(card);
}

void quick_access_dismiss_expired() {
    const auto expired = overlay().registry.take_expired(now());
    if (expired.empty()) return;
    for (std::uint64_t card : expired) quick_access_destroy_view(card);
    quick_access_layout();
}

void quick_access_report_error(const std::string& message) {
    std::fprintf(stderr, "Quick access: %s\n", message.c_str());
    const std::string language = settings_now().language;
    const std::string_view destination = i18n::native_text(language, 77);
    const std::string text(message == destination ? destination : i18n::native_text(language, 76));
    if (auto s = services(); s.show_message) s.show_message(text);
}

void quick_access_handle_input(std::uint64_t card, std::uint32_t code) {
    QuickAccessCard* found = overlay().registry.find(card);
    if (found != nullptr) {
        if (const auto* upload = std::get_if<UploadCard>(&found->content)) {
            const std::uint64_t upload_id = upload->upload_id;
            if (code == action::close) {
                overlay().uploads.erase(upload_id);
                quick_access_remove_card(card);
            }
            if (code == action::close || code == action::cancel || code == action::retry ||
                code == action::copy_link)
                if (auto s = services(); s.upload_action) s.upload_action(upload_id, code);
            return;
        }
    }
    if (code == action::menu_opened) {
        overlay().registry.set_menu_open(card, true, now());
        return;
    }
    if (code == action::menu_closed) {
        overlay().registry.set_menu_open(card, false, now());
        if (unwanted(card))
            quick_access_remove_card(card);
        else
            schedule_dismiss(card);
        return;
    }
    if (!((code >= 1 && code <= 11) || code == action::export_share_page)) return;
    if (found == nullptr || found->held) return;
    found->held = true;
    const QuickAccessCardContent content = found->content;
    if (const auto* item = std::get_if<QuickAccessItem>(&content)) {
        if (code != action::drag_out && !quick_access_action_available(code, *item)) {
            quick_access_release_card(card);
            return;
        }
        if (code == action::close) {
            quick_access_remove_card(card);
            return;
        }
        if (code == action::drag_out) {
            drag_out(card, item->file, pending_drag_event);
            return;
        }
        auto s = services();
        if (!s.run_action) {
            quick_access_release_card(card);
            quick_access_report_error("not available in this build");
            return;
        }
        s.run_action(card, *item, code);
        return;
    }
    const auto& background = std::get<BackgroundCapture>(content);
    quick_access_remove_card(card);
    if (code == action::show_in_folder && background.saved) {
        auto s = services();
        if (s.run_action)
            s.run_action(0, QuickAccessItem{SavedFile{*background.saved}, std::nullopt, false},
                         action::show_in_folder);
    }
}

void quick_access_present(Anchor anchor, QuickAccessItem item,
                          std::optional<image::Image> thumbnail) {
    platform::post_to_main(
        [anchor, item = std::move(item), thumbnail = std::move(thumbnail)]() mutable {
            const QuickAccessItem copy = item;
            const auto card = quick_access_show_window(anchor, std::move(item));
            if (!card) return;
            if (thumbnail) {
                quick_access_set_thumbnail(*card, std::move(*thumbnail));
                return;
            }
            std::thread([card = *card, copy] {
                auto loaded = quick_access_load_thumbnail(copy);
                if (!loaded) return;
                platform::post_to_main([card, image = std::move(*loaded)]() mutable {
                    quick_access_set_thumbnail(card, std::move(image));
                });
            }).detach();
        });
}

void quick_access_present_background(Anchor anchor, BackgroundCapture capture) {
    platform::post_to_main([anchor, capture = std::move(capture)]() mutable {
        (void)quick_access_show_window(anchor, std::move(capture));
    });
}

void quick_access_apply_settings(const settings::Settings& settings) {
    const OverlaySettings next = overlay_settings(settings);
    platform::post_to_main([next] {
        auto outcome = overlay().registry.apply_settings(next, now());
        for (std::uint64_t card : outcome.removed) quick_access_destroy_view(card);
        for (std::uint64_t card : outcome.scheduled) schedule_dismiss(card);
        quick_access_layout();
    });
}

void quick_access_forget_path(std::filesystem::path path) {
    platform::post_to_main([path = std::move(path)] {
        for (std::uint64_t card : overlay().registry.pending_cards(path))
            quick_access_remove_card(card);
    });
}

void quick_access_post_upload_status(std::uint64_t upload_id, UploadStatus status,
                                     std::uint8_t detail) {
    platform::post_to_main([upload_id, status, detail] {
        const auto stored = overlay().uploads.set(upload_id, status, detail);
        const std::string language = settings_now().language;
        auto card = overlay().registry.find_upload(upload_id);
        if (card) {
            if (!upload_status_changes_card(stored, status)) return;
            auto it = overlay().views.find(*card);
            if (it != overlay().views.end()) {
                std::tie(it->second.title, it->second.buttons) =
                    quick_access_upload_card_texts(status, detail, language);
                gtk_window_set_title(GTK_WINDOW(it->second.window), it->second.title.c_str());
                quick_access_paint(it->second);
            }
        } else {
            card = quick_access_show_window(std::nullopt, UploadCard{upload_id});
            if (!card) {
                overlay().uploads.erase(upload_id);
                if (status == UploadStatus::failed || status == UploadStatus::needs_review)
                    if (auto s = services(); s.show_message)
                        s.show_message(
                            quick_access_upload_card_texts(status, detail, language).first);
                return;
            }
        }
        QuickAccessCard* found = overlay().registry.find(*card);
        if (found == nullptr) return;
        found->timeout = status == UploadStatus::uploaded
                             ? effective_timeout(settings_now().quick_access_timeout)
                             : std::nullopt;
        found->deadline = deadline_from(now(), found->timeout);
        found->held = status == UploadStatus::uploading;
        schedule_dismiss(*card);
    });
}

void quick_access_post_action_finished(std::uint64_t card, QuickAccessActionResult result) {
    platform::post_to_main([card, result = std::move(result)] {
        if (result.error) {
            quick_access_release_card(card);
            quick_access_report_error(*result.error);
        } else if (result.close) {
            quick_access_remove_card(card);
        } else {
            quick_access_release_card(card);
        }
    });
}

std::vector<std::uint64_t> quick_access_card_ids() {
    std::vector<std::uint64_t> ids;
    for (const auto& [id, card] : overlay().registry.cards()) ids.push_back(id);
    return ids;
}

std::optional<CardWindowInfo> quick_access_card_window(std::uint64_t card) {
    auto it = overlay().views.find(card);
    if (it == overlay().views.end()) return std::nullopt;
    const View& view = it->second;
    CardWindowInfo info{0,
                        view.x,
                        view.y,
                        view.width,
                        view.height,
                        gtk_widget_get_mapped(view.window) != FALSE,
                        view.hovered,
                        view.title};
    if (const QuickAccessCard* found = overlay().registry.find(card)) info.held = found->held;
    if (GdkWindow* gdk = gtk_widget_get_window(view.window); gdk && GDK_IS_X11_WINDOW(gdk))
        info.xid = gdk_x11_window_get_xid(gdk);
    return info;
}

void quick_access_close_all() {
    for (std::uint64_t card : quick_access_card_ids()) {
        overlay().registry.remove(card);
        quick_access_destroy_view(card);
    }
}

}  // namespace quillex::quick_access
