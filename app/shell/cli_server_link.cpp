#include "app/shell/cli_server_link.hpp"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "app/cli_server/cli_selection.hpp"
#include "app/cli_server/cli_server.hpp"
#include "app/cli_server/exec_requests.hpp"
#include "app/settings/settings_accessors.hpp"
#include "app/shell/app.hpp"
#include "app/shell/capture_delivery.hpp"
#include "app/shell/clipboard_services.hpp"
#include "app/shell/dispatcher.hpp"
#include "app/shell/startup.hpp"
#include "app/shell/window_ops.hpp"
#include "quillex/platform/diagnostics.hpp"

namespace quillex::shell {

namespace {

std::mutex g_server_mutex;
cli_server::CliServer* g_server = nullptr;  // guarded by g_server_mutex

cli_server::ExecServices app_services(App& app) {
    // Settings, clipboard, folders and history: the capture subsystem's
    // services, which the shell fills once.
    capture::CaptureSystem& capture = app_capture_system(app);
    cli_server::ExecServices services = cli_server::capture_exec_services(capture.host);
    AppState& state = app.state();
    // A drawn area comes from the capture overlay in its "cliSelect" mode.
    auto selection = std::make_shared<cli_server::CliSelection>(capture);
    capture.settle_waiting_request = [selection](capture::CaptureAction action,
                                                 const capture::FinishOutcome& outcome) {
        selection->cli_selection_finish(action, outcome);
    };
    services.select_area = [selection](const cli_server::RequestContext& context) {
        return selection->run_cli_selection(context.request_folder, context.client_gone);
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
        return std::nullopt;
    };
    services.open_capture_refusal = [&app]() -> std::optional<cli_server::CliError> {
        platform::WebHost* web = app.web();
        if (app.state().capture_open.load() || (web != nullptr && web->has_window("region")))
            return cli_server::CliError{
                "Finish the open capture selection before taking a CLI screenshot.",
                cli_server::CliErrorCode::failure};
        return std::nullopt;
    };
    services.hide_own_windows = [&app] {
        capture::CaptureSystem& system = app_capture_system(app);
        return capture::hide_own_windows(system.host, system.own_windows);
    };
    services.restore_own_windows = [&app](const std::vector<capture::HiddenWindow>& hidden) {
        return capture::restore_own_windows(app_capture_system(app).host, hidden);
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
