// The window facility on X11: the window manager's EWMH client list with
// each window's state, type, process and frame.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fmt/format.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <string_view>
#include <thread>

#include "platform/linux/gui/x11_connection.hpp"
#include "quillex/platform/windows.hpp"

namespace quillex::platform {
namespace {

using x11::Connection;
using x11::read_property;

// The order is bound to AtomIndex, whose values index this array. The ten window types from
// UTILITY to DND must stay side by side, because is_tool_type searches them as one range.
constexpr std::array atom_names = {
    "_NET_CLIENT_LIST_STACKING",
    "_NET_WM_NAME",
    "UTF8_STRING",
    "_NET_WM_PID",
    "_NET_FRAME_EXTENTS",
    "_NET_WM_STATE",
    "_NET_WM_STATE_HIDDEN",
    "_NET_WM_STATE_SKIP_TASKBAR",
    "_NET_WM_WINDOW_TYPE",
    "_NET_WM_WINDOW_TYPE_DOCK",
    "_NET_WM_WINDOW_TYPE_DESKTOP",
    "WM_STATE",
    "_NET_ACTIVE_WINDOW",
    "_NET_WM_WINDOW_TYPE_UTILITY",
    "_NET_WM_WINDOW_TYPE_TOOLBAR",
    "_NET_WM_WINDOW_TYPE_MENU",
    "_NET_WM_WINDOW_TYPE_SPLASH",
    "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
    "_NET_WM_WINDOW_TYPE_POPUP_MENU",
    "_NET_WM_WINDOW_TYPE_TOOLTIP",
    "_NET_WM_WINDOW_TYPE_NOTIFICATION",
    "_NET_WM_WINDOW_TYPE_COMBO",
    "_NET_WM_WINDOW_TYPE_DND",
    "_NET_SUPPORTING_WM_CHECK",
    "_NET_MOVERESIZE_WINDOW",
};
enum AtomIndex {
    client_list_stacking,
    net_wm_name,
    utf8_string,
    net_wm_pid,
    frame_extents,
    net_wm_state,
    state_hidden,
    state_skip_taskbar,
    window_type,
    type_dock,
    type_desktop,
    wm_state,
    active_window,
    // Stands for the first of ten tool types that have no enumerators of their own. Its value is
    // 13, so supporting_wm_check below lands on 23, just past the last tool type.
    first_tool_type,
    supporting_wm_check = first_tool_type + 10,
    moveresize_window,
};

// These checks stop the build when a name is added or dropped on one side alone. They pin the tool
// range and the total count; two earlier names swapped with each other would still compile.
static_assert(std::string_view(atom_names[first_tool_type]) == "_NET_WM_WINDOW_TYPE_UTILITY");
static_assert(std::string_view(atom_names[supporting_wm_check]) == "_NET_SUPPORTING_WM_CHECK");
static_assert(moveresize_window + 1 == atom_names.size());

struct Atoms {
    std::array<Atom, atom_names.size()> atoms{};
    Atom operator[](AtomIndex index) const { return atoms[index]; }
    // Searches the half-open range from first_tool_type up to supporting_wm_check, indices 13 to
    // 22, so an atom outside it ends at last and gives false.
    bool is_tool_type(Atom atom) const {
        const auto last = atoms.begin() + supporting_wm_check;
        return std::find(atoms.begin() + first_tool_type, last, atom) != last;
    }
};

// Resolves the whole table in one request instead of one round trip per name. With only_if_exists
// False the server creates names nobody has used yet. The const_cast is there because Xlib's
// signature takes char**.
Atoms intern_atoms(Display* display) {
    Atoms out;
    std::array<char*, atom_names.size()> names{};
    for (std::size_t i = 0; i < names.size(); ++i) names[i] = const_cast<char*>(atom_names[i]);
    XInternAtoms(display, names.data(), static_cast<int>(names.size()), False, out.atoms.data());
    return out;
}

std::string this_host() {
    // The array is zeroed and one byte longer than what gethostname may fill, so the name stays
    // terminated even when it is cut short.
    char name[HOST_NAME_MAX + 1] = {};
    // An empty name after a failure matches no machine, so read_pid then gives 0 for a window that
    // names its machine.
    if (gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

// A Latin-1 byte equals its code point, so bytes from 0x80 up become exactly two UTF-8 bytes: 0xE9
// gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
std::string latin1_to_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // The bytes must be read as unsigned; where char is signed, 0xE9 would be negative and pass
    // the ASCII test.
    for (unsigned char c : text) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back(static_cast<char>(0xc0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
        }
    }
    return out;
}

// A window as the listing needs it: the public record and what the filter
// looks at besides.
struct Details {
    DesktopWindow window;
    bool viewable = false;
    bool override_redirect = false;
    // Set by the skip-taskbar state or by a tool window type. It does not exclude a window by
    // itself; the listing drops such a window only when it also has no title.
    bool tool = false;
};

// Judges the error recorded on the connection, so callers clear the errors before the requests
// they want judged; otherwise an older failure could be blamed on this window.
bool gone(const Connection& connection) {
    const int code = connection.recorded_error_code();
    return code == BadWindow || code == BadDrawable;
}

// WM_CLASS as (class, instance), in the bytes the window set; nullopt when
// the window sets none.
std::optional<std::pair<std::string, std::string>> read_class_hint(Display* display,
                                                                   std::uint32_t id) {
    XClassHint hint{};
    if (!XGetClassHint(display, id, &hint)) return std::nullopt;
    // Either string may be null, which becomes an empty one. Both are copied before the Xlib
    // buffers are freed below.
    std::pair<std::string, std::string> out(hint.res_class != nullptr ? hint.res_class : "",
                                            hint.res_name != nullptr ? hint.res_name : "");
    if (hint.res_class != nullptr) XFree(hint.res_class);
    if (hint.res_name != nullptr) XFree(hint.res_name);
    return out;
}

// Each query or request on a window opens its own connection, so atoms and recorded errors don't
// carry over from one call to the next. What persists is the display name and the host name, both
// set at construction.
class X11Windows final : public WindowSystem {
  public:
    explicit X11Windows(std::string display_name)
        : display_name_(std::move(display_name)), host_(this_host()) {}

    // Keeps the front-to-back order of front_to_back while filtering. Failing to connect or to
    // list the windows is an error; a single window that can't be read is merely left out.
    std::expected<std::vector<DesktopWindow>, ScreenError> capturable_windows() override {
        auto connection = Connection::open(display_name_);
        if (!connection) return std::unexpected(connection.error());
        const Atoms atoms = intern_atoms(connection->display());
        auto ids = front_to_back(*connection, atoms);
        if (!ids) return std::unexpected(ids.error());
        std::vector<DesktopWindow> out;
        for (Window id : *ids) {
            auto details = read_details(*connection, atoms, id);
            // A window can close between the listing and this read, so missing details mean skip,
            // not fail. Override-redirect windows bypass the window manager, as menus and tooltips
            // commonly do.
            if (!details || details->override_redirect) continue;
            const DesktopWindow& w = details->window;
            // Withdrawn windows and those of another workspace are not on
            // screen; minimized ones still count, as they can be restored.
            if (!details->viewable && !w.minimized) continue;
            // The title costs further requests, so it is read just for tool windows, where it
            // decides the matter.
            if (details->tool && read_title(*connection, atoms, id).empty()) continue;
            // A minimized window passes without a usable frame, since it may have none worth
            // showing until it is restored.
            if (!w.minimized && (!w.frame || w.frame->width <= 0 || w.frame->height <= 0)) continue;
            out.push_back(w);
        }
        return out;
    }

    // A window that can't be read gives an empty optional; the error is kept for a display that
    // can't be opened.
    std::expected<std::optional<DesktopWindow>, ScreenError> describe(std::uint32_t id) override {
        auto connection = Connection::open(display_name_);
        if (!connection) return std::unexpected(connection.error());
        const Atoms atoms = intern_atoms(connection->display());
        auto details = read_details(*connection, atoms, id);
        if (!details) return std::optional<DesktopWindow>();
        return std::optional<DesktopWindow>(details->window);
    }

    std::expected<std::string, ScreenError> title(std::uint32_t id) override {
        auto connection = Connection::open(display_name_);
        if (!connection) return std::unexpected(connection.error());
        const Atoms atoms = intern_atoms(connection->display());
        // Cleared right before the reads so that gone() below speaks of this title alone. It
        // separates a window without a title, which gives an empty string, from one that no longer
        // exists.
        connection->clear_errors();
        std::string text = read_title(*connection, atoms, id);
        if (gone(*connection)) return std::unexpected(connection->failure("XGetWindowProperty"));
        return text;
    }

    // Tries three sources in turn: the class from WM_CLASS, then the instance, then the file name
    // of the program behind the window's process id.
    std::expected<std::string, ScreenError> app_name(std::uint32_t id) override {
        auto connection = Connection::open(display_name_);
        if (!connection) return std::unexpected(connection.error());
        Display* display = connection->display();
        connection->clear_errors();
        if (auto hint = read_class_hint(display, id)) {
            const std::string& name = !hint->first.empty() ? hint->first : hint->second;
            if (!name.empty()) return latin1_to_utf8(name);
        }
        if (gone(*connection)) return std::unexpected(connection->failure("XGetClassHint"));
        // Interned this late because only the process fallback needs atoms; a window with a usable
        // WM_CLASS is answered without them.
        const Atoms atoms = intern_atoms(display);
        if (auto details = read_details(*connection, atoms, id);
            details && details->window.pid != 0) {
            auto path = process_path(details->window.pid);
            if (path) {
                const auto slash = path->rfind('/');
                // Keeps what follows the last slash: "/usr/lib/app/viewer" gives "viewer".
                return slash == std::string::npos ? *path : path->substr(slash + 1);
            }
        }
        return std::unexpected(ScreenError{"XGetClassHint", "the window names no application"});
    }

    // Unlike app_name, this has no fallback: a window without WM_CLASS gives an empty string, and
    // a vanished window gives an error.
    std::expected<std::string, ScreenError> window_class(std::uint32_t id) override {
        auto connection = Connection::open(display_name_);
        if (!connection) return std::unexpected(connection.error());
        connection->clear_errors();
        auto hint = read_class_hint(connection->display(), id);
        if (gone(*connection)) return std::unexpected(connection->failure("XGetClassHint"));
        return hint ? latin1_to_utf8(hint->first) : std::string();
    }

    std::expected<std::string, ScreenError> process_path(std::uint32_t pid) override {
        const std::string link = fmt::format("/proc/{}/exe", pid);
        std::string buffer(PATH_MAX, '\0');
        // readlink neither terminates the text nor reports a cut, so its return value is the one
        // source for the length, and the buffer is shrunk to it below.
        const ssize_t length = readlink(link.c_str(), buffer.data(), buffer.size());
        if (length < 0) return std::unexpected(x11::errno_error("readlink", errno));
        buffer.resize(static_cast<std::size_t>(length));
        // A program whose file was replaced while it runs (a browser after
        // an upgrade) reads as "<path> (deleted)"; its name is still the
        // path's. A file really named so exists and keeps its name.
        static constexpr std::string_view kDeleted = " (deleted)";
        struct stat st {};
        // lstat looks at the name itself without following it, so even a dangling link really
        // called "... (deleted)" counts as existing and keeps its suffix.
        if (buffer.ends_with(kDeleted) && ::lstat(buffer.c_str(), &st) != 0)
            buffer.resize(buffer.size() - kDeleted.size());
        return buffer;
    }

    std::expected<void, ScreenError> show_without_activation(std::uint32_t id) override {
        auto connection = Connection::open(display_name_);
        if (!connection) return std::unexpected(connection.error());
        connection->clear_errors();
        // Mapping an iconic window asks the window manager to make it normal
        // again (ICCCM 4.1.4) without handing it the focus.
        XMapWindow(connection->display(), id);
        // XMapWindow has no reply and can't report failure itself, so an error such as a bad
        // window id has to be collected here.
        return connection->check("XMapWindow");
    }

    std::expected<void, ScreenError> restore(std::uint32_t id) override {
        auto connection = Connection::open(display_name_);
        if (!connection) return std::unexpected(connection.error());
        Display* display = connection->display();
        const Atoms atoms = intern_atoms(display);
        connection->clear_errors();
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = id;
        event.xclient.message_type = atoms[AtomIndex::active_window];
        event.xclient.format = 32;
        event.xclient.data.l[0] = 2;  // the request comes from a pager-like tool
        event.xclient.data.l[1] = CurrentTime;
        // Sent to the root with the substructure masks, which is how EWMH requests reach the
        // window manager; sent to the window itself, the message would go to the application.
        XSendEvent(display, connection->root(), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &event);
        // Also maps and raises the window directly, which doesn't depend on a manager that
        // understands the message above.
        XMapRaised(display, id);
        return connection->check("XSendEvent");
    }

    // Width and height are those of the outer frame, while X and the manager are asked for a
    // client size. The call converts, checks, sends the request, then polls until the client has
    // that size or the timeout passes.
    std::expected<FrameResize, ScreenError> resize_frame(
        std::uint32_t id, std::uint32_t width, std::uint32_t height,
        std::chrono::milliseconds timeout) override {
        auto connection = Connection::open(display_name_);
        if (!connection) return std::unexpected(connection.error());
        Display* display = connection->display();
        const Atoms atoms = intern_atoms(display);
        auto gone_error = [] {
            return ScreenError{"XGetWindowAttributes", "the window is no longer there"};
        };
        XWindowAttributes attributes{};
        auto details = read_details(*connection, atoms, id);
        if (!details || !details->window.frame || !XGetWindowAttributes(display, id, &attributes)) {
            return std::unexpected(gone_error());
        }
        // Taken before the request goes out, because the caller gets the frames from before and
        // after.
        const WindowFrame before = *details->window.frame;
        // What the frame adds around the client area stays as it is.
        const long client_width =
            static_cast<long>(width) - std::lround(before.width - attributes.width);
        // With a frame 640 high around a client 600 high, the extra is 40, so asking for 840 gives
        // a client height of 800. lround turns the frame's double values into whole pixels.
        const long client_height =
            static_cast<long>(height) - std::lround(before.height - attributes.height);
        // X doesn't allow a window of zero size, and a negative value would turn into a huge one
        // in the unsigned casts below.
        if (client_width < 1 || client_height < 1)
            return std::unexpected(
                ScreenError{"XResizeWindow", "the size leaves no room inside the window's frame"});
        if (client_width == attributes.width && client_height == attributes.height)
            return FrameResize{before, before};

        XSizeHints hints{};
        long supplied = 0;
        // Checked before sending, as a manager that enforces the limits would leave the loop below
        // waiting for a size that never comes. A bound counts only if its flag is set; without
        // hints there is no limit.
        if (XGetWMNormalHints(display, id, &hints, &supplied)) {
            const bool below = (hints.flags & PMinSize) != 0 &&
                               (client_width < hints.min_width || client_height < hints.min_height);
            const bool above = (hints.flags & PMaxSize) != 0 &&
                               (client_width > hints.max_width || client_height > hints.max_height);
            if (below || above)
                return std::unexpected(
                    ScreenError{"WM_NORMAL_HINTS", "the window's size limits rule the size out"});
        }

        connection->clear_errors();
        // The presence of this property on the root is taken as the sign of an EWMH manager, which
        // is then asked to do the resize. Otherwise the window is resized directly.
        if (read_property(display, connection->root(), atoms[supporting_wm_check], XA_WINDOW, 1)) {
            XEvent event{};
            event.xclient.type = ClientMessage;
            event.xclient.window = id;
            event.xclient.message_type = atoms[moveresize_window];
            event.xclient.format = 32;
            // North-west gravity, width and height given, from a pager-like tool.
            event.xclient.data.l[0] = NorthWestGravity | (1L << 10) | (1L << 11) | (2L << 12);
            // Entries 1 and 2, the position, stay zero. Their flags, bits 8 and 9, are not set in
            // entry 0, so the message asks for no move.
            event.xclient.data.l[3] = client_width;
            event.xclient.data.l[4] = client_height;
            XSendEvent(display, connection->root(), False,
                       SubstructureRedirectMask | SubstructureNotifyMask, &event);
        } else {
            XResizeWindow(display, id, static_cast<unsigned>(client_width),
                          static_cast<unsigned>(client_height));
        }
        if (auto sent = connection->check("XSendEvent"); !sent)
            return std::unexpected(sent.error());

        // The steady clock keeps the wait independent of changes to the system time.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            connection->clear_errors();
            XWindowAttributes now{};
            if (!XGetWindowAttributes(display, id, &now)) return std::unexpected(gone_error());
            // Only the exact size ends the wait; a manager that settles on a different one leads
            // to the timeout error. The size is tested before the deadline, so even a zero timeout
            // gets one look.
            if (now.width == client_width && now.height == client_height) {
                // The frame is read afresh instead of computed, since the manager may have moved
                // the window or changed its decorations.
                auto after = read_details(*connection, atoms, id);
                if (!after || !after->window.frame) return std::unexpected(gone_error());
                return FrameResize{before, *after->window.frame};
            }
            if (std::chrono::steady_clock::now() >= deadline)
                return std::unexpected(
                    ScreenError{"_NET_MOVERESIZE_WINDOW", "the window did not take the size"});
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // Takes the manager's word from the root window. A missing or unreadable property gives the
    // same empty result as no focus; the error is kept for a failed connection.
    std::expected<std::optional<std::uint32_t>, ScreenError> active_window() override {
        auto connection = Connection::open(display_name_);
        if (!connection) return std::unexpected(connection.error());
        const Atoms atoms = intern_atoms(connection->display());
        connection->clear_errors();
        auto active = read_property(connection->display(), connection->root(),
                                    atoms[AtomIndex::active_window], XA_WINDOW, 1);
        // EWMH writes None (0) while no window has the focus.
        if (!active || active->items.empty() || active->items[0] == None)
            return std::optional<std::uint32_t>();
        return std::optional<std::uint32_t>(static_cast<std::uint32_t>(active->items[0]));
    }

    std::uint32_t own_process_id() const override { return static_cast<std::uint32_t>(getpid()); }

  private:
    // Prefers the manager's stacking list and falls back to the root's children. Both run bottom
    // to top, so both are reversed: a, b, c becomes c, b, a.
    std::expected<std::vector<Window>, ScreenError> front_to_back(Connection& connection,
                                                                  const Atoms& atoms) {
        Display* display = connection.display();
        connection.clear_errors();
        if (auto list =
                read_property(display, connection.root(), atoms[client_list_stacking], XA_WINDOW)) {
            // Bottom to top, as EWMH lists it.
            return std::vector<Window>(list->items.rbegin(), list->items.rend());
        }
        // No EWMH window manager: the root's children, bottom to top. Under
        // a reparenting manager without EWMH the client sits in the frame.
        auto children = query_children(connection, connection.root());
        if (!children) return std::unexpected(children.error());
        std::vector<Window> out;
        // Each child of the root is swapped for the client inside it. Menus and other unmanaged
        // windows come through as well; capturable_windows drops those marked override-redirect.
        for (auto it = children->rbegin(); it != children->rend(); ++it)
            out.push_back(client_of(connection, atoms, *it));
        return out;
    }

    std::expected<std::vector<Window>, ScreenError> query_children(Connection& connection,
                                                                   Window parent) {
        Window root_return = 0;
        Window parent_return = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        connection.clear_errors();
        if (!XQueryTree(connection.display(), parent, &root_return, &parent_return, &children,
                        &count)) {
            return std::unexpected(connection.failure("XQueryTree"));
        }
        // The children are copied so that Xlib's list can be freed here. With no children the
        // pointer is null and the count 0, which gives an empty vector.
        std::vector<Window> out(children, children + count);
        if (children != nullptr) XFree(children);
        return out;
    }

    // WM_STATE is what a window manager puts on the client windows it manages, so the window
    // carrying it is the client. The search covers the window itself and its direct children, no
    // deeper.
    Window client_of(Connection& connection, const Atoms& atoms, Window top) {
        Display* display = connection.display();
        if (read_property(display, top, atoms[wm_state], atoms[wm_state], 2)) return top;
        auto children = query_children(connection, top);
        if (children) {
            for (Window child : *children) {
                if (read_property(display, child, atoms[wm_state], atoms[wm_state], 2))
                    return child;
            }
        }
        // Without a marked client the window stands for itself, also when its children can't be
        // read.
        return top;
    }

    // Gives nothing only when the attributes can't be read. After that, a property that is missing
    // or fails to read leaves its field at a fallback instead of spoiling the whole record.
    std::optional<Details> read_details(Connection& connection, const Atoms& atoms, Window id) {
        Display* display = connection.display();
        connection.clear_errors();
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(display, id, &attributes)) return std::nullopt;

        Details d;
        d.window.id = static_cast<std::uint32_t>(id);
        // IsViewable also requires all ancestors to be mapped, so a client inside an unmapped
        // frame is not viewable.
        d.viewable = attributes.map_state == IsViewable;
        d.window.mapped = d.viewable;
        d.override_redirect = attributes.override_redirect != 0;

        bool hidden = false;
        if (auto states = read_property(display, id, atoms[net_wm_state], XA_ATOM)) {
            for (unsigned long state : states->items) {
                hidden = hidden || state == atoms[state_hidden];
                d.tool = d.tool || state == atoms[state_skip_taskbar];
            }
        }
        bool iconic = false;
        if (auto state = read_property(display, id, atoms[wm_state], atoms[wm_state], 2);
            state && !state->items.empty()) {
            // The first item of WM_STATE is the state.
            iconic = state->items[0] == IconicState;
        }
        // Either sign is enough, the EWMH hidden state or the ICCCM iconic state, as a manager may
        // set just one of them.
        d.window.minimized = hidden || iconic;

        // Cleared again so that gone() after the loop judges the type property and not the state
        // reads above.
        connection.clear_errors();
        WindowRole role = WindowRole::normal;
        if (auto types = read_property(display, id, atoms[window_type], XA_ATOM)) {
            for (unsigned long type : types->items) {
                if (type == atoms[type_dock]) role = WindowRole::dock;
                if (type == atoms[type_desktop]) role = WindowRole::desktop;
                d.tool = d.tool || atoms.is_tool_type(type);
            }
        }
        // A window without a type is normal, but that can be said only while the window exists. If
        // it vanished during the read, the role keeps its default.
        if (!gone(connection)) d.window.role = role;

        d.window.pid = read_pid(connection, atoms, id);
        d.window.frame = read_frame(connection, atoms, id, attributes);
        return d;
    }

    // Returns 0 for an unknown process, and app_name relies on that to skip the path lookup.
    std::uint32_t read_pid(Connection& connection, const Atoms& atoms, Window id) {
        Display* display = connection.display();
        auto pid = read_property(display, id, atoms[net_wm_pid], XA_CARDINAL, 1);
        // Larger values are refused because the cast to 32 bits would turn them into some other
        // process's id.
        if (!pid || pid->items.empty() || pid->items[0] > 0xffffffffUL) return 0;
        // A process id means something only on the machine that set it.
        if (auto machine = read_property(display, id, XA_WM_CLIENT_MACHINE, XA_STRING, 64)) {
            // Trailing NULs that a client stored with its name are stripped, or "host" with a
            // terminator would not equal host_. A window that names no machine is taken as local.
            std::string name = machine->bytes;
            while (!name.empty() && name.back() == '\0') name.pop_back();
            if (!name.empty() && name != host_) return 0;
        }
        return static_cast<std::uint32_t>(pid->items[0]);
    }

    std::optional<WindowFrame> read_frame(Connection& connection, const Atoms& atoms, Window id,
                                          const XWindowAttributes& attributes) {
        Display* display = connection.display();
        int root_x = 0;
        int root_y = 0;
        Window child = 0;
        connection.clear_errors();
        // Translates the client's own origin to root coordinates. The x and y in the attributes
        // are relative to the parent, which under a reparenting manager is the frame.
        if (!XTranslateCoordinates(display, id, connection.root(), 0, 0, &root_x, &root_y,
                                   &child)) {
            return std::nullopt;
        }
        const double border = attributes.border_width;
        // The translated point lies inside the X border, so the border is taken off the position
        // once and added to each dimension twice.
        WindowFrame frame{root_x - border, root_y - border, attributes.width + 2 * border,
                          attributes.height + 2 * border};
        // The extents come as left, right, top, bottom. A borderless 800x600 client at 105,130
        // with extents 5, 5, 30, 5 gives a frame at 100,100 of 810x635. Without all four values,
        // the client with its border is the frame.
        if (auto extents = read_property(display, id, atoms[frame_extents], XA_CARDINAL, 4);
            extents && extents->items.size() == 4) {
            const auto left = static_cast<double>(extents->items[0]);
            const auto right = static_cast<double>(extents->items[1]);
            const auto top = static_cast<double>(extents->items[2]);
            const auto bottom = static_cast<double>(extents->items[3]);
            frame = {frame.x - left, frame.y - top, frame.width + left + right,
                     frame.height + top + bottom};
        }
        return frame;
    }

    // Prefers the UTF-8 _NET_WM_NAME and turns to the older WM_NAME when that is missing or empty.
    // The result is empty when neither gives text.
    std::string read_title(Connection& connection, const Atoms& atoms, Window id) {
        Display* display = connection.display();
        if (auto name = read_property(display, id, atoms[net_wm_name], atoms[utf8_string]);
            name && !name->bytes.empty()) {
            return name->bytes;
        }
        XTextProperty property{};
        if (!XGetWMName(display, id, &property) || property.value == nullptr) return {};
        // Frees the property's buffer on every return below. raw only points into that buffer, so
        // it must be copied or converted before the function ends.
        std::unique_ptr<unsigned char, int (*)(void*)> owned(property.value, XFree);
        const std::string_view raw(reinterpret_cast<const char*>(property.value), property.nitems);
        if (property.encoding == XA_STRING) return latin1_to_utf8(raw);
        if (property.encoding == atoms[utf8_string]) return std::string(raw);
        char** list = nullptr;
        int count = 0;
        std::string out;
        // A positive result counts characters that could not be converted and still comes with a
        // usable list; only negative values are failures.
        if (Xutf8TextPropertyToTextList(display, &property, &list, &count) >= Success &&
            list != nullptr) {
            // The property may hold several strings, which are joined without a separator.
            for (int i = 0; i < count; ++i) out += list[i];
            XFreeStringList(list);
        }
        return out;
    }

    std::string display_name_;
    // Read once at construction; read_pid compares it with the machine a window names.
    std::string host_;
};

}  // namespace

// The one shared instance, built on first use and kept until the program ends. Callers borrow it
// and must not delete it.
WindowSystem& system_windows() {
    static X11Windows windows("");
    return windows;
}

// Makes a separate instance for the given display, owned by the caller. The display isn't opened
// here, so a bad name shows up as an error from the first call that connects.
std::unique_ptr<WindowSystem> open_window_system(std::string display_name) {
    return std::make_unique<X11Windows>(std::move(display_name));
}

}  // namespace quillex::platform
