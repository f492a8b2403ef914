/*
 * Registers the user's global shortcuts with the desktop and turns each key press into an app
 * action. register_shortcuts binds every chord on the main thread and keeps the refused ones in a
 * mutex-guarded list, which the start-up notice reads later. A press goes through
 * handle_shortcut_event, which may spend it on cancelling a countdown, reads the Shift keys and
 * the foreground window at once, and hands the rest to a task running run_shortcut_action. The App
 * must outlive the registrations and those tasks, since both hold a reference to it.
 */
#include "app/shell/global_shortcuts.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <mutex>
#include <vector>

#include "app/runtime/window_event_names.hpp"
#include "app/shell/editor_link.hpp"
#include "app/shell/recording_link.hpp"
#include "app/shell/window_ops.hpp"
#include "quillex/platform/diagnostics.hpp"
#include "quillex/platform/main_loop.hpp"

namespace quillex::shell {
namespace {

constexpr i18n::TextId kCaptureFailedText = 20;
constexpr i18n::TextId kShortcutsFailedText = 52;

// Registration talks to the X server on the main thread.
std::expected<void, std::string> on_main(
    const std::function<std::expected<void, std::string>()>& work) {
    if (platform::is_main_thread()) return work();
    // Two results are nested here: the outer error means the call did not complete on the main
    // thread within 10 s, the inner one is the work's own.
    auto done = platform::call_on_main(work, std::chrono::seconds(10));
    if (!done) return std::unexpected(done.error().message);
    return *done;
}

// The bindings the system refused at the last registration. Written on the
// main thread, read by any.
struct RefusedShortcuts {
    std::mutex mutex;
    std::vector<settings::RefusedShortcut> bindings;
};
RefusedShortcuts& refused() {
    static RefusedShortcuts r;
    return r;
}
// The whole list is replaced, so refusals from an earlier registration do not linger.
void set_refused(std::vector<settings::RefusedShortcut> bindings) {
    std::lock_guard lock(refused().mutex);
    refused().bindings = std::move(bindings);
}

void report_recording_failure(App& app, const ActionOutcome& outcome) {
    if (outcome) return;
    (void)show_main_window(app);
    (void)app.emit(runtime::event::recording_quick_error, json::Value(outcome.error()));
}

}  // namespace

std::string startup_shortcut_notice(std::string_view language,
                                    std::span<const settings::RefusedShortcut> refused_bindings) {
    // all_of is true for an empty list, hence the separate test for emptiness. The detailed text
    // is used only when every refusal is a taken chord; one taken and one refused for another
    // reason give the general text.
    const bool all_taken = std::ranges::all_of(refused_bindings, &settings::RefusedShortcut::taken);
    if (refused_bindings.empty() || !all_taken)
        return std::string(i18n::native_text(language, kShortcutsFailedText));
    return settings::refused_shortcuts_text(language, refused_bindings);
}

ForegroundWindow read_foreground_window(platform::WindowSystem& windows) {
    // Each lookup can fail or succeed with nothing, so both layers are checked; either case yields
    // a default ForegroundWindow.
    auto active = windows.active_window();
    if (!active || !*active) return {};
    auto described = windows.describe(**active);
    if (!described || !*described) return {};
    // A window naming no process of this machine is not one of ours: this
    // process's own windows always carry its id.
    return {std::uint64_t{**active}, (*described)->pid != windows.own_process_id()};
}

// Actions outside this list, such as captureDocument, cancel a running countdown instead of
// acting.
bool acts_during_countdown(std::string_view action) {
    static constexpr std::array<std::string_view, 6> kOthers = {
        "recordingToggle", "recordingStop",     "recordingPause",
        "recordingMark",   "annotateClipboard", "restoreLastCapture"};
    return std::find(kOthers.begin(), kOthers.end(), action) != kOthers.end();
}

bool shortcut_shift_flag(bool chord_has_shift, platform::ShiftKeys keys) {
    // A chord with Shift already needs one Shift key held, so only both keys together count as the
    // extra Shift. For a chord without it, either key is enough.
    return chord_has_shift ? (keys.left && keys.right) : (keys.left || keys.right);
}

bool cancel_pending_capture_countdown(AppState& state) { return state.countdowns.cancel(false); }

std::expected<void, std::string> register_shortcuts(App& app, const settings::Settings& settings,
                                                    const ShortcutServices& services) {
    // Invalid settings return here, before anything is registered and with the refused list
    // unchanged.
    auto list = settings::validate_settings(settings);
    if (!list) return std::unexpected(list.error());
    // The texts as the user wrote them, in the order the list was made.
    std::vector<std::string> texts;
    for (const auto& [action, bindings] : settings.shortcuts)
        texts.insert(texts.end(), bindings.begin(), bindings.end());
    // Desktops hold keys of their own (PrintScreen on most): one refused
    // binding must not take the others down with it.
    std::vector<settings::RefusedShortcut> refused_bindings;
    std::string errors;
    for (std::size_t i = 0; i < list->size(); ++i) {
        const settings::ShortcutRegistration& entry = (*list)[i];
        // The index pairs entry i with the user's spelling: two bindings for the first action and
        // one for the second fill texts 0 to 2. This holds only while the list keeps the order of
        // settings.shortcuts; past the end the plain key stands in.
        const std::string text = i < texts.size() ? texts[i] : entry.shortcut.key;
        // Stays false when the main thread could not be reached, so such a failure does not count
        // as a taken chord.
        bool taken = false;
        auto registered = on_main([&]() -> std::expected<void, std::string> {
            // The action, chord and services are copied because the handler outlives this call and
            // its local list.
            auto handler = [&app, action = entry.action, shortcut = entry.shortcut,
                            services](platform::HotKeyState state) {
                handle_shortcut_event(app, action, shortcut, state, services);
            };
            auto done = platform::register_global_shortcut(
                {entry.shortcut.modifiers, entry.shortcut.key}, text, std::move(handler));
            if (!done) {
                taken = done.error().taken;
                return std::unexpected(done.error().message);
            }
            return {};
        });
        if (registered) continue;
        if (!errors.empty()) errors += ' ';
        errors += registered.error();
        refused_bindings.push_back({entry.action, text, registered.error(), taken});
    }
    // Stored before the error return, so a caller handling the failure can already read the
    // refusals; a full success stores an empty list.
    set_refused(std::move(refused_bindings));
    if (!errors.empty()) return std::unexpected(std::move(errors));
    return {};
}

std::vector<std::string> refused_shortcuts() {
    std::vector<std::string> texts;
    for (const settings::RefusedShortcut& r : refused_shortcut_bindings()) texts.push_back(r.text);
    return texts;
}

std::vector<settings::RefusedShortcut> refused_shortcut_bindings() {
    // The copy is made under the lock, so callers can walk it without holding the mutex.
    std::lock_guard lock(refused().mutex);
    return refused().bindings;
}

void unregister_all_shortcuts() {
    (void)on_main([]() -> std::expected<void, std::string> {
        platform::unregister_all_global_shortcuts();
        return {};
    });
    set_refused({});
}

void hold_shortcuts_while_recording(bool hold) {
    (void)on_main([hold]() -> std::expected<void, std::string> {
        platform::hold_global_shortcuts(hold);
        return {};
    });
}

void report_startup_shortcut_failure(App& app, const std::string& error, const Notifier& notifier) {
    app.state().settings.set_shortcut_error(error);
    (void)app.emit(runtime::event::capture_error, json::Value(error));
    platform::diagnostic("Global shortcuts unavailable: ", error);
    const std::string language =
        app.state().settings.read([](const settings::Settings& s) { return s.language; });
    // The notice is built from the list the last registration left, so this must run after
    // register_shortcuts. The raw error goes to the settings, the event and the log instead.
    notify_desktop_text(app, startup_shortcut_notice(language, refused_shortcut_bindings()),
                        notifier);
}

void handle_shortcut_event(App& app, const std::string& action, const settings::Shortcut& shortcut,
                           platform::HotKeyState state, const ShortcutServices& services) {
    // The release of the chord also arrives here and would otherwise run the action a second time.
    if (state != platform::HotKeyState::pressed) return;
    // A press that cancels a countdown is used up: it does not start a capture of its own.
    if (!acts_during_countdown(action) && cancel_pending_capture_countdown(app.state())) return;
    // Shift is read now because the user may have let go of it by the time the task runs.
    const platform::ShiftKeys keys =
        services.shift_keys ? services.shift_keys() : platform::ShiftKeys{};
    const bool shift =
        shortcut_shift_flag((shortcut.modifiers & settings::Shortcut::shift) != 0, keys);
    std::optional<ForegroundWindow> foreground;
    // The window is likewise noted before the task starts, as the focus may move meanwhile. Other
    // actions pass no window.
    if (action == "captureDocument")
        foreground = services.foreground_window ? services.foreground_window() : ForegroundWindow{};
    app.tasks().spawn([&app, action, foreground, shift, services] {
        run_shortcut_action(app, action, foreground, shift, services);
    });
}

void run_shortcut_action(App& app, const std::string& action,
                         std::optional<ForegroundWindow> foreground, bool shift,
                         const ShortcutServices& services) {
    // The actions pointer is dereferenced unchecked, so the services given at registration must
    // carry one that stays valid as long as shortcuts can fire.
    const EntryPointActions& actions = *services.actions;
    if (action == "recordingMark") {
        add_recording_marker_with_notice(
            app, [&] { return actions.add_recording_marker(app); }, services.notifier);
        return;
    }
    if (action == "recordingStop") {
        // During a recording's countdown, Stop only cancels it; the recording is stopped when
        // there was no countdown to cancel.
        if (actions.cancel_recording_countdown(app)) return;
        report_recording_failure(app, actions.stop_active_recording(app));
        return;
    }
    if (action == "recordingPause") {
        report_recording_failure(app, actions.pause_or_resume_recording(app));
        return;
    }
    if (action == "recordingToggle") {
        report_recording_failure(app, actions.toggle_quick_recording(app));
        return;
    }
    if (action == "annotateClipboard") {
        if (auto opened = actions.open_clipboard_in_editor(app); !opened) {
            report_image_editor_error(app, opened.error());
        }
        return;
    }
    if (action == "restoreLastCapture") {
        (void)actions.restore_last_capture(app);
        return;
    }
    // Names not matched above are treated as captures. captureDocument carries the window noted at
    // the key press, the others carry the Shift flag.
    CaptureRequest request;
    request.action = action;
    ActionOutcome outcome;
    if (action == "captureDocument") {
        request.foreground = foreground;
        outcome = actions.dispatch_capture(app, request);
    } else {
        request.shift = shift;
        outcome = actions.start_capture(app, request);
    }
    if (!outcome) {
        (void)app.emit(runtime::event::capture_error, json::Value(outcome.error()));
        notify_desktop(app, kCaptureFailedText, services.notifier);
    }
}

}  // namespace quillex::shell
