// Resolving a destination's secrets into memory before an upload: from what
// the caller holds, else from the credential store. The test of an edited,
// unsaved destination reuses a stored secret only from the saved destination
// with the same id and the very same endpoint (for S3 also the same bucket and
// access key), so an edited destination can never send a stored secret to a
// new host. Blocking: the store may block.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/upload_profiles/upload_destination.hpp"
#include "app/upload_profiles/upload_secrets.hpp"

namespace quillex::upload_profiles {

struct ResolvedDestination {
    UploadDestination destination;  // secret fields and query entries carry their value
    Secrets secrets;                // header secrets by lower-case name, and the S3 secret
};

// The secret of one credential: "uploader:missingSecret" when the store has
// no entry, "uploader:credentialStore" when it fails or holds no UTF-8.
Result<std::string> read_upload_secret(SecretStore& store, std::string_view credential_id);

Result<ResolvedDestination> fetch_upload_secrets(UploadDestination destination, Secrets given,
                                                 SecretStore& store);

// The destination of the front end's test button: `profile` as edited,
// `typed` the secrets typed but not saved, `saved` the stored destinations.
// The store is only read.
Result<ResolvedDestination> prepare_test_upload(UploadDestination profile, Secrets typed,
                                                const std::vector<UploadDestination>& saved,
                                                SecretStore& store);

// The first destination whose id is the trimmed key, else the first whose
// name equals it ignoring ASCII case; nullptr when none.
const UploadDestination* find_upload_destination(const std::vector<UploadDestination>& list,
                                                 std::string_view key);
// The refusal of a key that names no destination: "uploader:destinationMissing"
// when there is none at all, else the same code with the trimmed key as its
// value, so that the message names the unknown destination rather than
// asking for one to be set up.
std::string unknown_destination_error(const std::vector<UploadDestination>& list,
                                      std::string_view key);

// Where the destination sends files, as the user confirms it: the endpoint,
// or for S3 the endpoint without trailing slashes, "/" and the bucket.
std::string destination_target(const UploadDestination& destination);
// The fingerprint of an S3 destination (id, endpoint, proxy, bucket and the
// templates and access key, one per line); nullopt for custom HTTP.
std::optional<std::string> s3_target_text(const UploadDestination& destination);

// The saved destination `id` with its secrets, provided its target is still
// byte for byte the one the user confirmed ("uploader:destinationChanged").
Result<ResolvedDestination> resolve_confirmed_destination(
    const std::vector<UploadDestination>& saved, std::string_view id,
    std::string_view confirmed_target, SecretStore& store);

// The destination of `quillex-cli upload test` and of command-line uploads.
Result<ResolvedDestination> prepare_cli_test_upload(const std::vector<UploadDestination>& saved,
                                                    std::string_view key, SecretStore& store);

}  // namespace quillex::upload_profiles
