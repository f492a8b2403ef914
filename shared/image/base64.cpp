#include "shared/image/base64.hpp"

#include <fmt/format.h>

#include <array>

#if defined(__x86_64__)
#include <immintrin.h>

#include "shared/image/cpu_features.hpp"
#endif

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

// One table per place of a symbol in its quad, holding the symbol's six bits
// already moved to that place, or kNoSymbol for a byte that is none: a quad
// is four look-ups joined by OR and tested once.
constexpr std::uint32_t kNoSymbol = 0x01000000;
using PlacedTable = std::array<std::uint32_t, 256>;
constexpr std::array<PlacedTable, 4> placed_tables() {
    std::array<PlacedTable, 4> tables{};
    for (std::size_t place = 0; place < 4; ++place) {
        tables[place].fill(kNoSymbol);
        for (std::size_t i = 0; i < kAlphabet.size(); ++i)
            tables[place][static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint32_t>(i)
                                                                      << (18 - 6 * place);
    }
    return tables;
}
constexpr auto kPlaced = placed_tables();

#if defined(__x86_64__)
// 32 symbols at a time with AVX2, as Muła and Lemire decode them: each byte's
// nibbles classify it through two tables (a byte that is no symbol meets a
// common bit), a third gives what turns a symbol into its six bits, and two
// multiply-adds pack four sixes into three bytes. Decodes the whole blocks of
// [in, in + size) into `to`; stops before a block that holds a byte that is
// no symbol, and returns how many symbols it decoded.
__attribute__((target("avx2"))) std::size_t decode_blocks_avx2(const unsigned char* in,
                                                               std::size_t size, std::uint8_t* to) {
    const __m256i lut_lo =
        _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A,
                         0x1B, 0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                         0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
    const __m256i lut_hi =
        _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10,
                         0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08,
                         0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
    const __m256i lut_roll =
        _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4,
                         -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i low_nibble = _mm256_set1_epi8(0x0F);
    const __m256i slash = _mm256_set1_epi8('/');
    const __m256i pack_pairs = _mm256_set1_epi32(0x01400140);
    const __m256i pack_quads = _mm256_set1_epi32(0x00011000);
    const __m256i bytes_in_order =
        _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6, 5, 4,
                         10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    const __m256i lanes_in_order = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
    std::size_t done = 0;
    for (; done + 32 <= size; done += 32, to += 24) {
        const __m256i symbols = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + done));
        const __m256i hi = _mm256_and_si256(_mm256_srli_epi32(symbols, 4), low_nibble);
        const __m256i lo = _mm256_and_si256(symbols, low_nibble);
        const __m256i class_lo = _mm256_shuffle_epi8(lut_lo, lo);
        const __m256i class_hi = _mm256_shuffle_epi8(lut_hi, hi);
        if (!_mm256_testz_si256(class_lo, class_hi)) break;
        const __m256i is_slash = _mm256_cmpeq_epi8(symbols, slash);
        const __m256i roll = _mm256_shuffle_epi8(lut_roll, _mm256_add_epi8(is_slash, hi));
        const __m256i sixes = _mm256_add_epi8(symbols, roll);
        const __m256i pairs = _mm256_maddubs_epi16(sixes, pack_pairs);
        const __m256i quads = _mm256_madd_epi16(pairs, pack_quads);
        const __m256i packed =
            _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(quads, bytes_in_order), lanes_in_order);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm256_castsi256_si128(packed));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(to + 16), _mm256_extracti128_si256(packed, 1));
    }
    return done;
}

bool has_avx2() {
    static const bool yes = cpu_has_avx2();
    return yes;
}
#endif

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
    // Every quad but the last has no padding: one look-up per symbol and a
    // single test of the four.
    const std::size_t full = text.empty() ? 0 : text.size() - 4;
    std::size_t start = 0;
#if defined(__x86_64__)
    // Whole blocks go fast; the loop below takes the rest, and a block with
    // a fault, whose offset it finds.
    if (has_avx2()) {
        start = decode_blocks_avx2(in, full, to);
        to += start / 4 * 3;
    }
#endif
    for (std::size_t i = start; i < full; i += 4, to += 3) {
        const std::uint32_t v = kPlaced[0][in[i]] | kPlaced[1][in[i + 1]] | kPlaced[2][in[i + 2]] |
                                kPlaced[3][in[i + 3]];
        if (v & kNoSymbol) {
            std::size_t k = 0;
            while (kDecode[in[i + k]] >= 0) ++k;
            return std::unexpected(fmt::format("Invalid base64 symbol at offset {}", i + k));
        }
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
