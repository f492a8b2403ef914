// The parts of the command-line upload tools and the settings dialog's
// upload commands that need no running app: the destination list without
// secrets, the image format of an upload, the checked export of a
// destination file that never replaces a file, the import read with its
// command-line errors, and the image test uploads send.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/upload_profiles/sharex_import.hpp"
#include "app/upload_profiles/upload_destination.hpp"
#include "shared/cli_ipc/protocol.hpp"
#include "shared/cli_ipc/request.hpp"
#include "shared/image_edit/image_io.hpp"
#include "shared/json/json.hpp"
#include "shared/json/record.hpp"

namespace quillex::uploads {

// {"destinations": [{id, name, kind, endpoint, target, isDefault,
// supportsSharePage}...], "defaultId": id or null}; no secret is part of it.
json::Value destinations_report(const upload_profiles::UploadSettings& upload);

// The consent text of a destination, six lines: the kind, id, endpoint,
// proxy, and for S3 the bucket and the public link template. Name, secrets,
// headers, region and key template may change without withdrawing a consent.
std::string destination_fingerprint(const upload_profiles::UploadDestination& d);

// The answer of a command-line upload: {url, destinationId, target,
// clipboard, copied}, the last two both telling whether the link was copied.
json::Object upload_link_report(std::string_view url, std::string_view destination_id,
                                std::string_view target, bool copied);

// One destination a recording may go to; consent is the destination's
// fingerprint (its target text, or for S3 its full description).
struct RecordingDestination {
    std::string consent;
    std::string id;
    std::string name;
};
const json::Record<RecordingDestination>& json_record(json::For<RecordingDestination>);

// The recordings' destination list, in the settings' order.
std::vector<RecordingDestination> recording_destinations_report(
    const upload_profiles::UploadSettings& upload);

// A recording upload the user agreed to: the destination and the consent
// text they saw.
struct RecordingUploadConsent {
    std::string destination;
    std::string consent;
};
const json::Record<RecordingUploadConsent>& json_record(json::For<RecordingUploadConsent>);

struct UploadImageFormat {
    image_edit::ImageFormatChoice format = image_edit::ImageFormatChoice::png;
    std::uint8_t quality = 90;
    std::string_view extension() const;
    std::string_view content_type() const;
    unsigned index() const { return static_cast<unsigned>(format); }
};
// The request's format and quality first; a quality alone means JPEG; else
// the settings' format when it is exactly "jpeg" or "webp", else PNG.
UploadImageFormat choose_upload_format(std::optional<cli_ipc::ImageFormat> format,
                                       std::optional<std::uint8_t> quality,
                                       std::string_view settings_format,
                                       std::uint8_t settings_quality);

// Writes the destination as a new file at `output` through a temporary
// ".quillex-upload-XXXXXX" beside it; an existing `output`, checked before
// and at the final move, is never replaced.
cli_ipc::CliOutcome export_destination_new_file(
    const upload_profiles::UploadDestination& destination, const std::filesystem::path& output);

// The command-line import read: links followed, a missing or non-regular
// file "File <path> was not found." (invalid_arguments), too large
// too_large, a refused extension or content invalid_arguments.
std::expected<upload_profiles::ImportedDestination, cli_ipc::CliError> read_import_file(
    const std::filesystem::path& path);

// 8 x 8 pixels of (35, 160, 97) as a PNG; "uploader:request" when encoding fails.
upload_profiles::Result<std::string> test_upload_png();

}  // namespace quillex::uploads
