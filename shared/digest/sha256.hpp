// SHA-256 for content names, identifiers and signatures: one call into
// OpenSSL for every user.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quillex::digest {

using Sha256 = std::array<std::uint8_t, 32>;

Sha256 sha256(std::span<const std::uint8_t> bytes);
Sha256 sha256(std::string_view bytes);

enum class HexCase { lower, upper };

// Two hexadecimal digits per byte, e.g. of the first 16 bytes of a digest:
// `hex(std::span(digest).first(16))`.
std::string hex(std::span<const std::uint8_t> bytes, HexCase letters = HexCase::lower);

}  // namespace quillex::digest
