// The screen: its monitors, the pixels of a desktop rectangle and the
// pointer's image. On Linux this is the X server of $DISPLAY: XRandR
// monitors, XGetImage (through MIT-SHM where the server offers it) and the
// XFixes cursor image.
//
// Desktop coordinates are those of the X root window. Its top-left corner is
// 0,0, so a monitor left of or above the primary one has the smaller
// position, never a negative one; callers must not assume that the primary
// monitor starts at 0,0.
//
// X11 cannot keep a window out of a grab. Our own windows (pins, overlays)
// are hidden by their owners for the grab and shown again afterwards.
//
// Threading: calls may run on any thread, also at the same time. Each call
// uses a connection of its own; a grab hands its connection, with the shared
// memory it grabbed into, to the next grab (a fresh segment costs more than
// the copy itself). An X protocol error fails the call that caused it, and a
// server that went away between grabs is an error of the next one; neither
// ends the process.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quillex/platform/spare_buffers.hpp"  // recycle_grab_buffer

namespace quillex::platform {

struct ScreenError {
    // The call that failed: "XOpenDisplay", "XGetImage", "XShmGetImage",
    // "XRRGetMonitors", "XFixesGetCursorImage", ...
    std::string operation;
    // The system's text for the failure, followed by " (os error N)" when it
    // has a code (an X error code or an errno value).
    std::string text;
    // Set when the pixel buffer could not be reserved.
    bool out_of_memory = false;
};

struct Monitor {
    std::uint32_t id = 0;  // the RandR monitor's name atom; 0 for the whole screen without RandR
    std::string name;      // "HDMI-1", "screen", ...
    bool primary = false;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Four bytes R, G, B, A per pixel, rows top to bottom without gaps; every
// alpha byte is 255.
struct ScreenPixels {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

// The monitors and, when they came with them, the pixels of the rectangle
// they span: the smallest one that holds them all.
struct MonitorsAndDesktop {
    std::vector<Monitor> monitors;
    std::optional<ScreenPixels> pixels;
};

inline constexpr std::uint32_t max_cursor_side = 4096;

// The pointer as the server draws it.
struct PointerImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t hot_x = 0;
    std::uint32_t hot_y = 0;
    // Where the pointer (its hot spot) is, in desktop coordinates.
    std::int32_t pointer_x = 0;
    std::int32_t pointer_y = 0;
    // Changes whenever the pointer takes another shape.
    std::uint64_t serial = 0;
    // width x height premultiplied 0xAARRGGBB values, rows top to bottom.
    // Empty when a side is 0 or above max_cursor_side, so that a nonsensical
    // shape costs no memory.
    std::vector<std::uint32_t> argb;
};

class ScreenCapture {
  public:
    virtual ~ScreenCapture() = default;

    // Every monitor, in the order the system lists them (XRandR puts the
    // primary first). Without XRandR the whole screen is one monitor.
    virtual std::expected<std::vector<Monitor>, ScreenError> monitors() = 0;
    // The factor by which the desktop's texts and controls are enlarged
    // (Xft.dpi / 96; 1.0 when the desktop sets none).
    virtual std::expected<float, ScreenError> monitor_scale(const Monitor& monitor) = 0;
    // The pixels of the desktop rectangle at x, y of width x height (both at
    // least 1). Whatever lies outside the screen comes back opaque black.
    // The caller keeps the size within its image limits: this reserves
    // width x height x 4 bytes.
    virtual std::expected<ScreenPixels, ScreenError> grab(std::int32_t x, std::int32_t y,
                                                          std::uint32_t width,
                                                          std::uint32_t height) = 0;
    // The monitors, as monitors() lists them, and the pixels of the
    // rectangle they span when the grab could go to the server with the
    // monitor query, in one exchange (each exchange waits for the server to
    // wake): both then show the same moment. The grab has to be asked for
    // before the list is read, so it is of the rectangle the monitors
    // spanned at the previous call, and kept only when they still span it;
    // it is at most 7680 x 4320 pixels. Without pixels the caller grabs.
    virtual std::expected<MonitorsAndDesktop, ScreenError> monitors_and_desktop() {
        auto listed = monitors();
        if (!listed) return std::unexpected(std::move(listed.error()));
        return MonitorsAndDesktop{std::move(*listed), std::nullopt};
    }
    // The pointer's current image, or nullopt when no pointer is shown (an
    // entirely transparent cursor counts as none).
    virtual std::expected<std::optional<PointerImage>, ScreenError> cursor() = 0;
};

// The screen of $DISPLAY (read again by every call).
ScreenCapture& system_screen();

// The screen of a named X display (":5"), for tests and tools that run their
// own server. `shared_memory` false always copies pixels through the
// connection (plain XGetImage), as on a server without MIT-SHM.
std::unique_ptr<ScreenCapture> open_screen(std::string display_name, bool shared_memory = true);

}  // namespace quillex::platform
