// Import of ShareX custom-uploader files (.sxcu) as custom-HTTP destinations.
// Anything the file asks for that our uploads cannot do refuses the whole
// file with "uploader:sharexUnsupported:<reason>"; nothing is written.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/upload_profiles/upload_destination.hpp"
#include "app/upload_profiles/upload_secrets.hpp"

namespace quillex::upload_profiles {

struct ImportedDestination {
    UploadDestination destination;  // a new id, no credential ids
    Secrets secrets;                // secret header values by lower-case name
};

// An import as the settings page takes it: {"profile", "secrets": {"headers", "s3"}}.
struct ImportedSecretsForm {
    std::map<std::string, std::string, std::less<>> headers;
    std::optional<std::string> s3;
};
const json::Record<ImportedSecretsForm>& json_record(json::For<ImportedSecretsForm>);
struct ImportedDestinationForm {
    UploadDestinationForm profile;
    ImportedSecretsForm secrets;
};
const json::Record<ImportedDestinationForm>& json_record(json::For<ImportedDestinationForm>);
ImportedDestinationForm imported_destination_form(ImportedDestination imported);

Result<ImportedDestination> import_sharex_uploader(
    std::string_view text, const std::function<std::string()>& new_id = random_credential_id);

// True when the text uses ShareX's run-time syntax ({...}, $...$, %y tokens).
bool sharex_has_dynamic_syntax(std::string_view text);
Result<ResponseMapping> sharex_url_mapping(std::string_view text);
Result<Field> sharex_secret_field_check(std::string_view name, std::string_view value,
                                        std::string_view reason);

}  // namespace quillex::upload_profiles
