// Base64 with the standard alphabet and padding (RFC 4648), as PNG data URLs
// carry images.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillex::image {

// Standard alphabet with padding; decoding refuses non-canonical padding.
std::string base64_encode(std::span<const std::uint8_t> bytes);
std::expected<std::vector<std::uint8_t>, std::string> base64_decode(std::string_view text);

}  // namespace quillex::image
