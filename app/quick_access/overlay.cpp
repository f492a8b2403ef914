/*
 * Shows and runs the small cards that appear after a capture, recording or upload. The registry
 * decides which cards exist and when they expire, the views hold each card's window and words, and
 * the layout step joins the two by placing, painting and first showing the windows. Calls that may
 * come from other threads copy their arguments and post the work to the main thread, holding the
 * overlay weakly. User input goes through one handler that marks a card held while an action or
 * drag runs; whoever ends that work must release or remove the card. After a change to the
 * registry, the matching views are destroyed and the rest laid out again.
 */
#include "app/quick_access/overlay.hpp"

#include <fmt/format.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "app/quick_access/card_icons.hpp"
#include "quillex/platform/image_window.hpp"
#include "quillex/platform/main_loop.hpp"
#include "shared/i18n/i18n.hpp"
#include "shared/image_edit/resample.hpp"

namespace quillex::quick_access {
// The overlay's tables, touched on the main thread only, and the services
// the shell fills in, read from any thread.
class QuickAccessOverlay : public std::enable_shared_from_this<QuickAccessOverlay> {
  public:
    // What is needed to draw one card and to interpret the pointer on it. It is kept apart from
    // the registry's card of the same id, so both have to be removed when a card goes.
    struct View {
        std::string title;
        std::vector<QuickAccessButton> buttons;
        bool notice = false;
        std::optional<image::Image> thumbnail;
        std::unique_ptr<platform::ImageWindow> window;
        // Position on the screen and size in pixels, written by the layout. Pointer events are
        // turned into card coordinates with them.
        int x = 0, y = 0, width = 0, height = 0;
        double scale = 1;
        // The left button went down on a spot that can start a drag, and neither a drag nor the
        // button's release has followed yet. The press position is in card pixels.
        bool pressed = false;
        int press_x = 0, press_y = 0;
        // Set once the window has been shown after a successful paint. Later layouts repaint it
        // without showing it again.
        bool shown = false;
        bool hovered = false;
        bool text_cut = false;  // the last paint ended a notice text in an ellipsis
    };

    // A drag under way. Its own copy of the file keeps a staged folder alive even if the card is
    // closed before the drag ends.
    struct Drag {
        std::optional<std::uint64_t> source;
        QuickAccessFile file;
    };

    QuickAccessRegistry registry;
    UploadStatusTable uploads;
    std::map<std::uint64_t, View> views;
    std::map<std::uint64_t, Drag> drags;
    // Number of the latest drag; it is raised before use, so the first drag is 1.
    std::uint64_t next_drag = 0;
    // Allows one drag at a time over all cards. It is cleared when the drag ends or fails to
    // start; left set, it would turn down each later drag.
    bool drag_in_progress = false;

    // Cards posted to the main thread and not yet shown there (or dropped):
    // a grab that finds none, and no card listed, has nothing to wait for.
    // Shared with the posted work, which may outlive the overlay.
    const std::shared_ptr<std::atomic<std::size_t>> on_their_way =
        std::make_shared<std::atomic<std::size_t>>(0);

    // Hands out a copy, so a callback is run after the lock is released. A service may then call
    // back into the overlay or replace the services without waiting on this mutex.
    OverlayServices services() {
        std::lock_guard lock(services_mutex_);
        return services_;
    }
    void set_services(OverlayServices services) {
        std::lock_guard lock(services_mutex_);
        services_ = std::move(services);
    }

  private:
    std::mutex services_mutex_;
    OverlayServices services_;
};

std::shared_ptr<QuickAccessOverlay> make_quick_access_overlay() {
    return std::make_shared<QuickAccessOverlay>();
}

namespace {

using namespace std::chrono_literals;
using Overlay = QuickAccessOverlay;
using View = Overlay::View;
using Drag = Overlay::Drag;

// The clock service, if there is one, decides the time for deadlines and timers alike. Mixing it
// with the real clock would make the two disagree.
Instant now(Overlay& o) {
    auto s = o.services();
    return s.now ? s.now() : Clock::now();
}

// Falls back to default settings while no settings service is set.
settings::Settings settings_now(Overlay& o) {
    auto s = o.services();
    return s.settings ? s.settings() : settings::Settings{};
}

// Names the card to the capture services. The same text must be used to exclude a window and to
// include it again.
std::string card_label(std::uint64_t card) { return fmt::format("quick-access-{}", card); }

// ---- Monitors --------------------------------------------------------------

std::optional<MonitorMetrics> monitor_metrics(MonitorId id) {
    // An empty result means the monitor is gone, and the layout then drops the cards that were on
    // it.
    const auto monitor = platform::monitor_by_id(id);
    if (!monitor) return std::nullopt;
    const auto& work = monitor->work;
    // Converts position and size into edges. The sums are made in 64 bits, so a large position
    // plus a size cannot overflow an int.
    return MonitorMetrics{double(work.x),
                          double(work.y),
                          double(work.x + std::int64_t(work.width)),
                          double(work.y + std::int64_t(work.height)),
                          id,
                          double(monitor->scale)};
}

// Without an anchor the platform is asked with no point and picks the monitor itself.
std::optional<MonitorId> choose_monitor(const Anchor& anchor) {
    std::optional<platform::ScreenPoint> point;
    if (anchor)
        point = platform::ScreenPoint{round_pixels(anchor->first), round_pixels(anchor->second)};
    const auto monitor = platform::monitor_at(point);
    if (!monitor) return std::nullopt;
    return MonitorId(monitor->id);
}

// ---- Painting --------------------------------------------------------------

constexpr double kBackground = 28.0 / 255;
// The squares behind the hover icons are a little lighter than the card's background, so the icons
// stay readable on top of a thumbnail.
constexpr double kIconBackground = 40.0 / 255;
constexpr int kTextGrey = 250;
constexpr double kText = kTextGrey / 255.0;

// Turns a size meant for scale 1 into whole pixels, for instance 12 at scale 1.5 into 18.
int design(double value, double scale) { return round_pixels(value * scale); }

// Returns a layout the caller owns and has to release, which `show_text` does. Text too long for
// `lines` lines ends in an ellipsis, and callers can ask the layout whether that happened.
PangoLayout* text_layout(cairo_t* cr, const std::string& text, const PixelRect& rect, int size,
                         bool centred, int lines) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_from_string("Sans");
    // An absolute size is in pixels, not points, so the desktop's font resolution does not enlarge
    // the text beyond the card's own scale.
    pango_font_description_set_absolute_size(font, std::max(1, size) * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    // The layout keeps its own copy of the description, so this one can be freed at once.
    pango_font_description_free(font);
    pango_layout_set_text(layout, text.c_str(), -1);
    if (lines == 1) {
        // Keeps a line break inside the text, as a file name may contain, from starting a second
        // line.
        pango_layout_set_single_paragraph_mode(layout, TRUE);
    } else {
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
        // A negative height is Pango's way of giving a number of lines instead of a height. The
        // ellipsis is applied after that many.
        pango_layout_set_height(layout, -lines);
    }
    // Pango takes a width of -1 as no limit, so a rectangle with no room is clamped to 0 to keep
    // the text from running free.
    pango_layout_set_width(layout, std::max(0, rect.right - rect.left) * PANGO_SCALE);
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    pango_layout_set_alignment(layout, centred ? PANGO_ALIGN_CENTER : PANGO_ALIGN_LEFT);
    return layout;
}

// Draws the layout centred vertically in `rect` and lets it go.
void show_text(cairo_t* cr, PangoLayout* layout, const PixelRect& rect) {
    int text_w = 0;
    int text_h = 0;
    // The measured height is used for centring only: in a rectangle 44 high, text 16 high starts
    // 14 below the top.
    pango_layout_get_pixel_size(layout, &text_w, &text_h);
    cairo_save(cr);
    cairo_rectangle(cr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    // Text higher than its rectangle is cut at the edge instead of running into its neighbours.
    // The saved state is restored below, so the clip does not affect what is painted next.
    cairo_clip(cr);
    cairo_set_source_rgb(cr, kText, kText, kText);
    cairo_move_to(cr, rect.left, rect.top + ((rect.bottom - rect.top) - text_h) / 2.0);
    pango_cairo_show_layout(cr, layout);
    cairo_restore(cr);
    g_object_unref(layout);
}

// One line, ended by an ellipsis when it is too wide.
void draw_text(cairo_t* cr, const std::string& text, const PixelRect& rect, int size,
               bool centred) {
    show_text(cr, text_layout(cr, text, rect, size, centred, 1), rect);
}

// A notice card's words: the system's sans-serif font is wider than the one
// the card's sizes were chosen for, and many languages' words are longer, so
// a text that does not fit on one line takes two, at its size or down to
// `smallest`; only what even then does not fit ends in an ellipsis. True
// when the text was cut so.
bool draw_notice_text(cairo_t* cr, const std::string& text, const PixelRect& rect, int size,
                      int smallest, bool centred) {
    // `one` is visible in both branches, and each lets go of it: `show_text` by drawing it, the
    // other branch by hand.
    if (PangoLayout* one = text_layout(cr, text, rect, size, centred, 1);
        !pango_layout_is_ellipsized(one)) {
        show_text(cr, one, rect);
        return false;
    } else {
        g_object_unref(one);
    }
    // For a size of 13 and a smallest of 11, two lines are tried at 13, 12 and 11. The loop ends
    // at the first size that fits or at the smallest one, whose text is drawn even when it is cut.
    for (int each = size;; --each) {
        PangoLayout* two = text_layout(cr, text, rect, each, centred, 2);
        const bool cut = pango_layout_is_ellipsized(two);
        if (!cut || each <= smallest) {
            show_text(cr, two, rect);
            return cut;
        }
        g_object_unref(two);
    }
}

// The thumbnail squeezed into the box and composed over the background.
cairo_surface_t* thumbnail_surface(const image::Image& thumbnail, int box_w, int box_h) {
    // The picture is stretched to exactly the box, so its proportions follow the box and not the
    // source. If resampling fails, the caller draws the placeholder icon.
    auto sized = image_edit::resample(thumbnail, std::uint32_t(box_w), std::uint32_t(box_h),
                                      image_edit::ResampleFilter::area);
    if (!sized) return nullptr;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, box_w, box_h);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    // Cairo asks for a flush before its pixels are written directly and for the surface to be
    // marked dirty afterwards; otherwise it may go on using stale contents.
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < box_h; ++y) {
        const std::uint8_t* src = sized->row(std::uint32_t(y));
        // Rows are found through the stride, which can be wider than the row's pixels.
        auto* dst = reinterpret_cast<std::uint32_t*>(data + std::size_t(y) * stride);
        for (int x = 0; x < box_w; ++x) {
            const std::uint32_t a = src[x * 4 + 3];
            // Blends one colour channel over the card's background, whose value 28 must match
            // `kBackground`. With alpha 255 the channel is unchanged, with 0 it becomes 28, and
            // 200 at alpha 128 gives (200 * 128 + 127 * 28) / 255 = 114.
            auto over = [a](std::uint32_t c) { return (c * a + (255 - a) * 28) / 255; };
            // The format wants one native word per pixel with red above green above blue, so the
            // bytes are put together by shifting instead of being copied.
            dst[x] = 0xFF000000u | over(src[x * 4]) << 16 | over(src[x * 4 + 1]) << 8 |
                     over(src[x * 4 + 2]);
        }
    }
    cairo_surface_mark_dirty(surface);
    return surface;
}

// True when a notice card's text had to be cut.
bool paint_card(cairo_t* cr, const View& view) {
    const double s = view.scale;
    const int w = view.width;
    const int h = view.height;
    // The first fill replaces whatever the surface holds. Everything after it is drawn over that
    // background, hence the change of operator.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, kBackground, kBackground, kBackground, 1.0);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    if (view.notice) {
        const auto geometry = notice_geometry(view.buttons, w, h, s);
        // Gathers whether any button's label was cut. In both places the drawing call stands
        // before `||`; the other way round, an earlier cut would skip the drawing itself.
        bool cut = false;
        for (const auto& [index, rect] : geometry.buttons) {
            const auto& button = view.buttons[index];
            // Close is drawn as a sign instead of its label, so it needs no room for translated
            // words and cannot count as cut.
            if (button.action == action::close)
                draw_text(cr, "\u00D7", rect, design(12, s), true);
            else
                cut =
                    draw_notice_text(cr, button.label, rect, design(12, s), design(10, s), true) ||
                    cut;
        }
        return draw_notice_text(cr, view.title, geometry.status, design(13, s), design(11, s),
                                false) ||
               cut;
    }
    const auto g = thumbnail_geometry(w, h, s);
    bool drew = false;
    // A thumbnail with no width or height counts as missing, and the placeholder is drawn in its
    // stead.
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
    // Drawn after the picture so the icons lie on top of it. The rectangles come from
    // `hover_icons`, and a press is looked up with the same buttons, width, scale and hover state.
    if (view.hovered) {
        for (const auto& [code, rect] : hover_icons(view.buttons, w, s)) {
            cairo_set_source_rgb(cr, kIconBackground, kIconBackground, kIconBackground);
            cairo_rectangle(cr, rect.left, rect.top, rect.right - rect.left,
                            rect.bottom - rect.top);
            cairo_fill(cr);
            draw_card_icon(cr, code, rect, design(16, s), kTextGrey);
        }
    }
    draw_text(cr, view.title, g.caption, design(12, s), false);
    // A caption may end in an ellipsis as well, but only notices report cut text.
    return false;
}

// The card drawn into premultiplied BGRA words, as the window shows them.
std::shared_ptr<const std::vector<std::uint32_t>> render_card(View& view) {
    const int w = std::max(1, view.width);
    const int h = std::max(1, view.height);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    cairo_t* cr = cairo_create(surface);
    view.text_cut = paint_card(cr, view);
    cairo_destroy(cr);
    // Finishes pending drawing before the pixels are read.
    cairo_surface_flush(surface);
    auto pixels = std::make_shared<std::vector<std::uint32_t>>(std::size_t(w) * std::size_t(h));
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    // Copies row by row, since the surface's rows may carry padding at the end while the window
    // gets tightly packed ones.
    for (int y = 0; y < h; ++y)
        std::memcpy(pixels->data() + std::size_t(y) * std::size_t(w),
                    data + std::size_t(y) * std::size_t(stride), std::size_t(w) * 4);
    cairo_surface_destroy(surface);
    return pixels;
}

// False when the card could not be drawn or the window refused the
// picture; the window then keeps its previous picture and place.
bool quick_access_paint(View& view) {
    // Without a window there is nothing to paint on, and the caller is told so.
    if (view.window == nullptr) return false;
    auto pixels = render_card(view);
    if (!pixels) return false;
    // The size is raised to at least 1 by 1 exactly as in `render_card`, because the pixel count
    // has to match the size given here. Painting also moves the window, so changing a view's
    // position takes effect with the next paint.
    return view.window
        ->paint(std::move(pixels), std::max(1, view.width), std::max(1, view.height),
                platform::ScreenPoint{view.x, view.y}, 1.0)
        .has_value();
}

// ---- Layout and views ------------------------------------------------------

void quick_access_layout(Overlay& o) {
    auto result = quick_access_layout_cards(o.registry, monitor_metrics);
    // Cards whose monitor has vanished leave both the registry and the views. This loop does not
    // call `quick_access_remove_card`, which would start another layout from inside this one.
    for (std::uint64_t gone : result.gone) {
        o.registry.remove(gone);
        auto it = o.views.find(gone);
        if (it != o.views.end()) {
            // The window is kept in a local variable, so it is destroyed at the end of this block,
            // after the capture service has been told that its label is no longer excluded.
            auto window = std::move(it->second.window);
            o.views.erase(it);
            if (auto s = o.services(); s.include_in_captures)
                s.include_in_captures(card_label(gone));
        }
    }
    for (const CardPlacement& placed : result.placed) {
        auto it = o.views.find(placed.id);
        // A card without a view has no window to place.
        if (it == o.views.end()) continue;
        View& view = it->second;
        view.x = placed.x;
        view.y = placed.y;
        view.width = placed.width;
        view.height = placed.height;
        // A window is first shown once it holds its card: never as a blank.
        if (quick_access_paint(view) && !view.shown) {
            view.window->show();
            view.shown = true;
        }
    }
}

// Drops the window side of a card and nothing else. Callers take the card out of the registry
// themselves and then run a layout if other cards remain. An unknown id is ignored.
void quick_access_destroy_view(Overlay& o, std::uint64_t card) {
    auto it = o.views.find(card);
    if (it == o.views.end()) return;
    // Outlives the service call below, so the label is given back before the window is destroyed.
    auto window = std::move(it->second.window);
    o.views.erase(it);
    if (auto s = o.services(); s.include_in_captures) s.include_in_captures(card_label(card));
}

// Starts a timer for the card's present deadline; a card without one gets no timer. Earlier timers
// are not cancelled: a stale one only makes `quick_access_dismiss_expired` look at the deadlines
// again, and cards that are not due stay.
void schedule_dismiss(Overlay& o, std::uint64_t card) {
    const QuickAccessCard* found = o.registry.find(card);
    if (found == nullptr || !found->deadline) return;
    // A deadline already past gives a wait of zero. Rounding up matters: a timer firing a fraction
    // early would find nothing expired, and no second timer would follow.
    const auto wait = std::max(Duration(0), std::chrono::ceil<Duration>(*found->deadline - now(o)));
    platform::post_to_main_after(wait, [weak = o.weak_from_this()] {
        if (const auto self = weak.lock()) quick_access_dismiss_expired(*self);
    });
}

// Asks whether the present settings would still want this card. It is used when a card stops being
// busy, since a change of settings leaves busy cards open.
bool unwanted(Overlay& o, std::uint64_t card) {
    return card_unwanted(o.registry.find(card), overlay_settings(settings_now(o)));
}

void open_context_menu(Overlay& o, std::uint64_t card);
void start_drag(Overlay& o, std::uint64_t card);

// The pointer is valid until the card's view is erased; adding other cards does not move it.
View* view_of(Overlay& o, std::uint64_t card) {
    auto it = o.views.find(card);
    return it == o.views.end() ? nullptr : &it->second;
}

// Motion events call this over and over, so it repaints only when the state really changes.
void set_hovered(View& view, bool hovered) {
    if (view.hovered == hovered) return;
    view.hovered = hovered;
    (void)quick_access_paint(view);
}

// Pointer events of a card's window; positions are the card's own pixels.
void on_pointer(Overlay& o, std::uint64_t card, const platform::PointerEvent& event) {
    View* view = view_of(o, card);
    if (view == nullptr) return;
    // Worked out from the screen position and the view's own place, the same numbers the last
    // layout used.
    const int x = int(event.root_x - view->x);
    const int y = int(event.root_y - view->y);
    switch (event.kind) {
        case platform::PointerEventKind::enter:
            set_hovered(*view, true);
            return;
        case platform::PointerEventKind::leave:
            if (!view->pressed) set_hovered(*view, false);
            return;
        case platform::PointerEventKind::motion:
            set_hovered(*view, true);
            // The larger of the two distances counts. At scale 1 the threshold is 5, so a move of
            // 3 across and 4 down is still a press, while 5 across starts a drag.
            if (view->pressed &&
                std::max(std::abs(x - view->press_x), std::abs(y - view->press_y)) >=
                    drag_threshold(view->scale)) {
                // Cleared before the drag starts, because starting it may remove the card and the
                // view with it.
                view->pressed = false;
                start_drag(o, card);
            }
            return;
        case platform::PointerEventKind::press: {
            if (event.button != 1) return;
            const auto press = press_at(view->buttons, view->notice, view->hovered, view->width,
                                        view->height, view->scale, x, y);
            switch (press.kind) {
                case PressResult::Kind::action:
                    // The action may close the card. `view` may then be gone, so nothing after
                    // this call may use it.
                    quick_access_handle_input(o, card, press.action);
                    break;
                case PressResult::Kind::menu:
                    open_context_menu(o, card);
                    break;
                case PressResult::Kind::arm_drag:
                    view->pressed = true;
                    view->press_x = x;
                    view->press_y = y;
                    break;
                case PressResult::Kind::none:
                    break;
            }
            return;
        }
        case platform::PointerEventKind::release:
            if (event.button == 1) view->pressed = false;
            // The menu opens on the right button's release.
            if (event.button == 3) open_context_menu(o, card);
            return;
        default:
            return;
    }
}

// Returns null when the platform refuses the window. The callback looks the card up by id on every
// event, so an event for a card already gone does nothing.
std::unique_ptr<platform::ImageWindow> create_card_window(Overlay& o, std::uint64_t card) {
    auto window = platform::ImageWindow::create(
        "quillex", [&o, card](const platform::PointerEvent& event) { on_pointer(o, card, event); },
        platform::ImageWindowKind::card);
    if (!window) return nullptr;
    return std::move(*window);
}

// ---- Context menu ----------------------------------------------------------

void open_context_menu(Overlay& o, std::uint64_t card) {
    View* view = view_of(o, card);
    if (view == nullptr) return;
    std::vector<platform::MenuEntry> entries;
    for (const QuickAccessButton& button : view->buttons) {
        // An empty entry sets Close apart from the actions before it.
        if (button.action == action::close) entries.push_back({});
        entries.push_back({int(button.action), button.label});
    }
    // Tells the registry that the menu is open, so an item card is neither evicted nor expired
    // under it. Upload cards ignore this code.
    quick_access_handle_input(o, card, action::menu_opened);
    // The handler above may have dropped the card.
    view = view_of(o, card);
    if (view == nullptr) return;
    // The callback may run after the card or the whole overlay is gone, so it holds just the id
    // and a weak pointer.
    view->window->popup_menu_until_closed(
        entries, [weak = o.weak_from_this(), card](std::optional<int> chosen) {
            const auto self = weak.lock();
            if (!self) return;  // the app let its overlay go
            Overlay& o = *self;
            // Closing comes before the choice: it clears the menu flag and restarts the wait. If
            // settings changed meanwhile and the card is unwanted, it is removed here, and the
            // choice then finds no card and does nothing.
            quick_access_handle_input(o, card, action::menu_closed);
            if (chosen && *chosen != 0) quick_access_handle_input(o, card, std::uint32_t(*chosen));
        });
}

// ---- Drag-out --------------------------------------------------------------

void drag_finished(Overlay& o, std::uint64_t drag, bool dropped) {
    auto it = o.drags.find(drag);
    if (it == o.drags.end()) return;
    // The record leaves the table first, since removing or releasing the card runs more code, and
    // it must still hold the file for the check below.
    Drag record = std::move(it->second);
    o.drags.erase(it);
    if (record.source) {
        if (dropped)
            quick_access_remove_card(o, *record.source);
        else
            quick_access_release_card(o, *record.source);
    }
    if (dropped && std::holds_alternative<StagedFile>(record.file)) {
        // The drop target reads the temporary file after the drop; keep it a
        // minute before letting go.
        auto hold = std::get<StagedFile>(record.file).staged;
        // The posted function does nothing; its captured pointer is what keeps the staged folder
        // until the minute is over.
        platform::post_to_main_after(60s, [hold] {});
    }
}

// Expects the source card to be held already. Each way out releases it, removes it or leaves that
// to `drag_finished`.
void drag_out(Overlay& o, std::optional<std::uint64_t> source, QuickAccessFile file) {
    const std::filesystem::path path = file_path(file);
    std::error_code ec;
    // Links are not followed, so a symbolic link is refused like a folder or a missing file; only
    // a regular file can be dragged.
    const auto status = std::filesystem::symlink_status(path, ec);
    if (ec || status.type() != std::filesystem::file_type::regular) {
        if (source) quick_access_release_card(o, *source);
        quick_access_report_error(o, "File is missing or inaccessible");
        return;
    }
    // Recorded before the checks below, so a drag that cannot begin ends through the same
    // `drag_finished` as one that was cancelled.
    const std::uint64_t drag = ++o.next_drag;
    o.drags.emplace(drag, Drag{source, file});
    platform::ImageWindow* window = nullptr;
    if (source)
        if (View* view = view_of(o, *source)) window = view->window.get();
    if (o.drag_in_progress || window == nullptr) {
        drag_finished(o, drag, false);
        return;
    }
    const auto* card = source ? o.registry.find(*source) : nullptr;
    const auto* item = card ? std::get_if<QuickAccessItem>(&card->content) : nullptr;
    // The picture is offered as PNG data too, but only for an image item whose extension is
    // exactly `.png`; `.PNG` goes as a file alone.
    const bool offer_png = item != nullptr && item->is_image && path.extension() == ".png";
    o.drag_in_progress = true;
    const bool started =
        window->begin_file_drag(path, offer_png, [weak = o.weak_from_this(), drag](bool dropped) {
            const auto self = weak.lock();
            if (!self) return;  // the app let its overlay go
            Overlay& o = *self;
            // The flag is cleared at once, so another drag may begin. The rest is posted, because
            // finishing can destroy the very window that is making this call.
            o.drag_in_progress = false;
            platform::post_to_main([weak, drag, dropped] {
                if (const auto self = weak.lock()) drag_finished(*self, drag, dropped);
            });
        });
    if (!started) {
        // A drag that did not start brings no callback to rely on, so the flag and the record are
        // cleared here.
        o.drag_in_progress = false;
        drag_finished(o, drag, false);
    }
}

// Goes through the input handler instead of calling `drag_out` directly, so the card gets held and
// its item resolved first.
void start_drag(Overlay& o, std::uint64_t card) {
    quick_access_handle_input(o, card, action::drag_out);
}

// The card's words in `language`: its title and its buttons; none for an
// upload card whose upload is no longer known.
std::optional<std::pair<std::string, std::vector<QuickAccessButton>>> card_texts(
    Overlay& o, const QuickAccessCardContent& content, const std::string& language) {
    if (const auto* item = std::get_if<QuickAccessItem>(&content))
        return std::pair{item_title(*item), item_buttons(*item, language)};
    if (const auto* background = std::get_if<BackgroundCapture>(&content))
        return background_card_texts(*background, language);
    // The two other kinds have been dealt with above, so the content can only be an upload card
    // here.
    const auto status = o.uploads.get(std::get<UploadCard>(content).upload_id);
    if (!status) return std::nullopt;
    return quick_access_upload_card_texts(status->first, status->second, language);
}

}  // namespace

// ---- Public operations -----------------------------------------------------

void set_overlay_services(Overlay& o, OverlayServices s) { o.set_services(std::move(s)); }

// Runs on the main thread and returns the new card's id, or nothing if the card is not wanted or
// cannot be shown. All reasons to refuse except a failing window are checked before the registry
// is touched, because adding a card may evict another.
std::optional<std::uint64_t> quick_access_show_window(Overlay& o, Anchor anchor,
                                                      QuickAccessCardContent content) {
    const settings::Settings snapshot = settings_now(o);
    const OverlaySettings current = overlay_settings(snapshot);
    const std::string& language = snapshot.language;
    std::string title;
    std::vector<QuickAccessButton> buttons;
    std::optional<Duration> timeout;
    if (const auto* item = std::get_if<QuickAccessItem>(&content)) {
        if (current.show == settings::QuickAccessShow::never) return std::nullopt;
        if (const auto* pending = std::get_if<PendingRecordingFile>(&item->file)) {
            auto s = o.services();
            if (s.is_pending_recording) {
                // Only a clear answer that the recording is no longer pending stops the card. If
                // the service cannot tell, the card is shown.
                if (auto still = s.is_pending_recording(pending->path); still && !*still)
                    return std::nullopt;
            }
        }
        timeout = effective_timeout(current.timeout);
    } else if (std::holds_alternative<BackgroundCapture>(content)) {
        if (!current.confirm_background) return std::nullopt;
        // Background cards keep their own fixed time, whatever timeout the user has chosen.
        timeout = kBackgroundTimeout;
    } else if (!o.uploads.get(std::get<UploadCard>(content).upload_id)) {
        // An upload card gets no timeout here; `quick_access_post_upload_status` sets one from the
        // status once the card exists.
        return std::nullopt;
    }
    // The texts are missing only for an unknown upload, which was turned away just above, so the
    // result can be dereferenced.
    std::tie(title, buttons) = *card_texts(o, content, language);
    const auto monitor = choose_monitor(anchor);
    if (!monitor) return std::nullopt;
    const auto metrics = monitor_metrics(*monitor);
    if (!metrics) return std::nullopt;
    // Asked now, because the content is moved into the registry on the next line.
    const bool notice = is_notice(content);
    auto added = o.registry.add(std::move(content), *monitor, current.corner, timeout, now(o));
    // The registry has already dropped the evicted card, so only its window is left to destroy.
    // The layout at the end closes the gap.
    if (added.evicted) quick_access_destroy_view(o, *added.evicted);
    auto window = create_card_window(o, added.id);
    // Takes the new card back. The layout is still needed, since adding it may have evicted a card
    // or moved the others to a new corner.
    if (window == nullptr) {
        o.registry.remove(added.id);
        quick_access_layout(o);
        return std::nullopt;
    }
    View view;
    view.title = std::move(title);
    view.buttons = std::move(buttons);
    view.notice = notice;
    // Window lists show the app's name; assistive tools read what the card
    // says.
    window->set_accessible_name(view.title);
    // Taken before the window moves into the view; the capture service needs the pointer
    // afterwards.
    platform::ImageWindow* shown = window.get();
    view.window = std::move(window);
    view.scale = metrics->scale;
    // The view has to be in the table before the layout runs, or the card would be skipped and its
    // window not shown.
    o.views.emplace(added.id, std::move(view));
    // Done before the layout shows the window, so the card is excluded from captures from its
    // first appearance.
    if (auto s = o.services(); s.exclude_from_captures)
        s.exclude_from_captures(card_label(added.id), shown);
    schedule_dismiss(o, added.id);
    quick_access_layout(o);
    return added.id;
}

// A thumbnail can arrive after its card was closed; it is then dropped.
void quick_access_set_thumbnail(Overlay& o, std::uint64_t card, image::Image thumbnail) {
    auto it = o.views.find(card);
    if (it == o.views.end()) return;
    it->second.thumbnail = std::move(thumbnail);
    (void)quick_access_paint(it->second);
}

void quick_access_remove_card(Overlay& o, std::uint64_t card) {
    // An unknown or already removed card ends here, so removing twice costs no layout.
    if (!o.registry.remove(card)) return;
    quick_access_destroy_view(o, card);
    quick_access_layout(o);
}

// Ends the busy state of a card and starts its wait anew. Every action that does not close its
// card has to come through here, or the card would stay held: never expiring and deaf to further
// actions.
void quick_access_release_card(Overlay& o, std::uint64_t card) {
    o.registry.release(card, now(o));
    // The settings may have changed while the card was held, when it could not be closed. That is
    // made up for now.
    if (unwanted(o, card))
        quick_access_remove_card(o, card);
    else
        schedule_dismiss(o, card);
}

// Called by timers that may be out of date, so finding nothing expired is normal. The registry has
// already removed the cards it returns, and only the windows remain.
void quick_access_dismiss_expired(Overlay& o) {
    const auto expired = o.registry.take_expired(now(o));
    if (expired.empty()) return;
    for (std::uint64_t card : expired) quick_access_destroy_view(o, card);
    quick_access_layout(o);
}

// The exact message goes to the error output. The user sees a general sentence in their own
// language, chosen by the kind of failure and not by the message.
void quick_access_report_error(Overlay& o, const std::string& message, ActionFailure failure) {
    std::fprintf(stderr, "Quick access: %s\n", message.c_str());
    const std::string language = settings_now(o).language;
    const std::string text(
        i18n::native_text(language, failure == ActionFailure::no_upload_destination ? 77 : 76));
    if (auto s = o.services(); s.show_message) s.show_message(text);
}

// The one entry for buttons, icons, menu choices and drags. Upload cards are served first and
// return early; menu codes come next; everything else counts as an action that holds the card
// until it ends.
void quick_access_handle_input(Overlay& o, std::uint64_t card, std::uint32_t code) {
    QuickAccessCard* found = o.registry.find(card);
    if (found != nullptr) {
        if (const auto* upload = std::get_if<UploadCard>(&found->content)) {
            // Copied out because `upload` points into the card, which may be removed before the
            // service is called.
            const std::uint64_t upload_id = upload->upload_id;
            if (code == action::close) {
                o.uploads.erase(upload_id);
                quick_access_remove_card(o, card);
            }
            if (code == action::close || code == action::cancel || code == action::retry ||
                code == action::copy_link)
                if (auto s = o.services(); s.upload_action) s.upload_action(upload_id, code);
            // Other codes, among them menu opening and closing, have no effect on an upload card.
            return;
        }
    }
    if (code == action::menu_opened) {
        o.registry.set_menu_open(card, true, now(o));
        return;
    }
    // Closing the menu restarts the card's wait, so a new timer is needed. A card the settings no
    // longer want goes instead of waiting.
    if (code == action::menu_closed) {
        o.registry.set_menu_open(card, false, now(o));
        if (unwanted(o, card))
            quick_access_remove_card(o, card);
        else
            schedule_dismiss(o, card);
        return;
    }
    // Codes outside this range would hold the card with nobody to release it, so they are turned
    // away first.
    if (!((code >= 1 && code <= 11) || code == action::export_share_page)) return;
    // A held card is busy with an earlier action or drag. A second click is dropped, not queued.
    if (found == nullptr || found->held) return;
    found->held = true;
    // A copy, because the branches below may remove the card while they still need its content.
    const QuickAccessCardContent content = found->content;
    if (const auto* item = std::get_if<QuickAccessItem>(&content)) {
        // Dragging is not one of the item's buttons, so it is exempt from this check.
        if (code != action::drag_out && !quick_access_action_available(code, *item)) {
            quick_access_release_card(o, card);
            return;
        }
        if (code == action::close) {
            quick_access_remove_card(o, card);
            return;
        }
        if (code == action::drag_out) {
            QuickAccessItem current = *item;
            // The item may have changed since the card was made, so the service is asked for its
            // present state before the drag. Only the drag uses the result; the card's content is
            // not changed.
            if (auto s = o.services(); s.resolve_item) {
                auto resolved = s.resolve_item(current);
                if (!resolved) {
                    quick_access_release_card(o, card);
                    quick_access_report_error(o, resolved.error(), ActionFailure::other);
                    return;
                }
                current = std::move(*resolved);
            }
            drag_out(o, card, current.file);
            return;
        }
        auto s = o.services();
        if (!s.run_action) {
            // Without a service nothing would ever report the end of the action, so the card is
            // released here.
            quick_access_release_card(o, card);
            quick_access_report_error(o, "not available in this build");
            return;
        }
        auto view = o.views.find(card);
        // The card stays held from here on. The end of the action has to be reported through
        // `quick_access_post_action_finished`, which releases or closes it.
        s.run_action(card, *item, code,
                     view == o.views.end() ? 0 : view->second.window->native_id());
        return;
    }
    const auto& background = std::get<BackgroundCapture>(content);
    // A background card has no lasting action: each accepted code closes it, and showing the
    // folder is done after that.
    quick_access_remove_card(o, card);
    if (code == action::show_in_folder && background.saved) {
        auto s = o.services();
        // Card id 0 stands for no card, as ids begin at 1. A result reported for it later finds
        // nothing to release or remove.
        if (s.run_action)
            s.run_action(0, QuickAccessItem{SavedFile{*background.saved}, std::nullopt, false},
                         action::show_in_folder, 0);
    }
}

namespace {

// Counts one card from its post until the posted work is done with, run or
// dropped: it goes with the work, after the card is listed.
struct OnItsWay {
    // Shared ownership lets the count be lowered even when the overlay has gone before the posted
    // work.
    std::shared_ptr<std::atomic<std::size_t>> count;
    explicit OnItsWay(std::shared_ptr<std::atomic<std::size_t>> c) : count(std::move(c)) {
        count->fetch_add(1);
    }
    // Ruling out moves rules out copies too, so one object stands for exactly one card. The posted
    // function holds it through a shared pointer and may itself be copied without changing the
    // count.
    OnItsWay(OnItsWay&&) = delete;
    ~OnItsWay() { count->fetch_sub(1); }
};

}  // namespace

// Can be read from any thread because the counter is atomic. Compare it with the listed cards on
// the main thread, where both change together at the end of a post.
std::size_t quick_access_cards_on_their_way(Overlay& o) { return o.on_their_way->load(); }

// The arguments move into the posted work, so the caller need not wait. The count is raised before
// this returns, which leaves no moment when the card is neither counted nor listed.
void quick_access_present(Overlay& o, Anchor anchor, QuickAccessItem item,
                          std::optional<image::Image> thumbnail) {
    platform::post_to_main([weak = o.weak_from_this(), anchor, item = std::move(item),
                            thumbnail = std::move(thumbnail),
                            way = std::make_shared<OnItsWay>(o.on_their_way)]() mutable {
        const auto self = weak.lock();
        if (!self) return;  // the app let its overlay go
        Overlay& o = *self;
        // The item itself moves into the card. The copy serves the loading thread, and for a
        // staged file it also keeps the folder alive while the picture is read.
        const QuickAccessItem copy = item;
        const auto card = quick_access_show_window(o, anchor, std::move(item));
        if (!card) return;
        if (thumbnail) {
            quick_access_set_thumbnail(o, *card, std::move(*thumbnail));
            return;
        }
        // Loading runs off the main thread so a large file does not stall the windows. The thread
        // holds only a weak pointer, the id and the copy, and does not touch the overlay's tables.
        std::thread([weak, card = *card, copy] {
            auto loaded = quick_access_load_thumbnail(copy);
            // When loading fails the card simply keeps its placeholder icon.
            if (!loaded) return;
            // Back to the main thread, where views may be changed. The card may have been closed
            // by now, and the picture is then dropped.
            platform::post_to_main([weak, card, image = std::move(*loaded)]() mutable {
                const auto self = weak.lock();
                if (!self) return;  // the app let its overlay go
                Overlay& o = *self;
                quick_access_set_thumbnail(o, card, std::move(image));
            });
        }).detach();
    });
}

void quick_access_present_background(Overlay& o, Anchor anchor, BackgroundCapture capture) {
    // Background cards have no picture to load, so the work ends once the card is shown or
    // refused.
    platform::post_to_main([weak = o.weak_from_this(), anchor, capture = std::move(capture),
                            way = std::make_shared<OnItsWay>(o.on_their_way)]() mutable {
        const auto self = weak.lock();
        if (!self) return;  // the app let its overlay go
        Overlay& o = *self;
        (void)quick_access_show_window(o, anchor, std::move(capture));
    });
}

void quick_access_apply_settings(Overlay& o, const settings::Settings& settings) {
    // Worked out before posting, so the posted function does not refer to the caller's settings
    // after they may be gone.
    const OverlaySettings next = overlay_settings(settings);
    platform::post_to_main([weak = o.weak_from_this(), next, language = settings.language] {
        const auto self = weak.lock();
        if (!self) return;  // the app let its overlay go
        Overlay& o = *self;
        // The registry removes the cards that are no longer wanted and names those needing a
        // timer. Held cards stay and are checked again when they are released.
        auto outcome = o.registry.apply_settings(next, now(o));
        for (std::uint64_t card : outcome.removed) quick_access_destroy_view(o, card);
        for (std::uint64_t card : outcome.scheduled) schedule_dismiss(o, card);
        // Open cards speak the language the app now speaks; the layout
        // paints them so.
        for (auto& [card, view] : o.views) {
            const QuickAccessCard* found = o.registry.find(card);
            if (found == nullptr) continue;
            auto texts = card_texts(o, found->content, language);
            // An upload whose status is no longer known has no words to offer, so its card keeps
            // the old ones.
            if (!texts) continue;
            std::tie(view.title, view.buttons) = std::move(*texts);
            view.window->set_accessible_name(view.title);
        }
        // One layout at the end covers the new corner, the closed gaps and the new words together.
        quick_access_layout(o);
    });
}

void quick_access_forget_path(Overlay& o, std::filesystem::path path) {
    platform::post_to_main([weak = o.weak_from_this(), path = std::move(path)] {
        const auto self = weak.lock();
        if (!self) return;  // the app let its overlay go
        Overlay& o = *self;
        // The list of ids is a separate vector, so cards can be removed while going through it.
        // Saved cards with the same path are not in it.
        for (std::uint64_t card : o.registry.pending_cards(path)) quick_access_remove_card(o, card);
    });
}

void quick_access_post_upload_status(Overlay& o, std::uint64_t upload_id, UploadStatus status,
                                     std::uint8_t detail) {
    // The first status of an upload makes its card.
    platform::post_to_main([weak = o.weak_from_this(), upload_id, status, detail,
                            way = std::make_shared<OnItsWay>(o.on_their_way)] {
        const auto self = weak.lock();
        if (!self) return;  // the app let its overlay go
        Overlay& o = *self;
        // Returns what was stored before this report, which the repaint check below compares with
        // the new status. The table must be up to date before a card is made, since
        // `quick_access_show_window` refuses an upload it cannot find there.
        const auto stored = o.uploads.set(upload_id, status, detail);
        const std::string language = settings_now(o).language;
        auto card = o.registry.find_upload(upload_id);
        if (card) {
            // Ends here when the card would look the same. A repeated "uploaded" therefore does
            // not restart the card's wait either.
            if (!upload_status_changes_card(stored, status)) return;
            auto it = o.views.find(*card);
            if (it != o.views.end()) {
                std::tie(it->second.title, it->second.buttons) =
                    quick_access_upload_card_texts(status, detail, language);
                it->second.window->set_accessible_name(it->second.title);
                (void)quick_access_paint(it->second);
            }
        } else {
            card = quick_access_show_window(o, std::nullopt, UploadCard{upload_id});
            if (!card) {
                // With no card to show, the status is forgotten, so the table does not grow with
                // uploads nobody can close. A failure or a needed review still reaches the user as
                // a message.
                o.uploads.erase(upload_id);
                if (status == UploadStatus::failed || status == UploadStatus::needs_review)
                    if (auto s = o.services(); s.show_message)
                        s.show_message(
                            quick_access_upload_card_texts(status, detail, language).first);
                return;
            }
        }
        QuickAccessCard* found = o.registry.find(*card);
        if (found == nullptr) return;
        // Only a finished upload goes away by itself, after the user's timeout, and with a timeout
        // of 0 not even that. Failed, cancelled and to-be-reviewed uploads wait for the user.
        found->timeout = status == UploadStatus::uploaded
                             ? effective_timeout(settings_now(o).quick_access_timeout)
                             : std::nullopt;
        found->deadline = deadline_from(now(o), found->timeout);
        // Held while running, so newer cards do not evict a live upload. Any other status lifts
        // this, as when a retry ends in failure.
        found->held = status == UploadStatus::uploading;
        // Has an effect only if a deadline was set above.
        schedule_dismiss(o, *card);
    });
}

// The counterpart of `run_action`: it ends the hold that `quick_access_handle_input` put on the
// card. An error wins over a wish to close, so the card stays available for another try, unless
// the settings no longer want it.
void quick_access_post_action_finished(Overlay& o, std::uint64_t card,
                                       QuickAccessActionResult result) {
    platform::post_to_main([weak = o.weak_from_this(), card, result = std::move(result)] {
        const auto self = weak.lock();
        if (!self) return;  // the app let its overlay go
        Overlay& o = *self;
        if (result.error) {
            quick_access_release_card(o, card);
            quick_access_report_error(o, *result.error, result.failure);
        } else if (result.close) {
            quick_access_remove_card(o, card);
        } else {
            quick_access_release_card(o, card);
        }
    });
}

// The ids are copied, so the caller may remove cards while going through them, as
// `quick_access_close_all` does.
std::vector<std::uint64_t> quick_access_card_ids(Overlay& o) {
    std::vector<std::uint64_t> ids;
    for (const auto& [id, card] : o.registry.cards()) ids.push_back(id);
    return ids;
}

// A snapshot for callers outside the overlay; it does not follow later changes. Unknown cards give
// an empty result.
std::optional<CardWindowInfo> quick_access_card_window(Overlay& o, std::uint64_t card) {
    auto it = o.views.find(card);
    if (it == o.views.end()) return std::nullopt;
    const View& view = it->second;
    // The leading 0 is the window id, filled in below together with what has to be looked up
    // elsewhere.
    CardWindowInfo info{
        0,         view.x, view.y, view.width, view.height, view.window->mapped(), view.hovered,
        view.title};
    for (const QuickAccessButton& button : view.buttons) info.labels.push_back(button.label);
    info.text_cut = view.text_cut;
    if (const QuickAccessCard* found = o.registry.find(card)) info.held = found->held;
    info.xid = static_cast<unsigned long>(view.window->native_id());
    return info;
}

// Closes held cards as well. No layout is run, as no card is left to place.
void quick_access_close_all(Overlay& o) {
    for (std::uint64_t card : quick_access_card_ids(o)) {
        o.registry.remove(card);
        quick_access_destroy_view(o, card);
    }
}

}  // namespace quillex::quick_access
