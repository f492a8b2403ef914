// The screen facility on X11: XRandR monitors, XGetImage with MIT-SHM, and
// the XFixes cursor image.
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

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string_view>
#include <utility>

#include "platform/linux/gui/x11_connection.hpp"
#include "platform/linux/gui/x11_pixels.hpp"
#include "quillex/platform/screen.hpp"

namespace quillex::platform {
namespace {

using x11::Connection;

struct Area {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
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

// The buffer recycle_grab_buffer() keeps. Buffers much larger than asked for
// are not handed out, so a small grab does not hold a desktop's worth.
struct SpareBuffer {
    std::mutex mutex;
    std::vector<std::uint8_t> pixels;
};
SpareBuffer& spare_buffer() {
    static SpareBuffer spare;
    return spare;
}

// A buffer of `bytes` bytes: the spare one when it fits (its old content
// left in place, `zeroed` false), else a new zero-filled one.
std::vector<std::uint8_t> take_grab_buffer(std::size_t bytes, bool& zeroed) {
    std::vector<std::uint8_t> out;
    {
        SpareBuffer& spare = spare_buffer();
        std::lock_guard lock(spare.mutex);
        if (spare.pixels.capacity() >= bytes && spare.pixels.capacity() / 2 <= bytes)
            out = std::move(spare.pixels);
        spare.pixels = {};
    }
    // resize keeps the old bytes and zero-fills only what it adds.
    zeroed = out.empty();
    out.resize(bytes);
    return out;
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
        // Only a connection that answered is kept; a failed one is closed.
        struct Keep {
            X11Screen& screen;
            std::unique_ptr<GrabSession>& session;
            bool answered = false;
            ~Keep() {
                if (answered) screen.keep_session(std::move(session));
            }
        } keep{*this, *session};
        Connection* connection = &(*session)->connection();
        Display* display = connection->display();
        const int screen = connection->screen();
        int event_base = 0;
        int error_base = 0;
        int major = 0;
        int minor = 0;
        const bool randr = XRRQueryExtension(display, &event_base, &error_base) &&
                           XRRQueryVersion(display, &major, &minor) &&
                           (major > 1 || (major == 1 && minor >= 5));
        if (!randr) {
            // No monitor list: the whole screen is the one monitor.
            keep.answered = true;
            return std::vector<Monitor>{
                {0, "screen", true, 0, 0, static_cast<std::uint32_t>(DisplayWidth(display, screen)),
                 static_cast<std::uint32_t>(DisplayHeight(display, screen))}};
        }
        int count = 0;
        XRRMonitorInfo* infos = XRRGetMonitors(display, connection->root(), True, &count);
        if (infos == nullptr || count < 0) {
            if (infos != nullptr) XRRFreeMonitors(infos);
            return std::unexpected(connection->failure("XRRGetMonitors"));
        }
        std::unique_ptr<XRRMonitorInfo, void (*)(XRRMonitorInfo*)> owned(infos, XRRFreeMonitors);
        std::vector<Monitor> out;
        out.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            const XRRMonitorInfo& info = infos[i];
            Monitor m;
            m.id = static_cast<std::uint32_t>(info.name);
            if (char* name = XGetAtomName(display, info.name)) {
                m.name = name;
                XFree(name);
            }
            m.primary = info.primary != 0;
            m.x = info.x;
            m.y = info.y;
            m.width = static_cast<std::uint32_t>(std::max(0, info.width));
            m.height = static_cast<std::uint32_t>(std::max(0, info.height));
            out.push_back(std::move(m));
        }
        keep.answered = true;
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
        Connection& connection = (*session)->connection();
        Display* display = connection.display();
        const int screen = connection.screen();

        ScreenPixels out;
        out.width = width;
        out.height = height;
        const std::uint64_t bytes = std::uint64_t{width} * height * 4;
        bool zeroed = true;
        try {
            out.rgba = take_grab_buffer(static_cast<std::size_t>(bytes), zeroed);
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
            keep_session(std::move(*session));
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
                                        (*session)->info(), iw, ih));
            const std::size_t needed =
                image ? static_cast<std::size_t>(image->bytes_per_line) * image->height
                      : std::size_t{0};
            const Attach attached = image ? (*session)->attach(needed) : Attach::no_segment;
            if (attached == Attach::refused) shm_refused_.store(true, std::memory_order_relaxed);
            if (attached == Attach::attached) {
                image->data = (*session)->segment()->address();
                connection.clear_errors();
                if (!XShmGetImage(display, connection.root(), image.get(), static_cast<int>(left),
                                  static_cast<int>(top), AllPlanes)) {
                    return std::unexpected(connection.failure("XShmGetImage"));
                }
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
        keep_session(std::move(*session));
        return out;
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
};

}  // namespace

void recycle_grab_buffer(std::vector<std::uint8_t> pixels) {
    if (pixels.capacity() == 0) return;
    SpareBuffer& spare = spare_buffer();
    std::lock_guard lock(spare.mutex);
    if (pixels.capacity() >= spare.pixels.capacity()) spare.pixels = std::move(pixels);
}

ScreenCapture& system_screen() {
    static X11Screen screen("", true);
    return screen;
}

std::unique_ptr<ScreenCapture> open_screen(std::string display_name, bool shared_memory) {
    return std::make_unique<X11Screen>(std::move(display_name), shared_memory);
}

}  // namespace quillex::platform
