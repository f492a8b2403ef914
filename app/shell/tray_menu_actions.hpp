// What the tray menu, the global shortcuts and the launcher links start in
// the other subsystems. Each subsystem fills in its part as it joins the
// build; until then an entry answers "not available in this build", which
// the callers report the way they report any failure of that action.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "app/capture/capture_error.hpp"

namespace quillex::shell {

class App;

using ActionOutcome = std::expected<void, std::string>;

// The window that had the focus when a document capture was asked for.
struct ForegroundWindow {
    std::optional<std::uint64_t> window;  // none: no foreground window
    bool other_process = false;
};

struct CaptureRequest {
    std::string action;  // a capture action id: region, repeatArea, ...
    bool shift = false;
    bool delay = false;
    bool from_launcher = false;
    std::optional<ForegroundWindow> foreground;
};

struct PinSummary {
    std::size_t open = 0;
    bool any_click_through = false;
};

struct EntryPointActions {
    // Capture start: turns `delayedAreaCapture` into a delayed `region` and
    // hands the request to the capture dispatcher.
    std::function<ActionOutcome(App&, const CaptureRequest&)> start_capture;
    // The capture dispatcher itself (launcher links, document captures).
    std::function<ActionOutcome(App&, const CaptureRequest&)> dispatch_capture;

    std::function<ActionOutcome(App&)> toggle_quick_recording;
    // Cancels a pending recording countdown; true when one was cancelled.
    std::function<bool(App&)> cancel_recording_countdown;
    // Stops the recording when one is running and can stop now.
    std::function<ActionOutcome(App&)> stop_active_recording;
    // Pauses a running recording, or resumes a paused one.
    std::function<ActionOutcome(App&)> pause_or_resume_recording;
    std::function<std::expected<void, capture::MarkerError>(App&)> add_recording_marker;

    std::function<ActionOutcome(App&)> open_clipboard_in_editor;
    std::function<ActionOutcome(App&)> restore_last_capture;
    // True while a recoverable last capture is held and has not expired.
    std::function<bool(App&)> recoverable_capture_held;

    std::function<ActionOutcome(App&)> pin_clipboard;
    std::function<ActionOutcome(App&)> close_all_pins;
    std::function<ActionOutcome(App&)> restore_pin_interaction;
    std::function<PinSummary(App&)> pins;

    // Asks the user `message` with OK and Cancel; true for OK.
    std::function<std::expected<bool, std::string>(App&, const std::string& message)> confirm;

    // The set this build has: the entries of the subsystems not yet built
    // answer "not available in this build"; none is held, none is open.
    static EntryPointActions this_build();
};

}  // namespace quillex::shell
