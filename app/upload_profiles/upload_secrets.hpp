// Upload secrets never stay in the settings: a settings save moves every new
// secret into the credential store under a fresh credential id and records
// the id on the destination. The save then commits the plan (deleting the
// credentials nothing refers to any more) or abandons it (deleting the ones
// it wrote), so a failed save leaves the old settings with all their secrets.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/upload_profiles/upload_destination.hpp"

namespace quillex::upload_profiles {

inline constexpr std::string_view kUploadSecretService = "com.tevran.quillex.upload";

// The credential store of upload secrets (service kUploadSecretService,
// account = credential id). Error texts must never contain the secret.
class SecretStore {
  public:
    virtual ~SecretStore() = default;
    virtual Result<void> store(std::string_view credential_id, std::string_view secret) = 0;
    virtual Result<void> remove(std::string_view credential_id) = 0;
    // The stored bytes, nullopt when no entry has that id; the error is any
    // other failure of the store.
    virtual Result<std::optional<std::string>> read(std::string_view credential_id) = 0;
};

// The store of a build without a credential store: it refuses every secret
// rather than pretend it was kept.
class UnavailableSecretStore final : public SecretStore {
  public:
    Result<void> store(std::string_view, std::string_view) override {
        return std::unexpected(kUnavailable);
    }
    Result<void> remove(std::string_view) override { return std::unexpected(kUnavailable); }
    Result<std::optional<std::string>> read(std::string_view) override {
        return std::unexpected(kUnavailable);
    }
    static constexpr const char* kUnavailable =
        "The credential store is not available in this build.";
};

struct SecretsPlan {
    std::vector<std::string> stored;    // written by this save, in order
    std::vector<std::string> obsolete;  // referred to before and no longer
};

// A new random (version 4) UUID in lower-case hyphenated form.
std::string random_credential_id();

// Moves the secrets of `next` (and of `secrets`, may be null) into `store`,
// changing `next` in place. On error nothing stays written.
Result<SecretsPlan> upload_secrets_apply(
    std::vector<UploadDestination>& next, const std::vector<UploadDestination>& current,
    const UploadSecrets* secrets, SecretStore& store,
    const std::function<std::string()>& new_credential_id = random_credential_id);

// Deletion failures are ignored in both.
void commit_secrets_plan(const SecretsPlan& plan, SecretStore& store);
void abandon_secrets_plan(const SecretsPlan& plan, SecretStore& store);

// Every credential id the list refers to, whatever the entries' secret flag.
std::set<std::string> referenced_credential_ids(const std::vector<UploadDestination>& destinations);

}  // namespace quillex::upload_profiles
