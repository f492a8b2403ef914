// Destination files: one destination outside the settings, without any
// secret, for export and import; and the import of a file from disk, which
// picks the reader by extension (.json ours, .sxcu ShareX).
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "app/upload_profiles/sharex_import.hpp"
#include "app/upload_profiles/upload_destination.hpp"
#include "quillex/platform/files.hpp"

namespace quillex::upload_profiles {

inline constexpr std::size_t kMaxDestinationFileBytes = 262144;

// The pretty-printed file text.
Result<std::string> write_destination_file(const UploadDestination& destination);
// A destination with a new id, no credential ids and no secret values.
Result<ImportedDestination> read_destination_file(
    std::string_view text, const std::function<std::string()>& new_id = random_credential_id);

// The upload error of a failed read of a destination file (platform
// read_file): "uploader:fileTooLarge" past 256 KiB, else "uploader:fileRead".
std::string destination_read_error(const platform::IoError& error);

// Drops a leading byte-order mark and hands the text to the reader that the
// extension of `path` names, in any letter case: json (and quillex when
// `quillex_extension`) ours, sxcu ShareX; others "uploader:invalidFile".
Result<ImportedDestination> read_destination_text(const std::filesystem::path& path,
                                                  std::string_view text, bool quillex_extension);

// Reads at most 256 KiB and one byte of `path`, a regular file and not a
// link ("uploader:fileRead"), and hands it to the reader its extension
// names. The file is only read.
Result<ImportedDestination> import_destination_path(const std::filesystem::path& path);

// Writes `bytes` through a temporary file beside `path` and moves it over
// the target, so a failure never leaves the target cut short.
// Failure: "uploader:fileWrite".
Result<void> export_destination_path(const std::filesystem::path& path, std::string_view bytes);

}  // namespace quillex::upload_profiles
