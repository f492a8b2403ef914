// The events the app sends to the web views, declared once with their
// payload: the TypeScript generator writes the front end's `listen` types
// from this list. The emitters live in their subsystems and name the events
// by app/runtime/window_event_names.hpp's constants; window_commands_test
// checks that every event here is one the app sends.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/capture/capture_action.hpp"
#include "app/countdown/badge_window.hpp"
#include "app/encoding/recording_options.hpp"
#include "app/recording_overlays/hud.hpp"
#include "app/runtime/progress_event.hpp"
#include "app/runtime/window_event_names.hpp"
#include "app/scrolling/segment_sink.hpp"
#include "app/shell/answer_records.hpp"
#include "app/shell/command_decl.hpp"
#include "app/steps/guide_requests.hpp"
#include "app/steps/step_session.hpp"

namespace quillex::shell {

using runtime::ProgressPayload;

// X(name, payload), the name one of runtime::event's constants, in their
// order: Unit is a null payload; json::Value one whose shape the sending
// subsystem owns.
#define QUILLEX_WINDOW_EVENTS(X)                                                        \
    X(capture_close_request, Unit)                                                      \
    X(capture_error, std::string)                                                       \
    X(capture_ready, capture::CaptureReady)                                             \
    X(countdown_badge_tick, countdown::BadgeContent)                                    \
    X(document_capture_refused, DocumentCaptureRefusal)                                 \
    X(document_export_progress, ProgressPayload)                                        \
    X(document_progress, ProgressPayload)                                               \
    X(document_review_changed, std::string)                                             \
    X(document_review_close_request, Unit)                                              \
    X(document_review_opened, scrolling::ReviewOpened)                                  \
    X(history_changed, Unit)                                                            \
    X(history_error, std::string)                                                       \
    X(image_editor_close_request, Unit)                                                 \
    X(image_editor_error, std::string)                                                  \
    X(image_editor_request, Unit)                                                       \
    X(launcher_settings_requested, Unit)                                                \
    X(next_capture_delay_changed, Unit)                                                 \
    X(open_settings_tab, std::string)                                                   \
    X(picked_colours_changed, Unit)                                                     \
    X(recording_camera_lost, std::string)                                               \
    X(recording_changed, Unit)                                                          \
    X(recording_hud_state, std::optional<recording_overlays::HudView>)                  \
    X(recording_quick_error, std::string)                                               \
    X(recording_quick_saved, std::string)                                               \
    X(recording_setup_requested, std::optional<SortedKeys<encoding::RecordingOptions>>) \
    X(recording_timeline_changed, Unit)                                                 \
    X(settings_changed, Unit)                                                           \
    X(settings_requested, Unit)                                                         \
    X(step_capture_empty, Unit)                                                         \
    X(step_capture_state, steps::StepStatus)                                            \
    X(step_guide_changed, steps::GuideChanged)                                          \
    X(step_guide_select, steps::GuideSelection)                                         \
    X(studio_export_progress, ProgressPayload)

// Every name has its payload: the two lists hold the same constants in order.
constexpr bool every_event_has_its_payload() {
    constexpr std::string_view names[] = {
#define QUILLEX_EVENT_NAME(id, name) runtime::event::id,
        QUILLEX_WINDOW_EVENT_NAMES(QUILLEX_EVENT_NAME)
#undef QUILLEX_EVENT_NAME
    };
    constexpr std::string_view typed[] = {
#define QUILLEX_EVENT_NAME(id, Payload) runtime::event::id,
        QUILLEX_WINDOW_EVENTS(QUILLEX_EVENT_NAME)
#undef QUILLEX_EVENT_NAME
    };
    if (std::size(names) != std::size(typed)) return false;
    for (std::size_t i = 0; i < std::size(names); ++i)
        if (names[i] != typed[i]) return false;
    return true;
}
static_assert(every_event_has_its_payload(), "QUILLEX_WINDOW_EVENTS follows the names' list");

}  // namespace quillex::shell
