// What the web host and its engine module share. The module
// (quillex-web-host.so, sources in web_engine/) holds every WebKit call; the
// programs hold the host in front of it and load it when a page is first
// needed. Both are built by the same compiler in one build, so C++ crosses
// between them. The module calls back into the program for state that lives
// once per process (the main loop, the diagnostic sink): the programs export
// the quillex::platform functions (web_engine/exports.list) and the module
// is built without its own copy of them.
#pragma once

#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "quillex/platform/webview.hpp"

namespace quillex::platform::detail {

// Hides a top-level window and returns once the X server has unmapped it
// and, within half a second, the window manager's frame around it.
void hide_gtk_window_and_wait(GtkWindow* window);

// Our windows that stay above the others carry this mark (a non-null
// value), so that the dialogs they open can stay above them in turn.
inline constexpr char kStaysAbove[] = "quillex-stays-above";
void keep_window_above(GtkWindow* window, bool above);
// Our toplevel window with the native id `id`, if it is there; main thread.
GtkWindow* own_window(std::uint64_t id);
// `dialog` belongs to `parent` (none when null): transient for it and, when
// `parent` stays above the others, above them as well.
void give_dialog_to(GtkWindow* dialog, GtkWindow* parent);

// While one lives (main thread), the toolkit's own words in the dialogs
// it makes are in the language of the dialog language source; once the
// last one has gone the process's environment is as it was, so programs
// it starts meet the user's own language list.
class DialogLanguage {
  public:
    DialogLanguage();
    ~DialogLanguage();
    DialogLanguage(const DialogLanguage&) = delete;
    DialogLanguage& operator=(const DialogLanguage&) = delete;

  private:
    bool entered_ = false;
};

// Window operations without an answer besides success.
// `hide_and_release` hides the window and, once it has stayed hidden for
// kReleaseHiddenPageAfter, drops its page (see WebHost::hide_and_release).
enum class WindowOp {
    show,
    load_page,
    hide,
    hide_and_wait,
    hide_and_release,
    minimize,
    unminimize,
    focus,
    close
};
inline constexpr std::chrono::seconds kReleaseHiddenPageAfter{5};
enum class WindowQuery { visible, minimized, focused };

// The engine behind WebHost. The host has checked names, labels and
// addresses before it calls; the engine carries calls made off the main
// thread to it as WebHost's rules say.
class WebEngine {
  public:
    virtual ~WebEngine() = default;

    // `name` is valid and new; main thread.
    virtual void register_scheme(const std::string& name, SchemeHandler handler) = 0;
    // The label is valid and new, `url` the full allowed address; main thread.
    virtual GuiResult<void> create_window(const WindowOptions& options, const std::string& url) = 0;

    virtual bool has_window(std::string_view label) const = 0;
    virtual std::vector<std::string> window_labels() const = 0;

    virtual GuiResult<void> window_op(std::string_view label, WindowOp op) = 0;
    virtual GuiResult<bool> query(std::string_view label, WindowQuery query) const = 0;
    virtual GuiResult<void> set_position(std::string_view label, ScreenPoint outer_top_left) = 0;
    virtual GuiResult<void> set_size(std::string_view label, ScreenSize inner) = 0;
    virtual GuiResult<void> set_title(std::string_view label, std::string_view title) = 0;
    virtual GuiResult<WindowBounds> bounds(std::string_view label) const = 0;
    virtual GuiResult<double> scale_factor(std::string_view label) const = 0;
    // The window's GTK window, or nullptr; main thread.
    virtual GtkWindow* gtk_window(std::string_view label) const = 0;

    // `script` for the pages that run; `early_script` (empty: none) goes to
    // a page that was asked for but has not started yet, once it has; a
    // window whose page was never asked for gets nothing, as its page reads
    // the current state when it loads. Without a label: every window.
    virtual GuiResult<void> post_script(std::optional<std::string_view> label, std::string script,
                                        std::string early_script) = 0;

    // Lets pages still starting finish their start (within a bound), then
    // destroys every window; main thread, once, before the host goes.
    virtual void shut_down() = 0;
};

// What the module's one entry point makes an engine from: the host's options
// (their handlers move into the engine) and the origins whose pages may be
// shown and may call commands. On failure the error says why.
struct WebEngineStart {
    WebHostOptions options;
    std::set<std::string, std::less<>> allowed_origins;
    std::shared_ptr<WebEngine> engine;
    std::string error;
};
using WebEngineFactory = void (*)(WebEngineStart& start);

inline constexpr const char* kWebEngineModule = "quillex-web-host.so";
inline constexpr const char* kWebEngineEntrySymbol = "quillex_web_engine_start";

GuiError no_window(std::string_view label);
// A GDK rectangle in logical pixels as physical ones.
ScreenRect scaled_rect(const GdkRectangle& r, int scale);

template <class T>
GuiResult<T> flatten(GuiResult<GuiResult<T>> nested) {
    if (!nested) return std::unexpected(nested.error());
    return std::move(*nested);
}

// `op` on the main thread: at once there, else carried over and awaited.
template <class F>
auto on_main(F&& op) -> std::invoke_result_t<F&> {
    if (is_main_thread()) return op();
    return flatten(call_on_main(op, std::chrono::seconds(10)));
}

// Responders answer through a function the engine gives them, which carries
// the answer to the main thread and finishes the request there.
SchemeResponder make_scheme_responder(std::function<void(SchemeResponse)> finish);
CallResponder make_call_responder(SchemeResponder answer, std::string allow_origin);

}  // namespace quillex::platform::detail

extern "C" void quillex_web_engine_start(quillex::platform::detail::WebEngineStart& start);
