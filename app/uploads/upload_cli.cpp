/*
 * Answers the command line's upload requests, each with a JSON report or a CliError. A file upload
 * checks the staged file, picks the destination, resolves its credentials and encodes the image,
 * and asks the host for its clients only after all that has succeeded. A test upload takes the
 * same last step with a built-in image. Import and export move a destination between a file and
 * the settings and send nothing.
 */
#include "app/uploads/upload_cli.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "app/cli_server/request_folder.hpp"
#include "app/upload_profiles/credential_secret_store.hpp"
#include "app/uploads/upload_requests.hpp"
#include "quillex/platform/files.hpp"
#include "shared/image/limits.hpp"
#include "shared/image_edit/image_io.hpp"

namespace quillex::uploads {
namespace {

namespace up = upload_profiles;
using cli_ipc::CliError;
using cli_ipc::CliErrorCode;
using cli_ipc::CliOutcome;

// Most refusals are plain failures; callers pass invalid_arguments where the request itself asks
// for something that can't be done.
std::unexpected<CliError> refuse(std::string message, CliErrorCode code = CliErrorCode::failure) {
    return std::unexpected(CliError{std::move(message), code});
}

}  // namespace

CliOutcome cli_upload_destinations(UploadCliHost& host) {
    return destinations_report(host.settings().upload);
}

CliOutcome cli_upload_file(UploadCliHost& host, const cli_ipc::UploadFile& request,
                           const StagedRequest& staged_request) {
    // Both ends are allowed, and a request without a quality passes. This comes first, so a bad
    // value is reported whatever was staged.
    if (request.quality && (*request.quality < 1 || *request.quality > 100))
        return refuse("JPEG quality must be between 1 and 100.", CliErrorCode::invalid_arguments);
    const std::filesystem::path staged = staged_request.folder / "upload-image";
    struct stat info {};
    // lstat looks at the entry itself, so a symbolic link is seen as a link and fails the regular
    // file test even when it points to an image. A FIFO is refused here too, before a read could
    // wait on it.
    if (::lstat(staged.c_str(), &info) != 0)
        return refuse(platform::IoError::from_errno(errno).text());
    if (!S_ISREG(info.st_mode)) return refuse("Staged upload image is not a regular file.");
    if (info.st_uid != staged_request.owner)
        return refuse(std::string(cli_server::kForeignRequestPath));
    auto image = image::read_image_input_file(staged);
    if (!image) return refuse(image.error());

    // One copy of the settings serves the whole request. The list and the chosen pointer refer
    // into it, so it must outlive both.
    const UploadCliSettings current = host.settings();
    const auto& list = current.upload.destinations;
    const UploadImageFormat format =
        choose_upload_format(request.format, request.quality, current.format, current.jpeg_quality);
    // Stays null when nothing matches. A destination that was named but not found does not fall
    // back to the default, and a default id that is no longer in the list is answered like having
    // no default.
    const up::UploadDestination* chosen = nullptr;
    if (request.destination) {
        chosen = up::find_upload_destination(list, *request.destination);
    } else if (current.upload.default_destination) {
        for (const up::UploadDestination& d : list)
            if (d.id == *current.upload.default_destination) {
                chosen = &d;
                break;
            }
    }
    if (chosen == nullptr)
        return refuse(request.destination
                          ? up::unknown_destination_error(list, *request.destination)
                          : up::upload_error("destinationMissing"),
                      CliErrorCode::invalid_arguments);
    // Copied out of the chosen entry: both are handed to the resolver along with the list, and
    // both go into the final report.
    const std::string id = chosen->id;
    const std::string target = up::destination_target(*chosen);
    up::CredentialSecretStore store;
    auto resolved = up::resolve_confirmed_destination(list, id, target, store);
    if (!resolved) return refuse(resolved.error());
    // Encoded afresh even in its own format: what goes out carries the
    // pixels only, never the file's metadata (a photo's place, its camera).
    auto bytes = image_edit::cli_encode_image_bytes(*image, format.format, format.quality);
    if (!bytes) return refuse(bytes.error());
    const std::string body(bytes->begin(), bytes->end());
    auto link = upload_image_bytes(host.clients(), *resolved, body, format.index());
    if (!link) return refuse(link.error());
    // Called even when nothing is to be copied, because the host also records the link in its
    // history. The request can only turn copying on; without its flag the auto_copy_link setting
    // decides.
    const bool copied = host.copy_link(*link, request.clipboard || current.auto_copy_link);
    return upload_link_report(*link, id, target, copied);
}

CliOutcome cli_upload_test(UploadCliHost& host, const cli_ipc::UploadTest& request) {
    // Destination and credentials are read inside the callback, while no save can change them. The
    // upload runs after it has returned, so saves are not held up by the network.
    auto resolved =
        host.with_stable_destinations([&](const std::vector<up::UploadDestination>& destinations) {
            up::CredentialSecretStore store;
            return up::prepare_cli_test_upload(destinations, request.destination, store);
        });
    if (!resolved) return refuse(resolved.error());
    auto image = test_upload_png();
    if (!image) return refuse(image.error());
    // The 0 stands where a file upload passes its format's index.
    auto link = upload_image_bytes(host.clients(), *resolved, *image, 0);
    if (!link) return refuse(link.error());
    json::Object out;
    out.emplace("destinationId", resolved->destination.id);
    out.emplace("url", *link);
    return out;
}

CliOutcome cli_upload_import(UploadCliHost& host, const cli_ipc::UploadImport& request) {
    auto imported = read_import_file(request.path);
    if (!imported) return std::unexpected(std::move(imported.error()));
    up::UploadDestination destination = std::move(imported->destination);
    const std::string target = up::destination_target(destination);
    // The report is filled before the destination is moved into the host, after which its id and
    // name can't be relied on. It is returned only if the save succeeds.
    json::Object out;
    out.emplace("imported", true);
    out.emplace("destinationId", destination.id);
    out.emplace("name", destination.name);
    out.emplace("target", target);
    if (auto stored = host.add_destination(std::move(destination), std::move(imported->secrets));
        !stored)
        return std::unexpected(std::move(stored.error()));
    return out;
}

CliOutcome cli_upload_export(UploadCliHost& host, const cli_ipc::UploadExport& request) {
    // Held in a local because the pointer found below refers into its list; a temporary would be
    // gone before the export.
    const up::UploadSettings upload = host.settings().upload;
    const up::UploadDestination* found =
        up::find_upload_destination(upload.destinations, request.destination);
    if (found == nullptr)
        return refuse(up::unknown_destination_error(upload.destinations, request.destination),
                      CliErrorCode::invalid_arguments);
    return export_destination_new_file(*found, request.output);
}

}  // namespace quillex::uploads
