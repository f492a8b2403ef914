// The web host in front of its engine module. The programs start without
// WebKit (its libraries cost more at start than all the others together):
// until a page is needed the host records scheme registrations and windows
// created hidden, and answers from that record; the first call that needs a
// page loads quillex-web-host.so, replays the record in order and forwards.
// The desktop queries (monitors, pointer) and the choosers are plain GDK and
// GTK and stay here.
#include "quillex/platform/webview.hpp"

#include <fmt/format.h>
#include <gdk/gdkx.h>
#include <gmodule.h>
#include <gtk/gtk.h>
// Xlib's macros after GTK's headers.
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "platform/linux/gui/gui_detail.hpp"
#include "platform/linux/gui/webview_internal.hpp"
#include "quillex/platform/diagnostics.hpp"
#include "quillex/platform/dialogs.hpp"
#include "quillex/platform/program_modules.hpp"

namespace quillex::platform {
namespace {

using detail::on_main;
using detail::WebEngine;

constexpr std::string_view kPrefix = "Quillex web view: ";

// Schemes WebKit serves itself or that pages rely on with their usual meaning.
const std::set<std::string, std::less<>> kReservedSchemes = {"about",
                                                             "blob",
                                                             "data",
                                                             "file",
                                                             "ftp",
                                                             "http",
                                                             "https",
                                                             "javascript",
                                                             "ws",
                                                             "wss",
                                                             std::string(kAppScheme),
                                                             std::string(kBridgeScheme)};

// An event for a page: `now` for a page that runs, `early` for one still
// loading, whose listeners may come later.
struct PageEvent {
    std::string now;
    std::string early;
};

GuiResult<PageEvent> event_script(std::string_view name, std::string_view payload_json) {
    if (!detail::is_valid_event_name(name)) {
        return std::unexpected(GuiError{fmt::format("The event name `{}` is not valid.", name)});
    }
    const std::string quoted = fmt::format("'{}'", name);
    return PageEvent{detail::page_call_script("_emit", quoted, payload_json),
                     detail::page_call_script("_early", quoted, payload_json)};
}

MonitorInfo monitor_info(GdkMonitor* monitor) {
    GdkRectangle geometry, workarea;
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &workarea);
    int scale = gdk_monitor_get_scale_factor(monitor);
    const char* model = gdk_monitor_get_model(monitor);
    return MonitorInfo{.name = model ? model : "",
                       .bounds = detail::scaled_rect(geometry, scale),
                       .work_area = detail::scaled_rect(workarea, scale),
                       .scale_factor = static_cast<double>(scale),
                       .primary = gdk_monitor_is_primary(monitor) != FALSE};
}

struct RecordedScheme {
    std::string name;
    SchemeHandler handler;
};
struct RecordedWindow {
    WindowOptions options;
    std::string url;
};

// The module's entry point, loaded once per process on any thread.
const std::expected<detail::WebEngineFactory, std::string>& engine_factory() {
    static const auto factory = []() -> std::expected<detail::WebEngineFactory, std::string> {
        // WebKit and the libraries below it are loaded through GLib's module
        // lock first: their constructors (libsoup's) call GModule, which a
        // plain load would wait for while holding the loader's lock, and a
        // main-thread GModule call (GtkBuilder's) waits for the loader's
        // lock while holding GLib's. Kept for the life of the process.
        if (GModule* webkit = g_module_open("libwebkit2gtk-4.1.so.0", G_MODULE_BIND_LOCAL))
            g_module_make_resident(webkit);
        auto entry = program_module_symbol(detail::kWebEngineModule, detail::kWebEngineEntrySymbol);
        if (!entry) return std::unexpected(std::move(entry.error()));
        return reinterpret_cast<detail::WebEngineFactory>(*entry);
    }();
    return factory;
}

}  // namespace

GuiError detail::no_window(std::string_view label) {
    return GuiError{fmt::format("There is no window labelled `{}`.", label)};
}

ScreenRect detail::scaled_rect(const GdkRectangle& r, int scale) {
    return ScreenRect{r.x * scale, r.y * scale,
                      static_cast<std::uint32_t>(std::max(0, r.width * scale)),
                      static_cast<std::uint32_t>(std::max(0, r.height * scale))};
}

struct WebHost::Impl : std::enable_shared_from_this<WebHost::Impl> {
    // Until the engine is made: the options it will take. Read and written
    // on the main thread only, like `engine` itself.
    WebHostOptions options;
    std::set<std::string, std::less<>> allowed_origins;
    std::set<std::string, std::less<>> schemes;
    std::filesystem::path module_override;  // tests: a module to load instead

    // What was asked before the engine was loaded, in order.
    std::vector<std::variant<RecordedScheme, RecordedWindow>> record;
    // The engine once made, or why it could not be; `error` is final.
    std::shared_ptr<WebEngine> engine;
    std::string error;
    // Set when the host goes: work still queued for the main thread then
    // finds no engine and fails.
    bool closed = false;
    // The module being loaded off the main thread, if so.
    std::shared_future<void> preloading;

    // Labels of the recorded windows, read from any thread.
    mutable std::mutex mutex;
    std::set<std::string, std::less<>> recorded_labels;
    std::atomic<WebEngine*> ready{nullptr};

    bool navigation_allowed(std::string_view uri) const {
        if (uri == "about:blank" || uri == "about:srcdoc") return true;
        auto origin = detail::origin_of(uri);
        return origin && allowed_origins.contains(*origin);
    }
    bool known(std::string_view label) const {
        if (WebEngine* e = ready.load()) return e->has_window(label);
        std::lock_guard lock(mutex);
        return recorded_labels.contains(label);
    }
    // Main thread: the engine, loaded and given the record first.
    GuiResult<WebEngine*> load();
    // Main thread, once, as the host goes: ends the engine and lets go of
    // everything the owner gave, so that what outlives the host (work
    // queued from other threads) holds nothing of theirs.
    void close();
    // Any thread: `op` with the engine, on the main thread. The queued work
    // holds the state, which a host destroyed meanwhile leaves closed.
    template <class F>
    auto with_engine(F&& op) -> std::invoke_result_t<F&, WebEngine&> {
        return on_main([&, self = shared_from_this()]() -> std::invoke_result_t<F&, WebEngine&> {
            auto e = self->load();
            if (!e) return std::unexpected(e.error());
            return op(**e);
        });
    }
    GuiResult<void> window_op(std::string_view label, detail::WindowOp op) {
        return with_engine([&](WebEngine& e) { return e.window_op(label, op); });
    }
};

GuiResult<WebEngine*> WebHost::Impl::load() {
    if (closed) return std::unexpected(GuiError{"The web host is closed."});
    if (engine) return engine.get();
    if (!error.empty()) return std::unexpected(GuiError{error});
    if (preloading.valid()) preloading.wait();
    detail::WebEngineFactory factory = nullptr;
    if (!module_override.empty()) {
        auto entry = program_module_symbol(module_override.string(), detail::kWebEngineEntrySymbol);
        if (entry)
            factory = reinterpret_cast<detail::WebEngineFactory>(*entry);
        else
            error = entry.error();
    } else if (const auto& loaded = engine_factory(); loaded) {
        factory = *loaded;
    } else {
        error = loaded.error();
    }
    detail::WebEngineStart start{.options = std::move(options), .allowed_origins = allowed_origins};
    if (factory != nullptr) {
        factory(start);
        if (!start.engine) error = start.error.empty() ? "no engine" : start.error;
    }
    if (!start.engine) {
        error = fmt::format("The web views are not available: {}", error);
        diagnostic(kPrefix, error);
        return std::unexpected(GuiError{error});
    }
    engine = std::move(start.engine);
    for (auto& entry : std::exchange(record, {})) {
        if (auto* scheme = std::get_if<RecordedScheme>(&entry)) {
            engine->register_scheme(scheme->name, std::move(scheme->handler));
        } else {
            auto& window = std::get<RecordedWindow>(entry);
            if (auto made = engine->create_window(window.options, window.url); !made)
                diagnostic(kPrefix, fmt::format("window `{}`: {}", window.options.label,
                                                made.error().message));
        }
    }
    {
        std::lock_guard lock(mutex);
        recorded_labels.clear();
        ready.store(engine.get());
    }
    return engine.get();
}

void WebHost::Impl::close() {
    closed = true;
    if (preloading.valid()) preloading.wait();
    {
        std::lock_guard lock(mutex);
        ready.store(nullptr);
        recorded_labels.clear();
    }
    // The engine may turn the main loop while its pages finish starting;
    // work run then finds the host closed already.
    if (engine) engine->shut_down();
    engine.reset();
    record.clear();
    options = {};
}

// WebHost ------------------------------------------------------------------

GuiResult<std::unique_ptr<WebHost>> WebHost::create(WebHostOptions options) {
    if (!gui_ready() || !is_main_thread()) {
        return std::unexpected(
            GuiError{"The web host is created on the main thread after init_gui."});
    }
    auto impl = std::make_shared<Impl>();
    impl->allowed_origins.insert(std::string(kAppOrigin));
    for (const auto& extra : options.extra_origins) {
        auto origin = detail::origin_of(extra + "/");
        if (!origin) return std::unexpected(GuiError{fmt::format("`{}` is not an origin.", extra)});
        impl->allowed_origins.insert(*origin);
    }
    impl->schemes = {std::string(kAppScheme), std::string(kBridgeScheme)};
    impl->module_override = options.engine_module;
    impl->options = std::move(options);
    return std::unique_ptr<WebHost>(new WebHost(std::move(impl)));
}

WebHost::WebHost(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

WebHost::~WebHost() { impl_->close(); }

void WebHost::preload(std::function<void()> when_loaded) {
    if (!is_main_thread()) return;
    const auto finish = [weak = std::weak_ptr<Impl>(impl_), when_loaded = std::move(when_loaded)] {
        auto impl = weak.lock();
        if (!impl || !impl->load()) return;
        if (when_loaded) when_loaded();
    };
    if (impl_->engine || !impl_->error.empty() || impl_->preloading.valid()) {
        post_to_main(finish);
        return;
    }
    // The dynamic loader's work (most of the cost) runs on a thread of its
    // own, so requests keep the main loop meanwhile; the engine is made on
    // the main thread once the module is in.
    const bool own_module = impl_->module_override.empty();
    impl_->preloading = std::async(std::launch::async, [own_module] {
                            if (own_module) (void)engine_factory();
                        }).share();
    std::thread([done = impl_->preloading, finish = std::move(finish)]() mutable {
        done.wait();
        post_to_main(std::move(finish));
    }).detach();
}

bool WebHost::engine_loaded() const { return impl_->ready.load() != nullptr; }

GuiResult<void> WebHost::register_scheme(std::string name, SchemeHandler handler) {
    if (!is_main_thread())
        return std::unexpected(GuiError{"Schemes are registered on the main thread."});
    if (name == kAppScheme || name == kBridgeScheme || !detail::is_valid_scheme_name(name) ||
        kReservedSchemes.contains(name)) {
        return std::unexpected(
            GuiError{fmt::format("The scheme name `{}` cannot be registered.", name)});
    }
    if (!impl_->schemes.insert(name).second) {
        return std::unexpected(
            GuiError{fmt::format("The scheme `{}` is registered already.", name)});
    }
    if (impl_->engine) {
        impl_->engine->register_scheme(name, std::move(handler));
    } else {
        impl_->record.push_back(RecordedScheme{std::move(name), std::move(handler)});
    }
    return {};
}

GuiResult<void> WebHost::create_window(const WindowOptions& o) {
    return on_main([&, impl = impl_]() -> GuiResult<void> {
        if (!detail::is_valid_label(o.label)) {
            return std::unexpected(
                GuiError{fmt::format("The window label `{}` is not valid.", o.label)});
        }
        if (impl->known(o.label)) {
            return std::unexpected(
                GuiError{fmt::format("A window labelled `{}` exists already.", o.label)});
        }
        const bool absolute = g_uri_peek_scheme(o.url.c_str()) != nullptr;
        std::string url = absolute ? o.url : app_page_url(o.url);
        if (!impl->navigation_allowed(url)) {
            return std::unexpected(
                GuiError{fmt::format("The window `{}` may only show app pages.", o.label)});
        }
        // A hidden window whose page waits for its first show needs no
        // engine yet.
        if (!impl->engine && !impl->closed && impl->error.empty() && !o.visible &&
            o.load_when_shown) {
            std::lock_guard lock(impl->mutex);
            impl->recorded_labels.insert(o.label);
            impl->record.push_back(RecordedWindow{o, std::move(url)});
            return {};
        }
        auto e = impl->load();
        if (!e) return std::unexpected(e.error());
        return (*e)->create_window(o, url);
    });
}

bool WebHost::has_window(std::string_view label) const { return impl_->known(label); }

std::vector<std::string> WebHost::window_labels() const {
    if (WebEngine* e = impl_->ready.load()) return e->window_labels();
    std::lock_guard lock(impl_->mutex);
    return {impl_->recorded_labels.begin(), impl_->recorded_labels.end()};
}

namespace {

// Whether `label` is a window recorded before the engine: hidden and never
// mapped, so a hide has nothing to do and a query of it answers false.
bool only_recorded(const WebHost::Impl& impl, std::string_view label) {
    if (impl.ready.load() != nullptr) return false;
    std::lock_guard lock(impl.mutex);
    return impl.recorded_labels.contains(label);
}

}  // namespace

GuiResult<void> WebHost::show(std::string_view label) {
    return impl_->window_op(label, detail::WindowOp::show);
}

GuiResult<void> WebHost::load_page(std::string_view label) {
    return impl_->window_op(label, detail::WindowOp::load_page);
}

GuiResult<void> WebHost::hide(std::string_view label) {
    if (only_recorded(*impl_, label)) return {};
    return impl_->window_op(label, detail::WindowOp::hide);
}

GuiResult<void> WebHost::hide_and_wait(std::string_view label) {
    if (only_recorded(*impl_, label)) return {};
    return impl_->window_op(label, detail::WindowOp::hide_and_wait);
}

GuiResult<void> WebHost::hide_and_release(std::string_view label) {
    if (only_recorded(*impl_, label)) return {};
    return impl_->window_op(label, detail::WindowOp::hide_and_release);
}

GuiResult<void> WebHost::minimize(std::string_view label) {
    return impl_->window_op(label, detail::WindowOp::minimize);
}

GuiResult<void> WebHost::unminimize(std::string_view label) {
    return impl_->window_op(label, detail::WindowOp::unminimize);
}

GuiResult<void> WebHost::focus(std::string_view label) {
    return impl_->window_op(label, detail::WindowOp::focus);
}

GuiResult<void> WebHost::close(std::string_view label) {
    return impl_->window_op(label, detail::WindowOp::close);
}

GuiResult<void> WebHost::set_position(std::string_view label, ScreenPoint outer_top_left) {
    return impl_->with_engine([&](WebEngine& e) { return e.set_position(label, outer_top_left); });
}

GuiResult<void> WebHost::set_size(std::string_view label, ScreenSize inner) {
    return impl_->with_engine([&](WebEngine& e) { return e.set_size(label, inner); });
}

GuiResult<void> WebHost::set_title(std::string_view label, std::string_view title) {
    return impl_->with_engine([&](WebEngine& e) { return e.set_title(label, title); });
}

GuiResult<WindowBounds> WebHost::bounds(std::string_view label) const {
    return impl_->with_engine([&](WebEngine& e) { return e.bounds(label); });
}

GuiResult<bool> WebHost::is_visible(std::string_view label) const {
    if (only_recorded(*impl_, label)) return false;
    return impl_->with_engine(
        [&](WebEngine& e) { return e.query(label, detail::WindowQuery::visible); });
}

GuiResult<bool> WebHost::is_minimized(std::string_view label) const {
    if (only_recorded(*impl_, label)) return false;
    return impl_->with_engine(
        [&](WebEngine& e) { return e.query(label, detail::WindowQuery::minimized); });
}

GuiResult<std::uint64_t> WebHost::native_id(std::string_view label) const {
    if (only_recorded(*impl_, label)) return std::uint64_t{0};
    return impl_->with_engine([&](WebEngine& e) -> GuiResult<std::uint64_t> {
        GtkWindow* window = e.gtk_window(label);
        if (window == nullptr) return std::unexpected(detail::no_window(label));
        GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(window));
        if (g == nullptr || !GDK_IS_X11_WINDOW(g)) return std::uint64_t{0};
        return std::uint64_t{GDK_WINDOW_XID(g)};
    });
}

GuiResult<bool> WebHost::is_focused(std::string_view label) const {
    if (only_recorded(*impl_, label)) return false;
    return impl_->with_engine(
        [&](WebEngine& e) { return e.query(label, detail::WindowQuery::focused); });
}

GuiResult<double> WebHost::scale_factor(std::string_view label) const {
    return impl_->with_engine([&](WebEngine& e) { return e.scale_factor(label); });
}

GuiResult<void> WebHost::emit(std::string_view name, std::string_view payload_json) {
    auto script = event_script(name, payload_json);
    if (!script) return std::unexpected(script.error());
    // No page was asked for before the engine: each reads the current state
    // when it loads.
    WebEngine* e = impl_->ready.load();
    if (e == nullptr) return {};
    return e->post_script(std::nullopt, std::move(script->now), std::move(script->early));
}

GuiResult<void> WebHost::emit_to(std::string_view label, std::string_view name,
                                 std::string_view payload_json) {
    auto script = event_script(name, payload_json);
    if (!script) return std::unexpected(script.error());
    return impl_->with_engine([&](WebEngine& e) {
        return e.post_script(label, std::move(script->now), std::move(script->early));
    });
}

GuiResult<void> WebHost::send_channel_message(std::string_view label, std::uint64_t channel_id,
                                              std::string_view message_json) {
    // A page never loaded has no channel to hear it.
    if (only_recorded(*impl_, label)) return {};
    return impl_->with_engine([&](WebEngine& e) {
        return e.post_script(
            label,
            detail::page_call_script("_channel", fmt::format("{}", channel_id), message_json), {});
    });
}

namespace {

// The window that holds `xid` directly below the root: the window manager's
// frame, or the window itself without a reparenting manager.
Window top_level_of(Display* display, Window xid) {
    Window current = xid;
    for (int depth = 0; depth < 16; ++depth) {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display, current, &root, &parent, &children, &count) == 0) return current;
        if (children != nullptr) XFree(children);
        if (parent == 0 || parent == root) return current;
        current = parent;
    }
    return current;
}

bool is_unmapped(Display* display, Window window) {
    XWindowAttributes attributes{};
    // A frame that is gone already counts as unmapped.
    return XGetWindowAttributes(display, window, &attributes) == 0 ||
           attributes.map_state == IsUnmapped;
}

XRectangle outer_rect(const XWindowAttributes& a) {
    const int border = a.border_width;
    return {static_cast<short>(a.x), static_cast<short>(a.y),
            static_cast<unsigned short>(a.width + 2 * border),
            static_cast<unsigned short>(a.height + 2 * border)};
}

// What of `frame` shows on the screen: its rectangle within the root, less
// the windows stacked above it. Empty when it shows nothing.
Region shown_part(Display* display, Window frame) {
    Region shown = XCreateRegion();
    const Window root = DefaultRootWindow(display);
    XWindowAttributes root_attributes{};
    XWindowAttributes frame_attributes{};
    if (XGetWindowAttributes(display, root, &root_attributes) == 0 ||
        XGetWindowAttributes(display, frame, &frame_attributes) == 0 ||
        frame_attributes.map_state != IsViewable)
        return shown;
    XRectangle whole = outer_rect(frame_attributes);
    XUnionRectWithRegion(&whole, shown, shown);
    Region screen = XCreateRegion();
    XRectangle bounds{0, 0, static_cast<unsigned short>(root_attributes.width),
                      static_cast<unsigned short>(root_attributes.height)};
    XUnionRectWithRegion(&bounds, screen, screen);
    XIntersectRegion(shown, screen, shown);
    XDestroyRegion(screen);
    Window unused_root = 0, unused_parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, root, &unused_root, &unused_parent, &children, &count) == 0)
        return shown;
    bool above = false;  // the list runs bottom to top
    for (unsigned i = 0; i < count; ++i) {
        if (children[i] == frame) {
            above = true;
            continue;
        }
        XWindowAttributes a{};
        if (!above || XGetWindowAttributes(display, children[i], &a) == 0 ||
            a.map_state != IsViewable || a.c_class == InputOnly)
            continue;
        Region cover = XCreateRegion();
        XRectangle r = outer_rect(a);
        XUnionRectWithRegion(&r, cover, cover);
        XSubtractRegion(shown, cover, shown);
        XDestroyRegion(cover);
    }
    if (children != nullptr) XFree(children);
    return shown;
}

// Once a window is unmapped the windows beneath repaint what it covered:
// the server at once where they have a background, their own programs
// where they have none, and until then the screen still holds our old
// pixels. Damage reports on the root window tell when all of the area
// was painted again; a program that never repaints costs the deadline.
// Our own windows beneath cannot repaint from the main loop while this
// thread waits, and a grab that follows at once would find the old pixels
// there: they are painted here, before the wait.
class RedrawWatch {
  public:
    RedrawWatch(Display* display, Window frame) : display_(display) {
        int error_base = 0;
        if (XDamageQueryExtension(display, &event_base_, &error_base) == 0) return;
        left_ = shown_part(display, frame);
        GList* toplevels = gtk_window_list_toplevels();
        for (GList* it = toplevels; it != nullptr; it = it->next) {
            GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(it->data));
            if (g == nullptr || !GDK_IS_X11_WINDOW(g) ||
                !gtk_widget_get_mapped(GTK_WIDGET(it->data)))
                continue;
            const Window own = top_level_of(display, GDK_WINDOW_XID(g));
            XWindowAttributes a{};
            if (own == frame || XGetWindowAttributes(display, own, &a) == 0) continue;
            Region cover = XCreateRegion();
            XRectangle r = outer_rect(a);
            XUnionRectWithRegion(&r, cover, cover);
            Region under = XCreateRegion();
            XIntersectRegion(left_, cover, under);
            if (!XEmptyRegion(under)) beneath_.push_back(GDK_WINDOW(g_object_ref(g)));
            XDestroyRegion(under);
            XSubtractRegion(left_, cover, left_);
            XDestroyRegion(cover);
        }
        g_list_free(toplevels);
        if (XEmptyRegion(left_)) return;
        damage_ = XDamageCreate(display, DefaultRootWindow(display), XDamageReportRawRectangles);
        // A new damage object reports its whole drawable once; that is no
        // repaint.
        XSync(display, False);
        XEvent event;
        while (XCheckTypedEvent(display, event_base_ + XDamageNotify, &event)) {
        }
    }
    RedrawWatch(const RedrawWatch&) = delete;
    RedrawWatch& operator=(const RedrawWatch&) = delete;
    ~RedrawWatch() {
        for (GdkWindow* window : beneath_) g_object_unref(window);
        if (damage_ != 0) XDamageDestroy(display_, damage_);
        if (left_ != nullptr) XDestroyRegion(left_);
    }

    // Paints our own windows beneath the hidden one, and waits for the
    // server to have drawn them. Each is painted whole: a web view asked
    // to paint a part of itself can leave a strip of the window's plain
    // background in that part.
    void repaint_own() {
        if (beneath_.empty()) return;
        for (GdkWindow* window : beneath_) {
            if (gdk_window_is_destroyed(window) || !gdk_window_is_viewable(window)) continue;
            gdk_window_invalidate_rect(window, nullptr, TRUE);
            G_GNUC_BEGIN_IGNORE_DEPRECATIONS
            gdk_window_process_updates(window, TRUE);
            G_GNUC_END_IGNORE_DEPRECATIONS
        }
        XSync(display_, False);
    }

    void wait(std::chrono::steady_clock::time_point deadline) {
        if (damage_ == 0) return;
        for (;;) {
            XSync(display_, False);
            XEvent event;
            while (XCheckTypedEvent(display_, event_base_ + XDamageNotify, &event)) {
                const auto& notify = reinterpret_cast<const XDamageNotifyEvent&>(event);
                if (notify.damage != damage_) continue;
                Region painted = XCreateRegion();
                XRectangle area = notify.area;
                XUnionRectWithRegion(&area, painted, painted);
                XSubtractRegion(left_, painted, left_);
                XDestroyRegion(painted);
            }
            if (XEmptyRegion(left_) || std::chrono::steady_clock::now() >= deadline) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

  private:
    Display* display_;
    int event_base_ = 0;
    Region left_ = nullptr;
    Damage damage_ = 0;
    std::vector<GdkWindow*> beneath_;  // ours, beneath the hidden one
};

}  // namespace

void detail::hide_gtk_window_and_wait(GtkWindow* window) {
    GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(window));
    if (g == nullptr || !GDK_IS_X11_WINDOW(g)) {
        gtk_widget_hide(GTK_WIDGET(window));
        return;
    }
    GdkDisplay* gdk_display = gdk_window_get_display(g);
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_display);
    // A frame may vanish under us; its errors are no failure of the hide.
    gdk_x11_display_error_trap_push(gdk_display);
    const Window frame = top_level_of(display, GDK_WINDOW_XID(g));
    RedrawWatch redraw(display, frame);
    gtk_widget_hide(GTK_WIDGET(window));
    // The round trip: the server has carried out our unmap.
    XSync(display, False);
    // A reparenting window manager unmaps its frame when it sees ours
    // go; wait for that, not for a fixed time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (!is_unmapped(display, frame) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        XSync(display, False);
    }
    // Then for the screen beneath to be drawn again.
    redraw.repaint_own();
    redraw.wait(std::chrono::steady_clock::now() + std::chrono::milliseconds(500));
    gdk_x11_display_error_trap_pop_ignored(gdk_display);
}

namespace {

// The answer of a folder chooser shown for another thread.
struct FolderAnswer {
    bool folder = true;  // a folder chooser, not a file chooser
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<std::optional<std::filesystem::path>> answer;

    void settle(std::optional<std::filesystem::path> folder) {
        {
            std::lock_guard lock(mutex);
            if (answer) return;
            answer = std::move(folder);
        }
        changed.notify_all();
    }
};

// A case-free glob for one extension: "json" matches "*.[jJ][sS][oO][nN]".
std::string any_case_pattern(std::string_view extension) {
    std::string pattern = "*.";
    for (char c : extension) {
        const char lower = static_cast<char>(g_ascii_tolower(c));
        const char upper = static_cast<char>(g_ascii_toupper(c));
        if (lower == upper) {
            pattern += c;
        } else {
            pattern += '[';
            pattern += lower;
            pattern += upper;
            pattern += ']';
        }
    }
    return pattern;
}

// Folder choice when `file` is null; otherwise a file to open or save.
GtkWidget* make_chooser(GtkWindow* parent, const std::string& title,
                        const std::filesystem::path& start, const FileChoice* file) {
    const bool saving = file != nullptr && file->mode == FileChoice::Mode::save;
    const GtkFileChooserAction action = file == nullptr ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                        : saving        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                                        : GTK_FILE_CHOOSER_ACTION_OPEN;
    // Button texts given here are taken as they are: GTK's own catalogue
    // words them in its language, as it does the rest of the chooser.
    const char* accept = g_dgettext("gtk30", file == nullptr ? "_Select"
                                             : saving        ? "_Save"
                                                             : "_Open");
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        title.empty() ? nullptr : title.c_str(), parent, action, g_dgettext("gtk30", "_Cancel"),
        GTK_RESPONSE_CANCEL, accept, GTK_RESPONSE_ACCEPT, nullptr);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
    detail::give_dialog_to(GTK_WINDOW(dialog), parent);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    std::error_code ignored;
    if (!start.empty() && std::filesystem::is_directory(start, ignored))
        gtk_file_chooser_set_current_folder(chooser, start.c_str());
    if (file != nullptr) {
        if (saving) {
            // A writer that never replaces a file has nothing to confirm.
            gtk_file_chooser_set_do_overwrite_confirmation(chooser,
                                                           file->confirm_replace ? TRUE : FALSE);
            if (!file->proposed_name.empty())
                gtk_file_chooser_set_current_name(chooser, file->proposed_name.c_str());
        }
        if (!file->extensions.empty()) {
            GtkFileFilter* filter = gtk_file_filter_new();
            gtk_file_filter_set_name(filter, file->filter_name.c_str());
            for (const auto& extension : file->extensions)
                gtk_file_filter_add_pattern(filter, any_case_pattern(extension).c_str());
            gtk_file_chooser_add_filter(chooser, filter);
        }
    }
    return dialog;
}

std::optional<std::filesystem::path> chosen_path(GtkWidget* dialog, gint response, bool folder) {
    if (response != GTK_RESPONSE_ACCEPT) return std::nullopt;
    gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    // With nothing selected, Select means the folder being shown.
    if (name == nullptr && folder)
        name = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(dialog));
    if (name == nullptr) return std::nullopt;
    std::filesystem::path chosen(name);
    g_free(name);
    return chosen;
}

// A folder chooser belongs to its window only while that window is on the
// screen; over a hidden one it stands alone, where the user can see it.
GtkWindow* folder_chooser_parent(GtkWindow* parent, bool folder) {
    if (folder && parent != nullptr && !gtk_widget_get_visible(GTK_WIDGET(parent))) return nullptr;
    return parent;
}

}  // namespace

GuiResult<std::optional<std::filesystem::path>> WebHost::run_chooser(
    std::string_view label, std::string_view title, const std::filesystem::path& start,
    const FileChoice* file) {
    const std::string t(title);
    const bool folder = file == nullptr;
    // The window that opened the chooser (a pin) comes before its label's.
    const std::uint64_t owner = DialogOwner::current();
    if (is_main_thread()) {
        GtkWindow* parent = detail::own_window(owner);
        if (parent == nullptr && !label.empty()) {
            auto e = impl_->load();
            if (!e) return std::unexpected(e.error());
            parent = (*e)->gtk_window(label);
            if (parent == nullptr) return std::unexpected(detail::no_window(label));
            parent = folder_chooser_parent(parent, folder);
        }
        const detail::DialogLanguage language;
        GtkWidget* dialog = make_chooser(parent, t, start, file);
        const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
        auto chosen = chosen_path(dialog, response, folder);
        gtk_widget_destroy(dialog);
        return chosen;
    }
    auto pending = std::make_shared<FolderAnswer>();
    pending->folder = folder;
    auto show = [&](GtkWindow* parent) -> GuiResult<void> {
        if (GtkWindow* own = detail::own_window(owner))
            parent = own;
        else
            parent = folder_chooser_parent(parent, folder);
        // The toolkit's words stay in the app's language while the chooser is there.
        auto* language = new detail::DialogLanguage();
        GtkWidget* dialog = make_chooser(parent, t, start, file);
        g_object_set_data_full(G_OBJECT(dialog), "quillex-dialog-language", language,
                               [](gpointer p) { delete static_cast<detail::DialogLanguage*>(p); });
        g_signal_connect(dialog, "destroy", G_CALLBACK(+[](GtkWidget* d, gpointer) {
                             g_object_set_data(G_OBJECT(d), "quillex-dialog-language", nullptr);
                         }),
                         nullptr);
        // The dialog holds the answer until it is gone; one destroyed without
        // a response (its window closing) is a cancel.
        auto* held = new std::shared_ptr<FolderAnswer>(pending);
        g_signal_connect(dialog, "response",
                         G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                             auto* answer = static_cast<FolderAnswer*>(data);
                             answer->settle(chosen_path(GTK_WIDGET(d), response, answer->folder));
                             gtk_widget_destroy(GTK_WIDGET(d));
                         }),
                         held->get());
        g_signal_connect(dialog, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                             static_cast<FolderAnswer*>(data)->settle(std::nullopt);
                         }),
                         held->get());
        g_object_set_data_full(G_OBJECT(dialog), "quillex-folder-answer", held, [](gpointer p) {
            delete static_cast<std::shared_ptr<FolderAnswer>*>(p);
        });
        gtk_widget_show_all(dialog);
        gtk_window_present(GTK_WINDOW(dialog));
        return {};
    };
    // Without a label the chooser belongs to no window.
    auto shown = label.empty() ? on_main([&] { return show(nullptr); })
                               : impl_->with_engine([&](WebEngine& e) -> GuiResult<void> {
                                     GtkWindow* parent = e.gtk_window(label);
                                     if (parent == nullptr && !detail::own_window(owner))
                                         return std::unexpected(detail::no_window(label));
                                     return show(parent);
                                 });
    if (!shown) return std::unexpected(shown.error());
    std::unique_lock lock(pending->mutex);
    pending->changed.wait(lock, [&] { return pending->answer.has_value(); });
    return *pending->answer;
}

namespace {

// Whether the primary button is down over the window, as the X server has it.
bool primary_button_held(GtkWidget* widget) {
    GdkWindow* window = gtk_widget_get_window(widget);
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!window || !pointer) return false;
    GdkModifierType mask{};
    gdk_window_get_device_position(window, pointer, nullptr, nullptr, &mask);
    return (mask & GDK_BUTTON1_MASK) != 0;
}

void give_drag_uri(GtkWidget* widget, GdkDragContext*, GtkSelectionData* data, guint, guint,
                   gpointer) {
    auto* held = static_cast<gchar*>(g_object_get_data(G_OBJECT(widget), "quillex-drag-uri"));
    if (!held) return;
    gchar* uris[] = {held, nullptr};
    gtk_selection_data_set_uris(data, uris);
}

}  // namespace

GuiResult<void> WebHost::drag_file_out(std::string_view label, const std::filesystem::path& file) {
    if (!is_main_thread()) return std::unexpected(GuiError{"A drag starts on the main thread."});
    auto e = impl_->load();
    if (!e) return std::unexpected(e.error());
    GtkWindow* window = (*e)->gtk_window(label);
    if (window == nullptr) return std::unexpected(detail::no_window(label));
    GtkWidget* source = GTK_WIDGET(window);
    if (!primary_button_held(source)) return {};
    GError* failure = nullptr;
    gchar* uri = g_filename_to_uri(file.c_str(), nullptr, &failure);
    if (!uri) {
        GuiError error{failure ? failure->message : "The file has no address."};
        if (failure) g_error_free(failure);
        return std::unexpected(std::move(error));
    }
    // The toplevel is the drag source, so the web view's own drag handling
    // stays out of it; the address lives as long as the next drag.
    g_object_set_data_full(G_OBJECT(source), "quillex-drag-uri", uri, g_free);
    if (!g_object_get_data(G_OBJECT(source), "quillex-drag-connected")) {
        g_signal_connect(source, "drag-data-get", G_CALLBACK(give_drag_uri), nullptr);
        g_object_set_data(G_OBJECT(source), "quillex-drag-connected", GINT_TO_POINTER(1));
    }
    GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add_uri_targets(targets, 0);
    GdkDragContext* started =
        gtk_drag_begin_with_coordinates(source, targets, GDK_ACTION_COPY, 1, nullptr, -1, -1);
    gtk_target_list_unref(targets);
    if (!started) return std::unexpected(GuiError{"The drag could not start."});
    return {};
}

GuiResult<std::optional<std::filesystem::path>> WebHost::choose_folder(
    std::string_view label, std::string_view title, const std::filesystem::path& start) {
    return run_chooser(label, title, start, nullptr);
}

GuiResult<std::optional<std::filesystem::path>> WebHost::choose_file(std::string_view label,
                                                                     const FileChoice& choice) {
    return run_chooser(label, choice.title, choice.start_folder, &choice);
}

GuiResult<std::vector<MonitorInfo>> WebHost::monitors() const {
    return on_main([]() -> GuiResult<std::vector<MonitorInfo>> {
        GdkDisplay* display = gdk_display_get_default();
        if (!display) return std::unexpected(GuiError{"There is no display."});
        std::vector<MonitorInfo> list;
        int count = gdk_display_get_n_monitors(display);
        for (int i = 0; i < count; ++i)
            list.push_back(monitor_info(gdk_display_get_monitor(display, i)));
        return list;
    });
}

GuiResult<std::optional<MonitorInfo>> WebHost::primary_monitor() const {
    auto all = monitors();
    if (!all) return std::unexpected(all.error());
    if (all->empty()) return std::optional<MonitorInfo>{};
    auto primary = std::ranges::find_if(*all, &MonitorInfo::primary);
    // X servers often name no primary output; the first one then serves.
    return std::optional<MonitorInfo>(primary != all->end() ? *primary : all->front());
}

GuiResult<std::optional<MonitorInfo>> WebHost::monitor_at(ScreenPoint point) const {
    auto all = monitors();
    if (!all) return std::unexpected(all.error());
    auto hit = std::ranges::find_if(
        *all, [point](const MonitorInfo& m) { return m.bounds.contains(point); });
    return hit == all->end() ? std::optional<MonitorInfo>{} : std::optional<MonitorInfo>(*hit);
}

GuiResult<ScreenPoint> WebHost::cursor_position() const {
    return on_main([]() -> GuiResult<ScreenPoint> {
        GdkDisplay* display = gdk_display_get_default();
        GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
        GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
        if (!pointer) return std::unexpected(GuiError{"There is no pointer device."});
        GdkScreen* screen = nullptr;
        int x = 0, y = 0;
        gdk_device_get_position(pointer, &screen, &x, &y);
        GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
        int s = monitor ? gdk_monitor_get_scale_factor(monitor) : 1;
        return ScreenPoint{x * s, y * s};
    });
}

}  // namespace quillex::platform
