/*
 * Grabs rectangles of the screen into images, works out the bounding rectangle of the desktop from
 * the monitor list, and fits a rectangle into a monitor. Sizes are checked against the app's image
 * limits before a rectangle is grabbed, and errors of the screen layer come back as text. The
 * overloads without a screen argument use the system screen; the others take any `ScreenCapture`.
 * Coordinates are widened to 64 bits for the arithmetic and narrowed again at the end.
 */
#include "app/capture/screen_grab.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "shared/image/limits.hpp"

namespace quillex::capture {

std::string screen_error_message(const platform::ScreenError& error) {
    return i18n::interface_message(210,
                                   {{"{operation}", error.operation}, {"{error}", error.text}});
}

std::string last_os_error_message(std::string_view operation) {
    // `errno` is read first because the formatting and allocation below may overwrite it.
    const int code = errno;
    return screen_error_message(
        {std::string(operation), fmt::format("{} (os error {})", std::strerror(code), code)});
}

// Joins operation and text without the translated message that `screen_error_message` builds; the
// desktop queries below report their errors this way.
std::string screen_error_text(const platform::ScreenError& error) {
    return fmt::format("{}: {}", error.operation, error.text);
}

namespace {

image::Image image_of(platform::ScreenPixels&& pixels) {
    image::Image out;
    out.width = pixels.width;
    out.height = pixels.height;
    // Rows are tightly packed at four bytes per pixel. The width is widened before the
    // multiplication, so the product is not computed in 32 bits.
    out.stride = std::size_t{pixels.width} * 4;
    out.pixels = std::move(pixels.rgba);
    return out;
}

}  // namespace

std::expected<image::Image, std::string> gdi_capture_screen_rect(platform::ScreenCapture& screen,
                                                                 std::int32_t x, std::int32_t y,
                                                                 std::int32_t width,
                                                                 std::int32_t height) {
    // Must come before the casts: a width of -1 would turn into 4294967295.
    if (width < 1 || height < 1)
        return std::unexpected(i18n::interface_text(invalid_screen_size_message));
    const auto w = static_cast<std::uint32_t>(width);
    const auto h = static_cast<std::uint32_t>(height);
    // No buffer is reserved for an image that no other part of the app could
    // hold anyway.
    if (auto refused = image::image_size_limit_error(w, h))
        return std::unexpected(std::move(*refused));
    auto pixels = screen.grab(x, y, w, h);
    if (!pixels) {
        // Running out of memory gets a text of its own in place of the operation and error of the
        // screen layer.
        if (pixels.error().out_of_memory)
            return std::unexpected(i18n::interface_text(screen_memory_message));
        return std::unexpected(screen_error_message(pixels.error()));
    }
    return image_of(std::move(*pixels));
}

std::expected<image::Image, std::string> gdi_capture_screen_rect(std::int32_t x, std::int32_t y,
                                                                 std::int32_t width,
                                                                 std::int32_t height) {
    return gdi_capture_screen_rect(platform::system_screen(), x, y, width, height);
}

namespace {

// Computes the smallest rectangle around all monitors, whose origin may be negative. Monitors at x
// -1920 (1920 wide) and x 0 (2560 wide) give left -1920, right 2560 and a width of 4480. An empty
// list, a monitor without area or a desktop beyond the image limits is an error.
std::expected<DesktopBounds, std::string> bounds_of(std::vector<platform::Monitor> monitors) {
    if (monitors.empty()) return std::unexpected(i18n::interface_text(no_screen_message));
    DesktopBounds out;
    out.rects.reserve(monitors.size());
    for (const platform::Monitor& m : monitors) out.rects.push_back({m.x, m.y, m.width, m.height});
    if (std::ranges::any_of(out.rects,
                            [](const MonitorRect& r) { return r.width == 0 || r.height == 0; })) {
        return std::unexpected(i18n::interface_text(invalid_screen_size_message));
    }
    // Starting from the opposite extremes lets the first monitor set all four edges; the list is
    // known not to be empty here.
    std::int64_t left = std::numeric_limits<std::int64_t>::max();
    std::int64_t top = std::numeric_limits<std::int64_t>::max();
    std::int64_t right = std::numeric_limits<std::int64_t>::min();
    std::int64_t bottom = std::numeric_limits<std::int64_t>::min();
    for (const MonitorRect& r : out.rects) {
        left = std::min<std::int64_t>(left, r.x);
        top = std::min<std::int64_t>(top, r.y);
        right = std::max<std::int64_t>(right, std::int64_t{r.x} + r.width);
        bottom = std::max<std::int64_t>(bottom, std::int64_t{r.y} + r.height);
    }
    const std::int64_t w = right - left;
    const std::int64_t h = bottom - top;
    // Each side is limited as well as the area, since a long thin desktop can pass the area limit
    // alone.
    const bool fits = w >= 1 && w <= image::max_image_side && h >= 1 &&
                      h <= image::max_image_side &&
                      static_cast<double>(w) * static_cast<double>(h) <=
                          static_cast<double>(image::max_image_pixels);
    if (!fits) return std::unexpected(i18n::interface_text(desktop_too_large_message));
    out.monitors = std::move(monitors);
    out.coordinate_scale = 1.0;
    // The narrowing loses nothing: left and top are the origin coordinates of some monitor, and
    // both sizes have passed the limit.
    out.origin_x = static_cast<std::int32_t>(left);
    out.origin_y = static_cast<std::int32_t>(top);
    out.width = static_cast<std::uint32_t>(w);
    out.height = static_cast<std::uint32_t>(h);
    return out;
}

}  // namespace

std::expected<DesktopBounds, std::string> virtual_desktop_bounds(platform::ScreenCapture& screen) {
    auto monitors = screen.monitors();
    if (!monitors) return std::unexpected(screen_error_text(monitors.error()));
    return bounds_of(std::move(*monitors));
}

std::expected<DesktopBoundsAndPixels, std::string> virtual_desktop_with_pixels(
    platform::ScreenCapture& screen) {
    auto listed = screen.monitors_and_desktop();
    if (!listed) return std::unexpected(screen_error_text(listed.error()));
    auto bounds = bounds_of(std::move(listed->monitors));
    if (!bounds) {
        // The pixels were already grabbed when the bounds are refused, so their buffer goes back
        // for reuse.
        if (listed->pixels) platform::recycle_grab_buffer(std::move(listed->pixels->rgba));
        return std::unexpected(std::move(bounds.error()));
    }
    DesktopBoundsAndPixels out{std::move(*bounds), std::nullopt};
    // Without pixels in the answer the bounds are still returned and `pixels` stays empty.
    if (listed->pixels) out.pixels = image_of(std::move(*listed->pixels));
    return out;
}

std::expected<DesktopBounds, std::string> virtual_desktop_bounds() {
    return virtual_desktop_bounds(platform::system_screen());
}

namespace {

// Touching the right or bottom edge counts as inside, because both ends are exclusive.
bool lies_inside(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h,
                 const MonitorRect& m) {
    return x >= m.x && y >= m.y && x + w <= std::int64_t{m.x} + m.width &&
           y + h <= std::int64_t{m.y} + m.height;
}

std::int64_t overlap(std::int64_t start, std::int64_t length, std::int64_t m_start,
                     std::int64_t m_length) {
    const std::int64_t amount =
        std::min(start + length, m_start + m_length) - std::max(start, m_start);
    // Ranges that do not meet give a negative amount. It must become 0, or two negative amounts
    // would multiply to a positive area for a monitor that lies off to a corner.
    return amount < 1 ? 0 : amount;
}

// Shifts a range into the monitor. On a monitor from 0 to 1920, a length of 300 at 1800 moves to
// 1620. A length of 2500 does not fit, and the inner `max` pins it to the monitor's start.
std::int64_t clamp_into(std::int64_t value, std::int64_t length, std::int64_t m_start,
                        std::int64_t m_length) {
    if (value < m_start) return m_start;
    return std::min(value, std::max(m_start, m_start + m_length - length));
}

}  // namespace

// Leaves a rectangle alone if it lies wholly in one monitor, otherwise moves it into the one it
// overlaps most. With monitors at x 0 and x 1920, each 1920 wide, a rectangle 300 wide at x 1800
// overlaps them by 120 and 180 columns, so it goes to the second and starts at 1920. The size is
// never changed.
Position place_rect_in_monitor(std::int32_t x, std::int32_t y, std::uint32_t width,
                               std::uint32_t height, std::span<const MonitorRect> monitors) {
    if (monitors.empty()) return {x, y};
    const std::int64_t w = width;
    const std::int64_t h = height;
    for (const MonitorRect& m : monitors) {
        if (lies_inside(x, y, w, h, m)) return {x, y};
    }
    const MonitorRect* chosen = &monitors.front();
    if (monitors.size() > 1) {
        // Below any real area, so the first monitor is taken even without overlap and the distance
        // then decides among the rest.
        std::int64_t best_overlap = -1;
        std::int64_t best_distance = 0;
        for (const MonitorRect& m : monitors) {
            const std::int64_t area = overlap(x, w, m.x, m.width) * overlap(y, h, m.y, m.height);
            // Distance between the centres, horizontal plus vertical. Both centres are doubled,
            // which avoids halves for odd sizes and does not change the ranking.
            const std::int64_t distance =
                std::llabs((2 * std::int64_t{m.x} + m.width) - (2 * std::int64_t{x} + w)) +
                std::llabs((2 * std::int64_t{m.y} + m.height) - (2 * std::int64_t{y} + h));
            // `>=` on a full tie: the later monitor wins.
            if (area > best_overlap || (area == best_overlap && distance <= best_distance)) {
                chosen = &m;
                best_overlap = area;
                best_distance = distance;
            }
        }
    }
    const std::int64_t nx = clamp_into(x, w, chosen->x, chosen->width);
    const std::int64_t ny = clamp_into(y, h, chosen->y, chosen->height);
    return {static_cast<std::int32_t>(nx), static_cast<std::int32_t>(ny)};
}

}  // namespace quillex::capture
