#include "shared/digest/sha256.hpp"

// The plain SHA256_Init/Update/Final calls are marked deprecated in OpenSSL
// 3 but stay in its ABI; they hash directly, where EVP first fetches the
// algorithm from a provider, which costs more than the library load itself
// for the one short hash a command-line run needs.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <dlfcn.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

namespace quillex::digest {

namespace {

static_assert(sizeof(SHA256_CTX) <= Sha256Stream::state_size);
static_assert(alignof(SHA256_CTX) <= 16);

// OpenSSL, loaded on first use rather than at start: the command-line tool
// links no libcrypto, so commands that never hash (such as --version) do not
// pay for loading it. In the app, which links it, this only finds the
// library already loaded.
struct Crypto {
    decltype(&::SHA256_Init) init = nullptr;
    decltype(&::SHA256_Update) update = nullptr;
    decltype(&::SHA256_Final) final = nullptr;
    decltype(&::HMAC) hmac = nullptr;
    decltype(&::EVP_sha256) evp_sha256 = nullptr;
};

template <class F>
void find(void* library, const char* name, F& out) {
    out = reinterpret_cast<F>(::dlsym(library, name));
}

[[noreturn]] void fail(const char* what) {
    // A dependency of the package is missing or broken: no hash can be right.
    std::fprintf(stderr, "quillex: %s\n", what);
    std::abort();
}

// libcrypto's many calls of its own functions are bound to itself first,
// which halves the symbol look-ups of its load. AddressSanitizer refuses
// such a library.
#if defined(__SANITIZE_ADDRESS__)
constexpr int deep_bind = 0;
#else
constexpr int deep_bind = RTLD_DEEPBIND;
#endif

const Crypto& crypto() {
    static const Crypto loaded = [] {
        Crypto c;
        void* library = ::dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL | deep_bind);
        if (library != nullptr) {
            find(library, "SHA256_Init", c.init);
            find(library, "SHA256_Update", c.update);
            find(library, "SHA256_Final", c.final);
            find(library, "HMAC", c.hmac);
            find(library, "EVP_sha256", c.evp_sha256);
        }
        if (c.init == nullptr || c.update == nullptr || c.final == nullptr || c.hmac == nullptr ||
            c.evp_sha256 == nullptr) {
            std::fprintf(stderr, "quillex: OpenSSL's libcrypto.so.3 cannot be loaded: %s\n",
                         library == nullptr ? ::dlerror() : "a SHA-256 function is missing");
            std::abort();
        }
        return c;
    }();
    return loaded;
}

SHA256_CTX* context(std::array<unsigned char, Sha256Stream::state_size>& state) {
    return reinterpret_cast<SHA256_CTX*>(state.data());
}

}  // namespace

Sha256Stream::Sha256Stream() {
    if (crypto().init(context(state_)) != 1) fail("SHA-256 could not start");
}

void Sha256Stream::update(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return;
    if (crypto().update(context(state_), bytes.data(), bytes.size()) != 1) fail("SHA-256 failed");
}

void Sha256Stream::update(std::string_view bytes) {
    update(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

Sha256 Sha256Stream::finish() {
    Sha256 digest{};
    const Crypto& c = crypto();
    if (c.final(digest.data(), context(state_)) != 1 || c.init(context(state_)) != 1)
        fail("SHA-256 failed");
    return digest;
}

Sha256 sha256(std::span<const std::uint8_t> bytes) {
    Sha256Stream stream;
    stream.update(bytes);
    return stream.finish();
}

Sha256 sha256(std::string_view bytes) {
    return sha256(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::optional<Sha256> hmac_sha256(std::string_view key, std::string_view data) {
    if (key.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
    const Crypto& c = crypto();
    const EVP_MD* md = c.evp_sha256();
    if (md == nullptr) return std::nullopt;
    Sha256 digest{};
    unsigned size = 0;
    // An empty view may have no storage; OpenSSL wants a pointer either way.
    static constexpr unsigned char none = 0;
    const void* key_bytes = key.empty() ? &none : static_cast<const void*>(key.data());
    const auto* data_bytes =
        data.empty() ? &none : reinterpret_cast<const unsigned char*>(data.data());
    if (c.hmac(md, key_bytes, static_cast<int>(key.size()), data_bytes, data.size(), digest.data(),
               &size) == nullptr ||
        size != digest.size())
        return std::nullopt;
    return digest;
}

std::string hex(std::span<const std::uint8_t> bytes, HexCase letters) {
    const char* digits = letters == HexCase::lower ? "0123456789abcdef" : "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

}  // namespace quillex::digest
