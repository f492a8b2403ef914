// Uploads as the app serves them: the command-line upload tools (the
// destination list, a file upload, a test upload, destination file import
// and export) and the settings dialog's test upload and the recordings'
// destination list. Secrets are read from the credential store only for
// the upload they serve and never leave memory.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/cli_server/executor.hpp"
#include "app/encoding/recording_options.hpp"
#include "app/shell/call.hpp"
#include "app/shell/window_commands.hpp"
#include "app/upload_profiles/sharex_import.hpp"
#include "app/upload_profiles/upload_destination.hpp"
#include "shared/json/json.hpp"

namespace quillex::uploads {
class UploadClients;
}

namespace quillex::shell {

class App;

void register_upload_requests(cli_server::CommandTable& table, App& app);

// The app's upload clients, which every upload of the app goes through.
uploads::UploadClients& app_upload_clients(App& app);

Reply<std::string> cmd_test_upload_destination(App& app, const Call& call,
                                               const TestUploadDestinationArgs& args);
Reply<std::vector<uploads::RecordingDestination>> cmd_recording_upload_destinations(
    App& app, const Call& call);
// The destination file dialogs: save one destination, load one from a
// destination or ShareX file; and the consent question of a recording's
// automatic upload.
Reply<bool> cmd_export_upload_destination(App& app, const Call& call,
                                          const ExportUploadDestinationArgs& args);
Reply<std::optional<upload_profiles::ImportedDestinationForm>> cmd_import_upload_destination(
    App& app, const Call& call);
Reply<std::optional<uploads::RecordingUploadConsent>> cmd_confirm_recording_upload(
    App& app, const Call& call, const ConfirmRecordingUploadArgs& args);

// The file of an upload opened for reading (the caller closes it): links,
// folders and empty files give "File is unavailable" before anything is sent.
std::expected<int, std::string> open_upload_file(const std::filesystem::path& file);

// The destination a recording's automatic upload may go to: the one with
// `id`, while its consent text is still `consent` byte for byte; else
// "uploader:destinationMissing" or "uploader:destinationChanged".
std::expected<upload_profiles::UploadDestination, std::string> consented_destination(
    const std::vector<upload_profiles::UploadDestination>& destinations, std::string_view id,
    std::string_view consent);

// Registers the saved recording `file` for its automatic upload and starts
// it: the consent is checked again, the file sent on the blocking pool, the
// link copied (with the settings' autoCopyLink, unless the recording itself
// went to the clipboard: `to_clipboard`) and recorded in the history; a
// failure goes to standard error as "Recording upload failed: <error>".
void start_recording_auto_upload(App& app, const std::filesystem::path& file,
                                 const encoding::AutoUpload& choice, bool to_clipboard);

// What the command-line stop says of the automatic upload of `file`: waits
// for its outcome within the stop's budget (see auto_upload_wait_budget)
// and answers {"status": ...}; "afterSave" when `deferred` (the recording
// waits to be saved first); nothing when the recording has no upload.
std::optional<json::Value> recording_stop_upload(App& app, const std::filesystem::path& file,
                                                 bool deferred,
                                                 std::chrono::steady_clock::time_point began,
                                                 std::optional<std::uint64_t> timeout_ms);

}  // namespace quillex::shell
