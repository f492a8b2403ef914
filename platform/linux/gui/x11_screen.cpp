// The screen facility on X11: XRandR monitors, XGetImage with MIT-SHM, and
// the XFixes cursor image. The shared-memory grab and a desktop grab's
// monitor query go through XCB on the same connection: Xlib cannot leave a
// request's answer waiting while it sends the next one.
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <fmt/format.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <xcb/randr.h>
#include <xcb/shm.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <string_view>
#include <utility>

#include "platform/linux/gui/x11_connection.hpp"
#include "platform/linux/gui/x11_pixels.hpp"
#include "quillex/platform/screen.hpp"
#include "quillex/platform/spare_buffers.hpp"

namespace quillex::platform {
namespace {

using x11::Connection;

struct Area {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    bool operator==(const Area&) const = default;
};

std::expected<x11::PixelFormat, ScreenError> root_format(Display* display, int screen,
                                                         const XImage* image) {
    const Visual* visual = DefaultVisual(display, screen);
    x11::PixelFormat f;
    f.bits_per_pixel = image->bits_per_pixel;
    f.msb_first = image->byte_order == MSBFirst;
    f.red_mask = static_cast<std::uint32_t>(visual->red_mask);
    f.green_mask = static_cast<std::uint32_t>(visual->green_mask);
    f.blue_mask = static_cast<std::uint32_t>(visual->blue_mask);
    if (!x11::is_supported(f)) {
        return std::unexpected(ScreenError{
            "XGetImage",
            fmt::format("the screen's pixel layout ({} bits per pixel, depth {}) is not supported",
                        image->bits_per_pixel, image->depth)});
    }
    return f;
}

// A shared memory segment the server copies grabs into. Only we and the
// server can reach it (mode 0600), and it is marked for removal as soon as
// it exists, so it vanishes with the last detach even if we crash. One
// segment is kept between grabs: a fresh one costs a page fault per 4 KiB
// on both sides, which is most of a full-screen grab's time.
class Segment {
  public:
    static std::unique_ptr<Segment> create(std::size_t size) {
        const int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
        if (id < 0) return nullptr;
        void* address = shmat(id, nullptr, 0);
        shmctl(id, IPC_RMID, nullptr);
        if (address == reinterpret_cast<void*>(-1)) return nullptr;
        return std::unique_ptr<Segment>(new Segment(id, static_cast<char*>(address), size));
    }
    ~Segment() { shmdt(address_); }
    Segment(const Segment&) = delete;
    Segment& operator=(const Segment&) = delete;

    int id() const { return id_; }
    char* address() const { return address_; }
    std::size_t size() const { return size_; }

  private:
    Segment(int id, char* address, std::size_t size) : id_(id), address_(address), size_(size) {}
    int id_;
    char* address_;
    std::size_t size_;
};

// Segments up to this size are kept for the next grab (an 8K monitor fits,
// or four 4K ones): a new segment of that size costs hundreds of
// milliseconds of page faults on a busy machine, several times its grab.
constexpr std::size_t kept_segment_limit = std::size_t{7680} * 4320 * 4;

enum class Attach { attached, no_segment, refused };

// A connection kept between grabs with a segment attached to it. The server
// keeps its mapping of an attached segment, so neither side faults the
// pages in again on the next grab.
class GrabSession {
  public:
    GrabSession(Connection connection, std::string display_name)
        : connection_(std::move(connection)), display_name_(std::move(display_name)) {}
    ~GrabSession() {
        if (alive()) {
            detach();
        } else {
            attached_ = false;
            connection_.abandon();
        }
    }
    GrabSession(const GrabSession&) = delete;
    GrabSession& operator=(const GrabSession&) = delete;

    Connection& connection() { return connection_; }
    const std::string& display_name() const { return display_name_; }
    XShmSegmentInfo* info() { return &info_; }
    const Segment* segment() const { return segment_.get(); }

    // Whether the server is still there: a kept connection to a server that
    // went away must not be used (Xlib ends the process on a broken one).
    bool alive() const {
        const int fd = ConnectionNumber(connection_.display());
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 0) < 0) return false;
        if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return false;
        if ((p.revents & POLLIN) != 0) {
            char byte = 0;
            return recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) != 0;
        }
        return true;
    }

    // Attaches a segment of at least `size` bytes, keeping the one attached
    // when it is large enough.
    Attach attach(std::size_t size) {
        if (attached_ && segment_->size() >= size) return Attach::attached;
        detach();
        segment_ = Segment::create(size);
        if (!segment_) return Attach::no_segment;
        info_ = {};
        info_.shmid = segment_->id();
        info_.shmaddr = segment_->address();
        info_.readOnly = False;
        connection_.clear_errors();
        // A server that cannot reach our segment (another machine, another
        // IPC namespace) answers BadAccess.
        attached_ = XShmAttach(connection_.display(), &info_) &&
                    connection_.check("XShmAttach").has_value();
        connection_.clear_errors();
        if (!attached_) segment_.reset();
        return attached_ ? Attach::attached : Attach::refused;
    }

    void detach() {
        if (attached_) XShmDetach(connection_.display(), &info_);
        attached_ = false;
        segment_.reset();
    }

  private:
    Connection connection_;
    std::string display_name_;
    std::unique_ptr<Segment> segment_;
    XShmSegmentInfo info_{};
    bool attached_ = false;
};

// The failure of an XCB request that got no reply; takes `refused`, the
// server's error when it sent one.
ScreenError xcb_failure(Display* display, const char* operation, xcb_generic_error_t* refused) {
    ScreenError error{operation, "the X server refused the request"};
    if (refused != nullptr) {
        error.text = x11::x_error_text(display, refused->error_code);
        std::free(refused);
    }
    return error;
}

struct XImageDeleter {
    void operator()(XImage* image) const { XDestroyImage(image); }
};

void paint_opaque_black(std::vector<std::uint8_t>& rgba) {
    for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
}

void paint_outside(std::vector<std::uint8_t>& rgba, std::uint32_t width, std::uint32_t height,
                   const Area& inner) {
    // Zero-filled already; only the alpha of the area outside `inner` is set.
    const std::size_t stride = std::size_t{width} * 4;
    for (std::uint32_t row = 0; row < height; ++row) {
        std::uint8_t* line = rgba.data() + row * stride;
        const bool inside_rows = row >= inner.y && row < inner.y + inner.height;
        for (std::uint32_t col = 0; col < width; ++col) {
            if (inside_rows && col >= inner.x && col < inner.x + inner.width) {
                col = static_cast<std::uint32_t>(inner.x + inner.width) - 1;
                continue;
            }
            line[4 * col + 3] = 255;
        }
    }
}

class X11Screen final : public ScreenCapture {
  public:
    X11Screen(std::string display_name, bool shared_memory)
        : display_name_(std::move(display_name)), shared_memory_(shared_memory) {}

    std::expected<std::vector<Monitor>, ScreenError> monitors() override {
        // Every capture asks for the monitors first: the connection kept for
        // grabs saves a connection set-up per capture.
        auto session = take_session();
        if (!session) return std::unexpected(session.error());
        auto listed = read_monitors((*session)->connection());
        // Only a connection that answered is kept; a failed one is closed.
        if (!listed) return listed;
        remember_span(*listed);
        keep_session(std::move(*session));
        return listed;
    }

    std::expected<MonitorsAndDesktop, ScreenError> monitors_and_desktop() override {
        auto session = take_session();
        if (!session) return std::unexpected(session.error());
        Connection& connection = (*session)->connection();
        const std::optional<Area> guess = span_guess();
        if (!guess || !has_monitor_list(connection.display())) {
            auto listed = read_monitors(connection);
            if (!listed) return std::unexpected(std::move(listed.error()));
            remember_span(*listed);
            keep_session(std::move(*session));
            return MonitorsAndDesktop{std::move(*listed), std::nullopt};
        }
        // The query waits in the connection's buffer and leaves with the
        // shared-memory grab's request; the server answers both in one wake.
        xcb_connection_t* xcb = XGetXCBConnection(connection.display());
        const xcb_randr_get_monitors_cookie_t asked =
            xcb_randr_get_monitors(xcb, static_cast<xcb_window_t>(connection.root()), 1);
        auto pixels = grab_with(
            **session, static_cast<std::int32_t>(guess->x), static_cast<std::int32_t>(guess->y),
            static_cast<std::uint32_t>(guess->width), static_cast<std::uint32_t>(guess->height));
        xcb_generic_error_t* refused = nullptr;
        std::unique_ptr<xcb_randr_get_monitors_reply_t, void (*)(void*)> reply(
            xcb_randr_get_monitors_reply(xcb, asked, &refused), std::free);
        if (!reply) {
            if (pixels) recycle_grab_buffer(std::move(pixels->rgba));
            return std::unexpected(xcb_failure(connection.display(), "XRRGetMonitors", refused));
        }
        MonitorsAndDesktop out;
        for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem > 0;
             xcb_randr_monitor_info_next(&it)) {
            const xcb_randr_monitor_info_t& info = *it.data;
            out.monitors.push_back(monitor_of(connection.display(), info.name, info.primary != 0,
                                              info.x, info.y, info.width, info.height));
        }
        const std::optional<Area> span = remember_span(out.monitors);
        // The last span can reach past a screen that has shrunk since, on a
        // connection that still has its old size, and its grab is refused:
        // the monitors still stand, and the caller grabs on a new connection.
        if (!pixels) return out;
        keep_session(std::move(*session));
        if (span == guess)
            out.pixels = std::move(*pixels);
        else
            recycle_grab_buffer(std::move(pixels->rgba));
        return out;
    }

    std::expected<float, ScreenError> monitor_scale(const Monitor&) override {
        auto connection = Connection::open(display_name_);
        if (!connection) return std::unexpected(connection.error());
        // X11 has one text scale for the whole desktop: Xft.dpi in the
        // resource database, against the 96 dpi of an unscaled desktop.
        const char* resources = XResourceManagerString(connection->display());
        if (resources == nullptr) return 1.0f;
        std::string_view text(resources);
        constexpr std::string_view key = "Xft.dpi:";
        for (std::size_t start = 0; start < text.size();) {
            std::size_t end = text.find('\n', start);
            if (end == std::string_view::npos) end = text.size();
            std::string_view line = text.substr(start, end - start);
            start = end + 1;
            if (!line.starts_with(key)) continue;
            line.remove_prefix(key.size());
            while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
                line.remove_prefix(1);
            double dpi = 0;
            auto [ptr, ec] = std::from_chars(line.data(), line.data() + line.size(), dpi);
            if (ec == std::errc() && dpi > 0 && dpi < 10000) return static_cast<float>(dpi / 96.0);
        }
        return 1.0f;
    }

    std::expected<ScreenPixels, ScreenError> grab(std::int32_t x, std::int32_t y,
                                                  std::uint32_t width,
                                                  std::uint32_t height) override {
        auto session = take_session();
        if (!session) return std::unexpected(session.error());
        auto pixels = grab_with(**session, x, y, width, height);
        if (pixels) keep_session(std::move(*session));
        return pixels;
    }

    std::expected<std::optional<PointerImage>, ScreenError> cursor() override {
        auto connection = Connection::open(display_name_);
        if (!connection) return std::unexpected(connection.error());
        Display* display = connection->display();
        int event_base = 0;
        int error_base = 0;
        int major = 0;
        int minor = 0;
        if (!XFixesQueryExtension(display, &event_base, &error_base) ||
            !XFixesQueryVersion(display, &major, &minor) || major < 2) {
            return std::unexpected(
                ScreenError{"XFixesQueryExtension", "the XFixes extension is not available"});
        }
        connection->clear_errors();
        XFixesCursorImage* image = XFixesGetCursorImage(display);
        if (image == nullptr) return std::unexpected(connection->failure("XFixesGetCursorImage"));
        std::unique_ptr<XFixesCursorImage, int (*)(void*)> owned(image, XFree);

        PointerImage shape;
        shape.width = image->width;
        shape.height = image->height;
        shape.hot_x = image->xhot;
        shape.hot_y = image->yhot;
        shape.pointer_x = image->x;
        shape.pointer_y = image->y;
        shape.serial = image->cursor_serial;
        const bool usable = shape.width >= 1 && shape.height >= 1 &&
                            shape.width <= max_cursor_side && shape.height <= max_cursor_side;
        if (!usable) return shape;
        const std::size_t count = std::size_t{shape.width} * shape.height;
        shape.argb.resize(count);
        bool any_visible = false;
        for (std::size_t i = 0; i < count; ++i) {
            // One `unsigned long` per pixel, of which the low 32 bits hold it.
            const auto argb = static_cast<std::uint32_t>(image->pixels[i] & 0xffffffffUL);
            shape.argb[i] = argb;
            any_visible = any_visible || (argb >> 24) != 0;
        }
        // Programs hide the pointer by giving it an empty image.
        if (!any_visible) return std::nullopt;
        return shape;
    }

  private:
    // A grab on the given session, which the caller keeps when it succeeds.
    std::expected<ScreenPixels, ScreenError> grab_with(GrabSession& session, std::int32_t x,
                                                       std::int32_t y, std::uint32_t width,
                                                       std::uint32_t height) {
        Connection& connection = session.connection();
        Display* display = connection.display();
        const int screen = connection.screen();

        ScreenPixels out;
        out.width = width;
        out.height = height;
        const std::uint64_t bytes = std::uint64_t{width} * height * 4;
        bool zeroed = true;
        try {
            out.rgba = take_spare_buffer(static_cast<std::size_t>(bytes), zeroed);
        } catch (const std::bad_alloc&) {
            return std::unexpected(ScreenError{"malloc", "out of memory", true});
        } catch (const std::length_error&) {
            return std::unexpected(ScreenError{"malloc", "out of memory", true});
        }

        // XGetImage refuses a rectangle that leaves the root window, so only
        // the part on the screen is read; the rest stays black.
        const std::int64_t screen_w = DisplayWidth(display, screen);
        const std::int64_t screen_h = DisplayHeight(display, screen);
        const std::int64_t left = std::max<std::int64_t>(x, 0);
        const std::int64_t top = std::max<std::int64_t>(y, 0);
        const std::int64_t right = std::min<std::int64_t>(std::int64_t{x} + width, screen_w);
        const std::int64_t bottom = std::min<std::int64_t>(std::int64_t{y} + height, screen_h);
        const bool whole = left == x && top == y && right - left == std::int64_t{width} &&
                           bottom - top == std::int64_t{height};
        // Off-screen parts are painted onto zeros; a reused buffer has old pixels.
        if (!whole && !zeroed) std::fill(out.rgba.begin(), out.rgba.end(), std::uint8_t{0});
        if (right <= left || bottom <= top) {
            paint_opaque_black(out.rgba);
            return out;
        }
        const Area inner{left - x, top - y, right - left, bottom - top};
        if (inner.width != width || inner.height != height)
            paint_outside(out.rgba, width, height, inner);

        const auto iw = static_cast<std::uint32_t>(inner.width);
        const auto ih = static_cast<std::uint32_t>(inner.height);
        std::uint8_t* target = out.rgba.data() + (inner.y * width + inner.x) * 4;
        const std::size_t target_stride = std::size_t{width} * 4;

        std::unique_ptr<XImage, XImageDeleter> image;
        if (use_shared_memory(display)) {
            image.reset(XShmCreateImage(display, DefaultVisual(display, screen),
                                        DefaultDepth(display, screen), ZPixmap, nullptr,
                                        session.info(), iw, ih));
            const std::size_t needed =
                image ? static_cast<std::size_t>(image->bytes_per_line) * image->height
                      : std::size_t{0};
            const Attach attached = image ? session.attach(needed) : Attach::no_segment;
            if (attached == Attach::refused) shm_refused_.store(true, std::memory_order_relaxed);
            if (attached == Attach::attached) {
                image->data = session.segment()->address();
                // Through XCB, so that a monitor query asked for just before
                // leaves in the same write and the server answers both at once.
                xcb_connection_t* xcb = XGetXCBConnection(display);
                const xcb_shm_get_image_cookie_t asked = xcb_shm_get_image(
                    xcb, static_cast<xcb_drawable_t>(connection.root()),
                    static_cast<std::int16_t>(left), static_cast<std::int16_t>(top),
                    static_cast<std::uint16_t>(iw), static_cast<std::uint16_t>(ih), ~0U,
                    XCB_IMAGE_FORMAT_Z_PIXMAP, static_cast<xcb_shm_seg_t>(session.info()->shmseg),
                    0);
                xcb_generic_error_t* refused = nullptr;
                std::unique_ptr<xcb_shm_get_image_reply_t, void (*)(void*)> reply(
                    xcb_shm_get_image_reply(xcb, asked, &refused), std::free);
                if (!reply) return std::unexpected(xcb_failure(display, "XShmGetImage", refused));
            } else {
                image.reset();
            }
        }
        if (!image) {
            connection.clear_errors();
            image.reset(XGetImage(display, connection.root(), static_cast<int>(left),
                                  static_cast<int>(top), iw, ih, AllPlanes, ZPixmap));
            if (!image) return std::unexpected(connection.failure("XGetImage"));
        }
        auto format = root_format(display, screen, image.get());
        if (!format) return std::unexpected(format.error());
        x11::convert_to_rgba(*format, reinterpret_cast<const std::uint8_t*>(image->data),
                             static_cast<std::size_t>(image->bytes_per_line), iw, ih, target,
                             target_stride);
        return out;
    }

    // Every monitor of the connection's screen (the whole screen when the
    // server has no monitor list).
    std::expected<std::vector<Monitor>, ScreenError> read_monitors(Connection& connection) {
        Display* display = connection.display();
        const int screen = connection.screen();
        if (!has_monitor_list(display)) {
            // No monitor list: the whole screen is the one monitor.
            return std::vector<Monitor>{
                {0, "screen", true, 0, 0, static_cast<std::uint32_t>(DisplayWidth(display, screen)),
                 static_cast<std::uint32_t>(DisplayHeight(display, screen))}};
        }
        int count = 0;
        XRRMonitorInfo* infos = XRRGetMonitors(display, connection.root(), True, &count);
        if (infos == nullptr || count < 0) {
            if (infos != nullptr) XRRFreeMonitors(infos);
            return std::unexpected(connection.failure("XRRGetMonitors"));
        }
        std::unique_ptr<XRRMonitorInfo, void (*)(XRRMonitorInfo*)> owned(infos, XRRFreeMonitors);
        std::vector<Monitor> out;
        out.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            const XRRMonitorInfo& info = infos[i];
            out.push_back(monitor_of(display, info.name, info.primary != 0, info.x, info.y,
                                     info.width, info.height));
        }
        return out;
    }

    // Monitor lists came with RandR 1.5.
    static bool has_monitor_list(Display* display) {
        int event_base = 0;
        int error_base = 0;
        int major = 0;
        int minor = 0;
        return XRRQueryExtension(display, &event_base, &error_base) &&
               XRRQueryVersion(display, &major, &minor) &&
               (major > 1 || (major == 1 && minor >= 5));
    }

    // Xlib keeps the names it has looked up, so only a new monitor's name
    // costs a round trip.
    static Monitor monitor_of(Display* display, Atom name, bool primary, int x, int y, int width,
                              int height) {
        Monitor m;
        m.id = static_cast<std::uint32_t>(name);
        if (char* text = XGetAtomName(display, name)) {
            m.name = text;
            XFree(text);
        }
        m.primary = primary;
        m.x = x;
        m.y = y;
        m.width = static_cast<std::uint32_t>(std::max(0, width));
        m.height = static_cast<std::uint32_t>(std::max(0, height));
        return m;
    }

    // The rectangle the monitors span, kept as the next desktop grab's
    // guess; nullopt for no monitors.
    std::optional<Area> remember_span(const std::vector<Monitor>& monitors) {
        if (monitors.empty()) return std::nullopt;
        Area span{std::numeric_limits<std::int64_t>::max(),
                  std::numeric_limits<std::int64_t>::max(), 0, 0};
        std::int64_t right = std::numeric_limits<std::int64_t>::min();
        std::int64_t bottom = std::numeric_limits<std::int64_t>::min();
        for (const Monitor& m : monitors) {
            span.x = std::min<std::int64_t>(span.x, m.x);
            span.y = std::min<std::int64_t>(span.y, m.y);
            right = std::max<std::int64_t>(right, std::int64_t{m.x} + m.width);
            bottom = std::max<std::int64_t>(bottom, std::int64_t{m.y} + m.height);
        }
        span.width = right - span.x;
        span.height = bottom - span.y;
        std::lock_guard lock(session_mutex_);
        last_span_ = span;
        return span;
    }

    // The span last seen, when a grab of it is one the caller could take.
    std::optional<Area> span_guess() {
        std::lock_guard lock(session_mutex_);
        if (!last_span_ || last_span_->width < 1 || last_span_->height < 1 ||
            last_span_->width * last_span_->height * 4 > std::int64_t{kept_segment_limit})
            return std::nullopt;
        return last_span_;
    }

    // The kept session when it is for the same display and still alive,
    // else a new connection.
    std::expected<std::unique_ptr<GrabSession>, ScreenError> take_session() {
        const char* env = std::getenv("DISPLAY");
        std::string wanted = !display_name_.empty() ? display_name_ : env != nullptr ? env : "";
        std::unique_ptr<GrabSession> kept;
        {
            std::lock_guard lock(session_mutex_);
            kept = std::move(kept_session_);
        }
        if (kept && kept->display_name() == wanted && kept->alive()) return kept;
        kept.reset();
        auto connection = Connection::open(display_name_);
        if (!connection) return std::unexpected(connection.error());
        return std::make_unique<GrabSession>(std::move(*connection), std::move(wanted));
    }

    void keep_session(std::unique_ptr<GrabSession> session) {
        if (session->segment() != nullptr && session->segment()->size() > kept_segment_limit)
            session->detach();
        std::unique_ptr<GrabSession> replaced;
        std::lock_guard lock(session_mutex_);
        replaced = std::exchange(kept_session_, std::move(session));
    }

    bool use_shared_memory(Display* display) const {
        return shared_memory_ && !shm_refused_.load(std::memory_order_relaxed) &&
               XShmQueryExtension(display);
    }

    std::string display_name_;
    bool shared_memory_;
    // Set once a server turned our segment down, so later grabs do not ask again.
    std::atomic<bool> shm_refused_{false};
    std::mutex session_mutex_;
    std::unique_ptr<GrabSession> kept_session_;
    std::optional<Area> last_span_;
};

}  // namespace

ScreenCapture& system_screen() {
    static X11Screen screen("", true);
    return screen;
}

std::unique_ptr<ScreenCapture> open_screen(std::string display_name, bool shared_memory) {
    return std::make_unique<X11Screen>(std::move(display_name), shared_memory);
}

}  // namespace quillex::platform
