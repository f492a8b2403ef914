/*
 * Catches X errors on the connections opened here and turns them into ScreenError values, where
 * Xlib's default handler would end the process. A process-wide registry maps each Display to the
 * slot of its connection: open() adds the entry, close() and abandon() remove it. Xlib buffers
 * requests and their errors arrive later, so the order is clear_errors(), the requests, then
 * check(), which syncs before it looks. One mutex guards the registry and the contents of the
 * slots.
 */
#include "platform/linux/gui/x11_connection.hpp"

#include <X11/Xatom.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

namespace quillex::platform::x11 {

// The first X error seen on one connection since it was last checked.
struct Connection::Slot {
    std::optional<XErrorEvent> error;
};

namespace {

// Xlib has one error handler for the whole process. Ours records errors on
// our own connections and hands every other error (GTK's connection, say)
// to the handler that was installed before it.
std::mutex g_registry_mutex;
// The slots belong to their Connection. Each lives on the heap, so these pointers stay valid when
// a Connection is moved.
std::vector<std::pair<Display*, Connection::Slot*>> g_registry;
XErrorHandler g_previous_handler = nullptr;

int on_x_error(Display* display, XErrorEvent* event) {
    XErrorHandler previous = nullptr;
    {
        std::lock_guard lock(g_registry_mutex);
        for (auto& [registered, slot] : g_registry) {
            if (registered == display) {
                // Later errors are dropped until the slot is emptied, so the report names the
                // first failure and not one that followed from it.
                if (!slot->error) slot->error = *event;
                return 0;
            }
        }
        previous = g_previous_handler;
    }
    // Called with the mutex released: a foreign handler may do anything, and one that came back to
    // this registry would otherwise deadlock.
    return previous != nullptr ? previous(display, event) : 0;
}

void register_slot(Display* display, Connection::Slot* slot) {
    std::lock_guard lock(g_registry_mutex);
    // Installed again on every open: a toolkit that set its own handler in
    // the meantime is chained behind ours instead of swallowing our errors.
    XErrorHandler current = XSetErrorHandler(on_x_error);
    // From the second open on, the current handler is usually ours. Saving it as the previous one
    // would make on_x_error call itself without end for a foreign display.
    if (current != on_x_error) g_previous_handler = current;
    // An entry for this address can remain when another thread has freed its Display but not yet
    // unregistered it. Taking the entry over keeps one slot per address.
    for (auto& entry : g_registry) {
        if (entry.first == display) {
            entry.second = slot;
            return;
        }
    }
    g_registry.emplace_back(display, slot);
}

void unregister_slot(Display* display, Connection::Slot* slot) {
    std::lock_guard lock(g_registry_mutex);
    // Another thread may already have a new connection at the same address.
    std::erase_if(g_registry, [&](const auto& entry) {
        return entry.first == display && entry.second == slot;
    });
}

}  // namespace

std::string x_error_text(Display* display, int error_code) {
    char buffer[256] = {};
    XGetErrorText(display, error_code, buffer, sizeof buffer);
    return fmt::format("{} (os error {})", buffer, error_code);
}

ScreenError errno_error(std::string_view operation, int error_number) {
    return {std::string(operation),
            fmt::format("{} (os error {})", std::strerror(error_number), error_number)};
}

Connection::Connection(Display* display, std::unique_ptr<Slot> slot)
    : display_(display), slot_(std::move(slot)) {}

// The source is left with a null display_, which makes its destructor's close() do nothing.
Connection::Connection(Connection&& other) noexcept
    : display_(std::exchange(other.display_, nullptr)), slot_(std::move(other.slot_)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        close();
        display_ = std::exchange(other.display_, nullptr);
        slot_ = std::move(other.slot_);
    }
    return *this;
}

Connection::~Connection() { close(); }

void Connection::close() {
    if (display_ == nullptr) return;
    // Closing flushes and syncs; errors raised by that still land in our
    // slot, so the slot is given up only afterwards.
    XCloseDisplay(display_);
    // The Display is already freed here; the pointer serves only as a key. The slot must outlive
    // its entry, so it is reset last.
    unregister_slot(display_, slot_.get());
    display_ = nullptr;
    slot_.reset();
}

std::expected<Connection, ScreenError> Connection::open(const std::string& name) {
    const char* wanted = name.empty() ? nullptr : name.c_str();
    Display* display = XOpenDisplay(wanted);
    if (display == nullptr) {
        const char* shown = wanted != nullptr ? wanted : std::getenv("DISPLAY");
        return std::unexpected(
            ScreenError{"XOpenDisplay",
                        fmt::format("cannot open display \"{}\"", shown != nullptr ? shown : "")});
    }
    auto slot = std::make_unique<Slot>();
    register_slot(display, slot.get());
    return Connection(display, std::move(slot));
}

// The leading :: picks the POSIX call; a plain close() would be the member, which goes through
// XCloseDisplay.
void Connection::abandon() {
    if (display_ == nullptr) return;
    ::close(ConnectionNumber(display_));
    unregister_slot(display_, slot_.get());
    display_ = nullptr;
    slot_.reset();
}

Window Connection::root() const { return DefaultRootWindow(display_); }

int Connection::screen() const { return DefaultScreen(display_); }

void Connection::clear_errors() {
    std::lock_guard lock(g_registry_mutex);
    slot_->error.reset();
}

int Connection::recorded_error_code() const {
    std::lock_guard lock(g_registry_mutex);
    return slot_->error ? slot_->error->error_code : 0;
}

ScreenError Connection::failure(std::string_view operation) {
    std::optional<XErrorEvent> error;
    {
        std::lock_guard lock(g_registry_mutex);
        // Taking the error out means it is reported once; a second call gives the generic text.
        error = std::exchange(slot_->error, std::nullopt);
    }
    if (!error) return {std::string(operation), "the X server refused the request"};
    return {std::string(operation), x_error_text(display_, error->error_code)};
}

std::expected<void, ScreenError> Connection::check(std::string_view operation) {
    // The server answers in order, so once this round trip is done the handler has seen the errors
    // of all earlier requests. False keeps queued events.
    XSync(display_, False);
    if (recorded_error_code() == 0) return {};
    return std::unexpected(failure(operation));
}

std::optional<Property> read_property(Display* display, Window window, Atom property, Atom type,
                                      long max_items) {
    Atom actual_type = None;
    int actual_format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    // The length counts 32-bit units whatever the format: the default 65536 allows 65536 longs or
    // 262144 chars.
    int status = XGetWindowProperty(display, window, property, 0, max_items, False, type,
                                    &actual_type, &actual_format, &count, &remaining, &data);
    std::unique_ptr<unsigned char, int (*)(void*)> owned(data, XFree);
    if (status != Success || actual_type == None) return std::nullopt;
    // A type mismatch still returns Success, with the real type filled in and no items, so status
    // alone does not show it.
    if (type != AnyPropertyType && actual_type != type) return std::nullopt;
    Property out;
    out.type = actual_type;
    out.format = actual_format;
    if (data == nullptr) return out;
    if (actual_format == 32) {
        // Format 32 means C longs in memory, 8 bytes each on 64-bit Linux. Reading them as 32-bit
        // integers would split every item in two.
        const auto* items = reinterpret_cast<const unsigned long*>(data);
        out.items.assign(items, items + count);
    } else if (actual_format == 8) {
        out.bytes.assign(reinterpret_cast<const char*>(data), count);
    } else if (actual_format == 16) {
        const auto* items = reinterpret_cast<const unsigned short*>(data);
        out.items.assign(items, items + count);
    }
    return out;
}

}  // namespace quillex::platform::x11
