/*
 * Prepares and answers upload requests around the engine: it reports destinations and links as
 * JSON, derives the text that identifies a destination for recording consent, chooses the image
 * format, exports and imports destination files and makes a small test picture. The functions work
 * on their arguments and share no changing state. Export and import report problems as CliError
 * through one helper, with invalid_arguments as the default code and other codes for failures
 * while reading or writing.
 */
#include "app/uploads/upload_requests.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "app/upload_profiles/destination_file.hpp"
#include "app/upload_profiles/secret_resolution.hpp"
#include "quillex/platform/files.hpp"
#include "shared/file_names/output_file.hpp"
#include "shared/image/image.hpp"
#include "shared/image/image_format.hpp"
#include "shared/text/text.hpp"

namespace quillex::uploads {
namespace {

namespace up = upload_profiles;
using cli_ipc::CliError;
using cli_ipc::CliErrorCode;

std::unexpected<CliError> refuse(std::string message,
                                 CliErrorCode code = CliErrorCode::invalid_arguments) {
    return std::unexpected(CliError{std::move(message), code});
}

// A path may hold bytes that are not UTF-8, while messages and JSON need valid text, so the result
// is for display and not for opening the file again.
std::string path_text(const std::filesystem::path& path) {
    return text::to_valid_utf8(path.string());
}

}  // namespace

// Six values in a fixed order, one per line, with empty bucket and template lines for custom HTTP.
// A changed id, endpoint, proxy, bucket or link template gives a different text; a new name or
// header does not. Adding or reordering parts changes the text of every destination, so earlier
// ones no longer match.
std::string destination_fingerprint(const up::UploadDestination& d) {
    const auto* s3 = std::get_if<up::S3>(&d.kind);
    return std::string(s3 ? "s3" : "http") + "\n" + d.id + "\n" + d.endpoint + "\n" + d.proxy_url +
           "\n" + (s3 ? s3->bucket : "") + "\n" + (s3 ? s3->public_url_template : "");
}

json::Object upload_link_report(std::string_view url, std::string_view destination_id,
                                std::string_view target, bool copied) {
    json::Object out;
    out.emplace("url", std::string(url));
    out.emplace("destinationId", std::string(destination_id));
    out.emplace("target", std::string(target));
    // The same value is reported under two keys, which must stay equal.
    out.emplace("clipboard", copied);
    out.emplace("copied", copied);
    return out;
}

json::Value destinations_report(const up::UploadSettings& upload) {
    json::Array items;
    for (const up::UploadDestination& d : upload.destinations) {
        const bool s3 = std::holds_alternative<up::S3>(d.kind);
        json::Object item;
        item.emplace("id", d.id);
        item.emplace("name", d.name);
        item.emplace("kind", s3 ? "s3" : "customHttp");
        item.emplace("endpoint", d.endpoint);
        item.emplace("target", up::destination_target(d));
        // False for every destination when no default is set, since an empty optional equals no
        // id.
        item.emplace("isDefault", upload.default_destination == d.id);
        item.emplace("supportsSharePage", s3);
        items.emplace_back(std::move(item));
    }
    json::Object out;
    out.emplace("destinations", std::move(items));
    // Without a default the key is still present, with a null value.
    out.emplace("defaultId", upload.default_destination ? json::Value(*upload.default_destination)
                                                        : json::Value());
    return out;
}

const json::Record<RecordingDestination>& json_record(json::For<RecordingDestination>) {
    // Built once, on the first call, and kept for the life of the program, so the returned
    // reference stays valid.
    static const auto record = json::Record<RecordingDestination>("RecordingDestination")
                                   .field("id", &RecordingDestination::id)
                                   .field("name", &RecordingDestination::name)
                                   .field("consent", &RecordingDestination::consent);
    return record;
}

std::vector<RecordingDestination> recording_destinations_report(const up::UploadSettings& upload) {
    std::vector<RecordingDestination> items;
    for (const up::UploadDestination& d : upload.destinations)
        items.push_back({destination_fingerprint(d), d.id, d.name});
    return items;
}

const json::Record<RecordingUploadConsent>& json_record(json::For<RecordingUploadConsent>) {
    static const auto record = json::Record<RecordingUploadConsent>("RecordingUploadConsent")
                                   .field("destination", &RecordingUploadConsent::destination)
                                   .field("consent", &RecordingUploadConsent::consent);
    return record;
}

std::string_view UploadImageFormat::extension() const {
    return image::image_format_extension(format);
}

std::string_view UploadImageFormat::content_type() const {
    // The order must follow index(): png, jpeg, webp, the order upload_image_bytes uses as well.
    // The lookup has no range check, so a new format needs an entry here.
    static constexpr std::array<std::string_view, 3> kTypes = {"image/png", "image/jpeg",
                                                               "image/webp"};
    return kTypes[index()];
}

UploadImageFormat choose_upload_format(std::optional<cli_ipc::ImageFormat> format,
                                       std::optional<std::uint8_t> quality,
                                       std::string_view settings_format,
                                       std::uint8_t settings_quality) {
    UploadImageFormat out;
    // The quality is chosen apart from the format. A request with only quality 80, while the
    // settings say PNG, gives JPEG at 80; one with neither takes both from the settings.
    out.quality = quality.value_or(settings_quality);
    // The request's format, else JPEG for a lone quality, else the setting
    // (any other word than "jpeg" or "webp" keeps PNG).
    out.format = cli_ipc::implied_format(format, quality.has_value())
                     .value_or(image::image_format_from_word(settings_format));
    return out;
}

cli_ipc::CliOutcome export_destination_new_file(const up::UploadDestination& destination,
                                                const std::filesystem::path& output) {
    // Built once because two places need it: the early check and the final move.
    const std::string exists = file_names::output_exists_text(path_text(output));
    struct stat info {};
    // lstat does not follow links, so even a dangling symlink counts as an existing output.
    if (::lstat(output.c_str(), &info) == 0) return refuse(exists);
    // Refuses an empty path and one ending in a slash, such as "new/". An existing folder has
    // already been refused above.
    if (!output.has_filename()) return refuse("Choose an output file name.");
    // A bare file name has an empty parent, which stands for the current folder.
    const std::filesystem::path folder =
        output.parent_path().empty() ? std::filesystem::path(".") : output.parent_path();
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return refuse("Output folder " + path_text(folder) + " does not exist.");
    auto bytes = up::write_destination_file(destination);
    if (!bytes) return refuse(bytes.error());
    const std::string_view parts[] = {*bytes};
    platform::AtomicWrite how;
    how.temp_prefix = ".quillex-upload-";
    // The check above can be outdated by the time of writing. With replacing off, a file that
    // appears in between is kept; the move then fails with EEXIST and gives the same message as
    // the early check.
    how.replace = false;
    auto written = platform::write_file_atomic(output, parts, how);
    if (!written) {
        if (written.error().step == platform::AtomicStep::move &&
            written.error().error.code == EEXIST)
            return refuse(exists);
        return refuse(up::upload_error("fileWrite"), CliErrorCode::failure);
    }
    json::Object out;
    out.emplace("path", path_text(output));
    out.emplace("exported", true);
    return out;
}

std::expected<up::ImportedDestination, CliError> read_import_file(
    const std::filesystem::path& path) {
    const std::string missing = "File " + path_text(path) + " was not found.";
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return refuse(missing);
    // What was checked may be swapped for a FIFO before the open: the reader
    // neither blocks on one nor reads anything but a regular file.
    auto bytes = platform::read_file(path, up::kMaxDestinationFileBytes);
    if (!bytes) {
        const int code = bytes.error().code;
        // The file may vanish or change its kind after the check above; both codes then get the
        // same answer as a file missing from the start.
        if (code == ENOENT || code == EINVAL) return refuse(missing);
        const std::string error = up::destination_read_error(bytes.error());
        // Only a file over the size limit gets too_large; other read errors count as failures, not
        // as bad arguments.
        return refuse(error, code == EFBIG ? CliErrorCode::too_large : CliErrorCode::failure);
    }
    auto imported = up::read_destination_text(path, *bytes, true);
    if (!imported) return refuse(imported.error());
    return std::move(*imported);
}

// Makes the picture for a test upload in memory, so no file or capture is needed. A failed
// encoding is reported as a request error.
up::Result<std::string> test_upload_png() {
    image::Image image;
    image.width = 8;
    image.height = 8;
    image.stride = 8 * 4;
    // 32 bytes a row and 8 rows give 256 bytes, which the loop below fills as 64 equal, opaque
    // pixels of 4 bytes each.
    image.pixels.resize(image.stride * image.height);
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
        image.pixels[i] = 35;
        image.pixels[i + 1] = 160;
        image.pixels[i + 2] = 97;
        image.pixels[i + 3] = 255;
    }
    // An RGB picture: the PNG carries no alpha channel.
    auto encoded =
        image_edit::cli_encode_image_bytes(image, image_edit::ImageFormatChoice::png, 90, true);
    if (!encoded) return up::upload_failure("request");
    return std::string(encoded->begin(), encoded->end());
}

}  // namespace quillex::uploads
