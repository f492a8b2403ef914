/*
 * Keeps the recording controls window, the outline around the recorded area and the tray in step
 * with the recorder. A change of the recording is stored as a snapshot in the shared HudLoop and
 * wakes its thread, which reads the recorder again, also once a second while controls are present,
 * and hands the snapshot to update_on_main. Window work happens there, on the main thread.
 * Commands from the page go the other way: they act on the recorder or change flags in the
 * snapshot and wake the loop. The loop is made on first use and has to be told to end before the
 * main thread stops serving calls.
 */
#include "app/shell/hud_link.hpp"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "app/capture/capture_session.hpp"
#include "app/capture/screen_grab.hpp"
#include "app/countdown/badge_window.hpp"
#include "app/input_tracks/track_files.hpp"
#include "app/recording_overlays/hud.hpp"
#include "app/recording_overlays/hud_positions.hpp"
#include "app/runtime/window_event_names.hpp"
#include "app/shell/app_services.hpp"
#include "app/shell/command_args.hpp"
#include "app/shell/dispatcher.hpp"
#include "app/shell/recording_link.hpp"
#include "app/shell/tray_menu.hpp"
#include "app/shell/window_ops.hpp"
#include "quillex/platform/diagnostics.hpp"
#include "quillex/platform/image_window.hpp"
#include "quillex/platform/main_loop.hpp"
#include "quillex/platform/outline_window.hpp"
#include "quillex/platform/screen.hpp"

namespace quillex::shell {
namespace {

namespace ro = recording_overlays;
using namespace std::chrono_literals;

constexpr std::uint32_t kOutlineColour = 0x70E896;

// Takes the settings lock. A caller that also needs the snapshot lock must already hold that one,
// as cmd_recording_hud_state does.
std::string ui_language(App& app) {
    return app.state().settings.read([](const settings::Settings& s) { return s.language; });
}

// The sums are 64-bit because a position plus a width can pass the 32-bit range. The comparisons
// are strict, so rectangles that merely touch do not overlap: one that ends at x 316 is clear of
// one that starts there.
bool overlaps(const platform::ScreenRect& a, const platform::ScreenRect& b) {
    return std::int64_t{a.x} < std::int64_t{b.x} + b.width &&
           std::int64_t{b.x} < std::int64_t{a.x} + a.width &&
           std::int64_t{a.y} < std::int64_t{b.y} + b.height &&
           std::int64_t{b.y} < std::int64_t{a.y} + a.height;
}

// The recorded area on the desktop: its monitor's corner plus the area.
std::optional<platform::ScreenRect> desktop_rect(const ro::HudArea& area) {
    auto monitors = platform::system_screen().monitors();
    if (!monitors) return std::nullopt;
    for (const platform::Monitor& m : *monitors) {
        if (m.id != area.monitor) continue;
        // An area starting at 100 on a monitor whose corner is at 1920 lies at 2020 on the
        // desktop. The sum is made in 64 bits and checked before it is narrowed; a negative size
        // is rejected because it would turn into a huge unsigned one.
        const std::int64_t x = std::int64_t{m.x} + area.x, y = std::int64_t{m.y} + area.y;
        if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX || area.width < 0 ||
            area.height < 0)
            return std::nullopt;
        return platform::ScreenRect{std::int32_t(x), std::int32_t(y), std::uint32_t(area.width),
                                    std::uint32_t(area.height)};
    }
    // The monitor is no longer listed. The caller then has no known area, so it draws no outline
    // and does not count the controls as clear of it.
    return std::nullopt;
}

}  // namespace

// The one loop of the controls, on a thread of its own that the app ends
// before its windows and pools go.
struct HudLoop {
    // Has a lock of its own. The loop reads it while holding `mutex`, so code that runs under the
    // state's lock must not take `mutex`.
    ro::HudState state;
    // Guards `wake` and `stop`, nothing else in this struct.
    std::mutex mutex;
    std::condition_variable woken;
    // Stays set until the loop takes it, so a change that arrives during an update is not lost,
    // and several changes before the next pass become one.
    bool wake = false;
    bool stop = false;
    std::thread thread;
    // Main-thread state: the outline and whether the controls stay clear of
    // the recorded area (X11 has no capture exclusion).
    std::unique_ptr<platform::OutlineWindow> outline;
    // Worked out when a fresh recording places the controls and kept until the next placement;
    // ordinary ticks and drags do not change it.
    bool clear_of_area = false;
    // The language the window's title was last written in.
    std::string titled_in;
    // Set by the page's `drag`, cleared when a fresh recording places the
    // controls: only a drag of the user's is saved as their place.
    std::atomic<bool> drag_armed{false};
    // Main-thread state of a drag in progress: the pointer and window
    // positions where it started, and which drag the timer belongs to.
    std::uint64_t drag_generation = 0;
    bool dragging = false;

    void notify() {
        {
            std::lock_guard lock(mutex);
            wake = true;
        }
        woken.notify_all();
    }
    // Asks the loop to end without waiting for it. `stop` is never cleared, so an ended loop
    // cannot be started again.
    void end() {
        {
            std::lock_guard lock(mutex);
            stop = true;
        }
        woken.notify_all();
    }
    bool ended() {
        std::lock_guard lock(mutex);
        return stop;
    }
    // The thread uses this object through a plain pointer, so it must be joined before the members
    // go. If this runs on the main thread, the loop cannot get its calls served, which is why
    // run_loop asks in short turns and checks ended() between them.
    ~HudLoop() {
        end();
        if (thread.joinable()) thread.join();
    }
};

namespace {

void run_loop(App& app, HudLoop& loop);

// Every grab takes the recorded area's outline off the screen (unmapped
// when this returns) and puts it back afterwards, as it does the controls.
std::expected<capture::ShowAgain, std::string> hide_outline_for_grab(App& app) {
    // Weak, because the work below may reach the main thread after the loop has gone; the lock
    // then gives null and nothing is touched.
    std::weak_ptr<HudLoop> alive = app.services().hud.weak();
    auto hidden = platform::call_on_main(
        [alive] {
            auto loop = alive.lock();
            return loop && loop->outline && loop->outline->hide_for_grab();
        },
        2s);
    // Without an answer in 2 s nobody knows whether the outline is off the screen, so this is an
    // error and not a quiet success.
    if (!hidden) return std::unexpected(hidden.error().message);
    // There was no outline to hide. The caller still gets something it can call, and it does
    // nothing.
    if (!*hidden) return capture::ShowAgain([] {});
    // Posted without waiting. The outline may have been closed or replaced since it was hidden, so
    // loop and outline are both looked up again.
    return capture::ShowAgain([alive] {
        platform::post_to_main([alive] {
            if (auto loop = alive.lock(); loop && loop->outline) loop->outline->show_again();
        });
    });
}

// Gives the app's loop and makes it at the first call. The thread and the hider are set up inside
// the maker, so later calls add neither a second thread nor a second hider.
HudLoop& hud_loop(App& app) {
    return app.services().hud.get([&app] {
        auto loop = std::make_shared<HudLoop>();
        // The thread gets a plain pointer: a shared one would let the thread keep its own loop
        // alive, and the destructor that ends it would not run. The join in that destructor keeps
        // the pointer valid.
        HudLoop* raw = loop.get();
        loop->thread = std::thread([&app, raw] { run_loop(app, *raw); });
        app_capture_system(app).own_windows.add_hider(
            [&app] { return hide_outline_for_grab(app); });
        return loop;
    });
}

}  // namespace

// True when the controls must not appear in the picture, which then allows them on screen only
// beside the recorded area. Unknown options count as a video, the careful choice.
bool hud_conceals(const std::optional<encoding::RecordingOptions>& started_with) {
    return !started_with || started_with->mode == "video";
}

// A transition outranks the plain flags: a recording that is being paused gives `pausing` although
// `paused` may still be false. No phase means no controls.
std::optional<ro::HudPhase> hud_phase_of(const recording::RecordingStatus& status) {
    using T = recording::RecordingTransition;
    if (status.transition) {
        switch (*status.transition) {
            case T::starting:
                // There is nothing to control until the recording has started.
                return std::nullopt;
            case T::pausing:
                return ro::HudPhase::pausing;
            case T::resuming:
                return ro::HudPhase::resuming;
            case T::stopping:
                return ro::HudPhase::finishing;
            case T::restarting:
                return ro::HudPhase::restarting;
        }
    }
    if (!status.recording) return std::nullopt;
    return status.paused ? ro::HudPhase::paused : ro::HudPhase::recording;
}

namespace {

// Turns the recorder's status into the record the controls show. An empty result, from no status
// or no phase, makes the controls go away.
std::optional<ro::HudSnapshot> hud_snapshot_of(App& app, const recording::RecordingStatus* status) {
    if (status == nullptr) return std::nullopt;
    const std::optional<ro::HudPhase> phase = hud_phase_of(*status);
    if (!phase) return std::nullopt;
    ro::HudSnapshot s;
    s.phase = *phase;
    // Can be false while a phase is set, because a transition gives a phase whatever this flag
    // says.
    s.has_recording = status->recording;
    s.elapsed_millis = status->elapsed_millis;
    s.running = status->recording && !status->paused;
    s.can_pause = true;
    s.microphone_muted = status->microphone_muted;
    // An area is relative to its display and is translated later by desktop_rect; a grabbed
    // window's rectangle is used as desktop coordinates as it stands. The area wins if both are
    // set.
    if (status->area)
        s.area = ro::HudArea{status->area->display_id, status->area->x, status->area->y,
                             std::int32_t(status->area->width), std::int32_t(status->area->height)};
    else if (const auto& grab = status->window_grab)
        s.grabbed = platform::ScreenRect{grab->x, grab->y, grab->width, grab->height};
    // Without active options the controls are concealed and no time limit is set.
    const auto options = app_recorder(app).active_options();
    s.conceal = hud_conceals(options ? std::optional(options->options) : std::nullopt);
    if (options) s.limit_millis = ro::hud_limit_millis(options->options.stop_after_minutes);
    return s;
}

// The controls' record and the tray's tooltip brought up to date with the
// recording as it stands now.
void refresh_hud_record(App& app, HudLoop& loop) {
    // A status that cannot be had is treated as no recording, for the controls and for the tray
    // alike.
    auto status = app_recorder(app).status(false);
    ro::store_hud_status(loop.state, hud_snapshot_of(app, status ? &*status : nullptr));
    tray_recording_changed(app, status && status->recording);
}

// The left and top edges belong to the rectangle, the right and bottom ones do not: a width of
// 1920 from 0 holds x 0 to 1919.
bool contains(const platform::ScreenRect& r, std::int32_t x, std::int32_t y) {
    return x >= r.x && y >= r.y && std::int64_t{x} < std::int64_t{r.x} + r.width &&
           std::int64_t{y} < std::int64_t{r.y} + r.height;
}

// The window starts hidden because it is sized, placed and given its state before update_on_main
// shows it. It takes no focus, so the keyboard stays with the program being recorded. The width is
// a starting value that the first placement replaces.
platform::WindowOptions hud_window_options() {
    platform::WindowOptions o;
    o.label = std::string(ro::kHudLabel);
    o.url = std::string(ro::kHudPage);
    o.title = "quillex";
    o.inner_size = platform::ScreenSize{316, ro::kHudHeight};
    o.resizable = false;
    o.visible = false;
    o.decorations = false;
    o.always_on_top = true;
    o.focused = false;
    o.skip_taskbar = true;
    return o;
}

// The main-thread part of one update.
std::expected<void, std::string> update_on_main(App& app, HudLoop& loop, const ro::HudSnapshot& s,
                                                const std::string& language) {
    platform::WebHost* web = app.web();
    // An app without a web host has no windows to update, which counts as success.
    if (web == nullptr) return {};
    const std::string_view label = ro::kHudLabel;
    if (!s.present) {
        loop.outline.reset();
        // The window is hidden and not destroyed, so the next recording finds it ready. The page
        // is sent null, its word for no recording.
        if (!web->has_window(label)) return {};
        (void)web->emit_to(label, runtime::event::recording_hud_state, "null");
        (void)web->hide(label);
        return {};
    }
    if (!web->has_window(label)) {
        if (auto made = web->create_window(hud_window_options()); !made)
            return std::unexpected(made.error().message);
        // Grabs take the controls off the screen like our other windows.
        app_capture_system(app).own_windows.add(label);
    }
    // Stays empty when neither an area nor a window is known, or when the area's monitor is gone.
    std::optional<platform::ScreenRect> recorded;
    if (s.area)
        recorded = desktop_rect(*s.area);
    else
        recorded = s.grabbed;
    // Placement is done for a fresh recording alone. Repeating it on each tick would pull the
    // controls back from where the user dragged them.
    if (s.fresh) {
        loop.drag_armed = false;
        // The place the user chose for this monitor layout, when one is saved.
        auto monitors = web->monitors();
        if (!monitors) return std::unexpected(monitors.error().message);
        std::optional<ro::SavedPosition> saved;
        if (auto data = app.data_folder())
            saved = ro::saved_position_for(
                ro::load_hud_positions(*data).value_or(std::vector<ro::SavedPosition>{}),
                ro::monitor_layout_key(*monitors));
        // The empty error stands for "none found yet". The monitor whose work area holds the saved
        // point comes first; with no saved point, or one outside all work areas, the monitor under
        // the pointer is taken.
        std::expected<platform::MonitorInfo, std::string> monitor = std::unexpected(std::string());
        if (saved)
            for (const platform::MonitorInfo& m : *monitors)
                if (contains(m.work_area, saved->x, saved->y)) {
                    monitor = m;
                    break;
                }
        if (!monitor) monitor = countdown::monitor_under_pointer(*web);
        if (!monitor) return std::unexpected(monitor.error());
        // The controls' sizes are logical and the window is sized in pixels: a width of 316 at
        // scale 1.5 becomes 474.
        const double scale = monitor->scale_factor;
        const platform::ScreenSize size{
            static_cast<std::uint32_t>(std::lround(ro::hud_width(s) * scale)),
            static_cast<std::uint32_t>(std::lround(ro::kHudHeight * scale))};
        if (auto sized = web->set_size(label, size); !sized)
            return std::unexpected(sized.error().message);
        // Placement needs the outer size, which may differ from the size asked for. When it cannot
        // be read, or its width is still 0, the requested size stands in.
        auto outer = web->bounds(label);
        const platform::ScreenSize outer_size =
            outer && outer->outer.width > 0
                ? platform::ScreenSize{outer->outer.width, outer->outer.height}
                : size;
        const platform::ScreenPoint at = hud_placement(
            saved ? std::optional(platform::ScreenPoint{saved->x, saved->y}) : std::nullopt,
            *monitor, outer_size, *monitors);
        if (auto moved = web->set_position(label, at); !moved)
            return std::unexpected(moved.error().message);
        // Kept out of the recording by standing beside the recorded area.
        const platform::ScreenRect placed{at.x, at.y, outer_size.width, outer_size.height};
        // An unknown area counts as not clear, so a video keeps the controls hidden in that case.
        loop.clear_of_area = recorded.has_value() && !overlaps(placed, *recorded);
    }
    // The title follows a language change as the labels do.
    if (s.fresh || loop.titled_in != language) {
        (void)web->set_title(label, i18n::native_text(language, 168));
        loop.titled_in = language;
    }
    // Sent before the window is shown, so that the page does not appear with the state of an
    // earlier recording.
    if (auto sent = web->emit_to(label, runtime::event::recording_hud_state,
                                 ro::hud_state_json(s, language));
        !sent)
        return std::unexpected(sent.error().message);
    // Controls beside the area may always show; controls that overlap it may show only if the
    // recording need not conceal them.
    const bool may_show = loop.clear_of_area || !s.conceal;
    // Asked first so that show and hide are called on a change and not on each tick. When
    // visibility cannot be read, neither is called.
    auto visible = web->is_visible(label);
    if (may_show && visible && !*visible) (void)web->show(label);
    if (!may_show && visible && *visible) (void)web->hide(label);
    const std::optional<ro::HudArea> wanted = ro::outline_request(s);
    std::optional<platform::ScreenRect> frame;
    // The outline follows the controls: while they may not show, it is not drawn either.
    if (may_show && wanted && recorded)
        frame = ro::outline_frame(recorded->x, recorded->y, std::int32_t(recorded->width),
                                  std::int32_t(recorded->height));
    // An outline whose frame is unchanged is left alone, so the ticks do not make it flicker.
    if (!frame) {
        loop.outline.reset();
    } else if (!loop.outline || loop.outline->frame() != *frame) {
        // The old outline closes before the new one opens, so two are never up together. If
        // opening fails the pointer stays empty, and the next update tries again.
        loop.outline.reset();
        if (auto opened = platform::OutlineWindow::open(*frame, 3, kOutlineColour))
            loop.outline = std::move(*opened);
    }
    return {};
}

void save_dragged_position(App& app, HudLoop& loop, platform::ScreenPoint at) {
    // Nothing is saved unless the user began a drag since the last placement and the controls are
    // still present.
    if (!loop.drag_armed || !loop.state.get().present) return;
    platform::WebHost* web = app.web();
    auto monitors = web ? web->monitors() : std::unexpected(platform::GuiError{"no desktop"});
    if (!monitors) return;  // the layout is unknown: nothing to save it for
    const std::string layout = ro::monitor_layout_key(*monitors);
    // The monitors were read above, on the main thread; the file is written in a task so that the
    // disk does not hold that thread up. The layout key and the point are copied into the task.
    app.tasks().spawn([&app, layout, at] {
        auto data = app.data_folder();
        if (!data) {
            platform::diagnostic("Recording controls position: ", data.error());
            return;
        }
        if (auto failed = ro::save_hud_position(*data, {layout, at.x, at.y}))
            platform::diagnostic("Recording controls position: ", *failed);
    });
}

// The controls follow the pointer while the primary button stays down;
// where they end is saved for the monitor layout.
std::expected<void, std::string> start_drag(App& app, HudLoop& loop) {
    // Each drag gets a new number. After a second drag starts, the first one's check compares 1
    // with 2, gets false and knows that it has been replaced.
    const std::uint64_t generation = ++loop.drag_generation;
    std::weak_ptr<HudLoop> alive = app.services().hud.weak();
    const auto current = [alive, generation] {
        auto held = alive.lock();
        return held && held->drag_generation == generation;
    };
    const auto ended = [&app, alive](platform::ScreenPoint from,
                                     std::optional<platform::ScreenPoint> to) {
        auto held = alive.lock();
        if (!held) return;
        held->dragging = false;
        // A press without movement is not a chosen place. Saving it would pin the default position
        // for this monitor layout.
        if (to && *to != from) save_dragged_position(app, *held, *to);
    };
    loop.dragging = true;
    auto started = start_window_drag(app, std::string(ro::kHudLabel), current, ended);
    if (!started || !platform::left_button_down()) loop.dragging = false;
    return started;
}

void run_loop(App& app, HudLoop& loop) {
    pthread_setname_np(pthread_self(), "quillex-hud");
    for (;;) {
        {
            std::unique_lock lock(loop.mutex);
            // With controls present the wait ends after a second at the latest, which keeps the
            // shown state current. Without them the thread sleeps until it is woken, so an idle
            // app has no ticks.
            const bool present = loop.state.get().present;
            if (present)
                loop.woken.wait_for(lock, 1s, [&] { return loop.wake || loop.stop; });
            else
                loop.woken.wait(lock, [&] { return loop.wake || loop.stop; });
            if (loop.stop) return;
            // Cleared before the recorder is read: a change that comes later sets it again and
            // causes another pass.
            loop.wake = false;
        }
        // A tick also notices a recording whose FFmpeg ended by itself.
        refresh_hud_record(app, loop);
        // The whole update works from this copy, so changes by other threads meanwhile wait for
        // the next pass.
        const ro::HudSnapshot s = loop.state.take_fresh();
        const std::string language = ui_language(app);
        // The main thread has 10 s to take the work, asked in short turns:
        // once the loop is ended (at exit) the main thread may be waiting
        // for this one instead of turning its loop.
        auto update = [&] { return update_on_main(app, loop, s, language); };
        const auto give_up = std::chrono::steady_clock::now() + 10s;
        // The outer result says whether the main thread took the work, the inner one whether the
        // update itself succeeded.
        auto done = platform::call_on_main(update, 100ms);
        while (!done && !loop.ended() && std::chrono::steady_clock::now() < give_up)
            done = platform::call_on_main(update, 100ms);
        // Ending during the wait is a normal exit and is not reported. A plain timeout is, and the
        // loop then carries on.
        if (!done && loop.ended()) return;
        if (!done)
            platform::diagnostic("Recording controls: ", "Recording controls are unavailable.");
        else if (!*done)
            platform::diagnostic("Recording controls: ", done->error());
    }
}

}  // namespace

// Finds the controls' corner: the saved place if there is one, else the default on the target
// monitor, and then fits it to the work areas. A saved place from `monitors` that no longer match
// it is thereby moved as well.
platform::ScreenPoint hud_placement(std::optional<platform::ScreenPoint> saved,
                                    const platform::MonitorInfo& target, platform::ScreenSize outer,
                                    const std::vector<platform::MonitorInfo>& monitors) {
    // The margin is 20 logical units, so 30 pixels at scale 1.5. It is clamped before the cast
    // because converting a double outside the target's range is undefined; a scale that is not
    // finite gives a margin of 0.
    const double margin = std::round(target.scale_factor * 20);
    const auto clamped_margin = static_cast<std::uint32_t>(
        std::isfinite(margin) ? std::clamp(margin, 0.0, 4294967295.0) : 0.0);
    const platform::ScreenPoint wanted =
        saved ? *saved : ro::hud_default_position(target.work_area, outer, clamped_margin);
    std::vector<capture::MonitorRect> areas;
    for (const platform::MonitorInfo& m : monitors)
        areas.push_back({m.work_area.x, m.work_area.y, m.work_area.width, m.work_area.height});
    // With no monitors listed there is nothing to fit to, so the wanted place is returned
    // unchanged.
    if (areas.empty()) return wanted;
    const capture::Position at =
        capture::place_rect_in_monitor(wanted.x, wanted.y, outer.width, outer.height, areas);
    return {at.x, at.y};
}

// To be called after each change of the recording; the first call also starts the loop's thread.
void hud_recording_changed(App& app) {
    HudLoop& loop = hud_loop(app);
    // Stored here, on the caller's thread, so that whoever reads the record
    // after the change is told reads the new one; the loop then brings the
    // window in line.
    refresh_hud_record(app, loop);
    loop.notify();
}

// Looks the loop up without making one, so an exit without any recording does not start a thread
// just to stop it. It returns before the thread has ended; the join is left to HudLoop's
// destructor.
bool stop_hud_loop(App& app) {
    HudLoop* loop = app.services().hud.made();
    if (loop == nullptr) return false;
    loop->end();
    return true;
}

Reply<std::optional<ro::HudView>> cmd_recording_hud_state(App& app, const Call& call) {
    // Calls from other windows get null, and so does the controls' page when no recording is
    // present.
    if (call.window_label != ro::kHudLabel) return std::nullopt;
    HudLoop& loop = hud_loop(app);
    // The snapshot lock comes before the settings lock.
    return loop.state.with([&](ro::HudSnapshot& s) -> std::optional<ro::HudView> {
        if (!s.present) return std::nullopt;
        return ro::hud_view(s, ui_language(app));
    });
}

Reply<Unit> cmd_recording_hud_action(App& app, const Call& call, const HudActionArgs& args) {
    // Other windows cannot drive the recorder through this command: their calls succeed and do
    // nothing.
    if (call.window_label != ro::kHudLabel) return Unit{};
    HudLoop& loop = hud_loop(app);
    // Hands the failure back to the page as a refusal; used for the microphone and for the drag.
    // `reported` below answers with success even after a failure, because the main window tells
    // it.
    auto outcome = [](auto result) -> Reply<Unit> {
        if (!result) return refusal(result.error());
        return Unit{};
    };
    // The controls show no errors: a failure brings up the main window,
    // which shows the event.
    const auto reported = [&app](auto result, std::string_view event) -> Reply<Unit> {
        if (!result) {
            (void)show_main_window(app);
            (void)app.emit(event, json::Value(std::string(result.error())));
        }
        return Unit{};
    };
    const auto hover_or_outline = [&loop](HudAction a) {
        const bool changed = loop.state.with([&](ro::HudSnapshot& s) {
            if (a == HudAction::outline) {
                // Without a recorded area there is nothing to outline, as when a window is
                // recorded, so the pin stays as it is and the loop is not woken.
                if (!s.area) return false;
                s.outline_pinned = !s.outline_pinned;
                return true;
            }
            const bool inside = a == HudAction::enter;
            // The exchange returns the old value, so a second enter in a row is no change and
            // causes no update.
            return std::exchange(s.pointer_inside, inside) != inside;
        });
        // Done after the state's lock is released: the loop takes its mutex first and the state
        // second, and notifying under the state's lock would reverse that order and could
        // deadlock.
        if (changed) loop.notify();
        return Reply<Unit>(Unit{});
    };
    switch (args.action) {
        case HudAction::stop:
            return reported(stop_active_recording(app), runtime::event::capture_error);
        case HudAction::pause:
            return reported(app_recorder(app).pause(), runtime::event::recording_quick_error);
        case HudAction::resume:
            return reported(app_recorder(app).resume(), runtime::event::recording_quick_error);
        case HudAction::toggle_microphone:
            return outcome(app_recorder(app).toggle_microphone());
        case HudAction::mark:
            // The marker's outcome is told by the notice, so the page gets success in either case.
            add_recording_marker_with_notice(app, [&app] { return add_recording_marker(app); });
            return Unit{};
        case HudAction::restart:
            // The controls get their answer at once; a restart waits for
            // FFmpeg to stop and start again, and tells its failure itself.
            app.tasks().spawn([&app] {
                auto restarted = app_recorder(app).restart();
                if (!restarted) {
                    (void)show_main_window(app);
                    (void)app.emit(runtime::event::recording_quick_error,
                                   json::Value(restarted.error().message));
                }
            });
            return Unit{};
        case HudAction::outline:
        case HudAction::enter:
        case HudAction::leave:
            return hover_or_outline(args.action);
        case HudAction::drag: {
            // Set before the drag starts, because save_dragged_position checks it when the drag
            // ends.
            loop.drag_armed = true;
            // Two results again: no answer from the main thread within 10 s gives the general
            // refusal, while a drag that could not start gives its own error.
            auto started = platform::call_on_main([&] { return start_drag(app, loop); }, 10s);
            if (!started) return refusal(i18n::interface_text(i18n::kRecordingControlsUnavailable));
            return outcome(*started);
        }
    }
    return Unit{};
}

Reply<std::optional<input_tracks::pointer_track::ClickTrack>> cmd_recording_pointer_track(
    App& app, const Call&, const IdArgs& args) {
    // The id has to be in the history before a path is built from it; an unlisted one gives null.
    const std::vector<settings::HistoryEntry> entries = app.state().history.get_history();
    if (std::ranges::none_of(entries, [&](const auto& e) { return e.id == args.id; }))
        return std::nullopt;
    auto data = app.data_folder();
    if (!data) return refusal(data.error());
    auto folder = input_tracks::recording_data_path_for_id(*data, args.id);
    if (!folder) return refusal(folder.error());
    auto track = input_tracks::pointer_track::pointer_track_read(*folder);
    // A track that cannot be read is logged and answered like a missing one, whereas a missing
    // data folder or an id that gives no path is refused.
    if (!track) {
        platform::diagnostic("Pointer data: ", track.error());
        return std::nullopt;
    }
    // The read worked but the recording has no pointer data, which is a normal result.
    if (!*track) return std::nullopt;
    return input_tracks::pointer_track::click_track(**track);
}

}  // namespace quillex::shell
