/*
 * Turns a capture request into an installed session and a placed, still hidden overlay window.
 * begin_capture_selection first settles under start_lock whether the request may go ahead, raises
 * start_in_progress and notes the session generation. After the delay it runs the window and grab
 * steps on a spawned task with a time limit, through selection_route or full_screen_route. Both
 * routes hide our windows, grab, hand the session to begin_capture_recovery and then emit the
 * ready event. A step that fails or runs late ends the session and brings the main window back,
 * and the noted generation lets late steps see that they were overtaken.
 */
#include "app/capture/capture_start.hpp"

#include <array>
#include <future>
#include <memory>

#include "app/capture/capture_overlay.hpp"
#include "app/capture/capture_recovery.hpp"
#include "app/capture/grab_jobs.hpp"
#include "app/runtime/bounded_wait.hpp"
#include "app/runtime/window_event_names.hpp"

namespace quillex::capture {
namespace {

using namespace std::chrono_literals;

// Actions whose result belongs to a subsystem this build does not have:
// refused before anything changes, rather than opening an overlay whose
// result could not be carried out.
constexpr std::array<CaptureAction, 3> kUnavailableActions = {
    CaptureAction::capture_text,
    CaptureAction::capture_scrolling,
    CaptureAction::capture_document,
};

// For other actions, such as pick_colour, the cursor is not read and the routes get an empty one.
bool takes_pointer_image(CaptureAction action) {
    return action == CaptureAction::region || action == CaptureAction::repeat_area ||
           action == CaptureAction::active_window || action == CaptureAction::fullscreen_save ||
           action == CaptureAction::fullscreen_upload;
}

// The command line answers the permission text with its permission code.
StartFailure failure(std::string message) {
    // The kind has to be worked out before the message is moved into the result, since
    // failure_kind reads the text.
    const ErrorKind kind = failure_kind(message);
    return StartFailure{std::move(message), kind};
}

// Clears the start-in-progress flag however the start ends.
struct StartGuard {
    // Create the guard only after this start has raised the flag itself. On an earlier busy return
    // it would clear the flag of the start that is still running.
    std::atomic<bool>& flag;
    ~StartGuard() { flag.store(false); }
};

// Floating windows (pins) hidden for a grab come back when this goes.
class FloatingBack {
  public:
    // The list sits behind a unique_ptr so that moving the object leaves a null pointer behind.
    // The moved-from object then shows nothing, and the windows come back once, when the final
    // holder is destroyed.
    explicit FloatingBack(std::vector<HiddenWindow> hidden)
        : hidden_(std::make_unique<std::vector<HiddenWindow>>(std::move(hidden))) {}
    ~FloatingBack() {
        if (!hidden_) return;
        for (const HiddenWindow& w : *hidden_)
            if (w.show_again) w.show_again();
    }
    FloatingBack(FloatingBack&&) = default;

  private:
    std::unique_ptr<std::vector<HiddenWindow>> hidden_;
};

// Our own windows stay out of the grab; the main window comes back when
// the session ends, pins once the grab is done.
std::expected<FloatingBack, std::string> hide_own_for_grab(CaptureSystem& system) {
    auto hidden = hide_own_windows(system.host, system.own_windows);
    if (!hidden) return std::unexpected(hidden.error());
    return FloatingBack(std::move(*hidden));
}

// Grabs one monitor and lays the capture window over it. An empty result also covers a start that
// was overtaken, so success does not prove that a session was installed.
std::expected<void, std::string> full_screen_route(CaptureSystem& system,
                                                   const CaptureStartRequest& request,
                                                   std::uint64_t generation, bool main_was_visible,
                                                   std::optional<SystemCursor> cursor) {
    CaptureHost& host = system.host;
    auto pointer = host.pointer_position();
    if (!pointer) return std::unexpected(pointer.error());
    auto monitor = host.monitor_at(*pointer);
    if (!monitor) return std::unexpected(monitor.error());
    // The outer value is the query's own failure, the inner one says whether a monitor holds the
    // pointer. With none under it the primary monitor is used, and just the lack of both gives the
    // no-screen text.
    if (!*monitor) {
        monitor = host.primary_monitor();
        if (!monitor) return std::unexpected(monitor.error());
        if (!*monitor) return std::unexpected(i18n::interface_text(kNoScreen));
    }
    const platform::MonitorInfo chosen = **monitor;
    // Kept in a local until the route returns, so hidden pins come back on each way out, failures
    // included.
    auto hidden = hide_own_for_grab(system);
    if (!hidden) return std::unexpected(hidden.error());
    ScreenGrabRequest grab{request.action,
                           std::move(cursor),
                           chosen.scale_factor,
                           {static_cast<double>(pointer->x), static_cast<double>(pointer->y)},
                           {chosen.bounds.x, chosen.bounds.y},
                           request.shift,
                           false};
    // The still's place on a running recording's timeline is the moment
    // before the grab, as for the desktop grab.
    RecordingStill still = host.recording_still();
    // The job borrows host and grab by reference, so this call must not return while the job can
    // still run.
    auto session = run_blocking_and_wait(
        host, [&] { return capture_screens_blocking(host.screen(), host.clock(), grab); });
    if (!session) return std::unexpected(session.error());
    session->still = std::move(still);
    // A false result means this session was not installed because the generation moved on. The
    // capture window then belongs to another start, so it is left alone and no error is raised.
    if (!begin_capture_recovery(system, std::move(*session), generation, main_was_visible))
        return {};
    // The session is already installed from here on. A window error returned below relies on
    // begin_capture_selection to end that session again.
    if (auto moved = host.set_window_position(kCaptureWindow, chosen.bounds.x, chosen.bounds.y);
        !moved)
        return moved;
    if (auto sized =
            host.set_window_size(kCaptureWindow, chosen.bounds.width, chosen.bounds.height);
        !sized)
        return sized;
    if (auto placed = host.place_window_rect(kCaptureWindow, chosen.bounds); !placed) return placed;
    return emit_capture_ready(host, request.action);
}

// The overlay over the whole desktop, for the selection actions.
std::expected<void, std::string> selection_route(CaptureSystem& system,
                                                 const CaptureStartRequest& request,
                                                 std::uint64_t generation, bool main_was_visible,
                                                 std::optional<SystemCursor> cursor) {
    CaptureHost& host = system.host;
    // Read before the windows are hidden and the grab runs, so a slow grab does not shift the
    // monitor that counts as active.
    auto pointer = host.pointer_position();
    if (!pointer) return std::unexpected(pointer.error());
    auto hidden = hide_own_for_grab(system);
    if (!hidden) return std::unexpected(hidden.error());
    RecordingStill still = host.recording_still();
    auto grab = run_blocking_and_wait(host, [&] {
        return grab_desktop_job(host.screen(), &host.window_system(), host.clock(), cursor, true);
    });
    if (!grab) return std::unexpected(grab.error());
    // A missing window list is not fatal for a region: it goes on without window areas and leaves
    // a diagnostic. The active window cannot be found without the list, so that action stops here.
    if (grab->window_list_error) {
        host.diagnostic("Window selection unavailable: " + *grab->window_list_error);
        if (request.action == CaptureAction::active_window)
            return std::unexpected(host.native_text(kTextCaptureFailed));
    }
    // The active window is the front-most capturable one, wherever the
    // pointer is.
    std::optional<Rect> preselected;
    if (request.action == CaptureAction::active_window) {
        if (grab->window_areas.empty())
            return std::unexpected(host.native_text(kTextNoCapturableWindow));
        preselected = grab->window_areas.front();
    }
    // A start that another one has overtaken during the grab leaves the
    // capture window where the newer start put it.
    if (system.state.generation.load() != generation) return {};
    if (auto placed = place_capture_window(host, grab->desktop); !placed) return placed;
    // Read back after placing, so choices.overlay holds the rectangle the window reports and not
    // the one asked for.
    auto overlay = host.client_rect(kCaptureWindow);
    if (!overlay) return std::unexpected(overlay.error());

    DesktopSessionChoices choices;
    choices.action = request.action;
    // First relative to the desktop's corner, then scaled to image pixels. With the desktop
    // starting at x 40, the pointer at 45 and a coordinate scale of 2, the pointer is 5.0 and px
    // is 10.
    choices.pointer = {static_cast<double>(pointer->x - grab->desktop.x),
                       static_cast<double>(pointer->y - grab->desktop.y)};
    const auto px = round_to_u32(choices.pointer.first * grab->coordinate_scale);
    const auto py = round_to_u32(choices.pointer.second * grab->coordinate_scale);
    // Testing r.x <= px first keeps the unsigned difference from wrapping, and subtracting avoids
    // a sum that could overflow. The far edge is outside: an area at x 0 with width 40 holds 39
    // but not 40.
    const auto holds_pointer = [&](const Rect& r) {
        return r.x <= px && px - r.x < r.width && r.y <= py && py - r.y < r.height;
    };
    // The first area holding the pointer wins. If none does, active_monitor keeps its default.
    for (std::size_t i = 0; i < grab->monitor_areas.size(); ++i) {
        if (holds_pointer(grab->monitor_areas[i])) {
            choices.active_monitor = i;
            break;
        }
    }
    choices.skip_background = request.shift;
    choices.scale_factor = grab->point_scales.empty() ? 1.0 : grab->point_scales.front();
    choices.overlay = *overlay;
    // Must be built before the grab is moved into the session job, because it copies the layout
    // and scales out of it. The two empty sizes are filled in once the session knows them.
    RememberedAreaQuery query{request.action, grab->layout, grab->point_scales, {}, {}};
    auto session = build_desktop_session_job(std::move(*grab), choices);
    if (!session) return std::unexpected(session.error());
    session->window_selection = preselected;
    session->still = std::move(still);
    // The hook is optional; without it a region or repeat capture opens with no remembered area.
    if (system.remembered_area &&
        (request.action == CaptureAction::region || request.action == CaptureAction::repeat_area)) {
        // Areas are stored in the sizes a command-line selection answers in.
        query.image = PixelSize{session->width, session->height};
        query.desktop = session->desktop_geometry.value_or(query.image);
        RememberedArea area = system.remembered_area(query);
        session->remembered_selection = area.remembered_selection;
        session->repeat_selection = area.repeat_selection;
        session->repeat_notice = std::move(area.repeat_notice);
        // An area that cannot be repeated leaves an ordinary region capture.
        if (session->repeat_notice) session->action = CaptureAction::region;
    }
    // The generation may also have moved while the session was being built, after the test above.
    // A session that comes too late is dropped here and no ready event is sent.
    if (!begin_capture_recovery(system, std::move(*session), generation, main_was_visible))
        return {};
    return emit_capture_ready(host, request.action);
}

}  // namespace

// Returns once the steps have finished or their time limit has passed, so the caller waits through
// the delay and the grab. An empty result can mean opened, ignored as busy, cancelled during the
// delay or overtaken.
std::expected<void, StartFailure> begin_capture_selection(CaptureSystem& system,
                                                          CaptureStartRequest request) {
    CaptureState& state = system.state;
    CaptureHost& host = system.host;
    // A program with scrolling capture says so by taking its selections.
    const bool scrolling_built = request.action == CaptureAction::capture_scrolling &&
                                 system.scrolling_selection.start != nullptr;
    // The same for text capture with its recognition.
    const bool text_built =
        request.action == CaptureAction::capture_text && static_cast<bool>(system.text_capture);
    // Scrolling and text capture pass when their hooks are set. Document capture has no hook and
    // is refused. Pin capture is not in the table and depends on its own hook alone.
    if ((!scrolling_built && !text_built &&
         std::find(kUnavailableActions.begin(), kUnavailableActions.end(), request.action) !=
             kUnavailableActions.end()) ||
        (request.action == CaptureAction::capture_pin && !system.pin_capture))
        return std::unexpected(failure(std::string(kNotAvailable)));
    // Command-line rules: being busy is an error instead of silence, an open overlay is not
    // focused, and the capture delay is skipped.
    bool cli = request.action == CaptureAction::cli_select;
    if (request.action == CaptureAction::pick_colour) {
        // A pick that a command-line request waits for follows its rules.
        std::lock_guard lock(state.cli_pick.slot_mutex);
        cli = state.cli_pick.pending != nullptr;
    }
    const auto busy = [&]() -> std::expected<void, StartFailure> {
        if (cli) return std::unexpected(failure(std::string(kFinishOpenCaptureForCli)));
        return {};
    };

    // A running countdown or scrolling capture owns the screen for now.
    const auto screen_taken = [&] {
        return host.countdown_running() ||
               (system.scrolling_selection.active && system.scrolling_selection.active());
    };
    // Lets a request made during a countdown return without waiting for start_lock. The test is
    // repeated under the lock, since a countdown may begin in between.
    if (host.countdown_running()) return busy();
    std::uint64_t generation = 0;
    {
        // Held from the busy tests until the flag is raised. Otherwise two requests arriving
        // together could both find nothing running and both start.
        std::unique_lock start(state.start_lock);
        if (screen_taken()) return busy();
        if (state.start_in_progress.load()) {
            // A repeated request right after a start is a double press.
            const auto ended =
                platform::MonotonicTime(std::chrono::nanoseconds(state.start_delay_ended.load()));
            // Zero means the delay is not over yet, which counts as quietly busy. If the delay
            // ended at 10 s, a request at 11.5 s is ignored, and one at 12 s gets the text about
            // finishing the current capture.
            if (cli || ended == platform::MonotonicTime{} ||
                host.clock().monotonic_now() - ended < 2s)
                return busy();
            return std::unexpected(failure(host.native_text(kTextFinishCurrentCapture)));
        }
        // A visibility query that fails counts as not visible, so the session test below decides
        // instead.
        if (host.window_exists(kCaptureWindow) &&
            host.window_visible(kCaptureWindow).value_or(false)) {
            if (!cli) host.focus_window(kCaptureWindow);
            return busy();
        }
        bool stale = false;
        {
            // Locks are taken in the order session_mutex, then pending_mutex. A session with no
            // overlay on screen is stale when no presentation is pending or the pending one has
            // reached kOverlayTimeout. The result is acted on after both locks are released.
            std::lock_guard lock(state.session_mutex);
            if (state.session) {
                std::lock_guard pending(state.pending_mutex);
                stale =
                    !state.pending_presentation ||
                    host.clock().monotonic_now() - *state.pending_presentation >= kOverlayTimeout;
            }
        }
        if (stale) (void)finish_capture_on_main(system, std::nullopt, FinishCancel{});
        {
            // Looked at again because a session that was not stale, or that is still there after
            // the cancel, keeps the screen.
            std::lock_guard lock(state.session_mutex);
            if (state.session) return busy();
        }
        // Back to zero before the delay, or a time left from an earlier start would make a request
        // during this countdown look late.
        state.start_delay_ended.store(0);
        state.start_in_progress.store(true);
        generation = state.generation.load();
    }
    // From here on each return, including a cancelled delay, lowers the flag.
    StartGuard guard{state.start_in_progress};

    if (!cli) {
        auto counted = host.run_capture_delay(request.delayed);
        if (!counted) return std::unexpected(failure(std::move(counted.error())));
        if (!*counted) return {};  // cancelled: nothing opens
    }
    // Requests that arrive during the grab measure their two seconds from this moment.
    state.start_delay_ended.store(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                      host.clock().monotonic_now().time_since_epoch())
                                      .count());

    {
        // Taken after the delay, since the user may switch windows while it runs, and before the
        // steps touch our own windows.
        std::lock_guard lock(state.foreground_mutex);
        state.previous_foreground = host.foreign_foreground_window();
    }
    // Noted before the steps hide the main window, as afterwards nothing here could tell whether
    // to show it again.
    const bool main_was_visible =
        host.window_exists(kMainWindow) && host.window_visible(kMainWindow).value_or(false);
    // If the capture window is already showing by now, the session behind it is not this start's,
    // and a failure below must not end it.
    const bool capture_was_visible =
        host.window_exists(kCaptureWindow) && host.window_visible(kCaptureWindow).value_or(false);

    // The steps get copies: when they pass the time limit they are left to
    // end on their own, and the session end below makes the generation
    // drop whatever session they build.
    auto steps = [&system, request, generation,
                  main_was_visible]() -> std::expected<void, std::string> {
        // Reached through system, because the outer host reference is not captured. The system
        // itself is held by reference and must outlive steps that overrun.
        CaptureHost& host = system.host;
        // Checked after the delay, during which the window may have gone or come into use.
        if (!host.window_exists(kCaptureWindow))
            return std::unexpected(i18n::interface_text(kCaptureWindowNotReady));
        auto visible = host.window_visible(kCaptureWindow);
        if (!visible) return std::unexpected(visible.error());
        if (*visible) return std::unexpected(host.native_text(kTextFinishCurrentCapture));
        if (host.window_exists(kRegionWindow)) {
            auto region_visible = host.window_visible(kRegionWindow);
            if (!region_visible) return std::unexpected(region_visible.error());
            if (*region_visible) {
                // A region window that will not hide is destroyed, to keep it out of the picture.
                // The pause gives the screen time to redraw without it.
                if (!host.hide_window(kRegionWindow)) {
                    if (auto destroyed = host.destroy_window(kRegionWindow); !destroyed)
                        return destroyed;
                }
                host.sleep(100ms);
            }
        }
        std::optional<SystemCursor> cursor;
        if (takes_pointer_image(request.action)) {
            // Failing to read the cursor costs just the pointer image; the capture goes on.
            if (auto read = capture_system_cursor(host.screen()); read && *read)
                cursor = std::move(**read);
        }
        if (is_selection_action(request.action))
            return selection_route(system, request, generation, main_was_visible,
                                   std::move(cursor));
        return full_screen_route(system, request, generation, main_was_visible, std::move(cursor));
    };
    // A packaged_task cannot be copied, so the shared pointer lets the spawned lambda be copied
    // and keeps the task alive after a timeout. A future from it does not block when destroyed,
    // unlike one from std::async, so late steps do not hold up the return.
    auto task =
        std::make_shared<std::packaged_task<std::expected<void, std::string>()>>(std::move(steps));
    auto finished = task->get_future();
    host.spawn([task] { (*task)(); });
    // No value means the time limit passed, which is reported with the general capture-failed
    // text.
    std::expected<void, std::string> done =
        runtime::capture_start_timeout(std::move(finished))
            .value_or(std::unexpected(host.native_text(kTextCaptureFailed)));
    if (done) return {};

    if (!capture_was_visible) (void)finish_capture_on_main(system, std::nullopt, FinishCancel{});
    if (main_was_visible) {
        (void)host.show_main_window();
        host.focus_window(kMainWindow);
    }
    return std::unexpected(failure(std::move(done.error())));
}

// The delayed name is handled before the lookup because it is a region capture with a flag. Names
// that match nothing fail before any state is touched.
std::expected<void, StartFailure> start_capture_action(CaptureSystem& system,
                                                       std::string_view action, bool shift) {
    CaptureStartRequest request;
    request.shift = shift;
    if (action == "delayedAreaCapture") {
        request.action = CaptureAction::region;
        request.delayed = true;
    } else if (auto known = capture_action_from_name(action)) {
        request.action = *known;
    } else {
        return std::unexpected(failure(i18n::interface_text(kInvalidCaptureAction)));
    }
    return begin_capture_selection(system, std::move(request));
}

// The command-line selection is refused by name here. Callers get just the message; the error kind
// is dropped.
std::expected<void, std::string> start_capture(CaptureSystem& system, std::string_view action) {
    if (action == "cliSelect") return std::unexpected(system.host.native_text(kTextCaptureFailed));
    // Shift held as the front end asks for a capture skips the automatic
    // background, as it does for the shortcuts and the tray.
    auto started = start_capture_action(system, action, system.host.shift_held());
    if (!started) return std::unexpected(std::move(started.error().message));
    return {};
}

// A request ignored as busy counts as success, so pressing a shortcut twice raises no
// notification. On failure the event carries the exact message, while the notification shows a
// fixed text.
void capture_action_task(CaptureSystem& system, std::string_view action, bool shift) {
    auto started = start_capture_action(system, action, shift);
    if (started) return;
    (void)system.host.emit(runtime::event::capture_error, json::Value(started.error().message));
    system.host.notify(kTextCaptureFailed);
}

}  // namespace quillex::capture
