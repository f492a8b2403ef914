/*
 * Supplies the document chooser with what it needs from the running app: its window, the main
 * window, the monitors, screen grabs, scrolling captures and file dialogs. A chooser is opened by
 * the capture action or by a command-line request, and the window's commands then select a route,
 * cancel or open a link. These entry points share one pending state in the app's services and pass
 * it on with a newly built port. Window work is sent to the main thread with a time limit, while
 * the waits for the screen to settle happen on the calling thread. A main window hidden for the
 * flow is brought back at the end if no tray icon could do it.
 */
#include "app/shell/document_chooser_link.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "app/capture/capture_session.hpp"
#include "app/capture/own_windows.hpp"
#include "app/capture/screen_grab.hpp"
#include "app/document_review/review_sessions.hpp"
#include "app/runtime/window_event_names.hpp"
#include "app/shell/answer_records.hpp"
#include "app/shell/app_services.hpp"
#include "app/shell/command_args.hpp"
#include "app/shell/dispatcher.hpp"
#include "app/shell/document_review_link.hpp"
#include "app/shell/editor_link.hpp"
#include "app/shell/native_dialogs.hpp"
#include "app/shell/region_picker_link.hpp"
#include "app/shell/scrolling_link.hpp"
#include "app/shell/window_ops.hpp"
#include "quillex/platform/diagnostics.hpp"
#include "quillex/platform/main_loop.hpp"
#include "quillex/platform/opener.hpp"
#include "quillex/platform/windows.hpp"

namespace quillex::shell {

namespace dc = document_capture;
using namespace std::chrono_literals;

namespace {

// The limit given to the calls that wait for the main thread, so that a busy main loop cannot hold
// a caller for ever.
constexpr auto kWindowWait = 10s;
// What the window manager takes to unmap a hidden or destroyed window.
constexpr auto kSettle = 120ms;

std::string text(App& app, int id) { return app.native_text(i18n::TextId(id)); }

// The values are matched to the fields of `RouteTexts` by position, so their order has to follow
// the struct's.
dc::RouteTexts route_texts(App& app) {
    return {text(app, 20),  text(app, 26),  text(app, 54), text(app, 171),
            text(app, 172), text(app, 173), text(app, 174)};
}

// The window that is drawn under the target's centre is the target itself.
dc::TargetVisibility target_visibility(App& app, std::uint32_t window, double x, double y) {
    // The centre can fall between two pixels, for example at 210.5 for a width of 421, while the
    // check wants whole coordinates.
    const scrolling::TargetCheck check = check_document_target(
        app, window, scrolling::round_saturated(x), scrolling::round_saturated(y));
    if (check == scrolling::TargetCheck::Ok) return dc::TargetVisibility::visible;
    if (check == scrolling::TargetCheck::Protected) return dc::TargetVisibility::protected_window;
    // Every other result of the check counts as unavailable, so a new kind of result would also
    // end here.
    return dc::TargetVisibility::unavailable;
}

// Two errors can come back as one text: the outer one if the main thread did not run the call, the
// inner one if there is no window host or it could not list the monitors. The list is returned by
// value, so the caller can use it off the main thread.
std::expected<std::vector<platform::MonitorInfo>, std::string> list_monitors(App& app) {
    auto listed = platform::call_on_main(
        [&]() -> std::expected<std::vector<platform::MonitorInfo>, std::string> {
            platform::WebHost* web = app.web();
            if (web == nullptr) return std::unexpected(std::string(kNotAvailable));
            auto monitors = web->monitors();
            if (!monitors) return std::unexpected(monitors.error().message);
            return *monitors;
        },
        kWindowWait);
    if (!listed) return std::unexpected(listed.error().message);
    return *listed;
}

// Off the main thread a route follows that may grab the screen: the window
// is first taken off it, so the grab cannot see it.
void close_chooser_window(App& app, bool before_grab) {
    if (app.web() == nullptr) return;  // no windows, and maybe no main loop to ask
    (void)platform::call_on_main(
        [&] {
            // Looked up again on the main thread, because the host may have gone since the check
            // above. A window that is already closed is no error either.
            platform::WebHost* web = app.web();
            if (web == nullptr || !web->has_window(dc::chooser_window_label)) return;
            // The result is ignored on purpose of the next step: the window is closed even if
            // hiding it failed.
            if (before_grab) (void)web->hide_and_wait(dc::chooser_window_label);
            (void)web->close(dc::chooser_window_label);
        },
        kWindowWait);
}

// Replaces an open chooser with a new one. The window is created invisible, then placed and sized,
// and only then shown, so it does not flash up at its default place.
std::expected<void, std::string> show_chooser_window(
    App& app, const std::optional<image::DesktopRect>& placement) {
    auto shown = platform::call_on_main(
        [&]() -> std::expected<void, std::string> {
            platform::WebHost* web = app.web();
            if (web == nullptr) return std::unexpected(std::string(kNotAvailable));
            const std::string label(dc::chooser_window_label);
            // The label is how the window is found again, so an earlier window that bears it has
            // to go before the new one is created.
            if (web->has_window(label)) (void)web->close(label);
            platform::WindowOptions options;
            options.label = label;
            options.url = std::string(dc::chooser_window_url);
            options.title = text(app, 170);
            options.inner_size = platform::ScreenSize{420, 390};
            // Centring applies only without a placement, since the position set below would
            // otherwise compete with it. The 420 by 390 size is likewise just the default that a
            // placement overrides.
            options.centered = !placement.has_value();
            options.visible = false;
            if (auto made = web->create_window(options); !made)
                return std::unexpected(made.error().message);
            // Failing to move or resize is tolerated: the chooser is still usable elsewhere,
            // whereas failing to create or show it ends the call with an error.
            if (placement) {
                (void)web->set_position(label, platform::ScreenPoint{placement->x, placement->y});
                (void)web->set_size(label,
                                    platform::ScreenSize{placement->width, placement->height});
            }
            if (auto visible = web->show(label); !visible)
                return std::unexpected(visible.error().message);
            focus_window(app, label);
            return {};
        },
        kWindowWait);
    if (!shown) return std::unexpected(shown.error().message);
    return *shown;
}

// Answers true only if this call took the window off the screen. A window that was absent or
// already hidden gives false, so the flow does not later show a window the user had hidden.
bool hide_main_window(App& app) {
    auto hidden = platform::call_on_main(
        [&] {
            platform::WebHost* web = app.web();
            if (web == nullptr || !web->has_window("main")) return false;
            auto visible = web->is_visible("main");
            // If the visibility cannot be read, the window is left alone.
            if (!visible || !*visible) return false;
            return web->hide("main").has_value();
        },
        kWindowWait);
    if (!hidden || !*hidden) return false;
    // Slept on the calling thread after the main-thread call has returned, so that call does not
    // hold up the main loop during the wait. Nothing was hidden on the false path, so it does not
    // wait.
    std::this_thread::sleep_for(kSettle);
    return true;
}

// Without a tray icon nothing on the screen would bring a hidden main
// window back, so a flow that hid it shows it again when it ends.
bool main_window_owed(App& app) { return !app.desktop().tray_icon_shown(); }

// Does nothing while a tray icon is shown. A failure to show the window is only logged, as the
// flow is over and has no one to answer.
void restore_main_window(App& app) {
    if (!main_window_owed(app)) return;
    (void)platform::call_on_main(
        [&] {
            if (auto shown = show_main_window(app); !shown)
                platform::diagnostic("Document capture: ", shown.error());
        },
        kWindowWait);
}

scrolling::ScrollTarget scroll_target(App& app, const dc::PendingChooser& pending, bool automatic) {
    scrolling::ScrollTarget target;
    target.title = pending.window_title;
    target.app = pending.exe_name;
    target.window = pending.target_window;
    target.x = pending.target_rect.x;
    target.y = pending.target_rect.y;
    target.width = pending.target_rect.width;
    target.height = pending.target_rect.height;
    target.automatic = automatic;
    // Both conditions have to hold. If the flow hid the main window and there is no tray icon, the
    // scrolling capture is told to show it afterwards; with a tray icon it stays hidden, as it
    // does in `restore_main_window`.
    target.show_main_after = pending.main_hidden && main_window_owed(app);
    return target;
}

Reply<Unit> chooser_answer(const std::expected<void, std::string>& done) {
    if (!done) return refusal(done.error());
    return Unit{};
}

}  // namespace

// The single pending chooser of the app, shared by the hotkey action, the window's commands, the
// close request and the request server.
dc::ChooserState& document_chooser_pending(App& app) {
    return app.services().document_chooser.get();
}

dc::ChooserPort document_chooser_port(App& app, Notifier notifier) {
    dc::ChooserPort port;
    dc::RoutePort& routes = port.routes;
    // The texts are read while the port is built, unlike the callbacks below, which ask the app
    // when they run. A port should therefore be made for each use and not kept.
    routes.texts = route_texts(app);
    routes.emit_refused = [&app](std::string_view reason) {
        (void)app.emit(runtime::event::document_capture_refused,
                       json::to_value(DocumentCaptureRefusal{std::string(reason)}));
    };
    // The notifier is captured by value because the parameter is gone once this function returns.
    routes.notify = [&app, notifier](const std::string& body) {
        notify_desktop_text(app, body, notifier);
    };
    // X11 windows cannot keep themselves out of a grab.
    routes.affinity = [](std::uint32_t) { return dc::CaptureAffinity::none; };
    routes.visibility = [&app](std::uint32_t window, double x, double y) {
        return target_visibility(app, window, x, y);
    };
    // The routes need only each monitor's bounds; the port's own `monitors` further down also
    // gives the work area and the scale.
    routes.monitors = [&app]() -> std::expected<std::vector<dc::MonitorRect>, std::string> {
        auto monitors = list_monitors(app);
        if (!monitors) return std::unexpected(monitors.error());
        std::vector<dc::MonitorRect> out;
        for (const platform::MonitorInfo& m : *monitors)
            out.push_back({double(m.bounds.x), double(m.bounds.y), double(m.bounds.width),
                           double(m.bounds.height)});
        return out;
    };
    // The caller receives a shared handle with its type erased and should keep it until the grab
    // is done.
    routes.prepare_pins = [&app]() -> std::expected<std::shared_ptr<void>, std::string> {
        return capture::hold_floating_windows_hidden(app_capture_system(app).own_windows);
    };
    routes.grab = [](const image::DesktopRect& r) {
        // Width and height are unsigned, but the grab takes signed values. A side of 3000000000 is
        // clamped to 2147483647; a plain cast would turn it into -1294967296.
        const auto side = [](std::uint32_t v) {
            return std::int32_t(
                std::min<std::uint32_t>(v, std::numeric_limits<std::int32_t>::max()));
        };
        return capture::gdi_capture_screen_rect(r.x, r.y, side(r.width), side(r.height));
    };
    routes.open_editor = [&app](image::Image picture) -> std::expected<void, std::string> {
        auto opened = open_capture_in_editor(app, picture);
        if (!opened) return std::unexpected(opened.error());
        return {};
    };
    // An empty inner optional means that no file was chosen, which is different from the error of
    // a dialog that failed.
    routes.pick_file = [&app](const dc::FileFilter& filter, std::optional<std::string> suggested)
        -> std::expected<std::optional<std::filesystem::path>, std::string> {
        platform::FileChoice choice;
        choice.title = app.native_text(kOpenDocumentTitle);
        choice.filter_name = filter.name;
        choice.extensions = filter.extensions;
        if (suggested) choice.proposed_name = *suggested;
        return await_file_choice(app, choice, "channel closed");
    };
    routes.review_open_file =
        [&app](const std::filesystem::path& path) -> std::expected<std::string, std::string> {
        auto opened = document_review::review_open_file(review_app(app), path);
        // The routes report plain text, so only the message of the review's error is kept and its
        // kind is dropped.
        if (!opened) return std::unexpected(opened.error().message);
        return *opened;
    };
    port.screen_taken = [&app] { return screenshot_selection_refusal(app); };
    port.hide_main_window = [&app] { return hide_main_window(app); };
    port.restore_main_window = [&app] { restore_main_window(app); };
    port.detect = [](std::optional<std::uint32_t> window)
        -> std::expected<dc::DetectedTarget, dc::DetectError> {
        return dc::detect_document_target(platform::system_windows(), window);
    };
    port.data_folder = [&app] { return app.data_folder(); };
    port.monitors = [&app]() -> std::expected<std::vector<dc::MonitorArea>, std::string> {
        auto monitors = list_monitors(app);
        if (!monitors) return std::unexpected(monitors.error());
        std::vector<dc::MonitorArea> out;
        for (const platform::MonitorInfo& m : *monitors)
            out.push_back({double(m.bounds.x), double(m.bounds.y), double(m.bounds.width),
                           double(m.bounds.height), double(m.work_area.x), double(m.work_area.y),
                           double(m.work_area.width), double(m.work_area.height), m.scale_factor});
        return out;
    };
    port.show_window = [&app](std::optional<image::DesktopRect> placement) {
        return show_chooser_window(app, placement);
    };
    // A select waits for the window to leave the screen before its route
    // grabs; a cancel on the main thread has nothing to wait for.
    port.destroy_window = [&app] {
        const bool before_grab = !platform::is_main_thread();
        close_chooser_window(app, before_grab);
        if (before_grab) std::this_thread::sleep_for(kSettle);
    };
    // Shares its start function with the page watch below. The last argument tells them apart, and
    // the page watch is never automatic.
    port.start_scrolling = [&app](const dc::PendingChooser& pending, bool automatic) {
        return start_document_scrolling(app, scroll_target(app, pending, automatic), false);
    };
    port.start_page_watch = [&app](const dc::PendingChooser& pending) {
        return start_document_scrolling(app, scroll_target(app, pending, false), true);
    };
    // Goes to the app's blocking pool, which is drained before the app's state ends, so a job may
    // use the app until it finishes.
    port.run_blocking = [&app](std::function<void()> job) { app.blocking().spawn(std::move(job)); };
    port.open_link = [](std::string_view url) -> std::expected<void, std::string> {
        if (auto opened = platform::open_uri(url); !opened)
            return std::unexpected(opened.error().message);
        return {};
    };
    return port;
}

ActionOutcome capture_document_action(App& app, const std::optional<ForegroundWindow>& foreground) {
    std::optional<std::uint32_t> window;
    // A window id that does not fit in 32 bits is treated as no window. Cutting it down would name
    // a different one: 4294967301 would become 5.
    if (foreground && foreground->window &&
        *foreground->window <= std::numeric_limits<std::uint32_t>::max())
        window = std::uint32_t(*foreground->window);
    auto outcome = dc::open_document_chooser(document_chooser_pending(app),
                                             document_chooser_port(app), window);
    if (!outcome) return std::unexpected(outcome.error());
    return {};
}

// Looks at a command before its usual handling. An empty result means the call is not for the
// chooser, which covers other commands, missing arguments and an action that is not the string
// "captureDocument". Otherwise the answer is final: null on success or the error's text.
std::optional<Answer> start_capture_of_document(App& app, const Call& call) {
    if (call.command != "start_capture" || !call.arguments) return std::nullopt;
    const json::Value* action = call.arguments->find("action");
    if (action == nullptr || !action->is_string() || action->as_string() != "captureDocument")
        return std::nullopt;
    auto opened = capture_document_action(app, std::nullopt);
    if (!opened) return Answer::error(opened.error());
    return Answer::null();
}

void document_chooser_close_requested(App& app) {
    // Taking the pending chooser out ends the flow, so a second close request finds nothing and
    // does not show the main window again. The window itself is not closed here.
    auto pending = document_chooser_pending(app).take();
    if (pending && pending->main_hidden) restore_main_window(app);
}

void register_document_chooser_requests(cli_server::CommandTable& table, App& app) {
    table.set(
        cli_ipc::Command::document_capture,
        [&app](const cli_ipc::CliRequest& request, const cli_server::RequestContext& context) {
            // The handler and its port are made for each request, so a language change takes
            // effect without registering the command again.
            return dc::document_capture_handler(document_chooser_pending(app),
                                                document_chooser_port(app))(request, context);
        });
}

namespace commands {

Reply<std::optional<dc::ChooserView>> cmd_document_chooser_state(App& app, const Call& call) {
    auto view = dc::document_chooser_state(document_chooser_pending(app), call.window_label);
    if (!view) return refusal(view.error());
    // An empty view is a normal answer and reaches the caller as null; only an error is turned
    // into a refusal.
    return std::move(*view);
}

Reply<Unit> cmd_document_chooser_select(App& app, const Call& call,
                                        const DocumentChooserSelectArgs& args) {
    // The route is read before the pending chooser is touched, so a malformed one is refused as an
    // invalid argument and the chooser stays open for another try.
    auto route = dc::read_route(args.route);
    if (!route) return refusal(invalid_args(call, "route", route.error()));
    return chooser_answer(dc::document_chooser_select(
        document_chooser_pending(app), document_chooser_port(app), call.window_label, *route));
}

Reply<Unit> cmd_document_chooser_cancel(App& app, const Call& call) {
    return chooser_answer(dc::document_chooser_cancel(
        document_chooser_pending(app), document_chooser_port(app), call.window_label));
}

// Works without the pending state, so opening the link neither ends nor changes the chooser's
// flow.
Reply<Unit> cmd_document_chooser_open_companion_link(App& app, const Call& call) {
    return chooser_answer(
        dc::document_chooser_open_companion_link(document_chooser_port(app), call.window_label));
}

}  // namespace commands
}  // namespace quillex::shell
