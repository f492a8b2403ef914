// Upload secrets in the desktop's credential store: service
// com.tevran.quillex.upload, account the credential id.
#pragma once

#include "app/upload_profiles/upload_secrets.hpp"

namespace quillex::upload_profiles {

class CredentialSecretStore final : public SecretStore {
  public:
    Result<void> store(std::string_view credential_id, std::string_view secret) override;
    Result<void> remove(std::string_view credential_id) override;
    Result<std::optional<std::string>> read(std::string_view credential_id) override;
};

}  // namespace quillex::upload_profiles
