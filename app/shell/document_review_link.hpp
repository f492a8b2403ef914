// The shell's side of document review: the review port over the running
// app, the review window's commands, the `quillex-doc` scheme and the
// request server's `document_open`.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "app/cli_server/executor.hpp"
#include "app/document_review/review_app.hpp"
#include "app/shell/app.hpp"
#include "app/shell/call.hpp"
#include "app/shell/window_commands.hpp"
#include "quillex/platform/webview.hpp"

namespace quillex::shell {

// The review's port over `app`, made on first use and kept with the app.
document_review::ReviewApp& review_app(App& app);

platform::SchemeHandler make_document_scheme_handler(App& app);

// A review error as the windows get it: its JSON, as a refusal.
Answer review_failure(const document_review::ReviewError& error);

// The request server's `document_open`: opens the file in review.
void register_document_requests(cli_server::CommandTable& table, App& app);

namespace commands {
Reply<std::optional<document_review::DocumentStatus>> cmd_document_state(
    App& app, const Call& call, const DocumentStateArgs& args);
Reply<Unit> cmd_document_cancel(App& app, const Call& call, const IdArgs& args);
Reply<Unit> cmd_document_unlock(App& app, const Call& call, const DocumentUnlockArgs& args);
Reply<Unit> cmd_document_close(App& app, const Call& call, const IdArgs& args);
Reply<document_review::DocumentStatus> cmd_document_rotate(App& app, const Call& call,
                                                           const DocumentRotateArgs& args);
Reply<document_review::DocumentStatus> cmd_document_delete(App& app, const Call& call,
                                                           const DocumentPagesArgs& args);
Reply<document_review::DocumentStatus> cmd_document_reorder(App& app, const Call& call,
                                                            const DocumentReorderArgs& args);
Reply<bool> cmd_document_edit_page(App& app, const Call& call, const DocumentEditPageArgs& args);
Reply<document_review::ExportOutcome> cmd_document_export(App& app, const Call& call);
}  // namespace commands

}  // namespace quillex::shell
