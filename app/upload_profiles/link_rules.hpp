// Taking the link out of an upload response and checking it before anyone
// sees it: the response mappings, the secret-looking name rule and the
// refusal of links that would reveal a destination's secret. Pure functions;
// errors are "uploader:<code>" texts.
#pragma once

#include <string>
#include <string_view>

#include "app/upload_profiles/upload_destination.hpp"

namespace quillex::upload_profiles {

inline constexpr std::size_t kMaxSecretBytes = 2048;

// True when the name, in ASCII lower case, holds a word such as "token".
bool looks_secret(std::string_view name);
// More than kMaxSecretBytes gives "uploader:invalidSecret".
Result<void> check_secret_length(std::size_t bytes);

// The link the mapping takes from a response body, trimmed, not yet checked.
// User patterns run under a match limit, so a pathological pattern ends in
// "uploader:responseLink" instead of hanging the upload.
Result<std::string> extract_link(const ResponseMapping& mapping, std::string_view body);

// The link after the HTTPS rule and the secret rule. `destination` carries its
// resolved secrets in secret fields and query entries; `secrets` holds the
// header secrets and the S3 secret key.
Result<std::string> check_link(std::string_view link, const UploadDestination& destination,
                               const Secrets& secrets);

namespace detail {
// "%XX" escapes decoded; ill-formed UTF-8 in the result replaced by U+FFFD.
std::string percent_decode(std::string_view text);
}  // namespace detail

}  // namespace quillex::upload_profiles
