#include "app/shell/cli_server_link.hpp"

#include <algorithm>
#include <memory>
#include <mutex>

#include "app/cli_server/cli_server.hpp"
#include "app/cli_server/exec_requests.hpp"
#include "app/shell/ai_link.hpp"
#include "app/shell/app.hpp"
#include "app/shell/app_services.hpp"
#include "app/shell/dispatcher.hpp"
#include "app/shell/document_capture_link.hpp"
#include "app/shell/document_chooser_link.hpp"
#include "app/shell/document_review_link.hpp"
#include "app/shell/editor_link.hpp"
#include "app/shell/library_link.hpp"
#include "app/shell/media_review_link.hpp"
#include "app/shell/pins_link.hpp"
#include "app/shell/recording_link.hpp"
#include "app/shell/scrolling_link.hpp"
#include "app/shell/share_page_link.hpp"
#include "app/shell/startup.hpp"
#include "app/shell/steps_link.hpp"
#include "app/shell/studio_link.hpp"
#include "app/shell/timeline_link.hpp"
#include "app/shell/tools_link.hpp"
#include "app/shell/upload_link.hpp"
#include "quillex/platform/diagnostics.hpp"

namespace quillex::shell {

// The app's server; once ended, no other is made, so a late --cli-request
// during the shutdown cannot bring one back.
struct CliServerSlot {
    std::mutex mutex;
    std::shared_ptr<cli_server::CliServer> server;
    bool ended = false;
};

namespace {

CliServerSlot& slot_of(App& app) { return app.services().cli_server.get(); }

// Null when the app has no data folder, which holds every request folder,
// and once the server has ended.
std::shared_ptr<cli_server::CliServer> server_for(App& app) {
    CliServerSlot& slot = slot_of(app);
    std::lock_guard lock(slot.mutex);
    if (slot.server || slot.ended) return slot.server;
    auto folder = app.data_folder();
    if (!folder) {
        platform::diagnostic("Quillex CLI IPC: ", folder.error());
        return nullptr;
    }
    auto table = std::make_shared<cli_server::CommandTable>();
    register_app_requests(*table, app);
    slot.server = cli_server::CliServer::start({
        .data_folder = *folder,
        .executor = table,
        .app_ready = [] { return app_ready().load(); },
        .spawn = [&app](std::function<void()> work) { app.blocking().spawn(std::move(work)); },
    });
    return slot.server;
}

// The server when one runs; none is started.
std::shared_ptr<cli_server::CliServer> server_for_running(App& app) {
    CliServerSlot& slot = slot_of(app);
    std::lock_guard lock(slot.mutex);
    return slot.server;
}

}  // namespace

void register_app_requests(cli_server::CommandTable& table, App& app) {
    // The handlers reach the app through the capture host the shell fills once.
    cli_server::register_exec_handlers(table, app_capture_system(app));
    register_recording_requests(table, app);
    register_timeline_requests(table, app);
    register_gallery_handlers(table, app);
    register_upload_requests(table, app);
    register_ai_requests(table, app);
    register_scrolling_requests(table, app);
    register_pin_requests(table, app);
    register_editor_requests(table, app);
    register_tool_requests(table, app);
    register_share_page_requests(table, app);
    register_step_requests(table, app);
    register_studio_requests(table, app);
    register_media_review_requests(table, app);
    register_document_requests(table, app);
    register_document_capture_requests(table, app);
    register_document_chooser_requests(table, app);
}

void start_cli_server(App& app) { (void)server_for(app); }

bool stop_cli_server(App& app) {
    const auto server = server_for_running(app);
    if (server) server->stop_listening();
    return server != nullptr;
}

bool end_cli_server(App& app) {
    std::shared_ptr<cli_server::CliServer> server;
    {
        CliServerSlot& slot = slot_of(app);
        std::lock_guard lock(slot.mutex);
        slot.ended = true;
        server = std::move(slot.server);
    }
    // Outside the lock, which a late start must not wait on; the last holder
    // of the server waits for its requests.
    const bool held = server != nullptr;
    server.reset();
    return held;
}

bool handle_cli_request_arg(App& app, const std::vector<std::string>& arguments) {
    if (std::find(arguments.begin(), arguments.end(), "--cli-request") == arguments.end())
        return false;
    // A second start can forward a request before the setup hook ran: the
    // server then starts here and its requests wait for the app to be ready.
    const auto server = server_for(app);
    return server == nullptr || server->handle_cli_request_arg(arguments);
}

}  // namespace quillex::shell
