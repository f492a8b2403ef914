// The application handle: what every command, task, event handler and
// start-up step reaches the app through.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/runtime/task_pool.hpp"
#include "app/settings/settings_apply.hpp"
#include "app/shell/app_state.hpp"
#include "app/shell/native_dialogs.hpp"
#include "quillex/platform/files.hpp"
#include "quillex/platform/webview.hpp"
#include "shared/i18n/i18n.hpp"
#include "shared/json/json.hpp"

namespace quillex::capture {
struct ResultPresenter;
}

namespace quillex::shell {

struct AppServices;

inline constexpr std::string_view kAppVersion = "0.4.3";
inline constexpr std::string_view kNotAvailable = "not available in this build";

// Where the app finds its folders and itself; tests point these elsewhere.
struct AppEnvironment {
    // The app data folder, created when missing; the error is a display text.
    std::function<std::expected<std::filesystem::path, std::string>()> data_folder;
    // The running executable.
    std::function<platform::IoResult<std::filesystem::path>()> executable;

    static AppEnvironment for_process();
};

// The system-side services of tray, shortcuts, autostart and launcher links.
// A build without them leaves the app working without those entry points.
class DesktopIntegration {
  public:
    virtual ~DesktopIntegration() = default;
    // Registers the global shortcuts of `settings`; the error is a display text.
    virtual std::expected<void, std::string> register_shortcuts(
        const settings::Settings& settings) = 0;
    virtual void unregister_all_shortcuts() = 0;
    // Builds the tray menu and icon. An error stops the start-up.
    virtual std::expected<void, std::string> create_tray(std::string_view language) = 0;
    // Whether the tray icon shows now (a tray host took it).
    virtual bool tray_icon_shown() { return false; }
    // Whether the app starts at sign-in; an error when that cannot be told.
    virtual std::expected<bool, std::string> autostart_enabled() = 0;
    // Adds or removes the quillex:// scheme registration.
    virtual std::expected<void, std::string> set_url_scheme_registration(bool accept) = 0;
    // Takes the argument list when its second entry is "--automation-url".
    virtual bool handle_automation_url_arg(const std::vector<std::string>& arguments) = 0;

    // The start-at-login entry, for the settings apply and its undo.
    virtual std::expected<void, std::string> set_autostart_entry(bool enable) = 0;
    virtual std::expected<settings::AutostartSnapshot, std::string> read_autostart_entries() = 0;
    virtual std::expected<void, std::string> restore_autostart_entries(
        const settings::AutostartSnapshot& snapshot) = 0;
    // The tray menu again in `language`; nothing to do without a tray.
    virtual std::expected<void, std::string> rebuild_tray_menu(std::string_view language) = 0;
    // Best effort: puts the scheme registration back to `previous` (none:
    // nothing); a failure goes to standard error.
    virtual void rollback_launcher_registration(std::optional<bool> previous) = 0;
    // The start-up steps after the shortcuts could not be registered.
    virtual void report_startup_shortcut_failure(const std::string& error) = 0;
};

// The stand-in while those services are not part of the build: no tray, no
// shortcuts, no scheme registration, each said once on standard error.
std::unique_ptr<DesktopIntegration> make_unavailable_desktop_integration();

class App {
  public:
    App(AppEnvironment environment, std::vector<std::string> arguments,
        std::unique_ptr<DesktopIntegration> desktop = make_unavailable_desktop_integration());
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    AppState& state() { return *state_; }
    const AppState& state() const { return *state_; }
    runtime::TaskPool& tasks() { return *tasks_; }
    runtime::TaskPool& blocking() { return *blocking_; }
    DesktopIntegration& desktop() { return *desktop_; }
    // What the settings commands and the apply pipeline work with.
    settings::SettingsContext settings_context();

    // The web-view shell; null until it is built (and in tests without one).
    platform::WebHost* web() { return web_.get(); }
    void set_web(std::unique_ptr<platform::WebHost> web) { web_ = std::move(web); }
    // The file, folder and question dialogs: the desktop's own unless a test
    // put stand-ins in place before the app serves calls.
    NativeDialogs& dialogs() { return *dialogs_; }
    void set_dialogs(std::unique_ptr<NativeDialogs> dialogs) { dialogs_ = std::move(dialogs); }

    // The process arguments, program path first.
    const std::vector<std::string>& arguments() const { return arguments_; }
    std::expected<std::filesystem::path, std::string> data_folder() const {
        return environment_.data_folder();
    }
    // The same lookup, standing apart from the app (for work that may
    // outlive it).
    const std::function<std::expected<std::filesystem::path, std::string>()>& data_folder_lookup()
        const {
        return environment_.data_folder;
    }
    platform::IoResult<std::filesystem::path> executable() const {
        return environment_.executable();
    }

    // The text `id` in the current interface language.
    std::string native_text(i18n::TextId id) const;

    // Events to every window / to one window. Without windows there is no
    // one to tell, which is no failure.
    std::expected<void, std::string> emit(std::string_view event, const json::Value& payload);
    std::expected<void, std::string> emit_to(std::string_view label, std::string_view event,
                                             const json::Value& payload);
    // The same with the payload as JSON text (a record keeps its key order).
    std::expected<void, std::string> emit_json(std::string_view event, std::string_view payload);
    std::expected<void, std::string> emit_json_to(std::string_view label, std::string_view event,
                                                  std::string_view payload);
    // A test hears every event sent to all windows, as it is sent and on
    // the sender's thread, through its own sink, put in place before the
    // app serves calls; the windows still get it.
    void set_event_sink(std::function<void(std::string_view, std::string_view)> sink) {
        event_sink_ = std::move(sink);
    }

    // Delivers `message_json` to page channel `id` of window `label`; false
    // when it did not arrive. A test hears the messages through its own sink,
    // put in place before the app serves calls.
    bool send_channel_message(std::string_view label, std::uint64_t id,
                              std::string_view message_json);
    void set_channel_sink(
        std::function<bool(std::string_view, std::uint64_t, std::string_view)> sink) {
        channel_sink_ = std::move(sink);
    }

    // Plays the shutter click that announces a capture, without waiting
    // for it. A test hears it through its own player, put in place before
    // the app serves calls.
    void play_shutter_sound();
    void set_shutter_player(std::function<void()> player) { shutter_player_ = std::move(player); }

    // Ends the event loop with `status`.
    void request_exit(int status);

    // Stops every service in the one order that both the program's exit
    // and the destructor follow (written in app.cpp). Runs once: later
    // calls return at once. Blocks for at most the deadlines of the slow
    // steps; the pin windows close on the calling thread, which at exit is
    // the main one.
    void shutdown();
    // The slow steps alone, each within its deadline: a recording settles
    // and stops, a step capture ends, exports are cancelled. The quit
    // command runs them before the loop ends, so the exit finds nothing
    // left to wait for; running them again is harmless.
    void settle_for_exit();

    // A launcher link that asked for the settings page while the main
    // window could not hear it yet.
    std::atomic<bool> pending_launcher_settings{false};

    // True while this app's agent inbox may hold items; the prune thread
    // holds its own reference, so it may outlive the app.
    std::shared_ptr<std::atomic<bool>> agent_inbox_prune_pending =
        std::make_shared<std::atomic<bool>>(true);
    // Set while this app asks an AI about an image (app/shell/ai_link).
    std::shared_ptr<std::atomic<bool>> ai_in_progress = std::make_shared<std::atomic<bool>>(false);
    // What a capture's result is presented with (app/shell/quick_access_link),
    // set once the quick access overlay starts; the mutex guards the slot.
    std::mutex result_presenter_mutex;
    std::shared_ptr<const capture::ResultPresenter> result_presenter_slot;

    // The services, each made on first use (app/shell/app_services.hpp).
    AppServices& services() { return *services_; }
    // Told the name of each step of the shutdown and the teardown that
    // ended something, in order; for tests.
    void observe_teardown(std::function<void(std::string_view)> observer) {
        teardown_observer_ = std::move(observer);
    }

    // Releases the task pools without waiting for them: at exit, a task
    // that waits for the ended main loop must not hold the process.
    void abandon_pools();
    // At the program's end, after the shutdown: text recognition still under
    // way stops (up to 5 s) and no more starts, so no engine outlives the
    // process. Process-wide, so never in the teardown of one app.
    void end_text_recognition();

  private:
    // Tells the observer of step `name` when it ended something.
    void step_ended(std::string_view name, bool ended) const;

    AppEnvironment environment_;
    std::vector<std::string> arguments_;
    std::unique_ptr<DesktopIntegration> desktop_;
    std::unique_ptr<AppState> state_;
    std::unique_ptr<settings::SettingsSystem> settings_system_;
    std::unique_ptr<runtime::TaskPool> tasks_;
    std::unique_ptr<runtime::TaskPool> blocking_;
    std::unique_ptr<platform::WebHost> web_;
    std::unique_ptr<NativeDialogs> dialogs_;
    std::function<bool(std::string_view, std::uint64_t, std::string_view)> channel_sink_;
    std::function<void()> shutter_player_;
    std::function<void(std::string_view, std::string_view)> event_sink_;
    std::once_flag shutdown_once_;
    std::unique_ptr<AppServices> services_;
    std::function<void(std::string_view)> teardown_observer_;
};

// The apply pipeline's view of the system, through this app.
std::unique_ptr<settings::SettingsSystem> make_settings_system(App& app);

// Dark, light, or the desktop's own choice for every window.
void apply_theme(settings::Appearance appearance);

// False until cli-info.json is written; the command-line server waits for it.
std::atomic<bool>& app_ready();

}  // namespace quillex::shell
