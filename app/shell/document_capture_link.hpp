// The shell's side of document capture: the browser bridge's registration
// and its status command.
#pragma once

#include "app/cli_server/executor.hpp"
#include "app/document_capture/browser_integration.hpp"
#include "app/document_capture/job_output.hpp"
#include "app/settings/history.hpp"
#include "app/shell/app.hpp"
#include "app/shell/call.hpp"
#include "app/shell/window_commands.hpp"

namespace quillex::shell {

namespace commands {
Reply<document_capture::BrowserIntegrationStatus> cmd_browser_integration_status(App& app,
                                                                                 const Call& call);
Reply<std::string> cmd_open_document_path(App& app, const Call& call, const PathArgs& args);
Reply<std::string> cmd_open_document_history(App& app, const Call& call, const IdArgs& args);
Reply<std::optional<std::string>> cmd_open_document_dialog(App& app, const Call& call);
}  // namespace commands

// The status object of the app's data folder and executable, as the front
// end and the command-line status report read it.
document_capture::BrowserIntegrationStatus browser_integration_status(App& app);

// Registers or unregisters the bridge on a thread of its own.
void spawn_browser_registration(App& app, bool enabled);

// The start-up sweep of the documents folder, run once the history loaded.
void connect_history_to_documents(App& app, settings::HistoryServices& services);

// What a browser job's output action reaches in the running app: the review
// window and its sessions, the image editor.
document_capture::JobOutputPort job_output_port(App& app);

// The request server's `document_job`: the bridge's job imported into the
// documents folder and its output action started once the answer is built.
void register_document_capture_requests(cli_server::CommandTable& table, App& app);

}  // namespace quillex::shell
