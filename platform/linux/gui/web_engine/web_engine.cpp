// The WebKit side of the web host: web contexts, views, schemes and the
// pages' scripts. Built as quillex-web-host.so, loaded by WebHost.
#include <fmt/format.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "platform/linux/gui/gui_detail.hpp"
#include "platform/linux/gui/webview_internal.hpp"
#include "quillex/platform/diagnostics.hpp"

namespace quillex::platform {
namespace {

using detail::no_window;
using detail::on_main;
using detail::scaled_rect;

constexpr std::string_view kPrefix = "Quillex web view: ";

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

void finish_scheme_request(WebKitURISchemeRequest* request, const SchemeResponse& response) {
    auto size = static_cast<gssize>(response.body.size());
    GBytes* bytes = g_bytes_new(response.body.data(), response.body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* answer = webkit_uri_scheme_response_new(stream, size);
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(answer, response.status,
                                          soup_status_get_phrase(response.status));
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& header : response.headers) {
        soup_message_headers_append(headers, header.name.c_str(), header.value.c_str());
    }
    if (!response.content_type.empty()) {
        webkit_uri_scheme_response_set_content_type(answer, response.content_type.c_str());
        // Also as a header, so that fetch() sees it in response.headers.
        soup_message_headers_replace(headers, "Content-Type", response.content_type.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(answer, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, answer);
    g_object_unref(answer);
}

// A responder that holds a reference to `request` until it answers, on the
// main thread where WebKit objects live.
SchemeResponder responder_for(WebKitURISchemeRequest* request) {
    g_object_ref(request);
    return detail::make_scheme_responder([request](SchemeResponse response) {
        post_to_main([request, response = std::move(response)] {
            finish_scheme_request(request, response);
            g_object_unref(request);
        });
    });
}

}  // namespace

struct HostWindow;

struct Engine final : detail::WebEngine, std::enable_shared_from_this<Engine> {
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

    ~Engine() override;

    bool origin_allowed(std::string_view origin) const { return allowed_origins.contains(origin); }
    bool navigation_allowed(std::string_view uri) const;
    HostWindow* find(std::string_view label) const;
    std::string label_of(WebKitWebView* view) const;
    void dispatch(WindowEvent& event);

    void serve_scheme(const SchemeHandler& handler, WebKitURISchemeRequest* request);
    void serve_bridge(WebKitURISchemeRequest* request);

    void register_scheme(const std::string& name, SchemeHandler handler) override;
    GuiResult<void> create_window(const WindowOptions& options, const std::string& url) override;
    bool has_window(std::string_view label) const override { return find(label) != nullptr; }
    std::vector<std::string> window_labels() const override;
    GuiResult<void> window_op(std::string_view label, detail::WindowOp op) override;
    GuiResult<bool> query(std::string_view label, detail::WindowQuery query) const override;
    GuiResult<void> set_position(std::string_view label, ScreenPoint outer_top_left) override;
    GuiResult<void> set_size(std::string_view label, ScreenSize inner) override;
    GuiResult<void> set_title(std::string_view label, std::string_view title) override;
    GuiResult<WindowBounds> bounds(std::string_view label) const override;
    GuiResult<double> scale_factor(std::string_view label) const override;
    GtkWindow* gtk_window(std::string_view label) const override;
    GuiResult<void> post_script(std::optional<std::string_view> label, std::string script,
                                std::string early_script) override;
    void shut_down() override;

    // Runs `op` on the main thread (waiting for it) with the window `label`.
    template <class F>
    auto with_window(std::string_view label, F&& op) const -> std::invoke_result_t<F&, HostWindow&>;
};

struct HostWindow {
    Engine* host = nullptr;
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
    // Counts hides and shows, so a release planned at a hide is dropped
    // once the window has been shown again since.
    unsigned hide_count = 0;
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
    void release_view();
    void plan_release();
    GdkWindow* gdk() const { return gtk_widget_get_window(GTK_WIDGET(window)); }
    GtkWidget* sized() const { return holder != nullptr ? holder : GTK_WIDGET(view); }
    bool mapped() const { return gtk_widget_get_mapped(GTK_WIDGET(window)); }
    WindowBounds bounds();
};

namespace {

// Signal handlers ----------------------------------------------------------

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
    auto* w = static_cast<HostWindow*>(data);
    WindowEvent event{.label = w->label, .kind = WindowEventKind::close_requested};
    w->host->dispatch(event);
    return event.prevent_close ? TRUE : FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
    auto* w = static_cast<HostWindow*>(data);
    Engine* host = w->host;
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

// The engine's own menu offers Back, Forward, Stop and Reload; a reload
// drops what a page holds unsaved (an editor's annotations) and leaves a page
// that cannot open its picture again. The pages show the menus they need
// themselves; only a text field keeps the engine's editing entries (cut,
// copy, paste, spelling), which no page offers.
bool is_editing_entry(WebKitContextMenuItem* item) {
    if (webkit_context_menu_item_is_separator(item)) return true;
    switch (webkit_context_menu_item_get_stock_action(item)) {
        case WEBKIT_CONTEXT_MENU_ACTION_CUT:
        case WEBKIT_CONTEXT_MENU_ACTION_COPY:
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
        case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
        case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
        case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
        case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
        case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
        case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
        case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
        case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
        case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
            return true;
        default:
            return false;
    }
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                         WebKitHitTestResult* hit, gpointer) {
    if (!webkit_hit_test_result_context_is_editable(hit)) return TRUE;
    std::vector<WebKitContextMenuItem*> others;
    for (GList* it = webkit_context_menu_get_items(menu); it != nullptr; it = it->next) {
        auto* item = static_cast<WebKitContextMenuItem*>(it->data);
        if (!is_editing_entry(item)) others.push_back(item);
    }
    for (WebKitContextMenuItem* item : others) webkit_context_menu_remove(menu, item);
    return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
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
    std::weak_ptr<Engine> host;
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
        // While the window manager is still framing a window that was just
        // mapped again, the frame it reports can lie apart from the window;
        // such a pair is no frame, and the last seen frame serves instead.
        if (frame.x <= ix && frame.y <= iy && ix + width <= frame.x + frame.width &&
            iy + height <= frame.y + frame.height) {
            frame_left = ix - frame.x;
            frame_top = iy - frame.y;
            frame_right = frame.x + frame.width - (ix + width);
            frame_bottom = frame.y + frame.height - (iy + height);
            return WindowBounds{.outer = scaled_rect(frame, s),
                                .inner = scaled_rect(GdkRectangle{ix, iy, width, height}, s)};
        }
        GdkRectangle outer{ix - frame_left, iy - frame_top, width + frame_left + frame_right,
                           height + frame_top + frame_bottom};
        return WindowBounds{.outer = scaled_rect(outer, s),
                            .inner = scaled_rect(GdkRectangle{ix, iy, width, height}, s)};
    }
    int x = 0, y = 0;
    gtk_window_get_position(window, &x, &y);
    GdkRectangle outer{x, y, width + frame_left + frame_right, height + frame_top + frame_bottom};
    GdkRectangle inner{x + frame_left, y + frame_top, width, height};
    return WindowBounds{.outer = scaled_rect(outer, s), .inner = scaled_rect(inner, s)};
}

Engine::~Engine() {
    if (settings) g_object_unref(settings);
    if (camera_settings) g_object_unref(camera_settings);
    if (context) g_object_unref(context);
}

bool Engine::navigation_allowed(std::string_view uri) const {
    if (uri == "about:blank" || uri == "about:srcdoc") return true;
    auto origin = detail::origin_of(uri);
    return origin && origin_allowed(*origin);
}

HostWindow* Engine::find(std::string_view label) const {
    std::lock_guard lock(mutex);
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : it->second.get();
}

std::string Engine::label_of(WebKitWebView* view) const {
    std::lock_guard lock(mutex);
    for (const auto& [label, window] : windows) {
        if (window->view == view) return label;
    }
    return {};
}

void Engine::dispatch(WindowEvent& event) {
    if (options.window_events) options.window_events(event);
}

template <class F>
auto Engine::with_window(std::string_view label, F&& op) const
    -> std::invoke_result_t<F&, HostWindow&> {
    return on_main([&]() -> std::invoke_result_t<F&, HostWindow&> {
        HostWindow* w = find(label);
        if (!w) return std::unexpected(no_window(label));
        return op(*w);
    });
}

void Engine::serve_scheme(const SchemeHandler& handler, WebKitURISchemeRequest* request) {
    SchemeResponder responder = responder_for(request);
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

void Engine::serve_bridge(WebKitURISchemeRequest* request) {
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
        finish_scheme_request(request, preflight);
        return;
    }

    CallResponder responder =
        detail::make_call_responder(responder_for(request), allowed ? *origin : std::string{});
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

void Engine::register_scheme(const std::string& name, SchemeHandler handler) {
    const bool bridge = name == kBridgeScheme;
    auto* entry = new SchemeEntry{weak_from_this(), std::move(handler), bridge};
    webkit_web_context_register_uri_scheme(context, name.c_str(), on_scheme_request, entry,
                                           [](gpointer p) { delete static_cast<SchemeEntry*>(p); });
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Secure, so that app pages are secure contexts and may load from the
    // other schemes; CORS-enabled, so that fetch() and canvas reads work
    // across them under the CORS headers each handler sends.
    webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
}

namespace {

// Room for the window manager's frame around a window's client area.
constexpr struct { int width, height; } kFrameAllowance{16, 48};

// The work area of the monitor under the pointer (else the primary one), in
// the toolkit's logical pixels.
std::optional<GdkRectangle> pointer_work_area() {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return std::nullopt;
    GdkMonitor* monitor = nullptr;
    if (GdkSeat* seat = gdk_display_get_default_seat(display)) {
        if (GdkDevice* pointer = gdk_seat_get_pointer(seat)) {
            int x = 0, y = 0;
            gdk_device_get_position(pointer, nullptr, &x, &y);
            monitor = gdk_display_get_monitor_at_point(display, x, y);
        }
    }
    if (monitor == nullptr) monitor = gdk_display_get_primary_monitor(display);
    if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
    if (monitor == nullptr) return std::nullopt;
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    if (area.width <= kFrameAllowance.width || area.height <= kFrameAllowance.height)
        return std::nullopt;
    return area;
}

}  // namespace

GuiResult<void> Engine::create_window(const WindowOptions& o, const std::string& url) {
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
    // An ordinary window opens inside the work area of the monitor under the
    // pointer, shrunk to fit when it must; the window manager alone may put
    // it where its bottom is off the screen.
    std::optional<GdkRectangle> area;
    if (o.decorations && o.resizable && !o.position) area = pointer_work_area();
    if (o.inner_size) {
        int width = static_cast<int>(o.inner_size->width),
            height = static_cast<int>(o.inner_size->height);
        if (area) {
            width = std::max(1, std::min(width, area->width - kFrameAllowance.width));
            height = std::max(1, std::min(height, area->height - kFrameAllowance.height));
            if (!o.centered)
                gtk_window_move(
                    w->window,
                    area->x + std::max(0, (area->width - width - kFrameAllowance.width) / 2),
                    area->y + std::max(0, (area->height - height - kFrameAllowance.height) / 2));
        }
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
    // Marked by hand: this engine links none of the host's helpers.
    gtk_window_set_keep_above(w->window, o.always_on_top);
    g_object_set_data(G_OBJECT(w->window), detail::kStaysAbove,
                      o.always_on_top ? GINT_TO_POINTER(1) : nullptr);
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
    g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), this);
    g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), this);
    g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data_received), this);
    if (holder != nullptr)
        gtk_box_pack_start(GTK_BOX(holder), GTK_WIDGET(view), TRUE, TRUE, 0);
    else
        gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show(GTK_WIDGET(view));
}

// A hidden window's page costs a whole web process; one that keeps nothing
// while hidden gives it back after a grace that spares a quick reopen.
void HostWindow::plan_release() {
    struct Planned {
        std::weak_ptr<Engine> host;
        std::string label;
        unsigned hide_count;
    };
    auto* planned = new Planned{host->weak_from_this(), label, hide_count};
    g_timeout_add_seconds_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(detail::kReleaseHiddenPageAfter.count()),
        [](gpointer data) -> gboolean {
            auto* p = static_cast<Planned*>(data);
            auto engine = p->host.lock();
            if (!engine || engine->shutting_down) return G_SOURCE_REMOVE;
            HostWindow* w = engine->find(p->label);
            if (w == nullptr || w->hide_count != p->hide_count ||
                gtk_widget_get_visible(GTK_WIDGET(w->window)))
                return G_SOURCE_REMOVE;
            // A web process that goes away while it starts takes the app
            // with it: a page still loading is released later.
            if (w->page_requested && !w->page_settled) return G_SOURCE_CONTINUE;
            w->release_view();
            return G_SOURCE_REMOVE;
        },
        planned, [](gpointer data) { delete static_cast<Planned*>(data); });
}

void HostWindow::release_view() {
    if (view == nullptr) return;
    g_signal_handlers_disconnect_by_data(view, this);
    WebKitWebView* gone = std::exchange(view, nullptr);
    page_requested = false;
    page_committed = false;
    page_settled = false;
    early_scripts.clear();
    gtk_widget_destroy(GTK_WIDGET(gone));
}

GuiResult<void> Engine::post_script(std::optional<std::string_view> label, std::string script,
                                    std::string early_script) {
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

std::vector<std::string> Engine::window_labels() const {
    std::lock_guard lock(mutex);
    std::vector<std::string> labels;
    for (const auto& entry : windows) labels.push_back(entry.first);
    return labels;
}

GuiResult<void> Engine::window_op(std::string_view label, detail::WindowOp op) {
    using detail::WindowOp;
    return with_window(label, [op](HostWindow& w) -> GuiResult<void> {
        switch (op) {
            case WindowOp::show:
                ++w.hide_count;
                w.request_page();
                gtk_widget_show(GTK_WIDGET(w.window));
                break;
            case WindowOp::load_page:
                w.request_page();
                break;
            case WindowOp::hide:
                if (w.mapped()) w.bounds();  // remember the frame for later queries
                gtk_widget_hide(GTK_WIDGET(w.window));
                break;
            case WindowOp::hide_and_wait:
                if (w.mapped()) w.bounds();
                detail::hide_gtk_window_and_wait(w.window);
                break;
            case WindowOp::hide_and_release:
                if (w.mapped()) w.bounds();
                gtk_widget_hide(GTK_WIDGET(w.window));
                ++w.hide_count;
                w.plan_release();
                break;
            case WindowOp::minimize:
                gtk_window_iconify(w.window);
                break;
            case WindowOp::unminimize:
                gtk_window_deiconify(w.window);
                break;
            case WindowOp::focus:
                ++w.hide_count;
                w.request_page();
                if (GdkWindow* g = w.gdk(); g && GDK_IS_X11_WINDOW(g)) {
                    // A server time stamp, so the window manager treats this
                    // like a user's request and does not refuse the focus.
                    gtk_window_present_with_time(w.window, gdk_x11_get_server_time(g));
                } else {
                    gtk_window_present(w.window);
                }
                break;
            case WindowOp::close:
                gtk_widget_destroy(GTK_WIDGET(w.window));
                break;
        }
        return {};
    });
}

GuiResult<bool> Engine::query(std::string_view label, detail::WindowQuery query) const {
    using detail::WindowQuery;
    return with_window(label, [query](HostWindow& w) -> GuiResult<bool> {
        switch (query) {
            case WindowQuery::visible:
                return gtk_widget_get_visible(GTK_WIDGET(w.window)) != FALSE;
            case WindowQuery::minimized: {
                GdkWindow* g = w.gdk();
                return g && (gdk_window_get_state(g) & GDK_WINDOW_STATE_ICONIFIED) != 0;
            }
            case WindowQuery::focused:
                return gtk_window_is_active(w.window) != FALSE;
        }
        return false;
    });
}

GuiResult<void> Engine::set_position(std::string_view label, ScreenPoint outer_top_left) {
    return with_window(label, [outer_top_left](HostWindow& w) -> GuiResult<void> {
        int s = std::max(1, w.scale());
        gtk_window_move(w.window, outer_top_left.x / s, outer_top_left.y / s);
        return {};
    });
}

GuiResult<void> Engine::set_size(std::string_view label, ScreenSize inner) {
    return with_window(label, [inner](HostWindow& w) -> GuiResult<void> {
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

GuiResult<void> Engine::set_title(std::string_view label, std::string_view title) {
    return with_window(label, [t = std::string(title)](HostWindow& w) -> GuiResult<void> {
        gtk_window_set_title(w.window, t.c_str());
        return {};
    });
}

GuiResult<WindowBounds> Engine::bounds(std::string_view label) const {
    return with_window(label, [](HostWindow& w) -> GuiResult<WindowBounds> { return w.bounds(); });
}

GuiResult<double> Engine::scale_factor(std::string_view label) const {
    return with_window(label, [](HostWindow& w) -> GuiResult<double> { return w.scale(); });
}

GtkWindow* Engine::gtk_window(std::string_view label) const {
    HostWindow* w = find(label);
    return w ? w->window : nullptr;
}

void Engine::shut_down() {
    // WebKit stops the whole app when a web process that is still starting
    // goes away under it, so pages asked for shortly before the end (a warm
    // start, a window shown at once) get their start first, within a bound.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    const auto starting = [this] {
        std::lock_guard lock(mutex);
        return std::ranges::any_of(windows, [](const auto& entry) {
            return entry.second->page_requested && !entry.second->page_settled;
        });
    };
    while (starting() && std::chrono::steady_clock::now() < deadline) {
        if (!g_main_context_iteration(nullptr, FALSE))
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    shutting_down = true;
    std::vector<GtkWindow*> open;
    {
        std::lock_guard lock(mutex);
        for (const auto& [label, window] : windows) open.push_back(window->window);
    }
    for (GtkWindow* window : open) gtk_widget_destroy(GTK_WIDGET(window));
}

}  // namespace quillex::platform

using quillex::platform::Engine;

// The module's one entry point: an engine for the host's options, with the
// app's own schemes registered.
extern "C" __attribute__((visibility("default"))) void quillex_web_engine_start(
    quillex::platform::detail::WebEngineStart& start) {
    using namespace quillex::platform;
    auto engine = std::make_shared<Engine>();
    engine->allowed_origins = std::move(start.allowed_origins);
    WebHostOptions& options = start.options;
    if (options.website_data_folder.empty()) {
        engine->context = webkit_web_context_new_ephemeral();
    } else {
        std::string base = options.website_data_folder.string();
        std::string cache = (options.website_data_folder / "cache").string();
        WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
            "base-data-directory", base.c_str(), "base-cache-directory", cache.c_str(), nullptr);
        engine->context = webkit_web_context_new_with_website_data_manager(data);
        g_object_unref(data);
    }
    if (engine->context == nullptr) {
        start.error = "WebKit made no web context.";
        return;
    }
    // The pages are the app's own, served from memory: no page cache for
    // going back and the smallest resource caches keep the web process small.
    webkit_web_context_set_cache_model(engine->context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    if (!options.preferred_languages.empty()) {
        std::vector<const gchar*> languages;
        for (const std::string& tag : options.preferred_languages) languages.push_back(tag.c_str());
        languages.push_back(nullptr);
        webkit_web_context_set_preferred_languages(engine->context, languages.data());
    }
    engine->settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(engine->settings, options.developer_tools);
    webkit_settings_set_enable_media_stream(engine->settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(engine->settings, FALSE);
    engine->camera_settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(engine->camera_settings, options.developer_tools);
    webkit_settings_set_enable_media_stream(engine->camera_settings, TRUE);
    webkit_settings_set_enable_mediasource(engine->camera_settings, TRUE);
    webkit_settings_set_enable_mock_capture_devices(engine->camera_settings, options.mock_cameras);
    webkit_settings_set_javascript_can_open_windows_automatically(engine->camera_settings, FALSE);
    engine->options = std::move(options);
    // The app's own schemes: its pages and the command bridge.
    SchemeHandler pages = engine->options.app_pages;
    engine->register_scheme(std::string(kAppScheme), std::move(pages));
    engine->register_scheme(std::string(kBridgeScheme), {});
    start.engine = std::move(engine);
}
