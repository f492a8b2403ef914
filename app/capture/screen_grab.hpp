// Screen pixels and the desktop's monitors: the grab of one desktop
// rectangle, the monitor layout with the rectangle enclosing it, and the
// placing of a small window on a monitor.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quillex/platform/screen.hpp"
#include "shared/i18n/i18n.hpp"
#include "shared/image/image.hpp"
#include "shared/image/rect.hpp"

namespace quillex::capture {

inline constexpr i18n::TextId invalid_screen_size_message = 211;
inline constexpr i18n::TextId screen_memory_message = 212;
inline constexpr i18n::TextId no_screen_message = 213;
inline constexpr i18n::TextId desktop_too_large_message = 214;

// One monitor's area in desktop pixels.
using MonitorRect = image::DesktopRect;

struct DesktopBounds {
    std::vector<platform::Monitor> monitors;  // as the screen listed them
    std::vector<MonitorRect> rects;           // one per monitor, same order
    double coordinate_scale = 1.0;            // image pixels are desktop pixels
    std::int32_t origin_x = 0;                // smallest left edge
    std::int32_t origin_y = 0;                // smallest top edge
    std::uint32_t width = 0;                  // of the union of all rects
    std::uint32_t height = 0;
};

// "Ekran yakalanamadı (<operation>): <text>" for a failed screen call.
std::string screen_error_message(const platform::ScreenError& error);
// The same text for a failed system call made by the caller itself, from
// the calling thread's errno.
std::string last_os_error_message(std::string_view operation);
// How a failure of the screen's own bookkeeping reads: "<operation>: <text>".
std::string screen_error_text(const platform::ScreenError& error);

// The pixels of the desktop rectangle at x, y (may be negative) of
// width x height, with alpha 255 everywhere; what lies off every screen is
// black. A size below 1 fails with "Geçersiz ekran boyutu." before the
// screen is touched; a size beyond the shared image limit with the limit
// message.
std::expected<image::Image, std::string> gdi_capture_screen_rect(platform::ScreenCapture& screen,
                                                                 std::int32_t x, std::int32_t y,
                                                                 std::int32_t width,
                                                                 std::int32_t height);
std::expected<image::Image, std::string> gdi_capture_screen_rect(std::int32_t x, std::int32_t y,
                                                                 std::int32_t width,
                                                                 std::int32_t height);

// The monitors and their union; refuses a union beyond 32,768 pixels per
// side or 64,000,000 pixels.
std::expected<DesktopBounds, std::string> virtual_desktop_bounds(platform::ScreenCapture& screen);
std::expected<DesktopBounds, std::string> virtual_desktop_bounds();

// The bounds as virtual_desktop_bounds() gives them and, when the screen
// grabbed the union with the monitor query, its pixels: a whole-desktop
// capture then takes one exchange with the display server instead of two.
struct DesktopBoundsAndPixels {
    DesktopBounds bounds;
    std::optional<image::Image> pixels;
};
std::expected<DesktopBoundsAndPixels, std::string> virtual_desktop_with_pixels(
    platform::ScreenCapture& screen);

struct Position {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const Position&, const Position&) = default;
};
// Moves a rectangle onto a monitor: unchanged when it lies wholly inside
// one, else clamped into the monitor it overlaps most (ties: the nearer
// centre, then the later monitor).
Position place_rect_in_monitor(std::int32_t x, std::int32_t y, std::uint32_t width,
                               std::uint32_t height, std::span<const MonitorRect> monitors);

}  // namespace quillex::capture
