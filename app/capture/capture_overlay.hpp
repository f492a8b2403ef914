// The capture overlay's side of a session: the payload and the frame it
// pulls after `capture-ready`, and the handshake commands through which it
// shows itself, gives up or closes.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app/capture/capture_session.hpp"
#include "shared/i18n/i18n.hpp"

namespace quillex::capture {

inline constexpr i18n::TextId kCaptureChanged = 196;
inline constexpr i18n::TextId kWindowMisaligned = 197;

// The session as the overlay reads it (JSON text, no pixels).
std::string write_capture_payload(const CaptureSession& session);

// `get_capture`: the current session's payload.
std::expected<std::string, std::string> get_capture(CaptureSystem& system);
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
