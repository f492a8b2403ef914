// Starting a capture: the busy rules, the capture delay, hiding our own
// windows, the grab, installing the session and telling the overlay.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "app/capture/capture_session.hpp"
#include "shared/i18n/i18n.hpp"

namespace quillex::capture {

inline constexpr i18n::TextId kInvalidCaptureAction = 201;
inline constexpr std::string_view kFinishOpenCaptureForCli =
    "Finish the open capture before starting a CLI selection.";
inline constexpr i18n::TextId kNoScreen = 202;
inline constexpr i18n::TextId kTextFinishCurrentCapture = 175;

using StartFailure = CaptureError;

struct CaptureStartRequest {
    bool shift = false;
    bool launcher = false;
    bool delayed = false;
    CaptureAction action = CaptureAction::region;
};

// Every way of starting a capture ends here. Success also covers a request
// quietly ignored while another capture is open.
std::expected<void, StartFailure> begin_capture_selection(CaptureSystem& system,
                                                          CaptureStartRequest request);

// "delayedAreaCapture" becomes "region" with the delay flag.
std::expected<void, StartFailure> start_capture_action(CaptureSystem& system,
                                                       std::string_view action, bool shift);

// The front end's `start_capture`.
std::expected<void, std::string> start_capture(CaptureSystem& system, std::string_view action);

// The action task of tray entries and shortcuts: failures become
// `capture-error` and a notification.
void capture_action_task(CaptureSystem& system, std::string_view action, bool shift);

}  // namespace quillex::capture
