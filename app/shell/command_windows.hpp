// Which web windows may send each window command. A window is known by its
// label and the page it loads; a command's windows are those whose page's
// views (with every module they import) name it, and
// web/tests/command-windows.test.ts checks the list against the views both
// ways. A call from any other window is refused before its body runs.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace quillex::shell {

using WindowSet = std::uint32_t;

namespace windows {
// Each window has a bit of its own, from 1 here up to 2048 for countdown_badge, so sets are joined
// with | and one window can be picked out with &. A new window needs an unused bit: with a shared
// one, a line written for one window would name the other too. The bit must also agree with the
// window's row in web_windows(); the test expects the first row to pair this bit with the
// configured main window's label and page.
inline constexpr WindowSet main_window = 1u << 0;
// The lines that name this window directly name main_window as well, and all of them but
// export_capture add image_editor: main_window | capture | image_editor is 1 | 2 | 8 = 11. A call
// from it can pass even where its line leaves it out: the test sends save_setup_destination, a
// main_window line, from "capture" and expects it through, because that command's body answers
// other windows itself.
inline constexpr WindowSet capture = 1u << 1;
// Two lines name this window alone, finish_recording_region and recording_region_preview. The
// command that opens a recording region, open_recording_region, is listed for main_window instead,
// so opening and finishing belong to different windows.
inline constexpr WindowSet region = 1u << 2;
// Besides the commands it shares with main_window and capture, this window is the sole sender of
// finish_editor_request, hide_image_editor and pending_editor_image. Moving one of their calls
// into a module that another window's page imports means widening that command's line too.
inline constexpr WindowSet image_editor = 1u << 3;
// This window's label varies, so it cannot be matched as one fixed text. The test expects
// scrolling_capture_action to pass from "scrolling-capture-0123" but to be refused from plain
// "scrolling-capture", so the part before the varying end has to be longer than those two words.
inline constexpr WindowSet scrolling = 1u << 4;
// The four document_chooser_ commands are listed for this window alone. They sort between
// document_cancel and document_close, which belong to document_review, so the shared start of a
// command's name does not tell which of the two windows sends it.
inline constexpr WindowSet document_chooser = 1u << 5;
// Nine document_ commands are listed for this window alone, from document_cancel to
// document_unlock. It also sends commands through index_pages: the integration test asks
// confirm_question with the label "document-review".
inline constexpr WindowSet document_review = 1u << 6;
// No command belongs to this window alone. Outside index_pages it is named once, in step_capture,
// whose set is main_window | step_hud | step_guide, or 1 | 128 | 256 = 385.
inline constexpr WindowSet step_hud = 1u << 7;
// The list has a command of the same name. In X(step_guide, main_window | step_guide) the first
// word is the command and the second is this bit, which makes the set 1 | 256 = 257. This is the
// highest bit in index_pages, whose nine bits add up to 511; the windows after it are left out of
// that set.
inline constexpr WindowSet step_guide = 1u << 8;
// First of the three windows outside index_pages: 512 & 511 is 0, so a line that says index_pages
// does not cover it. Its own four commands are closed to the other windows in turn, and the test
// expects camera_bubble_ready to be refused from "main".
inline constexpr WindowSet camera_bubble = 1u << 9;
// Only recording_hud_action and recording_hud_state name this window. The lines for
// pause_recording, resume_recording and stop_recording name main_window alone, and the test
// expects even get_settings to be refused from "recording-hud", so a new command sent by this page
// needs this bit on its line.
inline constexpr WindowSet recording_hud = 1u << 10;
// For this window's two commands the bit records who sends them, but it is not what turns others
// away. Their bodies compare the caller's label with the badge's: countdown_badge_content answers
// null to another window and cancel_countdown_badge does nothing for it. The test therefore
// expects calls from "main" and "countdown-badge-2" to pass the check.
inline constexpr WindowSet countdown_badge = 1u << 11;
// Every window of index.html: what a module all its views import sends.
inline constexpr WindowSet index_pages = main_window | capture | region | image_editor | scrolling |
                                         document_chooser | document_review | step_hud | step_guide;
// A command no view sends.
inline constexpr WindowSet no_window = 0;
}  // namespace windows

// One web window: its label (the start of it when `label_prefix`) and the
// page the app opens in it.
struct WebWindow {
    // A view, not a copy: the text it points to must live as long as the row is used, as a string
    // literal does. Building it from a temporary string would leave it dangling.
    std::string_view label;
    // Off by default, so a row stands for one exact label unless it says otherwise. Turn it on
    // only for windows whose labels end in a varying part, and keep the fixed part long enough
    // that no other window's label begins with it, or that window would be taken for this one.
    bool label_prefix = false;
    // Not unique: several windows load index.html, so the page alone cannot tell them apart and
    // the label is needed as well. For the first row it must equal the main window's page in the
    // application config, so a change there has to be made here too.
    std::string_view page;
    // Holds a single bit from the windows namespace, not a joined set. A row that leaves it at 0
    // belongs to no command's windows, because 0 & any set is 0, even for index_pages.
    WindowSet window = 0;
};
// The span owns nothing, so the rows behind it must outlive its users. The main window has to stay
// first, since the test reads it with front(), which also needs the table not to be empty. A label
// without a row here counts as no known window: the test expects get_settings from
// "some-other-window" to be refused, though an empty label passes as the app's own call.
std::span<const WebWindow> web_windows();

// X(name, windows), in the order of QUILLEX_WINDOW_COMMANDS.
#define QUILLEX_COMMAND_WINDOWS(X)                                        \
    X(abort_capture, index_pages)                                         \
    X(ai_ask_image, main_window | capture | image_editor)                 \
    X(ai_key_status, main_window)                                         \
    X(ai_set_key, main_window)                                            \
    X(browser_integration_status, main_window)                            \
    X(camera_bubble_config, camera_bubble)                                \
    X(camera_bubble_drag, camera_bubble)                                  \
    X(camera_bubble_failed, camera_bubble)                                \
    X(camera_bubble_ready, camera_bubble)                                 \
    X(can_scan_sensitive_data, main_window | capture | image_editor)      \
    X(cancel_countdown_badge, countdown_badge)                            \
    X(cancel_review_gif, main_window)                                     \
    X(cancel_studio_export, main_window)                                  \
    X(clear_editable_captures, main_window)                               \
    X(clear_history, index_pages)                                         \
    X(close_capture, index_pages)                                         \
    X(complete_capture_selection, index_pages)                            \
    X(confirm_question, index_pages)                                      \
    X(confirm_recording_upload, main_window)                              \
    X(copy_gallery_locations, main_window)                                \
    X(copy_gallery_path, index_pages)                                     \
    X(copy_image, no_window)                                              \
    X(copy_picked_colour, index_pages)                                    \
    X(copy_review_gif, main_window)                                       \
    X(copy_review_image, main_window)                                     \
    X(countdown_badge_content, countdown_badge)                           \
    X(delete_history_entries, main_window)                                \
    X(delete_history_entry, index_pages)                                  \
    X(delete_recording_marker, main_window)                               \
    X(discard_recording, main_window)                                     \
    X(document_cancel, document_review)                                   \
    X(document_chooser_cancel, document_chooser)                          \
    X(document_chooser_open_companion_link, document_chooser)             \
    X(document_chooser_select, document_chooser)                          \
    X(document_chooser_state, document_chooser)                           \
    X(document_close, document_review)                                    \
    X(document_delete, document_review)                                   \
    X(document_edit_page, document_review)                                \
    X(document_export, document_review)                                   \
    X(document_reorder, document_review)                                  \
    X(document_rotate, document_review)                                   \
    X(document_state, document_review)                                    \
    X(document_unlock, document_review)                                   \
    X(drag_gallery_file, main_window)                                     \
    X(edit_recording_profiles, main_window)                               \
    X(editor_double_click_interval, main_window | capture | image_editor) \
    X(export_capture, main_window | capture)                              \
    X(export_editor_image, main_window | capture | image_editor)          \
    X(export_gallery_files, main_window)                                  \
    X(export_recording_guide, main_window)                                \
    X(export_review_clip, main_window)                                    \
    X(export_review_gif, main_window)                                     \
    X(export_share_page, main_window)                                     \
    X(export_studio, main_window)                                         \
    X(export_upload_destination, index_pages)                             \
    X(finish_editor_request, image_editor)                                \
    X(finish_recording_region, region)                                    \
    X(finish_setup, main_window)                                          \
    X(get_capture, index_pages)                                           \
    X(get_capture_frame, index_pages)                                     \
    X(get_history, index_pages)                                           \
    X(get_native_status, index_pages)                                     \
    X(get_picked_colours, index_pages)                                    \
    X(get_settings, index_pages)                                          \
    X(hide_image_editor, image_editor)                                    \
    X(hold_global_shortcuts, main_window)                                 \
    X(import_upload_destination, index_pages)                             \
    X(library_reset, main_window)                                         \
    X(library_retention_preview, main_window)                             \
    X(library_search_text, main_window)                                   \
    X(library_status, main_window)                                        \
    X(library_update, main_window)                                        \
    X(library_view, main_window)                                          \
    X(mark_recording, main_window)                                        \
    X(mcp_clear_inbox, main_window)                                       \
    X(mcp_setup_info, main_window)                                        \
    X(next_capture_delay, main_window)                                    \
    X(open_clipboard_image, main_window)                                  \
    X(open_document_dialog, main_window)                                  \
    X(open_document_history, main_window)                                 \
    X(open_document_path, no_window)                                      \
    X(open_gallery_image, main_window)                                    \
    X(open_location, index_pages)                                         \
    X(open_print_screen_settings, main_window)                            \
    X(open_recording_camera_settings, main_window)                        \
    X(open_recording_microphone_settings, main_window)                    \
    X(open_recording_region, main_window)                                 \
    X(open_recording_still, main_window)                                  \
    X(open_review_external, main_window)                                  \
    X(open_screen_recording_settings, main_window)                        \
    X(open_settings_tab, main_window | capture | image_editor)            \
    X(pause_recording, main_window)                                       \
    X(pending_editor_image, image_editor)                                 \
    X(pick_output_directory, index_pages)                                 \
    X(pin_capture, no_window)                                             \
    X(pin_clipboard, main_window)                                         \
    X(pin_history_image, main_window)                                     \
    X(present_capture, index_pages)                                       \
    X(preview_file_name, index_pages)                                     \
    X(quit_app, no_window)                                                \
    X(recording_cameras, main_window)                                     \
    X(recording_hud_action, recording_hud)                                \
    X(recording_hud_state, recording_hud)                                 \
    X(recording_pointer_track, main_window)                               \
    X(recording_region_preview, region)                                   \
    X(recording_request_shortcuts, main_window)                           \
    X(recording_review_points, main_window)                               \
    X(recording_sources, main_window)                                     \
    X(recording_status, main_window)                                      \
    X(recording_upload_destinations, main_window)                         \
    X(recording_windows, main_window)                                     \
    X(remember_capture_region, index_pages)                               \
    X(rename_gallery_file, index_pages)                                   \
    X(request_setup_screen_access, no_window)                             \
    X(restart_recording, main_window)                                     \
    X(resume_recording, main_window)                                      \
    X(save_background_presets, main_window | capture | image_editor)      \
    X(save_capture_pdf, no_window)                                        \
    X(save_image, no_window)                                              \
    X(save_recording, main_window)                                        \
    X(save_review_frame, main_window)                                     \
    X(save_review_image, main_window)                                     \
    X(save_settings, index_pages)                                         \
    X(save_setup_destination, main_window)                                \
    X(scan_sensitive_crop, no_window)                                     \
    X(scan_sensitive_crop_binary, main_window | capture | image_editor)   \
    X(scrolling_capture_action, scrolling)                                \
    X(scrolling_capture_progress, scrolling)                              \
    X(send_to_agent, main_window | capture | image_editor)                \
    X(set_next_capture_delay, main_window)                                \
    X(set_recording_audio, main_window)                                   \
    X(setup_status, main_window)                                          \
    X(start_capture, index_pages)                                         \
    X(start_recording, index_pages)                                       \
    X(step_capture, main_window | step_hud | step_guide)                  \
    X(step_guide, main_window | step_guide)                               \
    X(step_guide_export_image, step_guide)                                \
    X(stop_recording, main_window)                                        \
    X(studio_auto_zoom, main_window)                                      \
    X(studio_capabilities, main_window)                                   \
    X(studio_delete_keys, main_window)                                    \
    X(studio_load, main_window)                                           \
    X(studio_preview_plan, main_window)                                   \
    X(studio_save, main_window)                                           \
    X(take_launcher_settings, main_window)                                \
    X(test_upload_destination, index_pages)                               \
    X(toggle_quick_recording, main_window)                                \
    X(upload_image, no_window)                                            \
    X(upload_share_page, main_window)

// The windows that may send `command` (an unknown one: nullptr).
const WindowSet* command_windows(std::string_view command);

// Refuses a command from the web window `label` when its line above leaves
// that window out. A call that names no window (the app's own) and a
// command the list does not know pass; the dispatcher answers those. So do
// the commands whose body answers a window it does not serve itself.
std::expected<void, std::string> check_command_window(std::string_view command,
                                                      std::string_view label);

}  // namespace quillex::shell
