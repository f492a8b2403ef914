/*
 * Connects the app's desktop interface to the Linux tray, shortcuts, autostart entries and
 * launcher links. attach must come first, since app() aborts without it; create_tray then makes
 * the TrayMenu that the refresh and rebuild calls act on. Most other methods hand the attached App
 * to a free function of the same name. Tray work asked for on another thread is moved to the main
 * one. The action set held here is shared with the tray and the shortcuts, and
 * linux_entry_point_actions builds it from the common base.
 */
#include "app/shell/tray_menu_integration.hpp"

#include <chrono>
#include <cstdlib>

#include "app/capture/capture_recovery.hpp"
#include "app/capture/capture_start.hpp"
#include "app/shell/autostart.hpp"
#include "app/shell/dispatcher.hpp"
#include "app/shell/document_chooser_link.hpp"
#include "quillex/platform/diagnostics.hpp"
#include "quillex/platform/main_loop.hpp"

namespace quillex::shell {

// The tray keeps a reference to actions_ and the shortcut services get a pointer to it, so this
// object has to stay alive and in place while either is in use.
LinuxDesktopIntegration::LinuxDesktopIntegration(EntryPointActions actions, Notifier notifier)
    : actions_(std::move(actions)), notifier_(std::move(notifier)) {}

void LinuxDesktopIntegration::attach(App& app) {
    app_ = &app;
    // The restore item follows the restorable capture. Always posted: the
    // capture side may tell this while it holds its session lock.
    app_capture_system(app).recovery_changed = [this] {
        if (!platform::gui_ready()) return;
        platform::post_to_main([this] {
            // Tested when the task runs, not when it is posted, because the callback is installed
            // at attach, before create_tray has made a tray.
            if (tray_) tray_->refresh();
        });
    };
}

// Turns a call made before attach into a message and an abort, where using the pointer directly
// would dereference null.
App& LinuxDesktopIntegration::app() const {
    if (app_ == nullptr) {
        // A wiring fault, not a user-facing state.
        platform::diagnostic("Quillex desktop: ",
                             "the desktop integration was used before it was attached");
        std::abort();
    }
    return *app_;
}

std::expected<void, std::string> LinuxDesktopIntegration::register_shortcuts(
    const settings::Settings& settings) {
    // Document captures aim at the window that had the focus at the press.
    ShortcutServices services{&actions_, notifier_, [] { return platform::live_shift_keys(); },
                              [] { return read_foreground_window(platform::system_windows()); }};
    return shell::register_shortcuts(app(), settings, services);
}

void LinuxDesktopIntegration::unregister_all_shortcuts() { shell::unregister_all_shortcuts(); }

std::expected<void, std::string> LinuxDesktopIntegration::create_tray(std::string_view language) {
    // The new menu is constructed before the assignment destroys an earlier one. tray_ stays set
    // even if create then fails: refresh finds no icon and does nothing, while rebuild can still
    // set the window titles.
    tray_ = std::make_unique<TrayMenu>(app(), actions_, notifier_,
                                       [] { return platform::live_shift_keys(); });
    return tray_->create(language);
}

std::expected<bool, std::string> LinuxDesktopIntegration::autostart_enabled() {
    return read_autostart_status(app());
}

std::expected<void, std::string> LinuxDesktopIntegration::set_url_scheme_registration(bool accept) {
    return shell::set_url_scheme_registration(app(), accept);
}

bool LinuxDesktopIntegration::handle_automation_url_arg(const std::vector<std::string>& arguments) {
    return shell::handle_automation_url_arg(app(), arguments, links_, actions_);
}

std::expected<void, std::string> LinuxDesktopIntegration::set_autostart_entry(bool enable) {
    return shell::set_autostart_entry(app(), enable);
}

std::expected<settings::AutostartSnapshot, std::string>
LinuxDesktopIntegration::read_autostart_entries() {
    return shell::read_autostart_entries(app());
}

std::expected<void, std::string> LinuxDesktopIntegration::restore_autostart_entries(
    const settings::AutostartSnapshot& snapshot) {
    return shell::restore_autostart_entries(app(), snapshot);
}

std::expected<void, std::string> LinuxDesktopIntegration::rebuild_tray_menu(
    std::string_view language) {
    // Before create_tray this reports success without doing anything, so the window titles are not
    // touched either.
    if (!tray_) return {};
    if (platform::is_main_thread()) return tray_->rebuild(language);
    // The command-line settings tools apply from a pool thread; menus live on the main thread.
    auto rebuilt =
        platform::call_on_main([&] { return tray_->rebuild(language); }, std::chrono::seconds(10));
    // Two results are nested here: the outer one fails when the call could not be completed on the
    // main thread, for instance within the ten seconds, and the inner one is rebuild's own answer.
    if (!rebuilt) return std::unexpected(rebuilt.error().message);
    return *rebuilt;
}

void LinuxDesktopIntegration::refresh_tray_menu() {
    if (!tray_) return;
    if (platform::is_main_thread()) {
        tray_->refresh();
        return;
    }
    // Posted without waiting, unlike rebuild_tray_menu, since a refresh has no result to hand
    // back.
    platform::post_to_main([this] { tray_->refresh(); });
}

void LinuxDesktopIntegration::rollback_launcher_registration(std::optional<bool> previous) {
    shell::rollback_launcher_registration(app(), previous);
}

void LinuxDesktopIntegration::report_startup_shortcut_failure(const std::string& error) {
    shell::report_startup_shortcut_failure(app(), error, notifier_);
}

void LinuxDesktopIntegration::notify(i18n::TextId id) { notify_desktop(app(), id, notifier_); }

EntryPointActions linux_entry_point_actions() {
    // Members not assigned below keep the behaviour this_build gave them.
    EntryPointActions actions = EntryPointActions::this_build();
    // Started as its own task: the restore waits for the main thread to
    // place the capture window, and shortcuts call this from the main thread.
    actions.restore_last_capture = [](App& app) -> ActionOutcome {
        capture::CaptureSystem& system = app_capture_system(app);
        system.host.spawn([&system] { capture::restore_last_capture_task(system); });
        // Success means only that the task was handed over. How the restore itself ends does not
        // reach the caller through this result.
        return {};
    };
    // Launcher links go straight to the capture dispatcher, which refuses
    // what this build cannot capture before anything changes; document
    // captures go to the document chooser.
    actions.dispatch_capture = [](App& app, const CaptureRequest& request) -> ActionOutcome {
        // Handled before the name lookup and given only the foreground window; shift, delay and
        // the launcher flag are not passed on. The other actions are the reverse: they carry those
        // three and leave the foreground out.
        if (request.action == "captureDocument")
            return capture_document_action(app, request.foreground);
        auto action = capture::capture_action_from_name(request.action);
        // An unknown name ends here with an error text, before any capture is begun. A request for
        // "region" with `delay` set goes on as that action with `delayed` true.
        if (!action) return std::unexpected(i18n::interface_text(capture::kInvalidCaptureAction));
        capture::CaptureStartRequest start;
        start.action = *action;
        start.shift = request.shift;
        start.delayed = request.delay;
        start.launcher = request.from_launcher;
        auto started = capture::begin_capture_selection(app_capture_system(app), std::move(start));
        if (!started) return std::unexpected(std::move(started.error().message));
        return {};
    };
    actions.confirm = confirm_through(platform::system_dialogs());
    // Asks the capture system each time, so every menu build sees whether a capture can be
    // restored at that moment.
    actions.recoverable_capture_held = [](App& app) {
        return capture::capture_recovery_available(app_capture_system(app));
    };
    return actions;
}

std::unique_ptr<LinuxDesktopIntegration> make_linux_desktop_integration() {
    return std::make_unique<LinuxDesktopIntegration>(linux_entry_point_actions());
}

}  // namespace quillex::shell
