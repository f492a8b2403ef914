/*
 * Converts one upload destination to and from a JSON text, and moves that text to and from disk.
 * Both directions pass through remove_secrets, so neither the text written nor a destination read
 * from our own format carries credential ids or secret values, and both then run the same
 * validation. An import from disk goes from path to bytes to extension, then to one of two
 * readers: our JSON or ShareX. Failures travel as "uploader:" error texts in the Result.
 */
#include "app/upload_profiles/destination_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "app/upload_profiles/destination_check.hpp"
#include "quillex/platform/files.hpp"
#include "shared/json/json.hpp"
#include "shared/text/text.hpp"

namespace quillex::upload_profiles {
namespace {

constexpr std::string_view kFormat = "quillex-upload-destination";

// Credential ids go from every header, field and query entry, secret or not, while values are
// cleared only where `secret` is set. The flag itself stays, so the entry is still marked as
// secret after an import.
void remove_secrets(UploadDestination& d) {
    if (auto* s3 = std::get_if<S3>(&d.kind)) {
        s3->credential_id.reset();
        return;
    }
    auto& http = std::get<CustomHttp>(d.kind);
    for (Header& h : http.headers) {
        h.credential_id.reset();
        if (h.secret) h.value.clear();
    }
    for (auto* list : {&http.fields, &http.query})
        for (Field& f : *list) {
            f.credential_id.reset();
            if (f.secret) f.value.clear();
        }
}

// The extension after the file name's last dot, unless that dot starts the name.
std::string extension_of(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    const std::size_t dot = name.rfind('.');
    // "a.tar.json" gives "json"; "noext" and ".json" give an empty string, which no reader
    // accepts.
    if (dot == std::string::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

}  // namespace

Result<std::string> write_destination_file(const UploadDestination& destination) {
    UploadDestination copy = destination;
    remove_secrets(copy);
    // Checked after the removal, so the rules see exactly what is written.
    if (auto valid = validate_upload_destination(copy); !valid)
        return std::unexpected(valid.error());
    json::Writer out(json::Style::indented);
    out.begin_object();
    out.field("format", kFormat);
    out.field("version", 1u);
    out.key("destination");
    write_upload_destination(out, copy);
    out.end_object();
    std::string text = out.take();
    // The import from disk has the same limit, so a longer text could not be read back.
    if (text.size() > kMaxDestinationFileBytes) return upload_failure("fileTooLarge");
    return text;
}

Result<ImportedDestination> read_destination_file(std::string_view text,
                                                  const std::function<std::string()>& new_id) {
    json::ParseOptions options;
    options.reject_duplicate_keys = true;
    auto parsed = json::parse(text, options);
    if (!parsed) return upload_failure("invalidFile");
    const json::Value *format = nullptr, *version = nullptr, *destination = nullptr;
    if (parsed->is_object()) {
        format = parsed->find("format");
        version = parsed->find("version");
        destination = parsed->find("destination");
    } else if (parsed->is_array() && parsed->as_array().size() == 3) {
        // The array form goes by position: format, version, destination.
        const auto& a = parsed->as_array();
        format = &a[0];
        version = &a[1];
        destination = &a[2];
    }
    if (!format || !version || !destination || !format->is_string() || !version->is_integer())
        return upload_failure("invalidFile");
    const auto number = version->as_u64();
    // 4294967296 is refused here as malformed, while 4294967295 passes and fails only the version
    // check below.
    if (!number || *number > 0xFFFFFFFFu) return upload_failure("invalidFile");
    auto read = upload_destination_from_value(*destination);
    if (!read) return upload_failure("invalidFile");
    // Compared after the destination has been decoded, so another version gives fileVersion only
    // if its destination still decodes; otherwise the answer is invalidFile.
    if (format->as_string() != kFormat || *number != 1) return upload_failure("fileVersion");
    ImportedDestination out;
    out.destination = std::move(*read);
    // The text may come from anywhere, so secrets are dropped on reading too. The new id is set
    // before the validation, which therefore judges it and not the id in the file.
    remove_secrets(out.destination);
    out.destination.id = new_id();
    if (auto valid = validate_upload_destination(out.destination); !valid)
        return std::unexpected(valid.error());
    return out;
}

Result<ImportedDestination> read_destination_text(const std::filesystem::path& path,
                                                  std::string_view text, bool quillex_extension) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    const std::string extension = extension_of(path);
    if (!text::is_valid_utf8(extension)) return upload_failure("invalidFile");
    const std::string lower = ::quillex::text::lower_ascii(extension);
    if (lower == "json" || (quillex_extension && lower == "quillex"))
        return read_destination_file(text);
    if (lower == "sxcu") return import_sharex_uploader(text);
    return upload_failure("invalidFile");
}

std::string destination_read_error(const platform::IoError& error) {
    return upload_error(error.code == EFBIG ? "fileTooLarge" : "fileRead");
}

Result<ImportedDestination> import_destination_path(const std::filesystem::path& path) {
    // Only a regular file, never through a link: a FIFO or a device picked
    // in the dialog would block the open or never end.
    auto bytes = platform::read_file_no_follow(path, kMaxDestinationFileBytes);
    if (!bytes) return std::unexpected(destination_read_error(bytes.error()));
    // False leaves `.quillex` files refused on this path.
    return read_destination_text(path, *bytes, false);
}

Result<void> export_destination_path(const std::filesystem::path& path, std::string_view bytes) {
    if (!platform::write_file_atomic(path, bytes)) return upload_failure("fileWrite");
    return {};
}

}  // namespace quillex::upload_profiles
