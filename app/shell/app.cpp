#include "app/shell/app.hpp"

#include <set>
#include <thread>

#include "app/recording/recorder.hpp"
#include "app/shell/app_services.hpp"
#include "app/shell/countdown_link.hpp"
#include "app/shell/document_capture_link.hpp"
#include "app/shell/library_link.hpp"
#include "app/shell/media_review_link.hpp"
#include "app/shell/media_scheme.hpp"
#include "app/shell/recording_link.hpp"
#include "app/shell/timeline_link.hpp"
#include "quillex/platform/audio.hpp"
#include "quillex/platform/diagnostics.hpp"
#include "quillex/platform/process.hpp"
#include "shared/file_names/app_paths.hpp"

namespace quillex::shell {
namespace {

class UnavailableDesktopIntegration final : public DesktopIntegration {
  public:
    std::expected<void, std::string> register_shortcuts(const settings::Settings&) override {
        platform::diagnostic("Global shortcuts unavailable: ", kNotAvailable);
        return {};
    }
    void unregister_all_shortcuts() override {}
    std::expected<void, std::string> create_tray(std::string_view) override {
        platform::diagnostic("Quillex tray: ",
                             "not available in this build; the app runs without a tray icon");
        return {};
    }
    std::expected<bool, std::string> autostart_enabled() override {
        return std::unexpected(std::string(kNotAvailable));
    }
    std::expected<void, std::string> set_url_scheme_registration(bool) override {
        return std::unexpected(std::string(kNotAvailable));
    }
    bool handle_automation_url_arg(const std::vector<std::string>& arguments) override {
        if (arguments.size() < 2 || arguments[1] != "--automation-url") return false;
        platform::diagnostic("Quillex launcher links: ", kNotAvailable);
        return true;
    }
    std::expected<void, std::string> set_autostart_entry(bool) override {
        return std::unexpected(std::string(kNotAvailable));
    }
    std::expected<settings::AutostartSnapshot, std::string> read_autostart_entries() override {
        return std::unexpected(std::string(kNotAvailable));
    }
    std::expected<void, std::string> restore_autostart_entries(
        const settings::AutostartSnapshot&) override {
        return std::unexpected(std::string(kNotAvailable));
    }
    // Without a tray there is no menu to rebuild.
    std::expected<void, std::string> rebuild_tray_menu(std::string_view) override { return {}; }
    void rollback_launcher_registration(std::optional<bool>) override {}
    void report_startup_shortcut_failure(const std::string& error) override {
        platform::diagnostic("Global shortcuts unavailable: ", error);
    }
};

}  // namespace

std::unique_ptr<DesktopIntegration> make_unavailable_desktop_integration() {
    return std::make_unique<UnavailableDesktopIntegration>();
}

AppEnvironment AppEnvironment::for_process() {
    return {
        [] { return file_names::app_data_path(""); },
        [] { return platform::current_executable(); },
    };
}

App::App(AppEnvironment environment, std::vector<std::string> arguments,
         std::unique_ptr<DesktopIntegration> desktop)
    : environment_(std::move(environment)),
      arguments_(std::move(arguments)),
      desktop_(std::move(desktop)),
      services_(std::make_unique<AppServices>()) {
    settings::HistoryServices services;
    services.data_folder = [this] { return environment_.data_folder(); };
    services.settings = [this] {
        return state_->settings.read(
            [](const settings::Settings& s) { return settings::history_settings_of(s); });
    };
    services.emit = [this](std::string_view event, const json::Value& payload) {
        return emit(event, payload);
    };
    connect_history_to_library(*this, services);
    connect_history_to_media(*this, services);
    connect_history_to_documents(*this, services);
    connect_history_to_timelines(*this, services);
    state_ = std::make_unique<AppState>(std::move(services));
    connect_countdown(*this);
    settings_system_ = make_settings_system(*this);
    const unsigned cores = std::max(4u, std::thread::hardware_concurrency());
    tasks_ = std::make_unique<runtime::TaskPool>("quillex-task", cores * 4);
    blocking_ = std::make_unique<runtime::TaskPool>("quillex-block", 512);
    dialogs_ = make_desktop_dialogs(*this);
}

void App::step_ended(std::string_view name, bool ended) const {
    if (ended && teardown_observer_) teardown_observer_(name);
}

App::~App() {
    // The services' stop steps first (shutdown), unless the program's end
    // has run them; then the teardown, in this order and nowhere else; what uses
    // others goes first, and each step's name goes to the observer when it
    // ended something:
    //  1. cli_server (ended by the stop steps; its slot goes here).
    //  2. step_capture: a session's threads tell the app's windows of each step.
    //  3. library: its threads work on the history.
    //  4. camera, then hud: the controls' loop still reads the recorder.
    //  5. recorder.
    //  6. dialogs, web, blocking, tasks: work still queued or running ends;
    //     it may use any service below.
    //  7. settings_system, then capture (its host reads the settings, the
    //     history and the countdowns), then state and desktop.
    //  8. what no thread uses by now, each before what it holds on to:
    //     browser_registration, result_presenter, ai_clients,
    //     agent_inbox_prune (its thread stops at its next tick), gif_export,
    //     studio_exports, guide_exports, guide_selection, last_region,
    //     document_chooser, media_caches, editor, scrolling, upload_clients,
    //     capture_handoff, document_review, region_picker,
    //     quick_access_cards, quick_access_overlay, pins.
    shutdown();
    AppServices& s = *services_;
    auto step = [this](std::string_view name, bool ended) { step_ended(name, ended); };
    auto own = [&step](std::string_view name, auto& member) {
        const bool held = member != nullptr;
        member.reset();
        step(name, held);
    };
    step("cli_server", s.cli_server.reset());
    // A command's task may still be at work on the services that go next (a
    // restart from the recording controls runs on as the app quits): they
    // stay until it is done, or a while at most.
    if (tasks_) (void)tasks_->wait_idle(std::chrono::seconds(10));
    step("step_capture", s.step_capture.reset());
    step("library", s.library.reset());
    step("camera", s.camera.reset());
    step("hud", s.hud.reset());
    step("recorder", s.recorder.reset());
    own("dialogs", dialogs_);
    own("web", web_);
    own("blocking", blocking_);
    own("tasks", tasks_);
    own("settings_system", settings_system_);
    step("capture", s.capture.reset());
    own("state", state_);
    own("desktop", desktop_);
    step("browser_registration", s.browser_registration.reset());
    {
        std::shared_ptr<const capture::ResultPresenter> presenter;
        {
            std::lock_guard lock(result_presenter_mutex);
            presenter = std::move(result_presenter_slot);
        }
        own("result_presenter", presenter);
    }
    step("ai_clients", s.ai_clients.reset());
    step("agent_inbox_prune", s.agent_inbox_prune.reset());
    step("gif_export", s.gif_export.reset());
    step("studio_exports", s.studio_exports.reset());
    step("guide_exports", s.guide_exports.reset());
    step("guide_selection", s.guide_selection.reset());
    step("last_region", s.last_region.reset());
    step("document_chooser", s.document_chooser.reset());
    step("media_caches", s.media_caches.reset());
    step("editor", s.editor.reset());
    step("scrolling", s.scrolling.reset());
    step("upload_clients", s.upload_clients.reset());
    step("capture_handoff", s.capture_handoff.reset());
    step("document_review", s.document_review.reset());
    step("region_picker", s.region_picker.reset());
    step("quick_access_cards", s.quick_access_cards.reset());
    step("quick_access_overlay", s.quick_access_overlay.reset());
    step("pins", s.pins.reset());
}

settings::SettingsContext App::settings_context() {
    settings::SettingsFiles files{
        [this]() -> settings::Result<std::filesystem::path> { return environment_.data_folder(); },
        [] { return std::chrono::system_clock::now(); },
    };
    return settings::SettingsContext{state_->settings, std::move(files), *settings_system_};
}

void App::abandon_pools() {
    // They live until the process ends. Kept where a leak checker sees them,
    // in a list that no destructor at exit takes down.
    static auto* abandoned = new std::vector<runtime::TaskPool*>;
    abandoned->push_back(tasks_.release());
    abandoned->push_back(blocking_.release());
}

std::string App::native_text(i18n::TextId id) const {
    const std::string language =
        state_->settings.read([](const settings::Settings& s) { return s.language; });
    return std::string(i18n::native_text(language, id));
}

std::expected<void, std::string> App::emit(std::string_view event, const json::Value& payload) {
    return emit_json(event, json::write_compact(payload));
}

std::expected<void, std::string> App::emit_to(std::string_view label, std::string_view event,
                                              const json::Value& payload) {
    return emit_json_to(label, event, json::write_compact(payload));
}

std::expected<void, std::string> App::emit_json(std::string_view event, std::string_view payload) {
    if (event_sink_) event_sink_(event, payload);
    if (!web_) return {};
    auto sent = web_->emit(event, payload);
    if (!sent) return std::unexpected(sent.error().message);
    return {};
}

std::expected<void, std::string> App::emit_json_to(std::string_view label, std::string_view event,
                                                   std::string_view payload) {
    if (!web_) return std::unexpected(std::string("window not found"));
    auto sent = web_->emit_to(label, event, payload);
    if (!sent) return std::unexpected(sent.error().message);
    return {};
}

bool App::send_channel_message(std::string_view label, std::uint64_t id,
                               std::string_view message_json) {
    if (channel_sink_) return channel_sink_(label, id, message_json);
    if (!web_) return false;
    return web_->send_channel_message(label, id, message_json).has_value();
}

void App::play_shutter_sound() {
    if (shutter_player_) {
        shutter_player_();
        return;
    }
    platform::play_shutter_sound();
}

void App::request_exit(int status) { platform::quit_main_loop(status); }

std::atomic<bool>& app_ready() {
    static std::atomic<bool> ready{false};
    return ready;
}

}  // namespace quillex::shell
