// The names of the events the app sends to its web views, one constant
// each, so that every emitter (the subsystems below the shell too) spells
// them alike; app/shell/window_event_list.hpp gives each its payload.
#pragma once

#include <string_view>

namespace quillex::runtime::event {

// X(constant, name), in the order of the names.
#define QUILLEX_WINDOW_EVENT_NAMES(X)                                 \
    X(capture_close_request, "capture-close-request")                 \
    X(capture_error, "capture-error")                                 \
    X(capture_ready, "capture-ready")                                 \
    X(countdown_badge_tick, "countdown-badge-tick")                   \
    X(document_capture_refused, "document-capture-refused")           \
    X(document_export_progress, "document-export-progress")           \
    X(document_progress, "document-progress")                         \
    X(document_review_changed, "document-review-changed")             \
    X(document_review_close_request, "document-review-close-request") \
    X(document_review_opened, "document-review-opened")               \
    X(history_changed, "history-changed")                             \
    X(history_error, "history-error")                                 \
    X(image_editor_close_request, "image-editor-close-request")       \
    X(image_editor_error, "image-editor-error")                       \
    X(image_editor_request, "image-editor-request")                   \
    X(launcher_settings_requested, "launcher-settings-requested")     \
    X(next_capture_delay_changed, "next-capture-delay-changed")       \
    X(open_settings_tab, "open-settings-tab")                         \
    X(picked_colours_changed, "picked-colours-changed")               \
    X(recording_camera_lost, "recording-camera-lost")                 \
    X(recording_changed, "recording-changed")                         \
    X(recording_hud_state, "recording-hud-state")                     \
    X(recording_quick_error, "recording-quick-error")                 \
    X(recording_quick_saved, "recording-quick-saved")                 \
    X(recording_setup_requested, "recording-setup-requested")         \
    X(recording_timeline_changed, "recording-timeline-changed")       \
    X(settings_changed, "settings-changed")                           \
    X(settings_requested, "settings-requested")                       \
    X(step_capture_empty, "step-capture-empty")                       \
    X(step_capture_state, "step-capture-state")                       \
    X(step_guide_changed, "step-guide-changed")                       \
    X(step_guide_select, "step-guide-select")                         \
    X(studio_export_progress, "studio-export-progress")

// Turns one list entry into a typed constant: X(capture_error, "capture-error") becomes `inline
// constexpr std::string_view capture_error = "capture-error";`. Being inline, the constant is one
// object however many source files include the header. The view points at a string literal, which
// lives as long as the program, so it can be stored and passed on freely. The semicolon belongs to
// the macro, since the list puts nothing between its entries.
#define QUILLEX_WINDOW_EVENT_CONSTANT(id, name) inline constexpr std::string_view id = name;
// Declares the whole list at once, so an entry added above gets its constant here with no further
// edit. Two entries with the same constant fail to compile, but two constants with the same text
// do not, so a copied name has to be caught by eye. The helper macro is dropped right after its
// use, while the list macro stays defined for includers that expand it with an X of their own.
QUILLEX_WINDOW_EVENT_NAMES(QUILLEX_WINDOW_EVENT_CONSTANT)
#undef QUILLEX_WINDOW_EVENT_CONSTANT

}  // namespace quillex::runtime::event
