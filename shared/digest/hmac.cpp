#include "shared/digest/sha256.hpp"

// HMAC goes through OpenSSL's EVP layer and its providers: kept in a file of
// its own so that a program that only hashes (linked with the static
// libcrypto) does not take that layer in.
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <climits>

namespace quillex::digest {

std::optional<Sha256> hmac_sha256(std::string_view key, std::string_view data) {
    if (key.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
    const EVP_MD* md = ::EVP_sha256();
    if (md == nullptr) return std::nullopt;
    Sha256 digest{};
    unsigned size = 0;
    // An empty view may have no storage; OpenSSL wants a pointer either way.
    static constexpr unsigned char none = 0;
    const void* key_bytes = key.empty() ? &none : static_cast<const void*>(key.data());
    const auto* data_bytes =
        data.empty() ? &none : reinterpret_cast<const unsigned char*>(data.data());
    if (::HMAC(md, key_bytes, static_cast<int>(key.size()), data_bytes, data.size(), digest.data(),
               &size) == nullptr ||
        size != digest.size())
        return std::nullopt;
    return digest;
}

}  // namespace quillex::digest
