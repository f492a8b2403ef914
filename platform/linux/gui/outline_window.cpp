/*
 * Draws a coloured frame around a screen rectangle, as an X11 window cut down to its border that
 * lets clicks through. OutlineWindow owns the window and its connection; the free functions below
 * keep such windows in a map and hand out numeric handles. Hiding waits for the X server so that a
 * screen grab can follow at once, while showing only sends the request.
 */
#include "quillex/platform/outline_window.hpp"

#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <algorithm>
#include <map>
#include <vector>

#include "platform/linux/gui/x11_connection.hpp"

namespace quillex::platform {

// The destructor body runs before the members are destroyed, so the display is still open when the
// window goes. A `window` of 0 means that none was created yet, as after an early return from
// open().
struct OutlineWindow::Impl {
    explicit Impl(x11::Connection c) : connection(std::move(c)) {}
    x11::Connection connection;
    Window window = 0;
    bool mapped = false;
    ~Impl() {
        if (window != 0) {
            XDestroyWindow(connection.display(), window);
            XFlush(connection.display());
        }
    }
};

OutlineWindow::OutlineWindow(std::unique_ptr<Impl> impl, ScreenRect frame)
    : impl_(std::move(impl)), frame_(frame) {}
OutlineWindow::~OutlineWindow() = default;

std::expected<std::unique_ptr<OutlineWindow>, std::string> OutlineWindow::open(
    const ScreenRect& frame, std::uint32_t border, std::uint32_t rgb,
    const std::string& display_name) {
    // The strips below use signed 16-bit positions, so a side above 32767 could not be expressed
    // in them.
    if (frame.width == 0 || frame.height == 0 || frame.width > 32767 || frame.height > 32767)
        return std::unexpected(std::string("The outline does not fit the screen."));
    auto connection = x11::Connection::open(display_name);
    if (!connection) return std::unexpected(connection.error().text);
    // From here on the Impl owns the connection and later the window, so each error return below
    // also releases them.
    auto impl = std::make_unique<Impl>(std::move(*connection));
    Display* display = impl->connection.display();
    int shape_event = 0, shape_error = 0;
    if (!XShapeQueryExtension(display, &shape_event, &shape_error))
        return std::unexpected(std::string("The X server has no shape extension."));
    XColor colour{};
    // X colours have 16 bits a channel. Multiplying by 257 repeats the byte, so 0x4B becomes
    // 0x4B4B and 0xff becomes the full 0xffff.
    colour.red = static_cast<unsigned short>(((rgb >> 16) & 0xff) * 257);
    colour.green = static_cast<unsigned short>(((rgb >> 8) & 0xff) * 257);
    colour.blue = static_cast<unsigned short>((rgb & 0xff) * 257);
    const Colormap map = DefaultColormap(display, impl->connection.screen());
    // Without an allocated colour the raw value serves as the pixel, which gives the right colour
    // where pixels are laid out as 0xRRGGBB.
    if (!XAllocColor(display, map, &colour)) colour.pixel = rgb;
    XSetWindowAttributes attributes{};
    // Keeps the window manager from placing, decorating or resizing the frame.
    attributes.override_redirect = True;
    attributes.background_pixel = colour.pixel;
    attributes.border_pixel = 0;
    impl->window = XCreateWindow(display, impl->connection.root(), frame.x, frame.y, frame.width,
                                 frame.height, 0, CopyFromParent, InputOutput, CopyFromParent,
                                 CWOverrideRedirect | CWBackPixel | CWBorderPixel, &attributes);
    // The border only: four strips round the uncovered inside.
    const auto w = static_cast<unsigned short>(frame.width);
    const auto h = static_cast<unsigned short>(frame.height);
    // Limited to the shorter side so that h - b and w - b cannot go below zero. A 126 by 86 frame
    // with border 3 gets its lower strip at y = 83 and its right strip at x = 123.
    const auto b = static_cast<unsigned short>(std::min<std::uint32_t>(border, std::min(w, h)));
    // The strips overlap in the corners, which is harmless since the shape is their union.
    XRectangle strips[4] = {{0, 0, w, b},
                            {0, static_cast<short>(h - b), w, b},
                            {0, 0, b, h},
                            {static_cast<short>(w - b), 0, b, h}};
    XShapeCombineRectangles(display, impl->window, ShapeBounding, 0, 0, strips, 4, ShapeSet,
                            Unsorted);
    // No input region: every click reaches what lies below.
    XShapeCombineRectangles(display, impl->window, ShapeInput, 0, 0, nullptr, 0, ShapeSet,
                            Unsorted);
    XStoreName(display, impl->window, "");
    // Mapped only after both shapes are set, so the full rectangle is never shown and never takes
    // a click.
    XMapRaised(display, impl->window);
    impl->mapped = true;
    // Xlib reports request errors late, so they are collected once after the last request.
    if (auto checked = impl->connection.check("XCreateWindow"); !checked)
        return std::unexpected(checked.error().text);
    return std::unique_ptr<OutlineWindow>(new OutlineWindow(std::move(impl), frame));
}

// True only when this call did the hiding, which tells the caller whether there is a frame to
// bring back.
bool OutlineWindow::hide_for_grab() {
    if (!impl_->mapped) return false;
    Display* display = impl_->connection.display();
    XUnmapWindow(display, impl_->window);
    // The round trip: the server has unmapped it when this returns.
    XSync(display, False);
    impl_->mapped = false;
    return true;
}

void OutlineWindow::show_again() {
    if (impl_->mapped) return;
    Display* display = impl_->connection.display();
    XMapRaised(display, impl_->window);
    // Sends the request without waiting, so the frame may appear a little after the return.
    XFlush(display);
    impl_->mapped = true;
}

namespace {

// Touched on the main thread only.
std::map<std::uint64_t, std::unique_ptr<OutlineWindow>>& outlines() {
    static std::map<std::uint64_t, std::unique_ptr<OutlineWindow>> all;
    return all;
}
// Counts up and does not go back after a destroy, so an old handle finds nothing instead of a
// newer frame.
std::uint64_t next_handle = 1;

}  // namespace

GuiResult<std::uint64_t> create_outline_window(ScreenRect inner, std::uint32_t rgb) {
    // Tested before growing: a zero side would become 2 * t and pass the size check in open().
    if (inner.width == 0 || inner.height == 0)
        return std::unexpected(GuiError{"The outline has no size"});
    const std::int32_t t = outline_thickness;
    const auto grown = [t](std::uint32_t side) { return side + 2 * static_cast<std::uint32_t>(t); };
    // The border lies outside `inner`. With a thickness of 3, a 120 by 80 rectangle at (300, 200)
    // gets a 126 by 86 frame at (297, 197).
    const ScreenRect frame{inner.x - t, inner.y - t, grown(inner.width), grown(inner.height)};
    auto opened = OutlineWindow::open(frame, t, rgb);
    if (!opened) return std::unexpected(GuiError{opened.error()});
    const std::uint64_t handle = next_handle++;
    outlines()[handle] = std::move(*opened);
    return handle;
}

// Erasing the entry destroys the X window through Impl; an unknown handle changes nothing.
void destroy_outline_window(std::uint64_t handle) { outlines().erase(handle); }

GuiResult<bool> hide_outline_for_grab(std::uint64_t handle) {
    auto it = outlines().find(handle);
    // An unknown handle is not an error: no frame is showing, so there was nothing to hide.
    if (it == outlines().end()) return false;
    return it->second->hide_for_grab();
}

GuiResult<void> show_outline_window(std::uint64_t handle) {
    if (auto it = outlines().find(handle); it != outlines().end()) it->second->show_again();
    return {};
}

}  // namespace quillex::platform
