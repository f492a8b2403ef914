/*
 * Decides whether a command may be called from a given window. One table, built at compile time
 * from the command list, gives each command a set of windows as bits; another gives each web
 * window its label, page and own bit. check_command_window finds the command's set, then looks for
 * a window that is both in the set and matches the caller's label. Both tables are constant once
 * built, so the lookups share no changing state.
 */
#include "app/shell/command_windows.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "app/camera/camera_bubble.hpp"
#include "app/capture/capture_session.hpp"
#include "app/countdown/badge_window.hpp"
#include "app/document_capture/document_chooser.hpp"
#include "app/document_review/review_sessions.hpp"
#include "app/document_review/review_state.hpp"
#include "app/image_editor/editor_state.hpp"
#include "app/recording_overlays/hud.hpp"
#include "app/scrolling/scroll_session.hpp"
#include "app/shell/region_picker_link.hpp"
#include "app/shell/window_commands.hpp"
#include "app/steps/guide_requests.hpp"
#include "app/steps/step_session.hpp"

namespace quillex::shell {

namespace {

// windows is a bit set: a window belongs to it when the window's own bit is present.
struct CommandWindows {
    std::string_view name;
    WindowSet windows;
};

// The lambda gives the using directive a scope of its own, so the list can name window sets
// unqualified without opening that namespace to the rest of the file. The names must be in
// ascending order for the binary search in command_windows, so a new command goes in at its sorted
// place in both lists.
constexpr auto kCommandWindows = [] {
    using namespace windows;
    return std::array{
#define QUILLEX_COMMAND_WINDOWS_ENTRY(name, set) CommandWindows{#name, set},
        QUILLEX_COMMAND_WINDOWS(QUILLEX_COMMAND_WINDOWS_ENTRY)
#undef QUILLEX_COMMAND_WINDOWS_ENTRY
    };
}();

// The same commands as the declaration, in the same order, so each has its line.
constexpr std::string_view kDeclaredNames[] = {
#define QUILLEX_DECLARED_NAME(name, kind, Args, AnswerType, body) #name,
    QUILLEX_WINDOW_COMMANDS(QUILLEX_DECLARED_NAME)
#undef QUILLEX_DECLARED_NAME
};
constexpr bool same_commands() {
    // Compared first, so the loop cannot index past the end of the shorter list.
    if (std::size(kDeclaredNames) != kCommandWindows.size()) return false;
    for (std::size_t i = 0; i < kCommandWindows.size(); ++i)
        if (kCommandWindows[i].name != kDeclaredNames[i]) return false;
    return true;
}
static_assert(same_commands(), "QUILLEX_COMMAND_WINDOWS lists QUILLEX_WINDOW_COMMANDS in order");

// Commands whose body answers every window itself: the badge page's two
// answer any other window with null, which a stray caller must not see
// refused; the first-run writers tell another window that setup belongs to
// the main window; the screen-access request succeeds from anywhere.
constexpr std::string_view kAnswerAnyWindow[] = {
    "cancel_countdown_badge", "countdown_badge_content", "finish_setup",
    "request_setup_screen_access", "save_setup_destination"};

// A prefix row stands for a family of windows whose labels start alike; any other row needs the
// whole label to match.
bool label_is(const WebWindow& window, std::string_view label) {
    return window.label_prefix ? label.starts_with(window.label) : label == window.label;
}

}  // namespace

// The table is a static local, so the returned span stays valid until the program ends. The array
// size is written out and has to grow with an added row, or the table does not compile.
std::span<const WebWindow> web_windows() {
    namespace w = windows;
    static const std::array<WebWindow, 12> table{{
        // config's main window (command_windows_test holds the two alike).
        {capture::kMainWindow, false, "index.html", w::main_window},
        {capture::kCaptureWindow, false, capture::kCapturePage, w::capture},
        {kRegionPickerLabel, false, kRegionPickerPage, w::region},
        {image_editor::kEditorWindow, false, image_editor::kEditorPage, w::image_editor},
        {scrolling::scroll_window_prefix, true, scrolling::scroll_window_page, w::scrolling},
        {document_capture::chooser_window_label, false, document_capture::chooser_window_url,
         w::document_chooser},
        {document_review::review_window_label, false, document_review::review_window_page,
         w::document_review},
        {steps::step_hud_label, false, steps::step_hud_page, w::step_hud},
        {steps::guide_window_label, false, steps::guide_window_page, w::step_guide},
        {camera::kBubbleLabel, false, camera::kBubblePage, w::camera_bubble},
        {recording_overlays::kHudLabel, false, recording_overlays::kHudPage, w::recording_hud},
        {countdown::kBadgeLabel, false, countdown::kBadgePage, w::countdown_badge},
    }};
    return table;
}

// Returns null for a command that is not listed; otherwise the pointer leads into the constant
// table, so nobody has to free it.
const WindowSet* command_windows(std::string_view command) {
    auto it = std::ranges::lower_bound(kCommandWindows, command, {}, &CommandWindows::name);
    // lower_bound stops at the first name not less than the command, which for an unlisted one is
    // a neighbour or the end; hence both tests, with the end checked before the name is read.
    if (it == kCommandWindows.end() || it->name != command) return nullptr;
    return &it->windows;
}

std::expected<void, std::string> check_command_window(std::string_view command,
                                                      std::string_view label) {
    // A call without a window label is let through before any table is consulted.
    if (label.empty()) return {};
    if (std::ranges::find(kAnswerAnyWindow, command) != std::end(kAnswerAnyWindow)) return {};
    const WindowSet* allowed = command_windows(command);
    // A command without a row is not refused here; the refusal below is only for listed commands.
    if (allowed == nullptr) return {};
    // Both conditions must hold for the same row: the set may contain several windows, and the
    // label has to belong to one of them. A label that matches no row is therefore refused.
    for (const WebWindow& window : web_windows())
        if ((*allowed & window.window) != 0 && label_is(window, label)) return {};
    return std::unexpected(fmt::format("Command {} is not allowed from window {}", command, label));
}

}  // namespace quillex::shell
