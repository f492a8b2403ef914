/*
 * Builds a card's button icons as small SVG documents and paints them with librsvg. An action code
 * selects the shapes, which are wrapped in a document with the requested grey as stroke colour,
 * then parsed and rendered centred in the button's rectangle. A code without an icon yields an
 * empty string, which drawing reports as false. Each draw parses its document again; nothing is
 * cached.
 */
#include "app/quick_access/card_icons.hpp"

#include <fmt/format.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <string_view>

namespace quillex::quick_access {
namespace {

// Bodies in a 24-unit box, the same shapes as the front end's line icons.
std::string_view icon_body(std::uint32_t code) {
    // The placeholder shares one range of numbers with the actions, so its value must differ from
    // theirs.
    switch (code) {
        case action::close:
            return R"(<path d="M18 6 6 18M6 6l12 12"/>)";
        case action::more:
            return R"(<circle cx="5" cy="12" r="1"/><circle cx="12" cy="12" r="1"/><circle cx="19" cy="12" r="1"/>)";
        case action::pin:
            return R"(<path d="M12 17v5M9 10.8V4h6v6.8l3 3.2H6z"/>)";
        case action::annotate:
            return R"(<path d="M17 3a2.8 2.8 0 0 1 4 4L7.5 20.5 2 22l1.5-5.5z"/>)";
        case action::save:
            return R"(<path d="M12 3v12M7 10l5 5 5-5M5 21h14"/>)";
        case action::copy:
            return R"(<rect x="9" y="9" width="13" height="13" rx="2"/><path d="M5 15H4a2 2 0 0 1-2-2V4a2 2 0 0 1 2-2h9a2 2 0 0 1 2 2v1"/>)";
        case kPlaceholderIcon:
            return R"(<path d="M14 2H6a2 2 0 0 0-2 2v16a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2V8z"/><path d="M14 2v6h6"/>)";
        default:
            return {};
    }
}

}  // namespace

std::string card_icon_svg(std::uint32_t action, int grey) {
    const std::string_view body = icon_body(action);
    if (body.empty()) return {};
    // Keeps the colour a valid rgb() value: 300 becomes 255, -5 becomes 0.
    const int g = std::clamp(grey, 0, 255);
    // The `svg` delimiter is needed because the text contains a closing parenthesis followed by a
    // quote, after the rgb() value, which would end a plain raw string.
    return fmt::format(
        R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" width="24" height="24" )svg"
        R"svg(fill="none" stroke="rgb({0},{0},{0})" stroke-width="1.8" stroke-linecap="round" )svg"
        R"svg(stroke-linejoin="round">{1}</svg>)svg",
        g, body);
}

bool draw_card_icon(cairo_t* cr, std::uint32_t action, const PixelRect& rect, int size, int grey) {
    const std::string svg = card_icon_svg(action, grey);
    if (svg.empty() || size <= 0) return false;
    GError* error = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()),
                                                   gsize(svg.size()), &error);
    if (handle == nullptr) {
        g_clear_error(&error);
        return false;
    }
    // Centres a square of `size`: from left 10 to right 50 with size 24, x is 10 + (40 - 24) / 2 =
    // 18. Dividing by 2.0 keeps half pixels when the difference is odd.
    const RsvgRectangle viewport{rect.left + ((rect.right - rect.left) - size) / 2.0,
                                 rect.top + ((rect.bottom - rect.top) - size) / 2.0, double(size),
                                 double(size)};
    const bool drawn = rsvg_handle_render_document(handle, cr, &viewport, &error) != FALSE;
    // Does nothing when no error was set, so success and failure share this cleanup.
    g_clear_error(&error);
    g_object_unref(handle);
    return drawn;
}

}  // namespace quillex::quick_access
