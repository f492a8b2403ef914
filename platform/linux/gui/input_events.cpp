#include "quillex/platform/input_events.hpp"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "platform/linux/gui/x11_connection.hpp"

namespace quillex::platform {
namespace {

std::uint32_t key_of(Display* display, unsigned keycode) {
    KeySym sym = XkbKeycodeToKeysym(display, static_cast<KeyCode>(keycode), 0, 0);
    if (sym >= XK_a && sym <= XK_z) sym -= XK_a - XK_A;
    return static_cast<std::uint32_t>(sym);
}

// Raw events carry the device's own button; the pointer mapping (swapped
// buttons for the left hand) turns it into the one the user means.
std::vector<unsigned char> read_pointer_map(Display* display) {
    unsigned char map[256];
    const int n = XGetPointerMapping(display, map, sizeof map);
    return {map, map + std::max(n, 0)};
}

std::optional<std::uint8_t> button_of(int physical, const std::vector<unsigned char>& map) {
    const int detail = physical >= 1 && static_cast<std::size_t>(physical) <= map.size()
                           ? map[static_cast<std::size_t>(physical) - 1]
                           : physical;
    switch (detail) {
        case 1:
            return 0;
        case 3:
            return 1;
        case 2:
            return 2;
        default:
            return std::nullopt;  // wheel steps and extra buttons
    }
}

// Whether the window under the pointer, or one of its ancestors down the
// path to it, carries this process's id.
bool own_window_under(Display* display, Atom pid_atom, Window root, int& x, int& y) {
    Window child = 0, window = root, r = 0;
    int wx = 0, wy = 0;
    unsigned mask = 0;
    bool own = false;
    const long self = ::getpid();
    bool first = true;
    for (int depth = 0; depth < 8; ++depth) {
        if (!XQueryPointer(display, window, &r, &child, first ? &x : &wx, first ? &y : &wy, &wx,
                           &wy, &mask))
            break;
        first = false;
        if (child == 0) break;
        if (auto pid = x11::read_property(display, child, pid_atom, XA_CARDINAL, 1);
            pid && !pid->items.empty() && static_cast<long>(pid->items.front()) == self)
            own = true;
        window = child;
    }
    return own;
}

}  // namespace

struct RawInputWatch::Impl {
    x11::Connection connection;
    std::function<void(const RawButtonEvent&)> on_button;
    int xi_opcode = 0;
    int wake[2] = {-1, -1};
    std::thread thread;
    std::mutex mutex;
    std::map<unsigned, std::uint32_t> held;  // keycode -> keysym
    std::set<std::uint32_t> pressed_since;

    explicit Impl(x11::Connection c) : connection(std::move(c)) {}
    ~Impl() {
        if (wake[1] >= 0) {
            const char byte = 1;
            (void)!::write(wake[1], &byte, 1);
        }
        if (thread.joinable()) thread.join();
        for (int fd : wake)
            if (fd >= 0) ::close(fd);
    }

    void run() {
        pthread_setname_np(pthread_self(), "quillex-raw-in");
        Display* display = connection.display();
        const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
        std::vector<unsigned char> pointer_map = read_pointer_map(display);
        pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {wake[0], POLLIN, 0}};
        for (;;) {
            while (XPending(display) > 0) {
                XEvent event;
                XNextEvent(display, &event);
                if (event.type == MappingNotify && event.xmapping.request == MappingPointer) {
                    pointer_map = read_pointer_map(display);
                    continue;
                }
                if (event.xcookie.type != GenericEvent || event.xcookie.extension != xi_opcode ||
                    !XGetEventData(display, &event.xcookie))
                    continue;
                const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
                const int type = event.xcookie.evtype;
                const MonotonicTime at = system_clock().monotonic_now();
                if (type == XI_RawKeyPress || type == XI_RawKeyRelease) {
                    const std::uint32_t key = key_of(display, static_cast<unsigned>(raw->detail));
                    std::lock_guard lock(mutex);
                    if (type == XI_RawKeyPress) {
                        held[static_cast<unsigned>(raw->detail)] = key;
                        pressed_since.insert(key);
                    } else {
                        held.erase(static_cast<unsigned>(raw->detail));
                    }
                } else if (type == XI_RawButtonPress || type == XI_RawButtonRelease) {
                    if (auto button = button_of(raw->detail, pointer_map)) {
                        RawButtonEvent e;
                        e.button = *button;
                        e.pressed = type == XI_RawButtonPress;
                        e.at = at;
                        int x = 0, y = 0;
                        e.over_own_window =
                            own_window_under(display, pid_atom, connection.root(), x, y);
                        e.x = x;
                        e.y = y;
                        on_button(e);
                    }
                }
                XFreeEventData(display, &event.xcookie);
            }
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
            if (fds[1].revents != 0) return;
            if (fds[0].revents & (POLLERR | POLLHUP)) return;
        }
    }
};

RawInputWatch::RawInputWatch(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
RawInputWatch::~RawInputWatch() = default;

std::expected<std::unique_ptr<RawInputWatch>, std::string> RawInputWatch::open(
    const std::string& display_name, std::function<void(const RawButtonEvent&)> on_button) {
    auto connection = x11::Connection::open(display_name);
    if (!connection) return std::unexpected(connection.error().text);
    auto impl = std::make_unique<Impl>(std::move(*connection));
    Display* display = impl->connection.display();
    int event = 0, error = 0;
    if (!XQueryExtension(display, "XInputExtension", &impl->xi_opcode, &event, &error))
        return std::unexpected(std::string("XInput2 is not available"));
    // From 2.1 on raw events come whatever grab is active; a 2.0 client
    // misses the release of a press that started an implicit grab.
    int major = 2, minor = 2;
    if (XIQueryVersion(display, &major, &minor) != Success)
        return std::unexpected(std::string("XInput2 is not available"));
    unsigned char mask_bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(mask_bits, XI_RawKeyPress);
    XISetMask(mask_bits, XI_RawKeyRelease);
    XISetMask(mask_bits, XI_RawButtonPress);
    XISetMask(mask_bits, XI_RawButtonRelease);
    XIEventMask mask{XIAllMasterDevices, sizeof mask_bits, mask_bits};
    XISelectEvents(display, impl->connection.root(), &mask, 1);
    if (auto checked = impl->connection.check("XISelectEvents"); !checked)
        return std::unexpected(checked.error().text);
    if (::pipe2(impl->wake, O_CLOEXEC) != 0)
        return std::unexpected(x11::errno_error("pipe2", errno).text);
    impl->on_button = std::move(on_button);
    try {
        Impl* raw = impl.get();
        impl->thread = std::thread([raw] { raw->run(); });
    } catch (const std::system_error& e) {
        return std::unexpected(std::string(e.what()));
    }
    return std::unique_ptr<RawInputWatch>(new RawInputWatch(std::move(impl)));
}

std::vector<std::uint32_t> RawInputWatch::held_keys() {
    std::lock_guard lock(impl_->mutex);
    std::set<std::uint32_t> keys = std::exchange(impl_->pressed_since, {});
    for (const auto& [code, key] : impl_->held) keys.insert(key);
    return {keys.begin(), keys.end()};
}

struct PointerReader::Impl {
    x11::Connection connection;
};

PointerReader::PointerReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PointerReader::~PointerReader() = default;

std::expected<std::unique_ptr<PointerReader>, std::string> PointerReader::open(
    const std::string& display_name) {
    auto connection = x11::Connection::open(display_name);
    if (!connection) return std::unexpected(connection.error().text);
    return std::unique_ptr<PointerReader>(
        new PointerReader(std::make_unique<Impl>(Impl{std::move(*connection)})));
}

std::optional<std::pair<std::int32_t, std::int32_t>> PointerReader::position() {
    Display* display = impl_->connection.display();
    Window root = 0, child = 0;
    int x = 0, y = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    if (!XQueryPointer(display, impl_->connection.root(), &root, &child, &x, &y, &wx, &wy, &mask))
        return std::nullopt;
    return std::pair{x, y};
}

}  // namespace quillex::platform
