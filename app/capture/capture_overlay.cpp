#include "app/capture/capture_overlay.hpp"

#include <cmath>
#include <future>
#include <memory>

#include "app/runtime/window_event_names.hpp"
#include "shared/json/number_pair.hpp"

namespace quillex::capture {
namespace {

void write_rect(json::Writer& w, const Rect& rect) { json::write_value(w, rect); }

void write_cursor(json::Writer& w, const CaptureCursor& cursor) {
    w.begin_object();
    if (cursor.data_url) w.field("dataUrl", *cursor.data_url);
    w.field("x", static_cast<std::int64_t>(cursor.x));
    w.field("y", static_cast<std::int64_t>(cursor.y));
    w.field("hotX", cursor.hot_x);
    w.field("hotY", cursor.hot_y);
    w.field("scale", cursor.scale);
    w.field("density", cursor.density);
    w.field("fixed", cursor.fixed);
    w.end_object();
}

}  // namespace

std::string write_capture_payload(const CaptureSession& s) {
    json::Writer w;
    w.begin_object();
    w.field("id", s.id);
    w.field("action", std::string(capture_action_name(s.action)));
    w.field("selectionOnly", s.selection_only);
    if (s.remembered_selection) {
        w.key("rememberedSelection");
        write_rect(w, *s.remembered_selection);
    }
    if (s.repeat_selection) {
        w.key("repeatSelection");
        write_rect(w, *s.repeat_selection);
    }
    if (s.repeat_notice) w.field("repeatNotice", *s.repeat_notice);
    if (s.preview_only) w.field("previewOnly", true);
    w.field("skipBackground", s.skip_background);
    w.field("originX", static_cast<std::int64_t>(s.target.x));
    w.field("originY", static_cast<std::int64_t>(s.target.y));
    w.field("width", static_cast<std::uint64_t>(s.width));
    w.field("height", static_cast<std::uint64_t>(s.height));
    w.field("scaleFactor", s.scale_factor);
    w.key("monitors").begin_array();
    for (const Rect& r : s.monitors) write_rect(w, r);
    w.end_array();
    if (!s.point_scales.empty()) {
        w.key("pointScales").begin_array();
        for (double v : s.point_scales) w.value(v);  // not finite: null
        w.end_array();
    }
    if (s.resampled) w.field("resampled", true);
    w.key("windows").begin_array();
    for (const Rect& r : s.windows) write_rect(w, r);
    w.end_array();
    w.key("windowSelection");
    if (s.window_selection)
        write_rect(w, *s.window_selection);
    else
        w.value(nullptr);
    w.key("activeMonitor");
    if (s.active_monitor)
        w.value(static_cast<std::uint64_t>(*s.active_monitor));
    else
        w.value(nullptr);
    if (s.initial_pointer) {
        w.key("initialPointer")
            .value(json::number_pair(s.initial_pointer->first, s.initial_pointer->second));
    }
    w.key("cursor");
    if (s.cursor)
        write_cursor(w, *s.cursor);
    else
        w.value(nullptr);
    if (s.draft) {
        w.key("draft");
        json::write_value(w, *s.draft);
    }
    w.end_object();
    return w.take();
}

std::expected<std::string, std::string> get_capture(CaptureSystem& system) {
    std::optional<CaptureSession> copy;
    {
        std::lock_guard lock(system.state.session_mutex);
        if (!system.state.session) return std::unexpected(i18n::interface_text(kNoCaptureYet));
        copy = *system.state.session;  // the image is shared, not copied
    }
    return write_capture_payload(*copy);
}

std::expected<std::string, std::string> get_capture_frame(CaptureSystem& system,
                                                          std::string_view caller,
                                                          std::string_view capture_id) {
    if (caller != kCaptureWindow)
        return std::unexpected(i18n::interface_text(kCaptureWindowNotReady));
    std::shared_ptr<const image::Image> image;
    {
        std::lock_guard lock(system.state.session_mutex);
        if (!system.state.session || system.state.session->id != capture_id)
            return std::unexpected(i18n::interface_text(kNoCaptureYet));
        image = system.state.session->image;
    }
    auto done = std::make_shared<std::promise<std::string>>();
    auto frame = done->get_future();
    system.host.spawn_blocking([image, done] {
        const std::size_t row_bytes = std::size_t{image->width} * 4;
        std::string bytes;
        bytes.reserve(row_bytes * image->height);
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
    if (auto moved = host.set_window_position(kCaptureWindow, rect.x, rect.y); !moved) return moved;
    return host.place_window_rect(kCaptureWindow, rect);
}

std::expected<void, std::string> present_capture(CaptureSystem& system,
                                                 std::string_view capture_id) {
    CaptureState& state = system.state;
    CaptureHost& host = system.host;
    std::lock_guard lock(state.session_mutex);
    if (!state.session || state.session->id != capture_id)
        return std::unexpected(i18n::interface_text(kCaptureChanged));
    if (!host.window_exists(kCaptureWindow))
        return std::unexpected(i18n::interface_text(kCaptureWindowNotReady));
    if (state.session->repeat_selection) {
        // A repeated area is taken without showing the overlay.
        std::lock_guard pending(state.pending_mutex);
        state.pending_presentation.reset();
        return {};
    }
    auto client = host.client_rect(kCaptureWindow);
    if (!client) return std::unexpected(client.error());
    if (*client != state.session->target)
        return std::unexpected(i18n::interface_text(kWindowMisaligned));
    if (auto shown = host.show_window(kCaptureWindow); !shown) return shown;
    {
        std::lock_guard pending(state.pending_mutex);
        state.pending_presentation.reset();
    }
    host.focus_window(kCaptureWindow);
    return {};
}

std::expected<void, std::string> abort_capture(CaptureSystem& system, std::string_view capture_id,
                                               std::string message) {
    auto ended = finish_capture_on_main(system, std::string(capture_id),
                                        FinishAbort{message, ErrorKind::failure});
    if (!ended) return std::unexpected(ended.error());
    if (!*ended) return {};
    if (auto shown = system.host.show_main_window(); !shown) return shown;
    return system.host.emit(runtime::event::capture_error, json::Value(std::move(message)));
}

std::expected<void, std::string> close_capture(CaptureSystem& system,
                                               std::optional<std::string> capture_id,
                                               std::optional<Draft> draft) {
    auto ended = finish_capture_on_main(system, capture_id, draft ? std::move(*draft) : Draft{});
    if (!ended) return std::unexpected(ended.error());
    return {};
}

}  // namespace quillex::capture
