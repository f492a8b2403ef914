/*
 * Forwards each call to the platform's credential store under one fixed service name, with the
 * credential id as the account. It keeps no state of its own, so results and errors are those of
 * the platform calls, passed on unchanged.
 */
#include "app/upload_profiles/credential_secret_store.hpp"

#include "quillex/platform/credential_store.hpp"

namespace quillex::upload_profiles {

Result<void> CredentialSecretStore::store(std::string_view credential_id, std::string_view secret) {
    return platform::credential_store_write(kUploadSecretService, credential_id,
                                            "Quillex upload secret", secret);
}

Result<void> CredentialSecretStore::remove(std::string_view credential_id) {
    return platform::credential_store_remove(kUploadSecretService, credential_id);
}

Result<std::optional<std::string>> CredentialSecretStore::read(std::string_view credential_id) {
    return platform::credential_store_read(kUploadSecretService, credential_id);
}

}  // namespace quillex::upload_profiles
