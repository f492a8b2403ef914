// The capture overlay's side of a session: the payload and the frame it
// pulls after `capture-ready`, and the handshake commands through which it
// shows itself, gives up or closes.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "app/capture/capture_session.hpp"
#include "shared/i18n/i18n.hpp"
#include "shared/json/record.hpp"

namespace quillex::capture {

inline constexpr i18n::TextId kCaptureChanged = 196;
inline constexpr i18n::TextId kWindowMisaligned = 197;

// The session as the overlay reads it (no pixels), written in this order.
// The optional members are left out when unset, except the three the
// overlay reads as null.
struct CapturePayload {
    std::string id;
    CaptureAction action = CaptureAction::region;
    bool selection_only = false;
    std::optional<Rect> remembered_selection;
    std::optional<Rect> repeat_selection;
    std::optional<std::string> repeat_notice;
    bool preview_only = false;
    bool skip_background = false;
    std::int64_t origin_x = 0;  // where the capture window sits
    std::int64_t origin_y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double scale_factor = 1.0;
    std::vector<Rect> monitors;
    std::vector<std::optional<double>> point_scales;  // one per monitor; none: not finite
    bool resampled = false;
    std::vector<Rect> windows;
    std::optional<Rect> window_selection;
    std::optional<std::uint64_t> active_monitor;
    // [x, y] in the float form of every coordinate pair.
    std::optional<std::tuple<json::FloatForm, json::FloatForm>> initial_pointer;
    std::optional<CaptureCursor> cursor;
    std::optional<Draft> draft;
};
const json::Record<CaptureCursor>& json_record(json::For<CaptureCursor>);
const json::Record<CapturePayload>& json_record(json::For<CapturePayload>);

CapturePayload capture_payload(const CaptureSession& session);

// `get_capture`: the current session's payload.
std::expected<CapturePayload, std::string> get_capture(CaptureSystem& system);
// `get_capture_frame`: the raw RGBA bytes of the session `capture_id`,
// for the capture window only.
std::expected<std::string, std::string> get_capture_frame(CaptureSystem& system,
                                                          std::string_view caller,
                                                          std::string_view capture_id);

// `capture-ready` with {"action": action} to the capture window.
std::expected<void, std::string> emit_capture_ready(CaptureNotify& host, CaptureAction action);
// Moves the capture window to `rect`, then fits its client area to it.
std::expected<void, std::string> place_capture_window(CaptureWindows& host,
                                                      const platform::ScreenRect& rect);

// Main-thread handshake commands.
std::expected<void, std::string> present_capture(CaptureSystem& system,
                                                 std::string_view capture_id);
std::expected<void, std::string> abort_capture(CaptureSystem& system, std::string_view capture_id,
                                               std::string message);
std::expected<void, std::string> close_capture(CaptureSystem& system,
                                               std::optional<std::string> capture_id,
                                               std::optional<Draft> draft);

}  // namespace quillex::capture
