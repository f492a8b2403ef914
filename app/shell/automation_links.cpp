/*
 * Turns a launcher link from the argument list into one action and runs it as a task of the app.
 * The list is judged without touching the app; the setting that allows links is read for that
 * decision, again when the task starts, and for quick recording on both sides of the question.
 * Captures go out through the entry point callbacks, quick recording through a confirmation, and
 * the settings request as an event to the main window. An action that fails brings up the main
 * window and sends its error there.
 */
#include "app/shell/automation_links.hpp"

#include <array>
#include <utility>

#include "app/runtime/window_event_names.hpp"
#include "app/shell/autostart.hpp"
#include "app/shell/window_ops.hpp"
#include "quillex/platform/diagnostics.hpp"

namespace quillex::shell {
namespace {

constexpr std::string_view kLinkPrefix = "quillex://";

// The size must match the entries. A spare slot would hold an empty name, and a link with just a
// slash after the prefix would then match it.
constexpr std::array<std::pair<std::string_view, LauncherAction>, 8> kLinkActions = {{
    {"capture-area", LauncherAction::capture_area},
    {"capture-fullscreen", LauncherAction::capture_fullscreen},
    {"capture-active-window", LauncherAction::capture_active_window},
    {"capture-document", LauncherAction::capture_document},
    {"capture-text", LauncherAction::capture_text},
    {"pin-area", LauncherAction::pin_area},
    {"toggle-quick-recording", LauncherAction::toggle_quick_recording},
    {"open-settings", LauncherAction::open_settings},
}};

// The two actions that are not captures give an empty name; run_launcher_action branches them off
// before it asks.
std::string_view capture_action_of(LauncherAction action) {
    switch (action) {
        case LauncherAction::capture_area:
            return "region";
        case LauncherAction::capture_fullscreen:
            return "fullscreenSave";
        case LauncherAction::capture_active_window:
            return "activeWindow";
        case LauncherAction::capture_document:
            return "captureDocument";
        case LauncherAction::capture_text:
            return "captureText";
        case LauncherAction::pin_area:
            return "capturePin";
        default:
            return {};
    }
}

ActionOutcome toggle_after_confirmation(App& app, LauncherLinks& links,
                                        const EntryPointActions& actions) {
    // Another confirmation is open: this link is dropped, not queued.
    if (links.confirming.exchange(true)) return {};
    // Made only after this call has won the flag, so a dropped link cannot clear another's claim.
    // It frees the flag on each way out below, errors included.
    struct Release {
        LauncherLinks& links;
        ~Release() { links.confirming.store(false); }
    } release{links};
    if (!accept_launcher_links(app)) return {};
    auto answer = actions.confirm(app, app.native_text(91));
    if (!answer) return std::unexpected(answer.error());
    // The question may stay open for long, so the setting is read again after the answer. A Cancel
    // and a setting turned off meanwhile both count as success with nothing toggled.
    if (!*answer || !accept_launcher_links(app)) return {};
    return actions.toggle_quick_recording(app);
}

ActionOutcome open_settings_from_link(App& app) {
    // Set before the window and the event, so the request stays pending even if one of those
    // fails.
    app.pending_launcher_settings.store(true);
    if (auto shown = show_main_window(app); !shown) return shown;
    if (auto sent =
            app.emit_to("main", runtime::event::launcher_settings_requested, json::Value(nullptr));
        !sent)
        return sent;
    return {};
}

}  // namespace

std::optional<LauncherAction> launcher_action_from_link(std::string_view link) {
    // The prefix has 10 characters, so 11 asks for at least one more. A lone slash passes here, is
    // cut below and then matches no name.
    if (link.size() < 11 || !link.starts_with(kLinkPrefix)) return std::nullopt;
    std::string_view rest = link.substr(kLinkPrefix.size());
    if (rest.ends_with('/')) rest.remove_suffix(1);
    for (const auto& [name, action] : kLinkActions)
        if (rest == name) return action;
    return std::nullopt;
}

LinkDecision decide_automation_url(const std::vector<std::string>& arguments, bool accept_links) {
    if (arguments.size() < 2 || arguments[1] != "--automation-url") return {};
    // A missing or extra argument, or links being off, still makes this a launcher call: handled,
    // but with nothing to run.
    if (arguments.size() != 3 || !accept_links) return {true, std::nullopt};
    return {true, launcher_action_from_link(arguments[2])};
}

bool accept_launcher_links(const App& app) {
    return app.state().settings.read(
        [](const settings::Settings& s) { return s.accept_launcher_links; });
}

std::function<std::expected<bool, std::string>(App&, const std::string&)> confirm_through(
    platform::Dialogs& dialogs) {
    // Holds the dialogs by reference, so they must outlive the returned function.
    return [&dialogs](App& app, const std::string& message) -> std::expected<bool, std::string> {
        auto answer =
            dialogs.ask("quillex", message, app.native_text(i18n::kTextOk), app.native_text(75));
        if (!answer) return std::unexpected(std::move(answer.error().message));
        return *answer;
    };
}

bool handle_automation_url_arg(App& app, const std::vector<std::string>& arguments,
                               LauncherLinks& links, const EntryPointActions& actions) {
    const LinkDecision decision = decide_automation_url(arguments, accept_launcher_links(app));
    if (decision.action) {
        const LauncherAction action = *decision.action;
        // The action is copied because the decision ends with this call. The app, links and
        // callbacks are captured by reference and must outlive the task.
        app.tasks().spawn(
            [&app, action, &links, &actions] { run_launcher_action(app, action, links, actions); });
    }
    return decision.handled;
}

void run_launcher_action(App& app, LauncherAction action, LauncherLinks& links,
                         const EntryPointActions& actions) {
    if (!accept_launcher_links(app)) return;
    ActionOutcome outcome;
    if (action == LauncherAction::toggle_quick_recording) {
        outcome = toggle_after_confirmation(app, links, actions);
    } else if (action == LauncherAction::open_settings) {
        outcome = open_settings_from_link(app);
    } else {
        CaptureRequest request;
        request.action = std::string(capture_action_of(action));
        request.from_launcher = true;
        outcome = actions.dispatch_capture(app, request);
    }
    // Dropped and declined links end here too, so only real errors reach the main window.
    if (outcome) return;
    (void)show_main_window(app);
    (void)app.emit(runtime::event::capture_error, json::Value(outcome.error()));
}

std::expected<void, std::string> set_url_scheme_registration(App& app, bool enable) {
    auto place = desktop_entry_place(app);
    if (!place) return std::unexpected(place.error());
    return platform::set_url_scheme_registration(*place, enable);
}

void rollback_launcher_registration(App& app, std::optional<bool> previous) {
    // Empty means there is no earlier state to restore; false is a state, and unregisters the
    // scheme.
    if (!previous) return;
    if (auto restored = set_url_scheme_registration(app, *previous); !restored)
        platform::diagnostic("Quillex launcher registration rollback: ", restored.error());
}

}  // namespace quillex::shell
