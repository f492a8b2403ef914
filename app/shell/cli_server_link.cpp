#include "app/shell/cli_server_link.hpp"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "app/cli_server/cli_selection.hpp"
#include "app/cli_server/cli_server.hpp"
#include "app/cli_server/exec_requests.hpp"
#include "app/settings/settings_accessors.hpp"
#include "app/shell/app.hpp"
#include "app/shell/clipboard_services.hpp"
#include "app/shell/dispatcher.hpp"
#include "app/shell/library_link.hpp"
#include "app/shell/startup.hpp"
#include "app/shell/window_ops.hpp"
#include "quillex/platform/diagnostics.hpp"

namespace quillex::shell {

namespace {

std::mutex g_server_mutex;
cli_server::CliServer* g_server = nullptr;  // guarded by g_server_mutex

std::expected<void, std::string> copy_to_clipboard(const image::Image& image) {
    const std::size_t row_bytes = std::size_t(image.width) * 4;
    if (image.stride == row_bytes)
        return clipboard_set_image({image.pixels.data(), row_bytes * image.height}, image.width,
                                   image.height);
    std::vector<std::uint8_t> packed(row_bytes * image.height);
    for (std::uint32_t y = 0; y < image.height; ++y)
        std::memcpy(packed.data() + y * row_bytes, image.row(y), row_bytes);
    return clipboard_set_image(packed, image.width, image.height);
}

cli_server::ExecServices app_services(App& app) {
    cli_server::ExecServices services = cli_server::screen_exec_services();
    AppState& state = app.state();
    services.settings = [&state] { return app_settings_snapshot(state); };
    services.set_clipboard_image = copy_to_clipboard;
    services.record_copy = [&state] {
        state.history.history_add_entry_reporting("copy", "", nullptr);
    };
    services.output_folder = [&state] {
        return settings::resolve_output_directory(state.settings, file_names::MediaKind::image,
                                                  file_names::UserFolders::from_environment());
    };
    services.data_folder = [&app] { return app.data_folder(); };
    services.record_save = [&app](const std::filesystem::path& saved) {
        const auto captured_at = std::chrono::system_clock::now();
        auto added =
            app.state().history.history_add_entry("save", saved.string(), std::nullopt, nullptr);
        if (!added) {
            app.state().history.history_report_error(added.error());
            return;
        }
        library_capture_added(app, "save", saved.string(), *added, captured_at);
    };
    // A drawn area comes from the capture overlay in its "cliSelect" mode.
    capture::CaptureSystem& capture = app_capture_system(app);
    auto selection = std::make_shared<cli_server::CliSelection>(capture);
    capture.settle_waiting_request = [selection](std::string_view action,
                                                 const capture::FinishOutcome& outcome) {
        selection->cli_selection_finish(action, outcome);
    };
    services.select_area = [selection](const std::filesystem::path& folder) {
        return selection->run_cli_selection(folder);
    };
    // The capture countdown slot keeps a command-line screenshot from
    // overlapping another one or a user's countdown.
    services.begin_capture = [&state]() -> std::optional<cli_server::CliError> {
        {
            std::lock_guard lock(state.countdown_mutex);
            if (state.countdown.pending)
                return cli_server::CliError{"A capture is already in progress.",
                                            cli_server::CliErrorCode::failure};
            state.countdown.pending = true;
            state.countdown.cancelled = false;
            state.countdown.deadline.reset();
        }
        if (state.capture_session.get() != nullptr) {
            std::lock_guard lock(state.countdown_mutex);
            state.countdown.pending = false;
            return cli_server::CliError{
                "Finish the open capture selection before taking a CLI screenshot.",
                cli_server::CliErrorCode::failure};
        }
        return std::nullopt;
    };
    services.main_window_state = [&app]()
        -> std::expected<std::optional<cli_server::ExecServices::MainWindowState>, std::string> {
        platform::WebHost* web = app.web();
        if (web == nullptr || !web->has_window("main")) return std::nullopt;
        auto visible = web->is_visible("main");
        if (!visible) return std::unexpected(visible.error().message);
        auto focused = web->is_focused("main");
        if (!focused) return std::unexpected(focused.error().message);
        return cli_server::ExecServices::MainWindowState{*visible, *focused};
    };
    services.hide_main_window = [&app]() -> std::expected<void, std::string> {
        platform::WebHost* web = app.web();
        if (web == nullptr) return std::unexpected(std::string(kMainWindowMissing));
        if (auto hidden = web->hide("main"); !hidden)
            return std::unexpected(hidden.error().message);
        return {};
    };
    services.show_main_window = [&app](bool focus) -> std::expected<void, std::string> {
        platform::WebHost* web = app.web();
        if (web == nullptr) return std::unexpected(std::string(kMainWindowMissing));
        auto shown = focus ? web->focus("main") : web->show("main");
        if (!shown) return std::unexpected(shown.error().message);
        return {};
    };
    // The capture shortcut cancels a command-line countdown as it does the user's.
    services.capture_cancelled = [&state] {
        std::lock_guard lock(state.countdown_mutex);
        return state.countdown.cancelled;
    };
    services.end_capture = [&state] {
        std::lock_guard lock(state.countdown_mutex);
        state.countdown.pending = false;
    };
    return services;
}

// Null when the app has no data folder, which holds every request folder.
cli_server::CliServer* server_for(App& app) {
    std::lock_guard lock(g_server_mutex);
    if (g_server != nullptr) return g_server;
    auto folder = app.data_folder();
    if (!folder) {
        platform::diagnostic("Quillex CLI IPC: ", folder.error());
        return nullptr;
    }
    auto table = std::make_shared<cli_server::CommandTable>();
    cli_server::register_exec_handlers(*table, app_services(app));
    register_gallery_handlers(*table, app);
    g_server = &cli_server::start_cli_ipc_server({
        .data_folder = *folder,
        .executor = table,
        .app_ready = [] { return app_ready().load(); },
        .spawn = [&app](std::function<void()> work) { app.blocking().spawn(std::move(work)); },
    });
    app.pipe_server_started.store(true);
    return g_server;
}

}  // namespace

void start_cli_server(App& app) { (void)server_for(app); }

bool handle_cli_request_arg(App& app, const std::vector<std::string>& arguments) {
    if (std::find(arguments.begin(), arguments.end(), "--cli-request") == arguments.end())
        return false;
    // A second start can forward a request before the setup hook ran: the
    // server then starts here and its requests wait for the app to be ready.
    cli_server::CliServer* server = server_for(app);
    return server == nullptr || server->handle_cli_request_arg(arguments);
}

}  // namespace quillex::shell
