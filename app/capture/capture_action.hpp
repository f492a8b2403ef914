// What a capture was started for. The front end, the tray, the shortcuts
// and the launcher links name actions as text; that text is read once,
// where it comes in, and the capture code works with the enum.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "shared/json/record.hpp"

namespace quillex::capture {

enum class CaptureAction : std::uint8_t {
    region,
    repeat_area,
    active_window,
    cli_select,
    capture_pin,
    pick_colour,
    capture_text,
    capture_scrolling,
    fullscreen_save,
    fullscreen_upload,
    capture_document,
};

// "region", "repeatArea", ...; nothing for any other text.
std::optional<CaptureAction> capture_action_from_name(std::string_view name);
std::string_view capture_action_name(CaptureAction action);
const json::Enumeration<CaptureAction>& json_enum(json::For<CaptureAction>);

// "capture-ready": the overlay's page may start the capture of `action`.
struct CaptureReady {
    CaptureAction action = CaptureAction::region;
};
const json::Record<CaptureReady>& json_record(json::For<CaptureReady>);

// The overlay lets the user draw an area (everything but the full-screen
// actions).
bool is_selection_action(CaptureAction action);
// The area is handed to another part of the app; no screenshot is kept.
bool is_selection_only_action(CaptureAction action);

}  // namespace quillex::capture
