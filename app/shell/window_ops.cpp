/*
 * Shows, places, minimizes and drags the app's windows through the WebHost that app.web() gives,
 * which may be null and is checked before each use. Failures of the host come back as text, except
 * where a call is best effort and its result is dropped. Showing the main window picks a monitor
 * and centres on it with the arithmetic in placement, and opening a settings tab builds on that. A
 * drag outlives the call that starts it: it goes on as a chain of short steps posted to the main
 * loop.
 */
#include "app/shell/window_ops.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>

#include "app/runtime/window_event_names.hpp"
#include "quillex/platform/image_window.hpp"
#include "quillex/platform/main_loop.hpp"

namespace quillex::shell {
namespace {

std::unexpected<std::string> fail(const platform::GuiError& error) {
    return std::unexpected(error.message);
}

// Adds in 64 bits and caps at the largest 32-bit value: 2147483600 plus 100 gives 2147483647.
// There is no lower cap, so the offset must not be negative; centred_in passes none below zero.
std::int32_t saturating_add(std::int32_t base, std::int64_t offset) {
    const std::int64_t sum = static_cast<std::int64_t>(base) + offset;
    return static_cast<std::int32_t>(
        std::min<std::int64_t>(sum, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

namespace placement {

// The whole window has to fit in one work area; one that straddles two monitors does not count,
// and without monitors the answer is false. Shared edges are inside: on an area 1920 wide from x
// 0, a window 920 wide fits at x 1000 but not at 1001.
bool on_some_work_area(const platform::ScreenRect& outer,
                       std::span<const platform::MonitorInfo> monitors) {
    const std::int64_t left = outer.x, top = outer.y;
    const std::int64_t right = left + outer.width, bottom = top + outer.height;
    return std::any_of(monitors.begin(), monitors.end(), [&](const platform::MonitorInfo& m) {
        const auto& a = m.work_area;
        return left >= a.x && top >= a.y && right <= std::int64_t(a.x) + a.width &&
               bottom <= std::int64_t(a.y) + a.height;
    });
}

// Half the spare room goes before the window: 800x600 on a 1920x1040 area at (0, 40) lands at
// (560, 260). A window larger than the area has no spare room and starts at the area's top left
// corner.
platform::ScreenPoint centred_in(const platform::ScreenRect& work_area,
                                 platform::ScreenSize outer_size) {
    const std::int64_t spare_w =
        std::max<std::int64_t>(0, std::int64_t(work_area.width) - outer_size.width);
    const std::int64_t spare_h =
        std::max<std::int64_t>(0, std::int64_t(work_area.height) - outer_size.height);
    return {saturating_add(work_area.x, spare_w / 2), saturating_add(work_area.y, spare_h / 2)};
}

}  // namespace placement

std::expected<platform::MonitorInfo, std::string> window_monitor_bounds(App& app) {
    platform::WebHost* web = app.web();
    if (web == nullptr) return std::unexpected(i18n::interface_text(kNoMonitor));
    std::optional<platform::MonitorInfo> at_pointer;
    // A failure to find the pointer or its monitor is not an error; the primary monitor takes its
    // place.
    if (auto point = web->cursor_position()) {
        if (auto monitor = web->monitor_at(*point)) at_pointer = std::move(*monitor);
    }
    auto primary = web->primary_monitor();
    if (!primary) return fail(primary.error());
    if (at_pointer) return std::move(*at_pointer);
    if (*primary) return std::move(**primary);
    return std::unexpected(i18n::interface_text(kNoMonitor));
}

WindowResult show_main_window(App& app) {
    platform::WebHost* web = app.web();
    if (web == nullptr || !web->has_window("main"))
        return std::unexpected(i18n::interface_text(kMainWindowMissing));
    auto bounds = web->bounds("main");
    if (!bounds) return fail(bounds.error());
    auto monitors = web->monitors();
    if (!monitors) return fail(monitors.error());
    const bool on_screen = placement::on_some_work_area(bounds->outer, *monitors);
    auto visible = web->is_visible("main");
    if (!visible) return fail(visible.error());
    bool minimized = false;
    // A hidden window is placed anew in any case, so only a visible one is asked whether it is
    // minimized.
    if (*visible) {
        auto m = web->is_minimized("main");
        if (!m) return fail(m.error());
        minimized = *m;
    }
    if (!*visible || minimized || !on_screen) {
        auto monitor = window_monitor_bounds(app);
        if (!monitor) return std::unexpected(monitor.error());
        const auto& area = monitor->work_area;
        // Moved onto the chosen monitor before it is measured, because its outer size can change
        // with that monitor's scale; centring needs the size it has there.
        if (auto moved = web->set_position("main", {area.x, area.y}); !moved)
            return fail(moved.error());
        auto resized = web->bounds("main");
        if (!resized) return fail(resized.error());
        const auto target =
            placement::centred_in(area, {resized->outer.width, resized->outer.height});
        if (auto moved = web->set_position("main", target); !moved) return fail(moved.error());
    }
    if (auto r = web->unminimize("main"); !r) return fail(r.error());
    if (auto r = web->show("main"); !r) return fail(r.error());
    if (auto r = web->focus("main"); !r) return fail(r.error());
    return {};
}

WindowResult place_window_rect(App& app, std::string_view label, std::int32_t x, std::int32_t y,
                               std::uint32_t width, std::uint32_t height) {
    platform::WebHost* web = app.web();
    if (web == nullptr) return std::unexpected(std::string("window not found"));
    auto bounds = web->bounds(label);
    if (!bounds) return fail(bounds.error());
    // The size comes first and the bounds are read again, since the position below is worked out
    // from the frame as it is after the resize.
    if (bounds->inner.width != width || bounds->inner.height != height) {
        if (auto r = web->set_size(label, {width, height}); !r) return fail(r.error());
        bounds = web->bounds(label);
        if (!bounds) return fail(bounds.error());
    }
    const auto& outer = bounds->outer;
    const auto& inner = bounds->inner;
    if (inner.x != x || inner.y != y) {
        // x and y are meant for the inner area, but set_position takes the outer corner. With
        // outer (100, 100) and inner (108, 131), an inner target of (500, 300) gives (492, 269).
        const platform::ScreenPoint target{x + outer.x - inner.x, y + outer.y - inner.y};
        if (auto r = web->set_position(label, target); !r) return fail(r.error());
    }
    return {};
}

WindowResult disable_window_transitions(App& app, std::string_view label) {
    platform::WebHost* web = app.web();
    if (web == nullptr || !web->has_window(label))
        return std::unexpected(std::string("window not found"));
    return {};
}

void minimize_main_and_step_guide_windows(App& app) {
    platform::WebHost* web = app.web();
    if (web == nullptr) return;
    for (std::string_view label : {"main", "step-guide"}) {
        // A failure is dropped so that the other window still gets its turn.
        if (web->has_window(label)) (void)web->minimize(label);
    }
}

void unminimize_main_and_step_guide_windows(App& app) {
    platform::WebHost* web = app.web();
    if (web == nullptr) return;
    for (std::string_view label : {"main", "step-guide"}) {
        if (web->has_window(label)) (void)web->unminimize(label);
    }
}

// The window comes first: if it cannot be shown, no event is sent and the caller gets that error.
WindowResult show_settings_tab(App& app, std::string_view tab) {
    if (auto shown = show_main_window(app); !shown) return shown;
    if (app.web() == nullptr || !app.web()->has_window("main"))
        return std::unexpected(i18n::interface_text(kMainWindowMissing));
    return app.emit(runtime::event::open_settings_tab, json::Value(tab));
}

void focus_window(App& app, std::string_view label) {
    if (platform::WebHost* web = app.web()) (void)web->focus(label);
}

namespace {

using namespace std::chrono_literals;

constexpr auto kDragTick = 15ms;

struct WindowDrag {
    std::string label;
    // Where the pointer and the window stood at the start, and the last position the window was
    // successfully moved to.
    platform::ScreenPoint pointer0, window0, last;
    std::function<bool()> current;
    WindowDragEnded ended;
};

// One step of a drag, then the next one a tick later while it lasts.
void drag_step(App& app, WindowDrag drag) {
    // A drag that is no longer current stops without calling ended; an empty function means it
    // stays current.
    if (drag.current && !drag.current()) return;
    platform::WebHost* web = app.web();
    if (web == nullptr || !web->has_window(drag.label)) {
        // No final position tells the receiver that the window went away during the drag.
        if (drag.ended) drag.ended(drag.window0, std::nullopt);
        return;
    }
    if (!platform::left_button_down()) {
        if (drag.ended) drag.ended(drag.window0, drag.last);
        return;
    }
    if (auto pointer = platform::pointer_position_now()) {
        // Measured from the start of the drag, not from the last step, so a skipped tick loses
        // nothing. Pointer from (500, 400) to (530, 390) takes a window from (100, 50) to (130,
        // 40).
        const platform::ScreenPoint to{drag.window0.x + (pointer->x - drag.pointer0.x),
                                       drag.window0.y + (pointer->y - drag.pointer0.y)};
        // `last` changes only when the move succeeded, so a failed one is tried again at the next
        // tick.
        if (to != drag.last && web->set_position(drag.label, to)) drag.last = to;
    }
    // Posting the next step leaves the main loop free between ticks. The step holds app by
    // reference, so app must outlive the drag.
    platform::post_to_main_after(
        kDragTick, [&app, drag = std::move(drag)]() mutable { drag_step(app, std::move(drag)); });
}

}  // namespace

WindowResult start_window_drag(App& app, std::string label, std::function<bool()> current,
                               WindowDragEnded ended) {
    platform::WebHost* web = app.web();
    if (web == nullptr || !web->has_window(label))
        return std::unexpected(std::string("window not found"));
    // A press already released moves nothing.
    if (!platform::left_button_down()) return {};
    auto pointer = platform::pointer_position_now();
    if (!pointer) return std::unexpected(pointer.error().message);
    auto bounds = web->bounds(label);
    if (!bounds) return std::unexpected(bounds.error().message);
    const platform::ScreenPoint window0{bounds->outer.x, bounds->outer.y};
    // The first step runs at once, so ended may be called before this function returns. Success
    // here means only that the drag was started.
    drag_step(app, WindowDrag{std::move(label), *pointer, window0, window0, std::move(current),
                              std::move(ended)});
    return {};
}

}  // namespace quillex::shell
