// SHA-256 and HMAC-SHA256 for content names, identifiers and signatures:
// every user calls OpenSSL through here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quillex::digest {

using Sha256 = std::array<std::uint8_t, 32>;

Sha256 sha256(std::span<const std::uint8_t> bytes);
Sha256 sha256(std::string_view bytes);

// A SHA-256 of data that arrives in pieces (an image row by row): the same
// digest as sha256() of all the pieces joined.
class Sha256Stream {
  public:
    Sha256Stream();
    Sha256Stream(const Sha256Stream&) = delete;
    Sha256Stream& operator=(const Sha256Stream&) = delete;

    void update(std::span<const std::uint8_t> bytes);
    void update(std::string_view bytes);
    // The digest of everything given so far; the stream starts afresh after.
    Sha256 finish();

    // Room for OpenSSL's SHA256_CTX (112 bytes in its 3.x ABI).
    static constexpr std::size_t state_size = 128;

  private:
    alignas(16) std::array<unsigned char, state_size> state_{};
};

// HMAC-SHA256 of `data` under `key`; nullopt when OpenSSL refuses it (a key
// longer than it takes, or a library that cannot set the MAC up).
std::optional<Sha256> hmac_sha256(std::string_view key, std::string_view data);

enum class HexCase { lower, upper };

// Two hexadecimal digits per byte, e.g. of the first 16 bytes of a digest:
// `hex(std::span(digest).first(16))`.
std::string hex(std::span<const std::uint8_t> bytes, HexCase letters = HexCase::lower);

}  // namespace quillex::digest
