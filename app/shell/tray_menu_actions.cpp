/*
 * Supplies the base set of entry point actions, which a platform can then override member by
 * member. Recording, clipboard and pin actions lead to their subsystems, while the others answer
 * with an error or "nothing held".
 */
#include "app/shell/tray_menu_actions.hpp"

#include "app/shell/app.hpp"
#include "app/shell/editor_link.hpp"
#include "app/shell/pins_link.hpp"
#include "app/shell/recording_link.hpp"

namespace quillex::shell {

EntryPointActions EntryPointActions::this_build() {
    auto unavailable = [](App&) -> ActionOutcome {
        return std::unexpected(std::string(kNotAvailable));
    };
    auto capture_unavailable = [](App&, const CaptureRequest&) -> ActionOutcome {
        return std::unexpected(std::string(kNotAvailable));
    };
    EntryPointActions a;
    a.start_capture = capture_unavailable;
    a.dispatch_capture = capture_unavailable;
    a.toggle_quick_recording = shell::toggle_quick_recording;
    a.cancel_recording_countdown = [](App& app) { return app.state().countdowns.cancel(true); };
    a.stop_active_recording = shell::stop_running_recording;
    a.pause_or_resume_recording = shell::pause_or_resume_recording;
    a.add_recording_marker = shell::add_recording_marker;
    // Drops the value of a successful open and passes on the error alone, to fit ActionOutcome.
    a.open_clipboard_in_editor = [](App& app) -> ActionOutcome {
        auto opened = shell::open_clipboard_in_editor(app);
        if (!opened) return std::unexpected(opened.error());
        return {};
    };
    a.restore_last_capture = unavailable;
    // Answers false instead of an error, which keeps the tray's restore entry disabled until a
    // real check replaces this one.
    a.recoverable_capture_held = [](App&) { return false; };
    fill_pin_actions(a);
    a.confirm = [](App&, const std::string&) -> std::expected<bool, std::string> {
        return std::unexpected(std::string(kNotAvailable));
    };
    return a;
}

}  // namespace quillex::shell
