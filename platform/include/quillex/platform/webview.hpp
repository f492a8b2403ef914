// Web-view windows (GTK 3 + WebKit2GTK 4.1), custom URI schemes, the
// command bridge and events to pages.
//
// Addresses:
// - App pages are served under the app's own origin `quillex-app://localhost`
//   by the `app_pages` scheme handler; `app_page_url("index.html?capture=1")`
//   gives "quillex-app://localhost/index.html?capture=1".
// - Other schemes are `<name>://localhost/<path>`; pages build them with
//   `window.__QUILLEX__.convertFileSrc(path, scheme)`.
// - Commands travel as `POST ipc://localhost/<command>` from the page (the
//   scheme the pages' content security policy admits as `connect-src ipc:`). The
//   body is the JSON text of the arguments (content type application/json)
//   or raw bytes (any other content type) with the caller's request headers.
//   Only pages whose origin is the app's own (or one of
//   `WebHostOptions::extra_origins`, e.g. a development server) reach the
//   bridge handler; other callers are refused with "Command {name} is not
//   allowed from this page". The window label comes from the web view that
//   sent the request, never from the page.
//
// Page interface, injected into the top frame of every window before its
// scripts run: `window.__QUILLEX__` with
//   label                        the window's label
//   invoke(cmd, args, options)   -> Promise; args is an object (sent as JSON)
//                                or an ArrayBuffer / typed array (sent as raw
//                                bytes, options.headers added); resolves
//                                with the JSON result or an ArrayBuffer for a
//                                bytes answer; rejects with the error value
//   listen(event, handler)       -> Promise of an unlisten function; the
//                                handler gets {event, payload}
//   Channel(onmessage)           an object for a channel argument; it is sent
//                                as the text "__CHANNEL__:<id>" and receives
//                                what `send_channel_message` sends to its id
//   convertFileSrc(path, scheme) -> "<scheme>://localhost/<encoded path>"
//
// Threading rules:
// - `WebHost::create`, `register_scheme` and the destructor run on the main
//   thread (after `init_gui`).
// - Every other WebHost method may be called from any thread. Off the main
//   thread, operations are carried to it and queries wait for the answer (at
//   most 10 s, then they fail); on the main thread they run at once.
// - Scheme and bridge handlers and the window-event handler are called on
//   the main thread. They must not block; they may keep the responder and
//   answer later from any thread.
// - Geometry is in physical pixels unless a field says "logical".
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quillex/platform/main_loop.hpp"

namespace quillex::platform {

inline constexpr std::string_view kAppScheme = "quillex-app";
inline constexpr std::string_view kAppOrigin = "quillex-app://localhost";
inline constexpr std::string_view kBridgeScheme = "ipc";

// "quillex-app://localhost/" + `page` (a leading "/" is allowed).
std::string app_page_url(std::string_view page);

struct ScreenPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const ScreenPoint&, const ScreenPoint&) = default;
};

struct ScreenSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const ScreenSize&, const ScreenSize&) = default;
};

struct ScreenRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool contains(ScreenPoint p) const;
    friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

struct MonitorInfo {
    std::string name;  // the output's name where the system gives one
    ScreenRect bounds;
    ScreenRect work_area;  // the bounds less panels and docks
    double scale_factor = 1.0;
    bool primary = false;
};

struct Header {
    std::string name;
    std::string value;
};

// Case-insensitive lookup; nullptr when absent.
const std::string* find_header(const std::vector<Header>& headers, std::string_view name);

struct WindowOptions {
    std::string label;  // letters, digits and "-_:/", 1 to 128 characters
    // An app page ("index.html?capture=1") or an absolute address of an
    // allowed origin.
    std::string url;
    std::string title;
    std::optional<ScreenSize> inner_size;      // logical
    std::optional<ScreenSize> min_inner_size;  // logical
    std::optional<ScreenPoint> position;       // outer top-left
    bool centered = false;                     // on the monitor under the pointer
    bool visible = true;
    bool focused = true;  // takes the focus when shown
    bool focusable = true;
    bool decorations = true;
    bool resizable = true;
    bool always_on_top = false;
    bool transparent = false;  // window and page background
    bool skip_taskbar = false;
    // A hidden window loads its page when it is first shown or focused, when
    // an event is sent to it alone (emit_to), or on load_page, instead of at
    // once: no web process runs for it until then. Events sent after that
    // and before the page runs wait for the page's first listener; events to
    // all windows skip a page that was never asked for (it reads the current
    // state when it loads).
    bool load_when_shown = false;
    // The page may open the camera: media capture is on for this window
    // alone, its camera requests (and the device names that go with them)
    // are granted and every other permission request is denied. Pages of
    // other windows get no media capture and no permission at all.
    bool camera = false;
    // Runs in the top frame before the page's scripts, after the page
    // interface is in place.
    std::string initialization_script;
};

struct WindowBounds {
    ScreenRect outer;  // with the window manager's frame
    ScreenRect inner;  // the page area
};

enum class WindowEventKind { close_requested, file_drop, destroyed };

struct WindowEvent {
    std::string label;
    WindowEventKind kind;
    std::vector<std::filesystem::path> paths;  // file_drop: local files, in drop order
    // close_requested: set to keep the window open.
    bool prevent_close = false;
};

using WindowEventHandler = std::function<void(WindowEvent&)>;

// A request to a custom scheme.
struct SchemeRequest {
    std::string window_label;  // of the web view that asked; empty if unknown
    std::string method;
    std::string uri;
    std::string path;   // percent-decoded
    std::string query;  // raw, without "?"
    std::vector<Header> headers;
    std::string body;
};

// Range requests (media) are the handler's: it answers 206 with its own
// Content-Range header. Pages of the app read a scheme's answers
// cross-origin, so a handler that lets them sends
// Access-Control-Allow-Origin: kAppOrigin.
struct SchemeResponse {
    std::uint16_t status = 200;
    std::string content_type;
    std::vector<Header> headers;
    std::string body;
};

// Answers one scheme request once, from any thread. A responder dropped
// without answering answers 500 with an empty body.
class SchemeResponder {
  public:
    SchemeResponder();
    SchemeResponder(SchemeResponder&&) noexcept;
    SchemeResponder& operator=(SchemeResponder&&) noexcept;
    SchemeResponder(const SchemeResponder&) = delete;
    SchemeResponder& operator=(const SchemeResponder&) = delete;
    ~SchemeResponder();

    void respond(SchemeResponse response);

    struct State;
    explicit SchemeResponder(std::shared_ptr<State> state);

  private:
    std::shared_ptr<State> state_;
};

using SchemeHandler = std::function<void(SchemeRequest, SchemeResponder)>;

// A command call from a page.
struct BridgeCall {
    std::string window_label;
    std::string origin;   // the calling page's origin, already checked
    std::string command;  // as sent, percent-decoded
    bool json = true;     // body is the JSON text of the arguments object
    std::string body;     // JSON text, or the raw bytes when !json
    std::vector<Header> headers;
};

// Answers one call once, from any thread. Dropped without an answer, it
// rejects the call with "The command ended without an answer.".
class CallResponder {
  public:
    CallResponder();
    CallResponder(CallResponder&&) noexcept;
    CallResponder& operator=(CallResponder&&) noexcept;
    CallResponder(const CallResponder&) = delete;
    CallResponder& operator=(const CallResponder&) = delete;
    ~CallResponder();

    void resolve_json(std::string json_text);
    void resolve_bytes(std::string bytes);
    // The page's promise rejects with this text.
    void reject(std::string_view message);
    // The page's promise rejects with this JSON value (e.g. an error object).
    void reject_json(std::string json_text);

    struct State;
    explicit CallResponder(std::shared_ptr<State> state);

  private:
    std::shared_ptr<State> state_;
};

using BridgeHandler = std::function<void(BridgeCall, CallResponder)>;

struct WebHostOptions {
    SchemeHandler app_pages;
    BridgeHandler bridge;
    WindowEventHandler window_events;
    // Developer tools (inspector, its context-menu entry); development builds only.
    bool developer_tools = false;
    // Origins besides the app's own whose pages may be shown and may call
    // commands, e.g. "http://localhost:1420" in a development build.
    std::vector<std::string> extra_origins;
    // Where pages keep local storage; empty keeps nothing on disk.
    std::filesystem::path website_data_folder;
    // The languages pages see as the user's (navigator.languages), best
    // first, as BCP 47 tags; empty leaves WebKit's own choice.
    std::vector<std::string> preferred_languages;
    // Camera windows see WebKit's built-in mock cameras instead of the real
    // devices, for tests on machines without a camera.
    bool mock_cameras = false;
    // The web engine module to load instead of the one beside the program;
    // for tests.
    std::filesystem::path engine_module;
};

// What a file chooser asks for: open an existing file or name one to save,
// with an optional title, proposed name and one filter of extensions.
struct FileChoice {
    enum class Mode { open, save };
    Mode mode = Mode::open;
    std::string title;
    std::string proposed_name;
    std::string filter_name;
    std::vector<std::string> extensions;  // without the dot, any letter case matches
    std::filesystem::path start_folder;   // opened there when it is an existing folder
    // Saving asks before the chosen file is replaced; off for writers that
    // never replace a file and pick a free name beside it instead.
    bool confirm_replace = true;
};

// WebKit lives in a module that the host loads when a page is first needed,
// so that the app is ready before it. Until then schemes and windows created
// hidden with `load_when_shown` are only recorded, such windows answer as
// hidden ones, and events to all windows skip them (no page was asked for);
// every call that needs a page loads the module first. When the module
// cannot be loaded, those calls fail with "The web views are not available:
// <reason>" and the rest keeps working.
class WebHost {
  public:
    static GuiResult<std::unique_ptr<WebHost>> create(WebHostOptions options);
    ~WebHost();
    WebHost(const WebHost&) = delete;
    WebHost& operator=(const WebHost&) = delete;

    // Registers `name` (lower-case letters, digits, "+-.", starting with a
    // letter) before a page uses it. "quillex-app", "ipc" and well-known
    // schemes are refused, and so is a name given twice.
    GuiResult<void> register_scheme(std::string name, SchemeHandler handler);

    // Fails when the label is invalid or taken, or the address is neither an
    // app page nor of an allowed origin.
    GuiResult<void> create_window(const WindowOptions& options);

    // Loads the web engine now, without waiting for a page to need it: the
    // module's libraries are loaded off the main thread, then the engine is
    // made on it and `when_loaded` (if any) runs there, unless the engine
    // could not be made. Main thread; does nothing but that call once the
    // engine is made.
    void preload(std::function<void()> when_loaded = {});
    // Whether the web engine is loaded and runs (not merely asked for).
    bool engine_loaded() const;

    bool has_window(std::string_view label) const;
    std::vector<std::string> window_labels() const;

    GuiResult<void> show(std::string_view label);
    // Starts loading the window's page if it has not yet (see
    // WindowOptions::load_when_shown); the window stays as it is.
    GuiResult<void> load_page(std::string_view label);
    GuiResult<void> hide(std::string_view label);
    // Hides the window and returns once the X server has unmapped it and,
    // within half a second, the window manager's frame around it, so that
    // a grab made next cannot see it.
    GuiResult<void> hide_and_wait(std::string_view label);
    // Hides the window and, when it is still hidden a few seconds later,
    // drops its page so that its web process ends; the window stays, and
    // its page loads again when it is next shown, focused or sent an event.
    // For a window whose page keeps nothing while hidden.
    GuiResult<void> hide_and_release(std::string_view label);
    GuiResult<void> minimize(std::string_view label);
    GuiResult<void> unminimize(std::string_view label);
    GuiResult<void> focus(std::string_view label);  // show, raise and focus
    // Destroys the window (no close request); a `destroyed` event follows.
    GuiResult<void> close(std::string_view label);
    GuiResult<void> set_position(std::string_view label, ScreenPoint outer_top_left);
    GuiResult<void> set_size(std::string_view label, ScreenSize inner);
    GuiResult<void> set_title(std::string_view label, std::string_view title);

    // A modal folder chooser over the window `label`, opened in `start`
    // when that is an existing folder. Waits for the user: the chosen folder,
    // or none when the chooser was cancelled or closed with its window.
    // Called off the main thread it carries the dialog over and waits.
    GuiResult<std::optional<std::filesystem::path>> choose_folder(
        std::string_view label, std::string_view title, const std::filesystem::path& start);
    // The same chooser for a file to open or to save; saving asks before it
    // replaces an existing file (see FileChoice::confirm_replace). An empty
    // label opens it without an owner window.
    GuiResult<std::optional<std::filesystem::path>> choose_file(std::string_view label,
                                                                const FileChoice& choice);

    // Drags `file` out of the window `label` to other programs, as a copy
    // offered as text/uri-list. Starts only while the primary mouse button
    // is held (a release before it ends nothing); main thread only.
    GuiResult<void> drag_file_out(std::string_view label, const std::filesystem::path& file);

    GuiResult<WindowBounds> bounds(std::string_view label) const;
    GuiResult<bool> is_visible(std::string_view label) const;
    GuiResult<bool> is_minimized(std::string_view label) const;
    // The X window id of the label's window, to own a dialog it asks for
    // (`DialogOwner`); 0 while the window has none yet.
    GuiResult<std::uint64_t> native_id(std::string_view label) const;
    // Whether the window is the active one, holding the keyboard focus.
    GuiResult<bool> is_focused(std::string_view label) const;
    GuiResult<double> scale_factor(std::string_view label) const;

    GuiResult<std::vector<MonitorInfo>> monitors() const;
    // The configured primary monitor; without one, the first monitor.
    GuiResult<std::optional<MonitorInfo>> primary_monitor() const;
    // The monitor whose bounds hold `point`, if any.
    GuiResult<std::optional<MonitorInfo>> monitor_at(ScreenPoint point) const;
    GuiResult<ScreenPoint> cursor_position() const;

    // Sends event `name` (letters, digits and "-_:/") with `payload_json`
    // (JSON text) to every window, or to the window `label`. The pages'
    // listeners get {event, payload}; a page still loading may miss it.
    // Unknown labels fail.
    GuiResult<void> emit(std::string_view name, std::string_view payload_json);
    GuiResult<void> emit_to(std::string_view label, std::string_view name,
                            std::string_view payload_json);
    // Delivers `message_json` to the page channel `channel_id` in window `label`.
    GuiResult<void> send_channel_message(std::string_view label, std::uint64_t channel_id,
                                         std::string_view message_json);

    struct Impl;

  private:
    GuiResult<std::optional<std::filesystem::path>> run_chooser(std::string_view label,
                                                                std::string_view title,
                                                                const std::filesystem::path& start,
                                                                const FileChoice* file);
    explicit WebHost(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> impl_;
};

}  // namespace quillex::platform
