/*
 * Maps capture actions to and from their text names and sorts them by how the capture proceeds.
 * One name table, built on first use, serves both directions of the lookup. The two predicates
 * compare enum values directly and do not consult that table.
 */
#include "app/capture/capture_action.hpp"

namespace quillex::capture {

const json::Enumeration<CaptureAction>& json_enum(json::For<CaptureAction>) {
    static const json::Enumeration<CaptureAction> names(
        "CaptureAction", {
                             {"region", CaptureAction::region},
                             {"repeatArea", CaptureAction::repeat_area},
                             {"activeWindow", CaptureAction::active_window},
                             {"cliSelect", CaptureAction::cli_select},
                             {"capturePin", CaptureAction::capture_pin},
                             {"pickColour", CaptureAction::pick_colour},
                             {"captureText", CaptureAction::capture_text},
                             {"captureScrolling", CaptureAction::capture_scrolling},
                             {"fullscreenSave", CaptureAction::fullscreen_save},
                             {"fullscreenUpload", CaptureAction::fullscreen_upload},
                             {"captureDocument", CaptureAction::capture_document},
                         });
    return names;
}

// Walks the table by index and casts each index to the enum, so the enumerators must run from 0
// without gaps. "repeatArea" matches at i = 1, the value of repeat_area.
std::optional<CaptureAction> capture_action_from_name(std::string_view name) {
    const auto& names = json_enum(json::For<CaptureAction>{});
    for (std::size_t i = 0; i < names.names().size(); ++i) {
        const auto action = static_cast<CaptureAction>(i);
        // An empty name is refused even if a lookup itself yields an empty text.
        if (!name.empty() && names.name_of(action) == name) return action;
    }
    return std::nullopt;
}

std::string_view capture_action_name(CaptureAction action) {
    const std::string_view name = json_enum(json::For<CaptureAction>{}).name_of(action);
    // An empty lookup result becomes "region", so the returned name is not empty.
    return name.empty() ? "region" : name;
}

const json::Record<CaptureReady>& json_record(json::For<CaptureReady>) {
    static const auto record =
        json::Record<CaptureReady>("CaptureReady").field("action", &CaptureReady::action);
    return record;
}

bool is_selection_action(CaptureAction action) {
    // Written as exclusions: a new enumerator counts as a selection action until it is listed
    // here, while is_selection_only_action leaves it out by default.
    return action != CaptureAction::fullscreen_save && action != CaptureAction::fullscreen_upload &&
           action != CaptureAction::capture_document;
}

bool is_selection_only_action(CaptureAction action) {
    return action == CaptureAction::cli_select || action == CaptureAction::capture_pin ||
           action == CaptureAction::capture_text || action == CaptureAction::capture_scrolling;
}

}  // namespace quillex::capture
