#include "app/capture/capture_action.hpp"

#include <array>
#include <utility>

namespace quillex::capture {
namespace {

constexpr std::array<std::pair<CaptureAction, std::string_view>, 11> kNames = {{
    {CaptureAction::region, "region"},
    {CaptureAction::repeat_area, "repeatArea"},
    {CaptureAction::active_window, "activeWindow"},
    {CaptureAction::cli_select, "cliSelect"},
    {CaptureAction::capture_pin, "capturePin"},
    {CaptureAction::pick_colour, "pickColour"},
    {CaptureAction::capture_text, "captureText"},
    {CaptureAction::capture_scrolling, "captureScrolling"},
    {CaptureAction::fullscreen_save, "fullscreenSave"},
    {CaptureAction::fullscreen_upload, "fullscreenUpload"},
    {CaptureAction::capture_document, "captureDocument"},
}};

}  // namespace

std::optional<CaptureAction> capture_action_from_name(std::string_view name) {
    for (const auto& [action, text] : kNames)
        if (text == name) return action;
    return std::nullopt;
}

std::string_view capture_action_name(CaptureAction action) {
    for (const auto& [known, text] : kNames)
        if (known == action) return text;
    return "region";
}

bool is_selection_action(CaptureAction action) {
    return action != CaptureAction::fullscreen_save && action != CaptureAction::fullscreen_upload &&
           action != CaptureAction::capture_document;
}

bool is_selection_only_action(CaptureAction action) {
    return action == CaptureAction::cli_select || action == CaptureAction::capture_pin ||
           action == CaptureAction::capture_text || action == CaptureAction::capture_scrolling;
}

}  // namespace quillex::capture
