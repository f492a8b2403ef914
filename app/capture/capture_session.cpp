/*
 * Ends capture sessions. A caller on any thread goes through finish_capture_on_main, which runs
 * finish_capture_session on the main thread. That checks the request against the open session,
 * hides the overlay, empties the session slot and then routes the outcome by the session's action:
 * to a waiting selection, a waiting colour pick or the recovery store. The session lock is held
 * from the check to the end, so nothing called on the way may take it again.
 */
#include "app/capture/capture_session.hpp"

#include <fmt/format.h>

#include <future>

#include "app/capture/capture_recovery.hpp"
#include "app/capture/colour_picker.hpp"

namespace quillex::capture {

std::string session_id_for(platform::SystemTime time) {
    const auto ns = time.time_since_epoch().count();
    // Times before the epoch clamp to zero: a count of -5 gives "0", 1500 gives "1500". Two equal
    // times give the same id.
    return fmt::format("{}", ns < 0 ? 0 : ns);
}

std::expected<void, std::string> hide_capture_window(CaptureSystem& system) {
    CaptureState& state = system.state;
    state.generation.fetch_add(1);
    // Read before the hide, since afterwards the window no longer counts as visible. A failed
    // query counts as not visible, so the focus then stays where it is.
    const bool was_visible = system.host.window_visible(kCaptureWindow).value_or(false);
    if (system.host.window_exists(kCaptureWindow)) {
        // A failed hide returns here with the pending presentation and the remembered foreground
        // window untouched, though the generation has already moved on.
        if (auto hidden = system.host.hide_window(kCaptureWindow); !hidden) return hidden;
    }
    {
        std::lock_guard pending(state.pending_mutex);
        state.pending_presentation.reset();
    }
    // Taken after the start time lock is let go, and given back with no lock
    // held: the window system may take its time.
    std::optional<std::uint64_t> previous;
    {
        std::lock_guard foreground(state.foreground_mutex);
        previous = std::exchange(state.previous_foreground, std::nullopt);
    }
    if (was_visible && previous) system.host.restore_foreground(*previous);
    return {};
}

bool main_window_owed(CaptureSystem& system, const CaptureSession& session) {
    return session.main_hidden && !system.host.tray_icon_shown();
}

std::expected<bool, std::string> finish_capture_session(CaptureSystem& system,
                                                        const std::optional<std::string>& id,
                                                        FinishOutcome outcome) {
    CaptureState& state = system.state;
    std::unique_lock lock(state.session_mutex);
    // Without an id any state passes, even an empty slot: the window is still hidden and the
    // answer is true. With an id, a stale request for an earlier session changes nothing.
    if (id && (!state.session || state.session->id != *id)) return false;
    // A missing overlay ends the session only while its presentation is still pending. The inner
    // scope frees pending_mutex, which hide_capture_window locks again.
    if (std::holds_alternative<FinishOverlayMissing>(outcome)) {
        std::lock_guard pending(state.pending_mutex);
        if (!state.pending_presentation) return false;
    }
    // Hiding comes first, so that on failure the session stays in its slot and can be finished
    // later.
    if (auto hidden = hide_capture_window(system); !hidden) return std::unexpected(hidden.error());
    if (!state.session) return true;
    CaptureSession session = std::move(*state.session);
    // A moved-from optional still holds a value, so only the reset makes the slot read as empty.
    state.session.reset();
    system.note_session_open(false);
    if (main_window_owed(system, session)) (void)system.host.show_main_window();

    if (session.action == CaptureAction::cli_select) {
        // Closing the overlay cancels the waiting selection even when its
        // draft holds a rectangle; only a completed selection delivers one.
        if (std::holds_alternative<Draft>(outcome)) outcome = FinishCancel{};
        if (system.settle_waiting_request) system.settle_waiting_request(session.action, outcome);
    } else if (session.action == CaptureAction::pick_colour) {
        // A colour picked in the overlay answers, however the session ends.
        if (session.picked_colour)
            handle_pick_colour_action(system, session.action, *session.picked_colour);
        else
            settle_pending_colour_pick(system, outcome);
    } else if (session.action != CaptureAction::capture_scrolling) {
        // Only a draft is kept for recovery; other outcomes drop the session here.
        if (auto* draft = std::get_if<Draft>(&outcome)) {
            schedule_capture_recovery(system, std::move(session), std::move(*draft));
        }
    }
    return true;
}

std::expected<bool, std::string> finish_capture_on_main(CaptureSystem& system,
                                                        const std::optional<std::string>& id,
                                                        FinishOutcome outcome) {
    // On the main thread the work runs directly, because waiting there for a posted task would
    // block the thread that has to run it.
    if (system.host.on_main_thread()) return finish_capture_session(system, id, std::move(outcome));
    auto answer = std::make_shared<std::promise<std::expected<bool, std::string>>>();
    auto future = answer->get_future();
    auto posted =
        system.host.post_to_main([&system, id, outcome = std::move(outcome), answer]() mutable {
            answer->set_value(finish_capture_session(system, id, std::move(outcome)));
        });
    if (!posted) return std::unexpected(posted.error());
    try {
        return future.get();
    } catch (const std::future_error&) {
        // The main thread dropped the request without running it.
        return std::unexpected(system.host.native_text(kTextCaptureFailed));
    }
}

}  // namespace quillex::capture
