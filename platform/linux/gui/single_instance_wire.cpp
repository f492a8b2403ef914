/*
 * Turns a start into a flat body and back. Each string is a four-byte little-endian length
 * followed by its bytes: the working folder first, then arguments until the body ends. Decoding
 * takes strings off the front of a shrinking view.
 */
#include "platform/linux/gui/single_instance_wire.hpp"

#include <cstdint>

namespace quillex::platform::detail {
namespace {

bool take_string(std::string_view& rest, std::string& out) {
    if (rest.size() < 4) return false;
    std::size_t length = decode_length(rest.substr(0, 4));
    rest.remove_prefix(4);
    // Compared with what is left, not added to an offset, so a length of 0xFFFFFFFF cannot wrap
    // around.
    if (length > rest.size()) return false;
    out.assign(rest.substr(0, length));
    rest.remove_prefix(length);
    return true;
}

}  // namespace

std::string encode_length(std::size_t length) {
    auto n = static_cast<std::uint32_t>(length);
    return std::string{static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF),
                       static_cast<char>((n >> 16) & 0xFF), static_cast<char>((n >> 24) & 0xFF)};
}

std::size_t decode_length(std::string_view b) {
    auto byte = [&](std::size_t i) {
        // Where char is signed, 0xFF would otherwise widen to 0xFFFFFFFF and overwrite the other
        // bytes.
        return static_cast<std::uint32_t>(static_cast<unsigned char>(b[i]));
    };
    return byte(0) | (byte(1) << 8) | (byte(2) << 16) | (byte(3) << 24);
}

std::string encode_start(const ForwardedStart& start) {
    std::string body = encode_length(start.working_directory.size()) + start.working_directory;
    for (const auto& argument : start.arguments) body += encode_length(argument.size()) + argument;
    return body;
}

std::optional<ForwardedStart> decode_start(std::string_view body) {
    if (body.size() > kMaxStartBytes) return std::nullopt;
    ForwardedStart start;
    if (!take_string(body, start.working_directory)) return std::nullopt;
    while (!body.empty()) {
        // Checked before each append: argument 4096 is accepted, argument 4097 refuses the body.
        if (start.arguments.size() == kMaxStartStrings) return std::nullopt;
        if (!take_string(body, start.arguments.emplace_back())) return std::nullopt;
    }
    return start;
}

}  // namespace quillex::platform::detail
