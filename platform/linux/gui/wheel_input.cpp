/*
 * Turns the mouse wheel at a screen position by faking X11 input through XTest: it notes where the
 * pointer is, moves it to the target, clicks the wheel button and moves it back. Each call opens
 * its own connection.
 */
#include "quillex/platform/wheel_input.hpp"

#include <X11/extensions/XTest.h>

#include <cstdlib>

#include "platform/linux/gui/x11_connection.hpp"

namespace quillex::platform {

std::expected<void, ScreenError> turn_wheel_at(std::int32_t x, std::int32_t y, int clicks) {
    auto connection = x11::Connection::open("");
    if (!connection) return std::unexpected(connection.error());
    Display* display = connection->display();
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) {
        return std::unexpected(ScreenError{"XTestQueryExtension", "XTest is not available"});
    }
    Window root_return = 0, child = 0;
    int saved_x = 0, saved_y = 0, win_x = 0, win_y = 0;
    unsigned mask = 0;
    const bool saved = XQueryPointer(display, connection->root(), &root_return, &child, &saved_x,
                                     &saved_y, &win_x, &win_y, &mask);
    // X11 reports the wheel as buttons, 4 for up and 5 for down, and one notch is a press and a
    // release: clicks = -3 sends button 5 three times.
    const unsigned button = clicks > 0 ? 4 : 5;
    XTestFakeMotionEvent(display, -1, x, y, 0);
    for (int i = 0; i < std::abs(clicks); ++i) {
        XTestFakeButtonEvent(display, button, True, 0);
        XTestFakeButtonEvent(display, button, False, 0);
    }
    // Without a saved position the pointer stays at the target.
    if (saved) XTestFakeMotionEvent(display, -1, saved_x, saved_y, 0);
    return connection->check("XTestFakeButtonEvent");
}

}  // namespace quillex::platform
