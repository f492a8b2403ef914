// "Capture document" as the app runs it: the chooser flow over the app's
// windows, screen, dialogs, scrolling capture and review; the chooser
// window's commands, its close request, and the capture action of the tray,
// shortcuts and launcher links.
#pragma once

#include <optional>

#include "app/cli_server/executor.hpp"
#include "app/document_capture/chooser_flow.hpp"
#include "app/shell/app.hpp"
#include "app/shell/call.hpp"
#include "app/shell/notifications.hpp"
#include "app/shell/tray_menu_actions.hpp"
#include "app/shell/window_commands.hpp"

namespace quillex::shell {

namespace commands {
Reply<std::optional<document_capture::ChooserView>> cmd_document_chooser_state(App& app,
                                                                               const Call& call);
Reply<Unit> cmd_document_chooser_select(App& app, const Call& call,
                                        const DocumentChooserSelectArgs& args);
Reply<Unit> cmd_document_chooser_cancel(App& app, const Call& call);
Reply<Unit> cmd_document_chooser_open_companion_link(App& app, const Call& call);
}  // namespace commands

// The one chooser that waits for the user, for the whole app.
document_capture::ChooserState& document_chooser_pending(App& app);

// What the chooser flow reaches in the running app; notifications through
// `notifier`.
document_capture::ChooserPort document_chooser_port(App& app,
                                                    Notifier notifier = system_notifier());

// "captureDocument": the chooser for the window that had the focus (the
// frontmost target without one). Every outcome is a success.
ActionOutcome capture_document_action(App& app, const std::optional<ForegroundWindow>& foreground);

// The front end's `start_capture` of "captureDocument": the chooser for the
// frontmost target; nothing for every other call.
std::optional<Answer> start_capture_of_document(App& app, const Call& call);

// The chooser window's close request: the pending chooser is dropped.
void document_chooser_close_requested(App& app);

// The request server's `document_capture`.
void register_document_chooser_requests(cli_server::CommandTable& table, App& app);

}  // namespace quillex::shell
