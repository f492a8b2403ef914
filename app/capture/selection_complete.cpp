#include "app/capture/selection_complete.hpp"

#include <future>

#include "app/capture/capture_recovery.hpp"
#include "app/capture/text_capture.hpp"
#include "app/runtime/window_event_names.hpp"

namespace quillex::capture {

std::expected<SelectionDone, std::string> complete_selection_on_main(CaptureSystem& system,
                                                                     std::string_view capture_id,
                                                                     const Rect& rect) {
    CaptureState& state = system.state;
    std::lock_guard lock(state.session_mutex);
    if (!state.session || state.session->id != capture_id) return SelectionDone{};
    const CaptureAction action = state.session->action;
    if (!is_selection_only_action(action))
        return std::unexpected(system.host.native_text(kTextCaptureFailed));
    if (!image::fits_image(rect, state.session->width, state.session->height))
        return std::unexpected(system.host.native_text(kTextCaptureFailed));
    const CaptureSession& open = *state.session;
    const DesktopArea area{open.map_origin_x + open.map_scale_x * rect.x,
                           open.map_origin_y + open.map_scale_y * rect.y,
                           open.map_scale_x * rect.width, open.map_scale_y * rect.height};
    const bool scrolling = action == CaptureAction::capture_scrolling;
    if (scrolling) {
        // Refused while the overlay still shows, so the user can choose again.
        if (!system.scrolling_selection.refusal || !system.scrolling_selection.start)
            return std::unexpected(std::string(kNotAvailable));
        if (auto refused = system.scrolling_selection.refusal(area))
            return std::unexpected(*refused);
    }
    if (scrolling) {
        // The overlay stays until the scrolling windows show: a start that
        // fails before leaves the capture open, so the user can choose again.
        // A session that starts owes the main window itself.
        const bool main_owed = main_window_owed(system, *state.session);
        bool handed = false;
        auto hand_over = [&]() -> std::expected<void, std::string> {
            if (auto hidden = hide_capture_window(system); !hidden) return hidden;
            state.session.reset();
            system.note_session_open(false);
            handed = true;
            return {};
        };
        auto started = system.scrolling_selection.start(area, main_owed, hand_over);
        if (!started && !handed) return std::unexpected(started.error());
        if (!started) {
            // The overlay is gone: told like any other capture failure.
            if (main_owed) (void)system.host.show_main_window();
            (void)system.host.emit(runtime::event::capture_error, json::Value(started.error()));
        }
        return SelectionDone{};
    }
    if (auto hidden = hide_capture_window(system); !hidden) return std::unexpected(hidden.error());
    CaptureSession session = std::move(*state.session);
    state.session.reset();
    system.note_session_open(false);
    const bool main_owed = main_window_owed(system, session);
    // The rest end with the selection: their results open no window of ours.
    if (main_owed) (void)system.host.show_main_window();
    if (action == CaptureAction::cli_select) {
        // The waiting command-line request gets the selection through its
        // own subsystem; without it the session simply ends.
        if (system.settle_waiting_request)
            system.settle_waiting_request(action, Draft{rect, {}, false});
        return SelectionDone{};
    }
    SelectionDone done{session.image};
    schedule_capture_recovery(system, std::move(session), Draft{rect, {}, false});
    return done;
}

std::expected<void, std::string> complete_capture_selection(CaptureSystem& system,
                                                            std::string_view caller,
                                                            std::string_view capture_id,
                                                            const Rect& region) {
    if (caller != kCaptureWindow)
        return std::unexpected(system.host.native_text(kTextCaptureFailed));
    std::optional<CaptureAction> action;
    {
        std::lock_guard lock(system.state.session_mutex);
        if (system.state.session && system.state.session->id == capture_id)
            action = system.state.session->action;
    }
    if (action == CaptureAction::capture_pin && system.pin_capture)
        return system.pin_capture(
            CapturePinRequest{std::string(capture_id), region, {}, {}, {}, {}});
    // Without text recognition its sessions stay open so the overlay can be
    // closed normally.
    if (action && is_selection_only_action(*action) && *action != CaptureAction::cli_select &&
        *action != CaptureAction::capture_scrolling &&
        !(*action == CaptureAction::capture_text && system.text_capture))
        return std::unexpected(std::string(kNotAvailable));

    auto answer = std::make_shared<std::promise<std::expected<SelectionDone, std::string>>>();
    auto future = answer->get_future();
    const std::string id(capture_id);
    auto step = [&system, id, region, answer] {
        auto done = complete_selection_on_main(system, id, region);
        answer->set_value(std::move(done));
    };
    if (system.host.on_main_thread()) {
        step();
    } else if (!system.host.post_to_main(step)) {
        return std::unexpected(system.host.native_text(kTextCaptureFailed));
    }
    std::expected<SelectionDone, std::string> done;
    try {
        done = future.get();
    } catch (const std::future_error&) {
        return std::unexpected(system.host.native_text(kTextCaptureFailed));
    }
    if (!done) return std::unexpected(done.error());
    // Only a text capture's answer carries the screenshot on this route.
    if (done->image && action == CaptureAction::capture_text && system.text_capture)
        run_text_capture_job(system, std::move(done->image), region,
                             system.host.settings().ocr_join_paragraphs);
    return {};
}

}  // namespace quillex::capture
