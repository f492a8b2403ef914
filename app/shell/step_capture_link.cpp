/*
 * Adapts the running app to the host interface a step-capture session calls, and answers the step
 * commands sent by the app's windows. A command reaches the session through app_step_capture; the
 * session's host turns its requests into window calls, screen grabs, pointer presses and events.
 * Creating, showing and closing windows is handed to the main loop with a ten-second limit, while
 * grabs use a separate screen connection under a mutex. The guide selection and the exports are
 * held by the app's services, so separate requests work on the same state.
 */
#include "app/shell/step_capture_link.hpp"

#include <algorithm>
#include <cmath>

#include "app/capture/capture_session.hpp"
#include "app/capture/own_windows.hpp"
#include "app/capture/screen_grab.hpp"
#include "app/encoding/monitor_layouts.hpp"
#include "app/input_tracks/pointer_input.hpp"
#include "app/input_tracks/x11_input_source.hpp"
#include "app/runtime/window_event_names.hpp"
#include "app/settings/settings_accessors.hpp"
#include "app/shell/app_services.hpp"
#include "app/shell/command_args.hpp"
#include "app/shell/command_glue.hpp"
#include "app/shell/dispatcher.hpp"
#include "app/shell/native_dialogs.hpp"
#include "app/shell/recording_link.hpp"
#include "app/shell/steps_link.hpp"
#include "app/shell/window_ops.hpp"
#include "app/steps/guide_requests.hpp"
#include "quillex/platform/diagnostics.hpp"
#include "quillex/platform/files.hpp"
#include "quillex/platform/main_loop.hpp"
#include "quillex/platform/opener.hpp"

namespace quillex::shell {

namespace {

using namespace std::chrono_literals;
constexpr i18n::TextId step_capture_title = 144;
constexpr i18n::TextId step_guides_title = 145;
constexpr i18n::TextId still_capturing_text = 149;
// One text for several refusals: a window that may not ask, no web host, and a main-loop call that
// gave no result.
constexpr i18n::TextId unavailable_text = 150;

platform::WindowOptions hud_options(App& app) {
    platform::WindowOptions o;
    o.label = std::string(steps::step_hud_label);
    o.url = std::string(steps::step_hud_page);
    o.title = app.native_text(step_capture_title);
    // Unscaled size; open_hud_on_main sets the real one once it knows the monitor's scale.
    o.inner_size = platform::ScreenSize{steps::step_hud_width, steps::step_hud_height};
    // Made hidden, because its place and size are settled only after it exists; open_hud_on_main
    // shows it as its last step.
    o.visible = false;
    // Shown without taking the focus from the window being captured, but
    // it takes it when the user turns to it, so Pause and Finish answer
    // the keys as well as the mouse.
    o.focused = false;
    o.decorations = false;
    o.resizable = false;
    o.always_on_top = true;
    o.skip_taskbar = true;
    return o;
}

}  // namespace

// The guide the guide window was last asked to show; it outlives the window.
struct GuideSelection {
    // Held just while value is copied in or out, not across any window call.
    std::mutex mutex;
    // Guide id and whether the step limit was reached; empty until a guide is first asked for by
    // id.
    std::optional<std::pair<std::string, bool>> value;
};

namespace {

GuideSelection& guide_selection(App& app) { return app.services().guide_selection.get(); }

// Brings the guide window forward, or makes it if there is none. With an id, the selection is
// stored before any window is touched, so it stands even if showing the window then fails. Without
// an id, the earlier selection is kept and an existing window is only raised.
std::expected<void, std::string> show_step_guide_window(App& app,
                                                        const std::optional<std::string>& id,
                                                        bool limit_reached) {
    if (id) {
        GuideSelection& selection = guide_selection(app);
        std::lock_guard lock(selection.mutex);
        selection.value = std::pair{*id, limit_reached};
    }
    // Two results are nested here: the outer one says whether the main loop answered, the inner
    // one how the window work went.
    auto shown = platform::call_on_main(
        [&]() -> std::expected<void, std::string> {
            platform::WebHost* web = app.web();
            if (web == nullptr) return std::unexpected(app.native_text(unavailable_text));
            const auto failed = [](const platform::GuiError& e) {
                return std::unexpected(e.message);
            };
            // A page that is already loaded learns of the new choice by event; a new window gets
            // it through its URL further down.
            if (web->has_window(steps::guide_window_label)) {
                if (id)
                    (void)app.emit_to(steps::guide_window_label, runtime::event::step_guide_select,
                                      json::to_value(steps::GuideSelection{*id, limit_reached}));
                if (auto r = web->unminimize(steps::guide_window_label); !r)
                    return failed(r.error());
                // Hidden while the language changed: shown in the new one.
                if (auto r = web->set_title(steps::guide_window_label,
                                            app.native_text(step_guides_title));
                    !r)
                    return failed(r.error());
                // The window may be minimised, hidden or both, so both are undone before the focus
                // is asked for. The first call that fails ends the sequence with its message.
                if (auto r = web->show(steps::guide_window_label); !r) return failed(r.error());
                if (auto r = web->focus(steps::guide_window_label); !r) return failed(r.error());
                return {};
            }
            platform::WindowOptions o;
            o.label = std::string(steps::guide_window_label);
            // The choice travels in the URL, as there is no page yet that could receive the select
            // event.
            o.url = steps::guide_window_url(id, limit_reached);
            o.title = app.native_text(step_guides_title);
            o.inner_size = platform::ScreenSize{1000, 720};
            o.min_inner_size = platform::ScreenSize{720, 480};
            if (auto made = web->create_window(o); !made) return failed(made.error());
            // Like the main window, it stays out of the steps' pictures.
            app_capture_system(app).own_windows.add(steps::guide_window_label);
            (void)web->focus(steps::guide_window_label);
            return {};
        },
        10s);
    // A call without a result gets the general text, as it has no window error to tell; otherwise
    // the inner result goes back unchanged.
    if (!shown) return std::unexpected(app.native_text(unavailable_text));
    return *shown;
}

// What a capture session sees of the app. It keeps the app by reference, so the app must outlive
// it, and it owns the pointer input and the screen connection used for grabs.
class AppStepHost final : public steps::StepCaptureHost {
  public:
    explicit AppStepHost(App& app)
        : app_(app),
          pointer_(
              std::make_shared<input_tracks::PointerInput>(input_tracks::make_x11_input_source())) {
    }

    std::string native_text(int id) override {
        return app_.native_text(static_cast<i18n::TextId>(id));
    }

    // True while the recorder records, holds a segment or is busy, or while a countdown runs. With
    // no recorder made yet, only the countdown decides. The recorder's state lock is released
    // before the countdown is read.
    bool recording_or_countdown() override {
        if (recording::Recorder* recorder = made_recorder(app_)) {
            auto fields = recorder->state().lock();
            // A poisoned state is no proof that nothing records.
            if (!fields) return true;
            if ((*fields)->recording || (*fields)->segment || (*fields)->busy) return true;
        }
        return app_.state().countdowns.is_running();
    }

    std::expected<std::filesystem::path, std::string> guides_dir() override {
        return step_guides_dir(app_);
    }

    // The caller can use the returned handle only for its lifetime, hence the void type. Presses
    // are rewritten into the steps' own type, and a failure keeps its busy flag, so a pointer
    // already in use can be told from other errors.
    std::expected<std::shared_ptr<void>, steps::StepStartError> acquire_pointer(
        std::function<void(const steps::StepPress&)> callback) override {
        auto held = pointer_->acquire(
            [callback = std::move(callback)](const input_tracks::PointerPress& p) {
                callback(steps::StepPress{p.at, p.x, p.y, p.button});
            });
        if (!held)
            return std::unexpected(steps::StepStartError{held.error().busy, held.error().text});
        return std::move(*held);
    }

    // Both on the capture thread, over a connection of its own.
    std::vector<steps::StepMonitor> monitors() override {
        // The same mutex as in capture(), since either of them may be the one that opens the
        // connection.
        std::lock_guard lock(screen_mutex_);
        std::vector<steps::StepMonitor> out;
        // A screen that cannot be opened looks the same to the caller as one without monitors: the
        // list is empty and no error is given.
        if (!open_screen()) return out;
        for (const encoding::MonitorLayout& m : encoding::list_monitor_layouts(*screen_))
            out.push_back({m.scale_factor, m.x, m.y, m.width, m.height});
        return out;
    }

    // Grabs one monitor with the app's own windows taken off the screen. The mutex is held from
    // the hiding to the restoring, so two grabs cannot mix their hide and restore steps.
    std::expected<image::Image, std::string> capture(const steps::StepMonitor& m) override {
        std::lock_guard lock(screen_mutex_);
        if (!open_screen())
            return std::unexpected(i18n::interface_text(capture::no_screen_message));
        capture::CaptureSystem& system = app_capture_system(app_);
        auto hidden = capture::hide_own_windows(system.host, system.own_windows);
        // If hiding fails, no grab is made, so no picture is returned that could show the app's
        // windows.
        if (!hidden) return std::unexpected(hidden.error());
        auto picture = capture::gdi_capture_screen_rect(*screen_, m.left, m.top,
                                                        static_cast<std::int32_t>(m.width),
                                                        static_cast<std::int32_t>(m.height));
        // Restoring comes before the picture is looked at, so the windows are put back after a
        // failed grab too. A failed restore is only logged and does not cost the step its picture.
        if (auto shown = capture::restore_own_windows(system.host, *hidden); !shown)
            platform::diagnostic("Step capture: ", shown.error());
        return picture;
    }

    std::expected<bool, std::string> open_hud() override {
        auto opened = platform::call_on_main(
            [this]() -> std::expected<bool, std::string> { return open_hud_on_main(); }, 10s);
        if (!opened) return std::unexpected(app_.native_text(unavailable_text));
        return *opened;
    }

    void close_hud() override {
        auto closed = platform::call_on_main(
            [this]() -> std::expected<void, std::string> {
                platform::WebHost* web = app_.web();
                // A counter that is already gone counts as closed, so closing twice is no error.
                if (web == nullptr || !web->has_window(steps::step_hud_label)) return {};
                if (auto gone = web->close(steps::step_hud_label); !gone)
                    return std::unexpected(gone.error().message);
                return {};
            },
            10s);
        // The label leaves the list whatever the close answered. The method has no result, so a
        // call that did not complete and a window that did not close are both only logged.
        app_capture_system(app_).own_windows.remove(steps::step_hud_label);
        if (!closed)
            platform::diagnostic("Step capture counter: ", closed.error().message);
        else if (!*closed)
            platform::diagnostic("Step capture counter: ", closed->error());
    }

    // Names no window, unlike the guide events, because the counter is not the only window that
    // may follow the session. Without a web host the status is dropped.
    void emit_state(const steps::StepStatus& status) override {
        if (platform::WebHost* web = app_.web())
            (void)web->emit(runtime::event::step_capture_state, steps::step_status_json(status));
    }

    // Only the guide window is told; while it does not exist the event is dropped.
    void guide_changed(const std::string& guide_id) override {
        platform::WebHost* web = app_.web();
        if (web == nullptr || !web->has_window(steps::guide_window_label)) return;
        (void)app_.emit_to(steps::guide_window_label, runtime::event::step_guide_changed,
                           json::to_value(steps::GuideChanged{guide_id}));
    }

    // The call's result is dropped, so the session is not told when the main loop fails to answer.
    void minimise_windows() override {
        (void)platform::call_on_main([this] { minimize_main_and_step_guide_windows(app_); }, 10s);
    }

    void restore_windows() override {
        // While the tray icon is shown the windows stay minimised; minimise_windows has no such
        // condition, so the two are not always a pair.
        if (app_.desktop().tray_icon_shown()) return;
        (void)platform::call_on_main([this] { unminimize_main_and_step_guide_windows(app_); }, 10s);
    }

    std::expected<void, std::string> show_guide_window(const std::string& guide_id,
                                                       bool limit_reached) override {
        return show_step_guide_window(app_, guide_id, limit_reached);
    }

    void show_main_empty() override {
        (void)platform::call_on_main(
            [this] {
                // The event is sent even if the window could not be shown; that failure is only
                // logged.
                if (auto shown = show_main_window(app_); !shown)
                    platform::diagnostic("Step capture: ", shown.error());
                (void)app_.emit_to("main", runtime::event::step_capture_empty, json::Value());
            },
            10s);
    }

    void spawn(std::function<void()> work) override { app_.tasks().spawn(std::move(work)); }

  private:
    // Call with screen_mutex_ held. The connection is opened once and kept; a failed open leaves
    // the pointer null, so the next call tries again.
    bool open_screen() {
        if (!screen_) screen_ = platform::open_screen(std::string());
        return screen_ != nullptr;
    }

    // Runs on the main loop. Makes the counter if needed, then moves, sizes, measures, places and
    // shows it. A success is always true; whatever goes wrong comes back as an error text.
    std::expected<bool, std::string> open_hud_on_main() {
        platform::WebHost* web = app_.web();
        if (web == nullptr) return std::unexpected(app_.native_text(unavailable_text));
        const std::string_view label = steps::step_hud_label;
        // A counter left from an earlier opening, even one that failed halfway, is reused and goes
        // through the same placing as a new one.
        if (!web->has_window(label)) {
            if (auto made = web->create_window(hud_options(app_)); !made)
                return std::unexpected(made.error().message);
        }
        // X11 cannot keep a window out of a grab: every step's grab takes
        // the counter off the screen first, as it does with our other windows.
        app_capture_system(app_).own_windows.add(label);
        auto monitor = window_monitor_bounds(app_);
        if (!monitor) return std::unexpected(monitor.error());
        const double scale = monitor->scale_factor;
        const platform::ScreenRect area = monitor->bounds;
        // A first move to the monitor's corner, so that the size is set and measured with the
        // window on the monitor it is meant for. The final place needs that measured size and is
        // set further down.
        if (auto moved = web->set_position(label, {area.x, area.y}); !moved)
            return std::unexpected(moved.error().message);
        // Turns the unscaled counter size into pixels, rounded to the nearest: at scale 1.25 a
        // side of 101 gives 126.25 and becomes 126.
        const platform::ScreenSize size{
            static_cast<std::uint32_t>(std::lround(steps::step_hud_width * scale)),
            static_cast<std::uint32_t>(std::lround(steps::step_hud_height * scale))};
        if (auto sized = web->set_size(label, size); !sized)
            return std::unexpected(sized.error().message);
        auto bounds = web->bounds(label);
        if (!bounds) return std::unexpected(bounds.error().message);
        // The outer size is what has to fit on the monitor. An outer width of 0 is no usable
        // measure, so the requested size then stands in for both sides.
        const platform::ScreenSize outer =
            bounds->outer.width > 0
                ? platform::ScreenSize{bounds->outer.width, bounds->outer.height}
                : size;
        // The wanted place, worked out from one monitor's area and scale alone.
        const steps::HudPlace place = steps::step_hud_position(
            area.x, area.y, area.width, area.height, scale, outer.width, outer.height);
        auto monitors = web->monitors();
        if (!monitors) return std::unexpected(monitors.error().message);
        std::vector<capture::MonitorRect> rects;
        for (const platform::MonitorInfo& m : *monitors)
            rects.push_back({m.bounds.x, m.bounds.y, m.bounds.width, m.bounds.height});
        // The wanted place is then checked against the rectangles of all monitors, and the
        // position that comes back is the one used.
        const capture::Position at =
            capture::place_rect_in_monitor(place.x, place.y, outer.width, outer.height, rects);
        if (auto moved = web->set_position(label, {at.x, at.y}); !moved)
            return std::unexpected(moved.error().message);
        // Shown last, so a newly made counter is not seen at its interim corner or size.
        if (auto shown = web->show(label); !shown) return std::unexpected(shown.error().message);
        return true;
    }

    App& app_;
    // Made once with the host; every acquire_pointer call goes through this one input.
    std::shared_ptr<input_tracks::PointerInput> pointer_;
    // Covers screen_ and its use: opening it, listing monitors and grabbing.
    std::mutex screen_mutex_;
    // Null until monitors() or capture() first needs it, then kept for the host's lifetime.
    std::unique_ptr<platform::ScreenCapture> screen_;
};

}  // namespace

steps::StepCapture& app_step_capture(App& app) {
    return app.services().step_capture.get([&app] {
        // The host is handed to the session and kept nowhere else here. It refers back to the app,
        // so the session must not outlast the app.
        return std::make_shared<steps::StepCapture>(std::make_shared<AppStepHost>(app));
    });
}

std::optional<std::string> capturing_step_guide(App& app) {
    // Asking makes the session object if there is none yet, but starts no capture; the same holds
    // for step_capture_busy.
    return app_step_capture(app).capturing_guide_id();
}

bool step_capture_busy(App& app) { return app_step_capture(app).busy(); }

Reply<steps::StepStatus> cmd_step_capture(App& app, const Call& call, const ActionArgs& args) {
    const std::string& window = call.window_label;
    // Checked before the session is fetched, so a refused window does not cause one to be made.
    if (window != "main" && window != steps::guide_window_label && window != steps::step_hud_label)
        return refusal(app.native_text(unavailable_text));
    steps::StepCapture& capture = app_step_capture(app);
    // Each branch that reaches the check at the end has replaced this default; an unknown action
    // returns before that.
    std::expected<steps::StepStatus, std::string> result;
    if (args.action == "start") {
        result = capture.start();
    } else if (args.action == "pause") {
        result = capture.pause();
    } else if (args.action == "resume") {
        result = capture.resume();
    } else if (args.action == "status") {
        result = capture.status();
    } else if (args.action == "stop") {
        // stop() answers with more than the status, so its error and its status are taken out
        // separately; the other actions give the status directly.
        auto stopped = capture.stop(std::nullopt, false, true);
        if (!stopped) return refusal(stopped.error());
        result = stopped->status;
    } else {
        return refusal("Unknown step capture action.");
    }
    if (!result) return refusal(result.error());
    return std::move(*result);
}

// Reads the request, fills a context with callbacks into the app and hands both to
// steps::step_guide_request. The steps code thus reaches windows, dialogs and the running session
// only through that context.
Reply<SortedKeys<steps::GuideAnswer>> cmd_step_guide(App& app, const Call& call) {
    // Comes first because the value read on the next line no longer shows that a key was repeated.
    if (auto repeated = repeated_key_error(call, "request")) return refusal(*repeated);
    auto value = arg_required<json::Value>(call, "request");
    if (!value) return refusal(value.error());
    auto request = steps::read_guide_request(*value);
    if (!request) return refusal(invalid_args(call, "request", request.error()));
    // A failure is not returned yet: context.root stays empty, and the check just before the
    // dispatch decides whether this request can do without the folder.
    auto root = step_guides_dir(app);
    steps::GuideRequestContext context;
    if (root) context.root = *root;
    context.capturing = [&app] { return capturing_step_guide(app); };
    // Refers to the selection held by the app's services and returns a copy made under its lock,
    // so the caller reads it without holding the mutex.
    context.selection = [&selection = guide_selection(app)] {
        std::lock_guard lock(selection.mutex);
        return selection.value;
    };
    // The limit flag is false, as the window is opened here by a request and not by a session that
    // ran into its limit.
    context.open_window = [&app](const std::optional<std::string>& id) {
        return show_step_guide_window(app, id, false);
    };
    context.changed = [&app](const std::string& id) {
        (void)app.emit_to(steps::guide_window_label, runtime::event::step_guide_changed,
                          json::to_value(steps::GuideChanged{id}));
    };
    // The export's dialog belongs to the guide window that asks, which is
    // on the screen while the main window may well be hidden.
    context.choose_export_target = [&app, asker = call.window_label](steps::ExportFormat format,
                                                                     const std::string& proposed)
        -> std::expected<std::optional<std::filesystem::path>, std::string> {
        // Stays empty if the output folder cannot be resolved; the dialog is still opened, just
        // without a folder to start in.
        std::filesystem::path start;
        if (auto folder = settings::resolve_output_directory(
                app.state().settings, file_names::MediaKind::image,
                file_names::UserFolders::from_environment()))
            start = *folder;
        // Every format but html is written to a chosen folder, so the proposed file name is used
        // only for html.
        if (format != steps::ExportFormat::html)
            return await_folder_choice(app, app.native_text(step_guides_title), start, asker);
        platform::FileChoice choice;
        choice.mode = platform::FileChoice::Mode::save;
        choice.proposed_name = proposed;
        choice.filter_name = "HTML";
        choice.extensions = {"html"};
        choice.start_folder = start;
        // The export never replaces a file, so asking would only mislead.
        choice.confirm_replace = false;
        return await_file_choice(app, choice, "channel closed", {}, asker);
    };
    context.reveal =
        [&app](const std::filesystem::path& written) -> std::expected<void, std::string> {
        // The file manager is asked through the main loop, which only runs
        // with the app's windows.
        if (app.web() == nullptr) return std::unexpected(app.native_text(unavailable_text));
        if (auto opened = platform::reveal_path(written); !opened)
            return std::unexpected(opened.error().message);
        return {};
    };
    // Both texts are looked up for each request, so they follow the language in use at that time.
    context.still_capturing = app.native_text(still_capturing_text);
    context.unavailable = app.native_text(unavailable_text);
    context.exports = app_guide_exports(app);
    // Opening the window needs no folder; everything else does.
    if (!root && call.window_label == steps::guide_window_label &&
        !steps::opens_guide_window(**request))
        return refusal(root.error());
    // A call from another window gets past the folder check even when there is no folder; its
    // label goes along here, so it is judged by its window and not told about the folder.
    auto answer = steps::step_guide_request(context, call.window_label, **request);
    if (!answer) return refusal(answer.error());
    return SortedKeys<steps::GuideAnswer>{std::move(*answer)};
}

// Checks the window, then the headers, the body and the export, and writes only after all of them
// pass.
Reply<Unit> cmd_step_guide_export_image(App& app, const Call& call) {
    if (call.window_label != steps::guide_window_label)
        return refusal(app.native_text(unavailable_text));
    const std::string* token = platform::find_header(call.headers, "quillex-guide-token");
    // Accepts tab and 0x20 to 0x7E. Taking the byte as unsigned keeps values from 0x80 up from
    // turning negative; they are refused. An empty token passes, since all_of is true for an empty
    // range, and is then refused by the export lookup below.
    const auto visible = [](unsigned char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); };
    if (token == nullptr || !std::all_of(token->begin(), token->end(), visible))
        return refusal("Missing export token.");
    const auto index = editor_request_header(call.headers, "quillex-guide-index");
    if (!index) return refusal("Missing step index.");
    // The picture has to come as the raw body, so a call that carries arguments is refused like a
    // body that is no step image.
    if (call.arguments || !steps::is_step_image_body(call.body))
        return refusal(std::string(steps::invalid_step_image_error));
    // Yields a path only for an open export and a step it has, so the caller's token and index are
    // not made into a path here.
    auto target = app_guide_exports(app)->staged_image_path(*token, *index);
    if (!target) return refusal(target.error());
    // The same index gives the same path, so a picture sent again replaces the earlier one. The
    // atomic write keeps a failed attempt from leaving half a picture in its place.
    if (auto written = platform::write_file_atomic(*target, call.body); !written)
        return refusal(written.error().text());
    return Unit{};
}

// Not limited to the guide on show: an open export of any other guide ends as well.
void step_guide_window_destroyed(App& app) { app_guide_exports(app)->cancel_all(); }

std::shared_ptr<steps::GuideExports> app_guide_exports(App& app) {
    // The caller gets a share in the ownership, so the object stays alive while a request still
    // uses it.
    return app.services().guide_exports.shared();
}

}  // namespace quillex::shell
