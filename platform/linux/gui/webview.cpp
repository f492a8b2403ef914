#include "quillex/platform/webview.hpp"

#include <fmt/format.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "platform/linux/gui/gui_detail.hpp"
#include "platform/linux/gui/webview_internal.hpp"
#include "quillex/platform/diagnostics.hpp"

namespace quillex::platform {
namespace {

constexpr std::string_view kPrefix = "Quillex web view: ";
constexpr auto kMainThreadWait = std::chrono::seconds(10);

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

GuiError no_window(std::string_view label) {
    return GuiError{fmt::format("There is no window labelled `{}`.", label)};
}

std::vector<Header> request_headers(WebKitURISchemeRequest* request) {
    std::vector<Header> headers;
    if (SoupMessageHeaders* soup = webkit_uri_scheme_request_get_http_headers(request)) {
        soup_message_headers_foreach(
            soup,
            [](const char* name, const char* value, gpointer out) {
                static_cast<std::vector<Header>*>(out)->push_back({name, value});
            },
            &headers);
    }
    return headers;
}

std::string request_body(WebKitURISchemeRequest* request) {
    std::string body;
    GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
    if (!stream) return body;
    char chunk[65536];
    for (;;) {
        gssize n = g_input_stream_read(stream, chunk, sizeof chunk, nullptr, nullptr);
        if (n <= 0) break;
        body.append(chunk, static_cast<std::size_t>(n));
    }
    g_object_unref(stream);
    return body;
}

// Path (percent-decoded) and raw query of a scheme address.
struct AddressParts {
    std::string path;
    std::string query;
};

std::optional<AddressParts> split_address(const char* uri) {
    GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr);
    if (!parsed) return std::nullopt;
    std::optional<AddressParts> parts;
    if (char* path = g_uri_unescape_string(g_uri_get_path(parsed), nullptr)) {
        const char* query = g_uri_get_query(parsed);
        parts = AddressParts{path, query ? query : ""};
        g_free(path);
    }
    g_uri_unref(parsed);
    return parts;
}

ScreenRect scaled(const GdkRectangle& r, int scale) {
    return ScreenRect{r.x * scale, r.y * scale,
                      static_cast<std::uint32_t>(std::max(0, r.width * scale)),
                      static_cast<std::uint32_t>(std::max(0, r.height * scale))};
}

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
                       .bounds = scaled(geometry, scale),
                       .work_area = scaled(workarea, scale),
                       .scale_factor = static_cast<double>(scale),
                       .primary = gdk_monitor_is_primary(monitor) != FALSE};
}

}  // namespace

struct HostWindow;

struct WebHost::Impl : std::enable_shared_from_this<WebHost::Impl> {
    WebHostOptions options;
    std::set<std::string, std::less<>> allowed_origins;
    WebKitWebContext* context = nullptr;
    WebKitSettings* settings = nullptr;
    WebKitSettings* camera_settings = nullptr;  // of the windows that may use the camera
    bool shutting_down = false;

    // The label set is read from any thread; the windows' GTK objects are
    // touched only on the main thread, which is also the only writer.
    mutable std::mutex mutex;
    std::map<std::string, std::unique_ptr<HostWindow>, std::less<>> windows;
    std::set<std::string, std::less<>> schemes;

    ~Impl();

    bool origin_allowed(std::string_view origin) const { return allowed_origins.contains(origin); }
    bool navigation_allowed(std::string_view uri) const;
    HostWindow* find(std::string_view label) const;
    std::string label_of(WebKitWebView* view) const;
    void dispatch(WindowEvent& event);

    void serve_scheme(const SchemeHandler& handler, WebKitURISchemeRequest* request);
    void serve_bridge(WebKitURISchemeRequest* request);
    GuiResult<void> register_scheme(std::string name, SchemeHandler handler);
    GuiResult<void> create_window(const WindowOptions& options);
    // `early_script` (empty: none) goes to a page that was asked for but has
    // not started yet, once it has; a window whose page was never asked for
    // gets nothing, as its page reads the current state when it loads.
    GuiResult<void> post_script(std::optional<std::string_view> label, std::string script,
                                std::string early_script = {});

    // Runs `op` on the main thread (waiting for it) with the window `label`.
    template <class F>
    auto with_window(std::string_view label, F&& op) const -> std::invoke_result_t<F&, HostWindow&>;
};

struct HostWindow {
    WebHost::Impl* host = nullptr;
    std::string label;
    GtkWindow* window = nullptr;
    // The window's child until the page is first asked for, then the web
    // view's parent; it holds the size request of a fixed-size window. A
    // window whose page loads at once has none: its view is its child.
    GtkWidget* holder = nullptr;
    // Made with the page: the first view starts WebKit's renderer and GL
    // set-up, which a window that is never shown should not pay for.
    WebKitWebView* view = nullptr;
    bool camera = false;
    bool transparent = false;
    std::vector<std::string> user_scripts;
    std::string url;
    // The page is loaded when the window is first shown or warmed, not
    // necessarily when it is created.
    bool page_requested = false;
    bool page_committed = false;
    // Committed or failed: its web process has started.
    bool page_settled = false;
    std::vector<std::string> early_scripts;
    bool drop_pending = false;
    // The frame's size around the page as last seen while mapped, for bounds
    // of a hidden window.
    int frame_left = 0, frame_top = 0, frame_right = 0, frame_bottom = 0;

    int scale() const { return gtk_widget_get_scale_factor(GTK_WIDGET(window)); }
    void request_page() {
        if (page_requested) return;
        page_requested = true;
        make_view();
        webkit_web_view_load_uri(view, url.c_str());
    }
    void make_view();
    GdkWindow* gdk() const { return gtk_widget_get_window(GTK_WIDGET(window)); }
    GtkWidget* sized() const { return holder != nullptr ? holder : GTK_WIDGET(view); }
    bool mapped() const { return gtk_widget_get_mapped(GTK_WIDGET(window)); }
    WindowBounds bounds();
};

namespace {

template <class T>
GuiResult<T> flatten(GuiResult<GuiResult<T>> nested) {
    if (!nested) return std::unexpected(nested.error());
    return std::move(*nested);
}

// `op` on the main thread: at once there, else carried over and awaited.
template <class F>
auto on_main(F&& op) -> std::invoke_result_t<F&> {
    if (is_main_thread()) return op();
    return flatten(
        call_on_main(op, std::chrono::duration_cast<std::chrono::milliseconds>(kMainThreadWait)));
}

// Signal handlers ----------------------------------------------------------

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
    auto* w = static_cast<HostWindow*>(data);
    WindowEvent event{.label = w->label, .kind = WindowEventKind::close_requested};
    w->host->dispatch(event);
    return event.prevent_close ? TRUE : FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
    auto* w = static_cast<HostWindow*>(data);
    WebHost::Impl* host = w->host;
    if (w->view != nullptr) g_signal_handlers_disconnect_by_data(w->view, w);
    g_signal_handlers_disconnect_by_data(w->window, w);
    WindowEvent event{.label = w->label, .kind = WindowEventKind::destroyed};
    std::unique_ptr<HostWindow> owned;
    {
        std::lock_guard lock(host->mutex);
        auto it = host->windows.find(w->label);
        if (it != host->windows.end() && it->second.get() == w) {
            owned = std::move(it->second);
            host->windows.erase(it);
        }
    }
    if (!host->shutting_down) host->dispatch(event);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* w = static_cast<HostWindow*>(data);
    if (event == WEBKIT_LOAD_FINISHED) w->page_settled = true;
    if (event != WEBKIT_LOAD_COMMITTED || w->page_committed) return;
    w->page_committed = true;
    w->page_settled = true;
    for (const std::string& script : std::exchange(w->early_scripts, {}))
        webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                            nullptr, nullptr);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
    auto* w = static_cast<HostWindow*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        // Windows are made by the app, never by pages.
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri && w->host->navigation_allowed(uri)) return FALSE;
    webkit_policy_decision_ignore(decision);
    // The origin only: a full address may carry tokens.
    diagnostic(kPrefix,
               fmt::format("window `{}` refused to navigate to {}", w->label,
                           detail::origin_of(uri ? uri : "").value_or("an opaque origin")));
    return TRUE;
}

gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request,
                               gpointer data) {
    auto* w = static_cast<HostWindow*>(data);
    // Only a camera window of the app's own pages gets anything: its camera
    // and the names of the cameras, which it picks the chosen one by. The
    // microphone, the screen, location and the rest are always refused.
    const char* uri = webkit_web_view_get_uri(view);
    auto origin = detail::origin_of(uri ? uri : "");
    const bool app_page = origin && w->host->origin_allowed(*origin);
    bool camera = WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request);
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
        auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
        camera = !webkit_user_media_permission_is_for_display_device(media) &&
                 !webkit_user_media_permission_is_for_audio_device(media) &&
                 webkit_user_media_permission_is_for_video_device(media);
    }
    if (w->camera && app_page && camera) {
        webkit_permission_request_allow(request);
    } else {
        webkit_permission_request_deny(request);
    }
    return TRUE;
}

// Files dropped on a window go to the app as an event instead of the page.
gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time,
                      gpointer data) {
    auto* w = static_cast<HostWindow*>(data);
    GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
    if (!g_list_find(gdk_drag_context_list_targets(context), uri_list)) return FALSE;
    w->drop_pending = true;
    gtk_drag_get_data(widget, context, uri_list, time);
    return TRUE;
}

void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint,
                           GtkSelectionData* data, guint, guint time, gpointer user) {
    auto* w = static_cast<HostWindow*>(user);
    if (!w->drop_pending) return;  // the page's own look at a drag in motion
    w->drop_pending = false;
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    std::vector<std::filesystem::path> paths;
    if (const guchar* bytes = gtk_selection_data_get_data(data)) {
        auto length = gtk_selection_data_get_length(data);
        paths = detail::paths_from_uri_list(std::string_view(
            reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(std::max(0, length))));
    }
    gtk_drag_finish(context, !paths.empty(), FALSE, time);
    if (paths.empty()) return;
    WindowEvent event{
        .label = w->label, .kind = WindowEventKind::file_drop, .paths = std::move(paths)};
    w->host->dispatch(event);
}

struct SchemeEntry {
    std::weak_ptr<WebHost::Impl> host;
    SchemeHandler handler;
    bool bridge = false;
};

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* entry = static_cast<SchemeEntry*>(data);
    auto host = entry->host.lock();
    if (!host) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CLOSED, "The app is closing.");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    if (entry->bridge) {
        host->serve_bridge(request);
    } else {
        host->serve_scheme(entry->handler, request);
    }
}

}  // namespace

WindowBounds HostWindow::bounds() {
    int s = scale();
    int width = 0, height = 0;
    gtk_window_get_size(window, &width, &height);
    GdkWindow* g = gdk();
    if (g && mapped()) {
        GdkRectangle frame;
        gdk_window_get_frame_extents(g, &frame);
        int ix = 0, iy = 0;
        gdk_window_get_origin(g, &ix, &iy);
        width = gdk_window_get_width(g);
        height = gdk_window_get_height(g);
        frame_left = ix - frame.x;
        frame_top = iy - frame.y;
        frame_right = frame.x + frame.width - (ix + width);
        frame_bottom = frame.y + frame.height - (iy + height);
        return WindowBounds{.outer = scaled(frame, s),
                            .inner = scaled(GdkRectangle{ix, iy, width, height}, s)};
    }
    int x = 0, y = 0;
    gtk_window_get_position(window, &x, &y);
    GdkRectangle outer{x, y, width + frame_left + frame_right, height + frame_top + frame_bottom};
    GdkRectangle inner{x + frame_left, y + frame_top, width, height};
    return WindowBounds{.outer = scaled(outer, s), .inner = scaled(inner, s)};
}

WebHost::Impl::~Impl() {
    if (settings) g_object_unref(settings);
    if (camera_settings) g_object_unref(camera_settings);
    if (context) g_object_unref(context);
}

bool WebHost::Impl::navigation_allowed(std::string_view uri) const {
    if (uri == "about:blank" || uri == "about:srcdoc") return true;
    auto origin = detail::origin_of(uri);
    return origin && origin_allowed(*origin);
}

HostWindow* WebHost::Impl::find(std::string_view label) const {
    std::lock_guard lock(mutex);
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : it->second.get();
}

std::string WebHost::Impl::label_of(WebKitWebView* view) const {
    std::lock_guard lock(mutex);
    for (const auto& [label, window] : windows) {
        if (window->view == view) return label;
    }
    return {};
}

void WebHost::Impl::dispatch(WindowEvent& event) {
    if (options.window_events) options.window_events(event);
}

template <class F>
auto WebHost::Impl::with_window(std::string_view label, F&& op) const
    -> std::invoke_result_t<F&, HostWindow&> {
    return on_main([&]() -> std::invoke_result_t<F&, HostWindow&> {
        HostWindow* w = find(label);
        if (!w) return std::unexpected(no_window(label));
        return op(*w);
    });
}

void WebHost::Impl::serve_scheme(const SchemeHandler& handler, WebKitURISchemeRequest* request) {
    SchemeResponder responder = detail::make_scheme_responder(request);
    auto parts = split_address(webkit_uri_scheme_request_get_uri(request));
    if (!parts) {
        responder.respond(SchemeResponse{.status = 400});
        return;
    }
    if (!handler) {
        responder.respond(SchemeResponse{.status = 404});
        return;
    }
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    handler(SchemeRequest{.window_label = label_of(webkit_uri_scheme_request_get_web_view(request)),
                          .method = method ? method : "GET",
                          .uri = webkit_uri_scheme_request_get_uri(request),
                          .path = std::move(parts->path),
                          .query = std::move(parts->query),
                          .headers = request_headers(request),
                          .body = request_body(request)},
            std::move(responder));
}

void WebHost::Impl::serve_bridge(WebKitURISchemeRequest* request) {
    std::vector<Header> headers = request_headers(request);
    const std::string* origin_header = find_header(headers, "Origin");
    std::optional<std::string> origin =
        origin_header ? detail::origin_of(*origin_header + "/") : std::optional<std::string>{};
    std::string label = label_of(webkit_uri_scheme_request_get_web_view(request));
    bool allowed = origin && origin_allowed(*origin) && !label.empty();

    const char* method = webkit_uri_scheme_request_get_http_method(request);
    std::string_view verb = method ? method : "GET";
    if (verb == "OPTIONS") {
        SchemeResponse preflight{.status = 204};
        if (allowed) {
            preflight.headers = {{"Access-Control-Allow-Origin", *origin},
                                 {"Access-Control-Allow-Methods", "POST"},
                                 {"Access-Control-Allow-Headers", "*"}};
        }
        detail::finish_scheme_request(request, preflight);
        return;
    }

    CallResponder responder =
        detail::make_call_responder(request, allowed ? *origin : std::string{});
    auto parts = split_address(webkit_uri_scheme_request_get_uri(request));
    std::string command = parts ? parts->path : std::string{};
    if (command.starts_with('/')) command.erase(0, 1);
    if (!allowed) {
        diagnostic(kPrefix, fmt::format("refused command `{}` from {}", command,
                                        origin ? *origin : std::string("an opaque origin")));
        responder.reject(fmt::format("Command {} is not allowed from this page", command));
        return;
    }
    if (verb != "POST" || command.empty()) {
        responder.reject("Commands are sent as POST ipc://localhost/<command>.");
        return;
    }
    if (!options.bridge) {
        responder.reject(fmt::format("Command {} not found", command));
        return;
    }
    const std::string* type = find_header(headers, "Content-Type");
    bool json = type && type->starts_with("application/json");
    options.bridge(BridgeCall{.window_label = std::move(label),
                              .origin = std::move(*origin),
                              .command = std::move(command),
                              .json = json,
                              .body = request_body(request),
                              .headers = std::move(headers)},
                   std::move(responder));
}

GuiResult<void> WebHost::Impl::register_scheme(std::string name, SchemeHandler handler) {
    bool bridge = name == kBridgeScheme;
    bool internal = bridge || name == kAppScheme;
    if (!internal && (!detail::is_valid_scheme_name(name) || kReservedSchemes.contains(name))) {
        return std::unexpected(
            GuiError{fmt::format("The scheme name `{}` cannot be registered.", name)});
    }
    if (!schemes.insert(name).second) {
        return std::unexpected(
            GuiError{fmt::format("The scheme `{}` is registered already.", name)});
    }
    auto* entry = new SchemeEntry{weak_from_this(), std::move(handler), bridge};
    webkit_web_context_register_uri_scheme(context, name.c_str(), on_scheme_request, entry,
                                           [](gpointer p) { delete static_cast<SchemeEntry*>(p); });
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Secure, so that app pages are secure contexts and may load from the
    // other schemes; CORS-enabled, so that fetch() and canvas reads work
    // across them under the CORS headers each handler sends.
    webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
    return {};
}

GuiResult<void> WebHost::Impl::create_window(const WindowOptions& o) {
    if (!detail::is_valid_label(o.label)) {
        return std::unexpected(
            GuiError{fmt::format("The window label `{}` is not valid.", o.label)});
    }
    if (find(o.label)) {
        return std::unexpected(
            GuiError{fmt::format("A window labelled `{}` exists already.", o.label)});
    }
    bool absolute = g_uri_peek_scheme(o.url.c_str()) != nullptr;
    std::string url = absolute ? o.url : app_page_url(o.url);
    if (!navigation_allowed(url)) {
        return std::unexpected(
            GuiError{fmt::format("The window `{}` may only show app pages.", o.label)});
    }

    auto owned = std::make_unique<HostWindow>();
    HostWindow* w = owned.get();
    w->host = this;
    w->label = o.label;
    w->window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));

    w->user_scripts.push_back(detail::page_interface_script(o.label));
    if (!o.initialization_script.empty()) w->user_scripts.push_back(o.initialization_script);
    w->camera = o.camera;
    w->transparent = o.transparent;
    const bool load_now = o.visible || !o.load_when_shown;
    if (load_now) {
        w->make_view();
    } else {
        w->holder = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        gtk_container_add(GTK_CONTAINER(w->window), w->holder);
        gtk_widget_show(w->holder);
    }

    gtk_window_set_title(w->window, o.title.c_str());
    if (o.inner_size) {
        int width = static_cast<int>(o.inner_size->width),
            height = static_cast<int>(o.inner_size->height);
        if (o.resizable) {
            gtk_window_set_default_size(w->window, width, height);
        } else {
            // A fixed-size window takes its child's request; without one GTK
            // falls back to 200 x 200.
            gtk_widget_set_size_request(w->sized(), width, height);
        }
    }
    if (o.min_inner_size) {
        GdkGeometry hints{};
        hints.min_width = static_cast<int>(o.min_inner_size->width);
        hints.min_height = static_cast<int>(o.min_inner_size->height);
        gtk_window_set_geometry_hints(w->window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    if (o.centered) gtk_window_set_position(w->window, GTK_WIN_POS_CENTER);
    if (o.position) {
        int s = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(w->window)));
        gtk_window_move(w->window, o.position->x / s, o.position->y / s);
    }
    gtk_window_set_focus_on_map(w->window, o.focused);
    gtk_window_set_accept_focus(w->window, o.focusable);
    gtk_window_set_decorated(w->window, o.decorations);
    gtk_window_set_resizable(w->window, o.resizable);
    gtk_window_set_keep_above(w->window, o.always_on_top);
    gtk_window_set_skip_taskbar_hint(w->window, o.skip_taskbar);
    gtk_window_set_skip_pager_hint(w->window, o.skip_taskbar);
    if (o.transparent) {
        if (GdkVisual* visual =
                gdk_screen_get_rgba_visual(gtk_widget_get_screen(GTK_WIDGET(w->window)))) {
            gtk_widget_set_visual(GTK_WIDGET(w->window), visual);
        }
        gtk_widget_set_app_paintable(GTK_WIDGET(w->window), TRUE);
    }

    g_signal_connect(w->window, "delete-event", G_CALLBACK(on_delete_event), w);
    g_signal_connect(w->window, "destroy", G_CALLBACK(on_destroy), w);
    {
        std::lock_guard lock(mutex);
        windows.emplace(o.label, std::move(owned));
    }
    gtk_widget_realize(GTK_WIDGET(w->window));
    w->url = url;
    if (load_now) w->request_page();
    if (o.visible) gtk_widget_show(GTK_WIDGET(w->window));
    return {};
}

void HostWindow::make_view() {
    if (view != nullptr) return;
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    for (const std::string& source : user_scripts) {
        WebKitUserScript* script =
            webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);
    }
    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", host->context,
                                        "settings", camera ? host->camera_settings : host->settings,
                                        "user-content-manager", content, nullptr));
    g_object_unref(content);
    if (transparent) {
        GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(view, &clear);
    }
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), this);
    g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), this);
    g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data_received), this);
    if (holder != nullptr)
        gtk_box_pack_start(GTK_BOX(holder), GTK_WIDGET(view), TRUE, TRUE, 0);
    else
        gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show(GTK_WIDGET(view));
}

GuiResult<void> WebHost::Impl::post_script(std::optional<std::string_view> label,
                                           std::string script, std::string early_script) {
    std::optional<std::string> target;
    if (label) {
        if (!find(*label)) return std::unexpected(no_window(*label));
        target.emplace(*label);
    }
    post_to_main([weak = weak_from_this(), target = std::move(target), script = std::move(script),
                  early = std::move(early_script)] {
        auto host = weak.lock();
        if (!host) return;
        std::vector<WebKitWebView*> views;
        std::vector<HostWindow*> waiting;
        {
            std::lock_guard lock(host->mutex);
            for (const auto& [name, window] : host->windows) {
                if (target && name != *target) continue;
                if (window->page_committed) {
                    views.push_back(window->view);
                } else if (!early.empty() && (target || window->page_requested)) {
                    waiting.push_back(window.get());
                }
            }
        }
        // The windows are the main thread's, which this is; a load may call
        // back into the host, so it starts outside the lock. An event meant
        // for this one window asks for its page.
        for (HostWindow* window : waiting) {
            window->request_page();
            window->early_scripts.push_back(early);
        }
        for (WebKitWebView* view : views) {
            webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                                nullptr, nullptr);
        }
    });
    return {};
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
    if (options.website_data_folder.empty()) {
        impl->context = webkit_web_context_new_ephemeral();
    } else {
        std::string base = options.website_data_folder.string();
        std::string cache = (options.website_data_folder / "cache").string();
        WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
            "base-data-directory", base.c_str(), "base-cache-directory", cache.c_str(), nullptr);
        impl->context = webkit_web_context_new_with_website_data_manager(data);
        g_object_unref(data);
    }
    // The pages are the app's own, served from memory: no page cache for
    // going back and the smallest resource caches keep the web process small.
    webkit_web_context_set_cache_model(impl->context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    if (!options.preferred_languages.empty()) {
        std::vector<const gchar*> languages;
        for (const std::string& tag : options.preferred_languages) languages.push_back(tag.c_str());
        languages.push_back(nullptr);
        webkit_web_context_set_preferred_languages(impl->context, languages.data());
    }
    impl->settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(impl->settings, options.developer_tools);
    webkit_settings_set_enable_media_stream(impl->settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(impl->settings, FALSE);
    impl->camera_settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(impl->camera_settings, options.developer_tools);
    webkit_settings_set_enable_media_stream(impl->camera_settings, TRUE);
    webkit_settings_set_enable_mediasource(impl->camera_settings, TRUE);
    webkit_settings_set_enable_mock_capture_devices(impl->camera_settings, options.mock_cameras);
    webkit_settings_set_javascript_can_open_windows_automatically(impl->camera_settings, FALSE);
    impl->options = std::move(options);

    SchemeHandler pages = impl->options.app_pages;
    if (auto r = impl->register_scheme(std::string(kAppScheme), std::move(pages)); !r)
        return std::unexpected(r.error());
    if (auto r = impl->register_scheme(std::string(kBridgeScheme), {}); !r)
        return std::unexpected(r.error());
    return std::unique_ptr<WebHost>(new WebHost(std::move(impl)));
}

WebHost::WebHost(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

WebHost::~WebHost() {
    // WebKit stops the whole app when a web process that is still starting
    // goes away under it, so pages asked for shortly before the end (a warm
    // start, a window shown at once) get their start first, within a bound.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    const auto starting = [this] {
        std::lock_guard lock(impl_->mutex);
        return std::ranges::any_of(impl_->windows, [](const auto& entry) {
            return entry.second->page_requested && !entry.second->page_settled;
        });
    };
    while (starting() && std::chrono::steady_clock::now() < deadline) {
        if (!g_main_context_iteration(nullptr, FALSE))
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    impl_->shutting_down = true;
    std::vector<GtkWindow*> open;
    {
        std::lock_guard lock(impl_->mutex);
        for (const auto& [label, window] : impl_->windows) open.push_back(window->window);
    }
    for (GtkWindow* window : open) gtk_widget_destroy(GTK_WIDGET(window));
}

GuiResult<void> WebHost::register_scheme(std::string name, SchemeHandler handler) {
    if (!is_main_thread())
        return std::unexpected(GuiError{"Schemes are registered on the main thread."});
    if (name == kAppScheme || name == kBridgeScheme) {
        return std::unexpected(
            GuiError{fmt::format("The scheme name `{}` cannot be registered.", name)});
    }
    return impl_->register_scheme(std::move(name), std::move(handler));
}

GuiResult<void> WebHost::create_window(const WindowOptions& options) {
    return on_main([&] { return impl_->create_window(options); });
}

bool WebHost::has_window(std::string_view label) const { return impl_->find(label) != nullptr; }

std::vector<std::string> WebHost::window_labels() const {
    std::lock_guard lock(impl_->mutex);
    std::vector<std::string> labels;
    for (const auto& entry : impl_->windows) labels.push_back(entry.first);
    return labels;
}

GuiResult<void> WebHost::show(std::string_view label) {
    return impl_->with_window(label, [](HostWindow& w) -> GuiResult<void> {
        w.request_page();
        gtk_widget_show(GTK_WIDGET(w.window));
        return {};
    });
}

GuiResult<void> WebHost::hide(std::string_view label) {
    return impl_->with_window(label, [](HostWindow& w) -> GuiResult<void> {
        if (w.mapped()) w.bounds();  // remember the frame for later queries
        gtk_widget_hide(GTK_WIDGET(w.window));
        return {};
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
    gdk_x11_display_error_trap_pop_ignored(gdk_display);
}

GuiResult<void> WebHost::hide_and_wait(std::string_view label) {
    return impl_->with_window(label, [](HostWindow& w) -> GuiResult<void> {
        if (w.mapped()) w.bounds();  // remember the frame for later queries
        detail::hide_gtk_window_and_wait(w.window);
        return {};
    });
}

GuiResult<void> WebHost::minimize(std::string_view label) {
    return impl_->with_window(label, [](HostWindow& w) -> GuiResult<void> {
        gtk_window_iconify(w.window);
        return {};
    });
}

GuiResult<void> WebHost::unminimize(std::string_view label) {
    return impl_->with_window(label, [](HostWindow& w) -> GuiResult<void> {
        gtk_window_deiconify(w.window);
        return {};
    });
}

GuiResult<void> WebHost::load_page(std::string_view label) {
    return impl_->with_window(label, [](HostWindow& w) -> GuiResult<void> {
        w.request_page();
        return {};
    });
}

GuiResult<void> WebHost::focus(std::string_view label) {
    return impl_->with_window(label, [](HostWindow& w) -> GuiResult<void> {
        w.request_page();
        GdkWindow* g = w.gdk();
        if (g && GDK_IS_X11_WINDOW(g)) {
            // A server time stamp, so the window manager treats this like a
            // user's request and does not refuse the focus.
            gtk_window_present_with_time(w.window, gdk_x11_get_server_time(g));
        } else {
            gtk_window_present(w.window);
        }
        return {};
    });
}

GuiResult<void> WebHost::close(std::string_view label) {
    return impl_->with_window(label, [](HostWindow& w) -> GuiResult<void> {
        gtk_widget_destroy(GTK_WIDGET(w.window));
        return {};
    });
}

GuiResult<void> WebHost::set_position(std::string_view label, ScreenPoint outer_top_left) {
    return impl_->with_window(label, [outer_top_left](HostWindow& w) -> GuiResult<void> {
        int s = std::max(1, w.scale());
        gtk_window_move(w.window, outer_top_left.x / s, outer_top_left.y / s);
        return {};
    });
}

GuiResult<void> WebHost::set_size(std::string_view label, ScreenSize inner) {
    return impl_->with_window(label, [inner](HostWindow& w) -> GuiResult<void> {
        int s = std::max(1, w.scale());
        int width = std::max(1, static_cast<int>(inner.width) / s);
        int height = std::max(1, static_cast<int>(inner.height) / s);
        if (!gtk_window_get_resizable(w.window))
            gtk_widget_set_size_request(w.sized(), width, height);
        gtk_window_resize(w.window, width, height);
        // GTK applies a resize to a hidden window only when it is shown, so
        // a page in a window that is sized first and shown later would keep
        // its old viewport; give the hidden window its size now.
        if (!gtk_widget_get_visible(GTK_WIDGET(w.window))) {
            gtk_widget_realize(GTK_WIDGET(w.window));
            GtkAllocation allocation{0, 0, width, height};
            gtk_widget_size_allocate(GTK_WIDGET(w.window), &allocation);
        }
        return {};
    });
}

GuiResult<void> WebHost::set_title(std::string_view label, std::string_view title) {
    return impl_->with_window(label, [t = std::string(title)](HostWindow& w) -> GuiResult<void> {
        gtk_window_set_title(w.window, t.c_str());
        return {};
    });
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
    const char* accept = file == nullptr ? "_Select" : saving ? "_Save" : "_Open";
    GtkWidget* dialog = gtk_file_chooser_dialog_new(title.empty() ? nullptr : title.c_str(), parent,
                                                    action, "_Cancel", GTK_RESPONSE_CANCEL, accept,
                                                    GTK_RESPONSE_ACCEPT, nullptr);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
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

}  // namespace

GuiResult<std::optional<std::filesystem::path>> WebHost::run_chooser(
    std::string_view label, std::string_view title, const std::filesystem::path& start,
    const FileChoice* file) {
    const std::string t(title);
    const bool folder = file == nullptr;
    if (is_main_thread()) {
        HostWindow* w = label.empty() ? nullptr : impl_->find(label);
        if (!w && !label.empty()) return std::unexpected(no_window(label));
        GtkWidget* dialog = make_chooser(w ? w->window : nullptr, t, start, file);
        const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
        auto chosen = chosen_path(dialog, response, folder);
        gtk_widget_destroy(dialog);
        return chosen;
    }
    auto pending = std::make_shared<FolderAnswer>();
    pending->folder = folder;
    auto show = [&](GtkWindow* parent) -> GuiResult<void> {
        GtkWidget* dialog = make_chooser(parent, t, start, file);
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
    auto shown = label.empty()
                     ? on_main([&] { return show(nullptr); })
                     : impl_->with_window(label, [&](HostWindow& w) { return show(w.window); });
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
    HostWindow* w = impl_->find(label);
    if (!w) return std::unexpected(no_window(label));
    GtkWidget* source = GTK_WIDGET(w->window);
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

GuiResult<WindowBounds> WebHost::bounds(std::string_view label) const {
    return impl_->with_window(label,
                              [](HostWindow& w) -> GuiResult<WindowBounds> { return w.bounds(); });
}

GuiResult<bool> WebHost::is_visible(std::string_view label) const {
    return impl_->with_window(label, [](HostWindow& w) -> GuiResult<bool> {
        return gtk_widget_get_visible(GTK_WIDGET(w.window)) != FALSE;
    });
}

GuiResult<bool> WebHost::is_minimized(std::string_view label) const {
    return impl_->with_window(label, [](HostWindow& w) -> GuiResult<bool> {
        GdkWindow* g = w.gdk();
        return g && (gdk_window_get_state(g) & GDK_WINDOW_STATE_ICONIFIED) != 0;
    });
}

GuiResult<bool> WebHost::is_focused(std::string_view label) const {
    return impl_->with_window(label, [](HostWindow& w) -> GuiResult<bool> {
        return gtk_window_is_active(w.window) != FALSE;
    });
}

GuiResult<double> WebHost::scale_factor(std::string_view label) const {
    return impl_->with_window(label, [](HostWindow& w) -> GuiResult<double> { return w.scale(); });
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

GuiResult<void> WebHost::emit(std::string_view name, std::string_view payload_json) {
    auto script = event_script(name, payload_json);
    if (!script) return std::unexpected(script.error());
    return impl_->post_script(std::nullopt, std::move(script->now), std::move(script->early));
}

GuiResult<void> WebHost::emit_to(std::string_view label, std::string_view name,
                                 std::string_view payload_json) {
    auto script = event_script(name, payload_json);
    if (!script) return std::unexpected(script.error());
    return impl_->post_script(label, std::move(script->now), std::move(script->early));
}

GuiResult<void> WebHost::send_channel_message(std::string_view label, std::uint64_t channel_id,
                                              std::string_view message_json) {
    return impl_->post_script(
        label, detail::page_call_script("_channel", fmt::format("{}", channel_id), message_json));
}

}  // namespace quillex::platform
