#include "shared/digest/sha256.hpp"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace quillex::digest {

namespace {

// OpenSSL's digest, loaded on first use rather than at start: the
// command-line tool links no libcrypto, so commands that never hash (such as
// --version) do not pay for loading it. In the app, which links it, this
// only finds the library already loaded.
struct Evp {
    using Md = const void*;
    int (*digest)(const void*, std::size_t, unsigned char*, unsigned*, Md, void*) = nullptr;
    Md (*sha256)() = nullptr;
};

const Evp& evp() {
    static const Evp loaded = [] {
        Evp e;
        void* library = ::dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL);
        if (library != nullptr) {
            e.digest = reinterpret_cast<decltype(e.digest)>(::dlsym(library, "EVP_Digest"));
            e.sha256 = reinterpret_cast<decltype(e.sha256)>(::dlsym(library, "EVP_sha256"));
        }
        if (e.digest == nullptr || e.sha256 == nullptr) {
            // A dependency of the package is missing: no hash can be right.
            std::fprintf(stderr, "quillex: OpenSSL's libcrypto.so.3 cannot be loaded: %s\n",
                         ::dlerror());
            std::abort();
        }
        return e;
    }();
    return loaded;
}

}  // namespace

Sha256 sha256(std::span<const std::uint8_t> bytes) {
    Sha256 digest{};
    unsigned size = 0;
    const Evp& e = evp();
    if (e.digest(bytes.data(), bytes.size(), digest.data(), &size, e.sha256(), nullptr) != 1 ||
        size != digest.size()) {
        std::fprintf(stderr, "quillex: SHA-256 failed\n");
        std::abort();
    }
    return digest;
}

Sha256 sha256(std::string_view bytes) {
    return sha256(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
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
