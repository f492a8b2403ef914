/*
 * Turns the open capture session into what the overlay page reads, a JSON payload and raw pixel
 * bytes, and carries out the page's requests to show, abort or close it. The two readers hold the
 * session mutex just long enough to copy the session or its image pointer, then build their result
 * unlocked. Presenting keeps that mutex for its whole run. Aborting and closing leave the work to
 * finish_capture_on_main and act on what it returns. Failures travel back as message strings.
 */
#include "app/capture/capture_overlay.hpp"

#include <cmath>
#include <future>
#include <memory>

#include "app/runtime/window_event_names.hpp"

namespace quillex::capture {
namespace {
// Skip rule for pointScales: an empty list drops the member, while a list that holds just nulls
// still has entries and is written.
bool no_scales(const std::vector<std::optional<double>>& scales) { return scales.empty(); }
}  // namespace

const json::Record<CaptureCursor>& json_record(json::For<CaptureCursor>) {
    using C = CaptureCursor;
    // A function-local static is built once, on the first call, and C++ makes that initialization
    // thread safe, so the returned reference stays good for later calls. The order of the field
    // calls is the order of the members in the JSON text.
    static const auto record = json::Record<C>("CaptureCursor")
                                   .field("dataUrl", &C::data_url, {.skip = json::skip_absent})
                                   .field("x", &C::x)
                                   .field("y", &C::y)
                                   .field("hotX", &C::hot_x)
                                   .field("hotY", &C::hot_y)
                                   .field("scale", &C::scale)
                                   .field("density", &C::density)
                                   .field("fixed", &C::fixed);
    return record;
}

const json::Record<CapturePayload>& json_record(json::For<CapturePayload>) {
    using P = CapturePayload;
    // A member without a skip rule is written whatever its value, so an unset windowSelection,
    // activeMonitor or cursor appears as null. Likewise selectionOnly and skipBackground are
    // written even when false, while previewOnly and resampled vanish when false. Moving a field
    // call changes the text, which the tests compare whole.
    static const auto record =
        json::Record<P>("CapturePayload")
            .field("id", &P::id)
            .field("action", &P::action)
            .field("selectionOnly", &P::selection_only)
            .field("rememberedSelection", &P::remembered_selection, {.skip = json::skip_absent})
            .field("repeatSelection", &P::repeat_selection, {.skip = json::skip_absent})
            .field("repeatNotice", &P::repeat_notice, {.skip = json::skip_absent})
            .field("previewOnly", &P::preview_only, {.skip = json::skip_false})
            .field("skipBackground", &P::skip_background)
            .field("originX", &P::origin_x)
            .field("originY", &P::origin_y)
            .field("width", &P::width)
            .field("height", &P::height)
            .field("scaleFactor", &P::scale_factor)
            .field("monitors", &P::monitors)
            .field("pointScales", &P::point_scales, {.skip = no_scales})
            .field("resampled", &P::resampled, {.skip = json::skip_false})
            .field("windows", &P::windows)
            .field("windowSelection", &P::window_selection)
            .field("activeMonitor", &P::active_monitor)
            .field("initialPointer", &P::initial_pointer, {.skip = json::skip_absent})
            .field("cursor", &P::cursor)
            .field("draft", &P::draft, {.skip = json::skip_absent});
    return record;
}

// Takes no lock itself, so the caller must pass a session that nobody else can change meanwhile;
// get_capture passes its own copy.
CapturePayload capture_payload(const CaptureSession& s) {
    CapturePayload p;
    p.id = s.id;
    p.action = s.action;
    p.selection_only = s.selection_only;
    p.remembered_selection = s.remembered_selection;
    p.repeat_selection = s.repeat_selection;
    p.repeat_notice = s.repeat_notice;
    p.preview_only = s.preview_only;
    p.skip_background = s.skip_background;
    // The origin can be negative: a target whose x is -1920 gives originX -1920.
    p.origin_x = s.target.x;
    p.origin_y = s.target.y;
    p.width = s.width;
    p.height = s.height;
    p.scale_factor = s.scale_factor;
    p.monitors = s.monitors;
    // JSON has no number for NaN or infinity, so a scale that is not finite becomes an empty
    // optional, written as null. The entry is kept rather than dropped, so that later scales stay
    // at the index of their monitor: {1.5, NaN} turns into [1.5,null].
    for (double scale : s.point_scales)
        p.point_scales.push_back(std::isfinite(scale) ? std::optional(scale) : std::nullopt);
    p.resampled = s.resampled;
    p.windows = s.windows;
    p.window_selection = s.window_selection;
    p.active_monitor = s.active_monitor;
    // FloatForm keeps the fraction of whole numbers, so 12 is written as 12.0, whereas a plain
    // double such as a scaleFactor of 1.0 is written as 1.
    if (s.initial_pointer)
        p.initial_pointer = std::tuple{json::FloatForm{s.initial_pointer->first},
                                       json::FloatForm{s.initial_pointer->second}};
    p.cursor = s.cursor;
    p.draft = s.draft;
    return p;
}

// Copies the session under the lock and converts it afterwards, so that building the payload holds
// up nobody who needs the session.
std::expected<CapturePayload, std::string> get_capture(CaptureSystem& system) {
    std::optional<CaptureSession> copy;
    {
        std::lock_guard lock(system.state.session_mutex);
        if (!system.state.session) return std::unexpected(i18n::interface_text(kNoCaptureYet));
        copy = *system.state.session;  // the image is shared, not copied
    }
    return capture_payload(*copy);
}

std::expected<std::string, std::string> get_capture_frame(CaptureSystem& system,
                                                          std::string_view caller,
                                                          std::string_view capture_id) {
    // The window is checked before the id, so another window gets the not-ready text even when it
    // names the current session.
    if (caller != kCaptureWindow)
        return std::unexpected(i18n::interface_text(kCaptureWindowNotReady));
    std::shared_ptr<const image::Image> image;
    {
        std::lock_guard lock(system.state.session_mutex);
        if (!system.state.session || system.state.session->id != capture_id)
            return std::unexpected(i18n::interface_text(kNoCaptureYet));
        // Sharing ownership keeps the pixels alive after the unlock, even if the session is closed
        // or replaced while the job is still copying.
        image = system.state.session->image;
    }
    auto done = std::make_shared<std::promise<std::string>>();
    auto frame = done->get_future();
    // The copy runs on the blocking pool, yet the calling thread waits for it in frame.get()
    // below, so this call takes as long as the copy does.
    system.host.spawn_blocking([image, done] {
        // Four bytes a pixel, widened to std::size_t before multiplying. An image of 3 by 2 has
        // rows of 12 bytes and a result of 24.
        const std::size_t row_bytes = std::size_t{image->width} * 4;
        std::string bytes;
        bytes.reserve(row_bytes * image->height);
        // Going through row(y) keeps the result free of any gap between rows, whatever the image's
        // own layout.
        for (std::uint32_t y = 0; y < image->height; ++y) {
            const auto* row = reinterpret_cast<const char*>(image->row(y));
            bytes.append(row, row_bytes);
        }
        done->set_value(std::move(bytes));
    });
    try {
        return frame.get();
    } catch (const std::exception& failure) {
        return std::unexpected(std::string(failure.what()));
    }
}

std::expected<void, std::string> emit_capture_ready(CaptureNotify& host, CaptureAction action) {
    return host.emit_to(kCaptureWindow, runtime::event::capture_ready,
                        json::to_value(CaptureReady{action}));
}

std::expected<void, std::string> place_capture_window(CaptureWindows& host,
                                                      const platform::ScreenRect& rect) {
    // A failed move is returned as it is and the fit is not tried.
    if (auto moved = host.set_window_position(kCaptureWindow, rect.x, rect.y); !moved) return moved;
    return host.place_window_rect(kCaptureWindow, rect);
}

std::expected<void, std::string> present_capture(CaptureSystem& system,
                                                 std::string_view capture_id) {
    CaptureState& state = system.state;
    CaptureHost& host = system.host;
    // Held to the end, so the session cannot be replaced under this mutex between the id check and
    // the showing. The pending mutex is taken inside it; code that needs both must keep this
    // order, or the two can deadlock.
    std::lock_guard lock(state.session_mutex);
    if (!state.session || state.session->id != capture_id)
        return std::unexpected(i18n::interface_text(kCaptureChanged));
    if (!host.window_exists(kCaptureWindow))
        return std::unexpected(i18n::interface_text(kCaptureWindowNotReady));
    if (state.session->repeat_selection) {
        // A repeated area is taken without showing the overlay.
        std::lock_guard pending(state.pending_mutex);
        // Nothing will be shown, but the request counts as answered, so the pending entry is
        // cleared just as after a real show.
        state.pending_presentation.reset();
        return {};
    }
    auto client = host.client_rect(kCaptureWindow);
    if (!client) return std::unexpected(client.error());
    // Position and size must match exactly, and this is checked while the window is still hidden.
    // With a target of {0, 0, 4, 3}, a client area of {1, 0, 4, 3} is refused.
    if (*client != state.session->target)
        return std::unexpected(i18n::interface_text(kWindowMisaligned));
    if (auto shown = host.show_window(kCaptureWindow); !shown) return shown;
    {
        // Cleared once the show has succeeded. On the error returns above the entry stays, so the
        // time-out can still end a capture whose overlay did not appear.
        std::lock_guard pending(state.pending_mutex);
        state.pending_presentation.reset();
    }
    host.focus_window(kCaptureWindow);
    return {};
}

std::expected<void, std::string> abort_capture(CaptureSystem& system, std::string_view capture_id,
                                               std::string message) {
    // The message is copied here, because the event at the end still needs it.
    auto ended = finish_capture_on_main(system, std::string(capture_id),
                                        FinishAbort{message, ErrorKind::failure});
    if (!ended) return std::unexpected(ended.error());
    // False means that no session was ended, as when the same abort arrives twice. That counts as
    // success, with no window shown and no event sent.
    if (!*ended) return {};
    // Comes before the event: if the main window cannot be shown, its error is returned and no
    // capture_error goes out.
    if (auto shown = system.host.show_main_window(); !shown) return shown;
    return system.host.emit(runtime::event::capture_error, json::Value(std::move(message)));
}

std::expected<void, std::string> close_capture(CaptureSystem& system,
                                               std::optional<std::string> capture_id,
                                               std::optional<Draft> draft) {
    // Without an id the open session is closed whichever it is, and a missing draft is passed on
    // as an empty one. The flag inside the result is not looked at, so closing when nothing was
    // open is also a success.
    auto ended = finish_capture_on_main(system, capture_id, draft ? std::move(*draft) : Draft{});
    if (!ended) return std::unexpected(ended.error());
    return {};
}

}  // namespace quillex::capture
