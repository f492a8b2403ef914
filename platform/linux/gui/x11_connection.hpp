// A private connection to the X server for the screen and window
// facilities, with its X errors caught instead of ending the process.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quillex/platform/screen.hpp"

namespace quillex::platform::x11 {

// "<text> (os error <code>)" for an errno value.
ScreenError errno_error(std::string_view operation, int error_number);
// "<text> (os error <code>)" for an X error code.
std::string x_error_text(Display* display, int error_code);

class Connection {
  public:
    // `name` empty: $DISPLAY.
    static std::expected<Connection, ScreenError> open(const std::string& name);

    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    Display* display() const { return display_; }
    Window root() const;
    int screen() const;

    // Forgets the errors recorded so far.
    void clear_errors();
    // Waits until the server has handled every request sent so far. The
    // first X error recorded since the last check or clear fails it, as the
    // failure of `operation`.
    std::expected<void, ScreenError> check(std::string_view operation);
    // The first error recorded since the last check or clear, as the failure
    // of `operation` (no round trip); a generic failure when none was seen.
    ScreenError failure(std::string_view operation);
    // The X error code of the first error recorded, 0 when none.
    int recorded_error_code() const;
    // Gives up a connection whose server went away without talking to it
    // again (Xlib would end the process on the broken connection): its
    // socket is closed and Xlib's bookkeeping of it is left behind.
    void abandon();

    // Where the process-wide error handler records this connection's errors.
    struct Slot;

  private:
    Connection(Display* display, std::unique_ptr<Slot> slot);
    void close();

    Display* display_ = nullptr;
    std::unique_ptr<Slot> slot_;
};

// A window property read whole. `type` AnyPropertyType accepts any type.
struct Property {
    Atom type = 0;
    int format = 0;  // 8, 16 or 32
    // Format 32 items as Xlib hands them: one `long` each.
    std::vector<unsigned long> items;
    // Format 8 data.
    std::string bytes;
};
// nullopt when the window lacks the property, has it with another type, or
// the read failed (see Connection::recorded_error_code).
std::optional<Property> read_property(Display* display, Window window, Atom property, Atom type,
                                      long max_items = 65536);

}  // namespace quillex::platform::x11
