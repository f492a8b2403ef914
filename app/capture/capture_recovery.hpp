// Installing a built capture session, the time-out of an overlay that never
// shows, and keeping the last closed capture restorable for a while.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "app/capture/capture_session.hpp"
#include "shared/i18n/i18n.hpp"

namespace quillex::capture {

inline constexpr std::chrono::seconds kRecoveryLifetime{300};
inline constexpr std::chrono::seconds kOverlayTimeout{4};
inline constexpr i18n::TextId kOverlayTimedOut = 198;
inline constexpr std::string_view kMissingCaptureWindow = "Missing capture window";

// Installs `session` unless a session end since `generation` overtook its
// start; arms the overlay time-out. True when installed.
bool begin_capture_recovery(CaptureSystem& system, CaptureSession session, std::uint64_t generation,
                            bool main_was_visible);

// Keeps a closed session with its draft for kRecoveryLifetime. The caller
// holds the session lock.
void schedule_capture_recovery(CaptureSystem& system, CaptureSession session, Draft draft);

// The overlay time-out's body, after its wait.
void capture_window_timeout_task(CaptureSystem& system, const std::string& capture_id,
                                 bool show_main);

// Encodes the kept screenshot as PNG and swaps it in while the entry is
// still the one of `session_id`.
void compress_recovery_image_job(CaptureSystem& system, const std::string& session_id,
                                 std::shared_ptr<const image::Image> image);

bool capture_recovery_available(CaptureSystem& system);

// Reopens the overlay over the last closed capture as a new "region"
// session. Failures reach the user as `capture-error` and a notification.
void restore_last_capture_task(CaptureSystem& system);

// A new session from a recovery entry: a new random id, action "region",
// and nothing that only a fresh start sets.
std::expected<CaptureSession, std::string> session_from_recovery(CaptureClock& clock,
                                                                 RecoveryEntry entry);

}  // namespace quillex::capture
