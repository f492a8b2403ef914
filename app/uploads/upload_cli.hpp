// The command line's upload requests: the destination list, a file upload,
// a test upload, and a destination file's import and export. What they
// need of the running app (its settings, its upload clients, the history
// and clipboard for a link, the settings' store for an import) comes
// through UploadCliHost. Secrets are read from the credential store only
// for the upload they serve and never leave memory.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/upload_profiles/secret_resolution.hpp"
#include "app/upload_profiles/upload_destination.hpp"
#include "app/uploads/upload_engine.hpp"
#include "shared/cli_ipc/protocol.hpp"
#include "shared/cli_ipc/request.hpp"

namespace quillex::uploads {

// What an upload reads of the settings.
struct UploadCliSettings {
    upload_profiles::UploadSettings upload;
    std::string format = "png";
    std::uint8_t jpeg_quality = 90;
    bool auto_copy_link = true;
};

class UploadCliHost {
  public:
    virtual ~UploadCliHost() = default;
    virtual UploadCliSettings settings() = 0;
    using StableRead = std::function<upload_profiles::Result<upload_profiles::ResolvedDestination>(
        const std::vector<upload_profiles::UploadDestination>&)>;
    // Runs `read` over the saved destinations while no save can change
    // them or delete their credentials.
    virtual upload_profiles::Result<upload_profiles::ResolvedDestination> with_stable_destinations(
        const StableRead& read) = 0;
    // The app's upload clients, which every upload goes through.
    virtual UploadClients& clients() = 0;
    // Records an uploaded link in the history and copies it when `copy`:
    // whether it was copied.
    virtual bool copy_link(std::string_view link, bool copy) = 0;
    // Saves an imported destination with its secrets; it becomes the
    // default when there is none. A refusal of the settings check is
    // invalid_arguments, any other failure of the save `failure`.
    virtual std::expected<void, cli_ipc::CliError> add_destination(
        upload_profiles::UploadDestination destination, upload_profiles::Secrets secrets) = 0;
};

// Where the tool staged the file of an upload request, and whose it must be.
struct StagedRequest {
    std::filesystem::path folder;
    uid_t owner = 0;
};

cli_ipc::CliOutcome cli_upload_destinations(UploadCliHost& host);
cli_ipc::CliOutcome cli_upload_file(UploadCliHost& host, const cli_ipc::UploadFile& request,
                                    const StagedRequest& staged);
cli_ipc::CliOutcome cli_upload_test(UploadCliHost& host, const cli_ipc::UploadTest& request);
cli_ipc::CliOutcome cli_upload_import(UploadCliHost& host, const cli_ipc::UploadImport& request);
cli_ipc::CliOutcome cli_upload_export(UploadCliHost& host, const cli_ipc::UploadExport& request);

}  // namespace quillex::uploads
