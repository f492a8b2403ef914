// Uploads as the app serves them: the command-line upload tools (the
// destination list, a file upload, a test upload, destination file import
// and export) and the settings dialog's test upload and the recordings'
// destination list. Secrets are read from the credential store only for
// the upload they serve and never leave memory.
#pragma once

#include "app/cli_server/executor.hpp"
#include "app/shell/call.hpp"

namespace quillex::shell {

class App;

void register_upload_requests(cli_server::CommandTable& table, App& app);

Answer cmd_test_upload_destination(App& app, const Call& call);
Answer cmd_recording_upload_destinations(App& app, const Call& call);
// The destination file dialogs: save one destination, load one from a
// destination or ShareX file; and the consent question of a recording's
// automatic upload.
Answer cmd_export_upload_destination(App& app, const Call& call);
Answer cmd_import_upload_destination(App& app, const Call& call);
Answer cmd_confirm_recording_upload(App& app, const Call& call);

}  // namespace quillex::shell
