#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <system_error>

#include "app/capture/capture_session.hpp"
#include "app/encoding/ffmpeg_probe.hpp"
#include "app/settings/settings_store.hpp"
#include "app/shell/ai_link.hpp"
#include "app/shell/capture_delivery.hpp"
#include "app/shell/cli_server_link.hpp"
#include "app/shell/document_capture_link.hpp"
#include "app/shell/editor_link.hpp"
#include "app/shell/library_link.hpp"
#include "app/shell/pins_link.hpp"
#include "app/shell/quick_access_link.hpp"
#include "app/shell/settings_link.hpp"
#include "app/shell/startup.hpp"
#include "app/shell/startup_cleanup.hpp"
#include "app/shell/steps_link.hpp"
#include "app/shell/window_ops.hpp"
#include "quillex/platform/diagnostics.hpp"
#include "quillex/platform/dialogs.hpp"
#include "quillex/platform/files.hpp"
#include "quillex/platform/main_loop.hpp"
#include "quillex/platform/webview.hpp"

namespace quillex::shell {
namespace {

namespace fs = std::filesystem;

constexpr std::chrono::milliseconds kCapturePageWarmDelay{500};

// Names of the entries of a real folder (not a link); empty when it cannot be listed.
std::vector<std::string> folder_entries(const fs::path& folder) {
    std::vector<std::string> names;
    if (!platform::is_directory_no_link(folder)) return names;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return names;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(std::move(name));
    }
    ::closedir(dir);
    return names;
}

void remove_tree(const fs::path& path, std::error_code& error) { fs::remove_all(path, error); }

bool started_for_cli_request(const std::vector<std::string>& arguments) {
    return std::find(arguments.begin(), arguments.end(), "--cli-request") != arguments.end();
}

}  // namespace

StartupSettings settings_start_up_pass(App& app) {
    auto context = app.settings_context();
    settings::SettingsLoad loaded = settings::load_settings_file(context.files);
    StartupSettings result{std::move(loaded.settings), std::move(loaded.warning)};
    move_inline_preset_images(app, result.settings);
    if (auto autostart = app.desktop().autostart_enabled())
        result.settings.launch_at_startup = *autostart;
    return result;
}

void remove_quick_access_leftovers(App& app) {
    auto folder = app.data_folder();
    if (!folder) return;
    const fs::path quick_access = *folder / "quick-access";
    for (const std::string& name : folder_entries(quick_access)) {
        const fs::path entry = quick_access / name;
        if (name.starts_with("result-") && platform::is_directory_no_link(entry)) {
            std::error_code ignored;
            remove_tree(entry, ignored);
        }
    }
}

bool has_background_flag(const std::vector<std::string>& arguments) {
    return std::find(arguments.begin(), arguments.end(), "--background") != arguments.end();
}

void handle_second_instance(App& app, const std::vector<std::string>& arguments,
                            const std::string&) {
    if (app.desktop().handle_automation_url_arg(arguments)) return;
    if (handle_cli_request_arg(app, arguments)) return;
    if (has_background_flag(arguments)) return;
    (void)show_main_window(app);
}

void start_history_dependents(App& app) {
    // Without a history list nothing may be pruned or indexed against it;
    // the library's commands still open the library on their own.
    if (!app.state().history.loaded()) return;
    app.blocking().spawn([&app] { startup_cleanup(app); });
    start_library_background_task(app);
}

std::expected<void, std::string> app_setup(App& app) {
    platform::WebHost* web = app.web();
    if (web == nullptr) return std::unexpected(std::string("the web-view shell is not built"));
    AppState& state = app.state();

    StartupSettings loaded = settings_start_up_pass(app);
    const settings::Settings& settings = loaded.settings;
    state.settings.set_settings_error(loaded.warning);
    state.settings.replace(settings);

    const bool accept_links = settings.accept_launcher_links;
    app.blocking().spawn([&app, accept_links] {
        if (auto registered = app.desktop().set_url_scheme_registration(accept_links); !registered)
            platform::diagnostic("Quillex launcher registration: ", registered.error());
    });
    spawn_browser_registration(app, settings.browser_integration);

    start_pins(app);
    apply_theme(settings.appearance);
    // The file choosers' own buttons and places follow the app's language
    // as it is when each one opens.
    platform::set_dialog_language_source([] {
        const std::string language = i18n::interface_language();
        if (language == "system") return std::string(i18n::language_table());
        return language == "en" ? std::string("en-US") : language;
    });

    state.history.load_history();
    start_history_dependents(app);
    // Before the overlay is wired, so that no card of this run loses its folder.
    remove_quick_access_leftovers(app);
    start_quick_access(app);
    start_step_guides_sweep(app);
    // FFmpeg's encoders and filters are learnt now, so that the first
    // recording does not wait for them.
    encoding::ffmpeg_probe_thread_start();
    start_editable_capture_retention(app);
    start_agent_inbox_prune_task(app);
    remove_stale_capture_exports(app);

    platform::WindowOptions capture;
    capture.label = std::string(capture::kCaptureWindow);
    capture.url = std::string(capture::kCapturePage);
    capture.title = std::string(i18n::native_text(settings.language, 19));
    capture.visible = false;
    capture.resizable = false;
    capture.decorations = false;
    capture.always_on_top = true;
    capture.skip_taskbar = true;
    // The window exists from here on; its page loads once the app is ready
    // (below), or at once when a capture asks for it earlier.
    capture.load_when_shown = true;
    if (auto created = web->create_window(capture); !created)
        return std::unexpected(created.error().message);
    if (auto disabled = disable_window_transitions(app, "capture"); !disabled)
        platform::diagnostic("", disabled.error());

    if (auto registered = app.desktop().register_shortcuts(settings); !registered)
        app.desktop().report_startup_shortcut_failure(registered.error());

    // An app started for one command-line request answers it first: the
    // tray's menu is the first GTK widget, which loads the theme and the
    // accessibility bridge, and the request's grab waits on the main thread.
    const bool tray_later = started_for_cli_request(app.arguments());
    if (!tray_later) {
        if (auto tray = app.desktop().create_tray(settings.language); !tray)
            return std::unexpected(tray.error());
    }

    if (auto written = write_cli_info(app); !written)
        platform::diagnostic("Quillex cli-info: ", written.error());
    app_ready().store(true);

    start_cli_server(app);
    if (tray_later) {
        platform::post_to_main_after(kCapturePageWarmDelay, [&app] {
            const std::string language =
                app.state().settings.read([](const settings::Settings& s) { return s.language; });
            if (auto tray = app.desktop().create_tray(language); !tray) {
                platform::diagnostic("Failed to setup app: ", tray.error());
                platform::quit_main_loop(1);
            }
        });
    }
    // Ready without WebKit. After the first requests had the machine to
    // themselves, its module loads (off the main thread) and the capture
    // overlay's page is warmed, so the first shortcut opens it at once.
    platform::post_to_main_after(kCapturePageWarmDelay, [&app] {
        platform::WebHost* web = app.web();
        if (web == nullptr) return;
        web->preload([&app] {
            if (platform::WebHost* host = app.web(); host && host->has_window("capture"))
                (void)host->load_page("capture");
        });
    });

    const std::vector<std::string>& arguments = app.arguments();
    if (app.desktop().handle_automation_url_arg(arguments)) return {};
    if (handle_cli_request_arg(app, arguments)) return {};
    if (has_background_flag(arguments)) return {};
    // The app is ready and serves requests by now; a window that cannot be
    // shown (the web views unavailable) is reported and the rest goes on.
    if (auto shown = show_main_window(app); !shown)
        platform::diagnostic("Quillex main window: ", shown.error());
    return {};
}

}  // namespace quillex::shell
