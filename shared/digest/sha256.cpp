#include "shared/digest/sha256.hpp"

// The plain SHA256_Init/Update/Final calls are marked deprecated in OpenSSL
// 3 but stay in its ABI; they hash directly, where EVP first fetches the
// algorithm from a provider, and they are all a program linked with the
// static libcrypto (the command-line tool, see CMakeLists.txt) takes from it.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include <cstdio>
#include <cstdlib>

namespace quillex::digest {

namespace {

static_assert(sizeof(SHA256_CTX) <= Sha256Stream::state_size);
static_assert(alignof(SHA256_CTX) <= 16);

[[noreturn]] void fail(const char* what) {
    // OpenSSL's SHA-256 never fails on a valid context: no hash can be right.
    std::fprintf(stderr, "quillex: %s\n", what);
    std::abort();
}

SHA256_CTX* context(std::array<unsigned char, Sha256Stream::state_size>& state) {
    return reinterpret_cast<SHA256_CTX*>(state.data());
}

}  // namespace

Sha256Stream::Sha256Stream() {
    if (::SHA256_Init(context(state_)) != 1) fail("SHA-256 could not start");
}

void Sha256Stream::update(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return;
    if (::SHA256_Update(context(state_), bytes.data(), bytes.size()) != 1) fail("SHA-256 failed");
}

void Sha256Stream::update(std::string_view bytes) {
    update(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

Sha256 Sha256Stream::finish() {
    Sha256 digest{};
    if (::SHA256_Final(digest.data(), context(state_)) != 1 || ::SHA256_Init(context(state_)) != 1)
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
