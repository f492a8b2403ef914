#include "shared/image/base64.hpp"

#include <fmt/format.h>

#include <array>

namespace quillex::image {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> decode_table() {
    std::array<std::int8_t, 256> table{};
    table.fill(-1);
    for (std::size_t i = 0; i < kAlphabet.size(); ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    return table;
}
constexpr auto kDecode = decode_table();

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        for (int shift : {18, 12, 6, 0}) out.push_back(kAlphabet[(v >> shift) & 63]);
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        std::uint32_t v = bytes[i] << 16;
        if (rest == 2) v |= bytes[i + 1] << 8;
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(rest == 2 ? kAlphabet[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

std::expected<std::vector<std::uint8_t>, std::string> base64_decode(std::string_view text) {
    if (text.size() % 4 != 0)
        return std::unexpected(fmt::format("Invalid base64 length {}", text.size()));
    std::vector<std::uint8_t> out(text.size() / 4 * 3);
    std::uint8_t* to = out.data();
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    // Every quad but the last has no padding: one table look-up per symbol
    // and a single test of the four (a negative entry is no symbol).
    const std::size_t full = text.empty() ? 0 : text.size() - 4;
    for (std::size_t i = 0; i < full; i += 4, to += 3) {
        const std::int8_t a = kDecode[in[i]], b = kDecode[in[i + 1]], c = kDecode[in[i + 2]],
                          d = kDecode[in[i + 3]];
        if ((a | b | c | d) < 0) {
            std::size_t k = 0;
            while (kDecode[in[i + k]] >= 0) ++k;
            return std::unexpected(fmt::format("Invalid base64 symbol at offset {}", i + k));
        }
        const std::uint32_t v =
            (static_cast<std::uint32_t>(a) << 18) | (static_cast<std::uint32_t>(b) << 12) |
            (static_cast<std::uint32_t>(c) << 6) | static_cast<std::uint32_t>(d);
        to[0] = static_cast<std::uint8_t>(v >> 16);
        to[1] = static_cast<std::uint8_t>(v >> 8);
        to[2] = static_cast<std::uint8_t>(v);
    }
    if (text.empty()) return out;
    const std::size_t i = full;
    std::size_t padding = text[i + 3] == '=' ? (text[i + 2] == '=' ? 2 : 1) : 0;
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 4 - padding; ++k) {
        const std::int8_t d = kDecode[in[i + k]];
        if (d < 0) return std::unexpected(fmt::format("Invalid base64 symbol at offset {}", i + k));
        v |= static_cast<std::uint32_t>(d) << (18 - 6 * k);
    }
    // Bits that the padding drops must be zero: the canonical form.
    if ((padding == 1 && (v & 0xFF) != 0) || (padding == 2 && (v & 0xFFFF) != 0))
        return std::unexpected(fmt::format("Invalid base64 padding at offset {}", i));
    to[0] = static_cast<std::uint8_t>(v >> 16);
    if (padding < 2) to[1] = static_cast<std::uint8_t>(v >> 8);
    if (padding < 1) to[2] = static_cast<std::uint8_t>(v);
    out.resize(out.size() - padding);
    return out;
}

}  // namespace quillex::image
