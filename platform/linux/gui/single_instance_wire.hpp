// The byte form of a forwarded start (see single_instance.hpp).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "quillex/platform/single_instance.hpp"

namespace quillex::platform::detail {

// A start message is refused above this size, and so is a list of more strings.
inline constexpr std::size_t kMaxStartBytes = 1 << 20;
inline constexpr std::size_t kMaxStartStrings = 4096;

// The message body (without the outer length).
std::string encode_start(const ForwardedStart& start);
// nullopt when the body is cut short, has bytes left over, or passes the limits.
std::optional<ForwardedStart> decode_start(std::string_view body);

std::string encode_length(std::size_t length);
std::size_t decode_length(std::string_view four_bytes);

}  // namespace quillex::platform::detail
