// The per-row choice of PNG filter in vectors: one pass sums the magnitudes
// of all five filters' outputs, a second writes the chosen one. The loops
// are written once with the compiler's vector types and built for 32-byte
// vectors with AVX2 and for 16-byte ones (SSE2 on x86-64, whatever the
// processor has elsewhere); the first use picks by what the processor
// running the program has. The first pixel of a row (no left neighbour) and
// the bytes after the last whole vector go byte by byte.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "shared/image/codec_detail.hpp"
#include "shared/image/cpu_features.hpp"

// The 32-byte vectors pass between functions only where they are inlined
// into the AVX2 functions; GCC's note on their calling convention without
// AVX does not apply.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace quillex::image::detail {
namespace {

// Vectors of W bytes: 32 where AVX2 is there, else 16 (SSE2 on x86-64).
// Paeth's comparisons need 16 bits a lane: half a byte vector at a time,
// so that each comparison is one register wide.
typedef std::uint8_t u8x8 __attribute__((vector_size(8)));
typedef std::uint8_t u8x16 __attribute__((vector_size(16)));
typedef std::uint8_t u8x32 __attribute__((vector_size(32)));
typedef std::int16_t i16x8 __attribute__((vector_size(16)));
typedef std::int16_t i16x16 __attribute__((vector_size(32)));
typedef std::uint16_t u16x16 __attribute__((vector_size(32)));
typedef std::uint16_t u16x32 __attribute__((vector_size(64)));

template <std::size_t W>
struct Types;
template <>
struct Types<16> {
    using u8 = u8x16;
    using u8h = u8x8;
    using i16 = i16x8;
    using u16 = u16x16;
};
template <>
struct Types<32> {
    using u8 = u8x32;
    using u8h = u8x16;
    using i16 = i16x16;
    using u16 = u16x32;
};

template <std::size_t W>
struct Vec {
    using u8 = typename Types<W>::u8;
    using u8h = typename Types<W>::u8h;
    using i16 = typename Types<W>::i16;
    using u16 = typename Types<W>::u16;

    [[gnu::always_inline]] static u8 load(const std::uint8_t* p) {
        u8 v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    [[gnu::always_inline]] static void store(std::uint8_t* p, u8 v) {
        std::memcpy(p, &v, sizeof v);
    }

    // Average of two bytes rounded down, without leaving eight bits.
    [[gnu::always_inline]] static u8 average(u8 a, u8 b) { return (a & b) + ((a ^ b) >> 1); }

    [[gnu::always_inline]] static i16 absolute(i16 v) {
        const i16 sign = v >> 15;
        return (v ^ sign) - sign;
    }
    // Lanes of `a` where `mask` is set (all ones), else of `b`.
    [[gnu::always_inline]] static i16 pick(i16 mask, i16 a, i16 b) {
        return (a & mask) | (b & ~mask);
    }

    [[gnu::always_inline]] static u8h paeth_half(u8h a8, u8h b8, u8h c8) {
        const i16 a = __builtin_convertvector(a8, i16);
        const i16 b = __builtin_convertvector(b8, i16);
        const i16 c = __builtin_convertvector(c8, i16);
        const i16 pa = absolute(b - c);          // |p - a| with p = a + b - c
        const i16 pb = absolute(a - c);          // |p - b|
        const i16 pc = absolute(b - c + a - c);  // |p - c|
        const i16 take_a = (pa <= pb) & (pa <= pc);
        return __builtin_convertvector(pick(take_a, a, pick(pb <= pc, b, c)), u8h);
    }

    [[gnu::always_inline]] static u8 paeth(u8 a, u8 b, u8 c) {
        u8h part[3][2];
        std::memcpy(part[0], &a, sizeof a);
        std::memcpy(part[1], &b, sizeof b);
        std::memcpy(part[2], &c, sizeof c);
        const u8h halves[2] = {paeth_half(part[0][0], part[1][0], part[2][0]),
                               paeth_half(part[0][1], part[1][1], part[2][1])};
        u8 out;
        std::memcpy(&out, halves, sizeof out);
        return out;
    }

    // A filtered byte read as signed: its magnitude.
    [[gnu::always_inline]] static u8 magnitude(u8 x) {
        const u8 negated = -x;
        return x < negated ? x : negated;
    }

    template <bool has_up>
    [[gnu::always_inline]] static void sum_costs(const std::uint8_t* cur, const std::uint8_t* up,
                                                 std::size_t begin, std::size_t end,
                                                 std::size_t bpp, std::uint64_t* cost) {
        const u8 zero = {};
        // 16-bit sums grow by at most 128 a step: emptied every 256 steps.
        u16 sums[5] = {};
        unsigned steps = 0;
        auto empty = [&] {
            for (int f = 0; f < 5; ++f) {
                std::uint64_t total = 0;
                for (std::size_t l = 0; l < W; ++l) total += sums[f][l];
                cost[f] += total;
                sums[f] = u16{};
            }
            steps = 0;
        };
        for (std::size_t i = begin; i < end; i += W) {
            const u8 x = load(cur + i);
            const u8 a = load(cur + i - bpp);
            const u8 b = has_up ? load(up + i) : zero;
            const u8 c = has_up ? load(up + i - bpp) : zero;
            sums[0] += __builtin_convertvector(magnitude(x), u16);
            sums[1] += __builtin_convertvector(magnitude(x - a), u16);
            sums[2] += __builtin_convertvector(magnitude(x - b), u16);
            sums[3] += __builtin_convertvector(magnitude(x - average(a, b)), u16);
            sums[4] += __builtin_convertvector(magnitude(x - paeth(a, b, c)), u16);
            if (++steps == 256) empty();
        }
        empty();
    }

    template <bool has_up>
    [[gnu::always_inline]] static void write_filter(int type, const std::uint8_t* cur,
                                                    const std::uint8_t* up, std::size_t begin,
                                                    std::size_t end, std::size_t bpp,
                                                    std::uint8_t* out) {
        const u8 zero = {};
        for (std::size_t i = begin; i < end; i += W) {
            const u8 x = load(cur + i);
            const u8 a = load(cur + i - bpp);
            const u8 b = has_up ? load(up + i) : zero;
            u8 y = x;
            switch (type) {
                case 1:
                    y = x - a;
                    break;
                case 2:
                    y = x - b;
                    break;
                case 3:
                    y = x - average(a, b);
                    break;
                case 4:
                    y = x - paeth(a, b, has_up ? load(up + i - bpp) : zero);
                    break;
            }
            store(out + i, y);
        }
    }

    [[gnu::always_inline]] static void costs(const std::uint8_t* cur, const std::uint8_t* up,
                                             std::size_t begin, std::size_t end, std::size_t bpp,
                                             std::uint64_t* cost) {
        if (up)
            sum_costs<true>(cur, up, begin, end, bpp, cost);
        else
            sum_costs<false>(cur, up, begin, end, bpp, cost);
    }
    [[gnu::always_inline]] static void filter(int type, const std::uint8_t* cur,
                                              const std::uint8_t* up, std::size_t begin,
                                              std::size_t end, std::size_t bpp, std::uint8_t* out) {
        if (up)
            write_filter<true>(type, cur, up, begin, end, bpp, out);
        else
            write_filter<false>(type, cur, up, begin, end, bpp, out);
    }
};

// The row's bytes [begin, end) go through vectors of `width` bytes.
struct Kernel {
    std::size_t width;
    void (*costs)(const std::uint8_t*, const std::uint8_t*, std::size_t, std::size_t, std::size_t,
                  std::uint64_t*);
    void (*filter)(int, const std::uint8_t*, const std::uint8_t*, std::size_t, std::size_t,
                   std::size_t, std::uint8_t*);
    // The Sub filter of RGB out of RGBA from pixel 1 on; null where a byte
    // shuffle takes more than one instruction (SSE2 alone has none).
    std::uint32_t (*sub_rgb)(const std::uint8_t*, std::uint32_t, std::uint8_t*, std::uint8_t&,
                             std::uint8_t&);
};

void plain_costs(const std::uint8_t* cur, const std::uint8_t* up, std::size_t begin,
                 std::size_t end, std::size_t bpp, std::uint64_t* cost) {
    Vec<16>::costs(cur, up, begin, end, bpp, cost);
}
void plain_filter(int type, const std::uint8_t* cur, const std::uint8_t* up, std::size_t begin,
                  std::size_t end, std::size_t bpp, std::uint8_t* out) {
    Vec<16>::filter(type, cur, up, begin, end, bpp, out);
}

#if defined(__x86_64__) && defined(__GNUC__)
#define QUILLEX_HAVE_AVX2_KERNEL 1
__attribute__((target("avx2"))) void avx2_costs(const std::uint8_t* cur, const std::uint8_t* up,
                                                std::size_t begin, std::size_t end, std::size_t bpp,
                                                std::uint64_t* cost) {
    Vec<32>::costs(cur, up, begin, end, bpp, cost);
}
// Four pixels a step: their bytes less the pixel before, alpha dropped by a
// shuffle; each store writes 16 bytes of which the last 4 (zeros) are
// written again by the next step, so it stops 6 pixels before the end.
__attribute__((target("avx2"))) std::uint32_t avx2_sub_rgb(const std::uint8_t* rgba,
                                                           std::uint32_t width, std::uint8_t* out,
                                                           std::uint8_t& any, std::uint8_t& alpha) {
    const u8x16 zero = {};
    const u8x16 keep = {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 16, 16, 16, 16};
    u8x16 seen = {};
    u8x16 all = ~zero;
    std::uint32_t x = 1;
    for (; x + 6 <= width; x += 4) {
        const u8x16 cur = Vec<16>::load(rgba + std::size_t(x) * 4);
        const u8x16 left = Vec<16>::load(rgba + std::size_t(x) * 4 - 4);
#if defined(__clang__)
        // clang's shuffle takes the lanes of `keep` as constants.
        (void)keep;
        const u8x16 rgb = __builtin_shufflevector(u8x16(cur - left), zero, 0, 1, 2, 4, 5, 6, 8, 9,
                                                  10, 12, 13, 14, 16, 16, 16, 16);
#else
        const u8x16 rgb = __builtin_shuffle(u8x16(cur - left), zero, keep);
#endif
        Vec<16>::store(out + std::size_t(x) * 3, rgb);
        seen |= rgb;
        all &= cur;
    }
    for (std::size_t l = 0; l < 16; ++l) any |= seen[l];
    for (std::size_t l = 3; l < 16; l += 4) alpha &= all[l];
    return x;
}
__attribute__((target("avx2"))) void avx2_filter(int type, const std::uint8_t* cur,
                                                 const std::uint8_t* up, std::size_t begin,
                                                 std::size_t end, std::size_t bpp,
                                                 std::uint8_t* out) {
    Vec<32>::filter(type, cur, up, begin, end, bpp, out);
}
#endif

std::atomic<bool>& plain_kernel_forced() {
    static std::atomic<bool> forced{false};
    return forced;
}

// Chosen once, by what the processor running the program has, unless the
// plain one is forced.
const Kernel& kernel() {
    static const Kernel plain{16, plain_costs, plain_filter, nullptr};
    static const Kernel chosen = [] {
#ifdef QUILLEX_HAVE_AVX2_KERNEL
        if (cpu_has_avx2()) return Kernel{32, avx2_costs, avx2_filter, avx2_sub_rgb};
#endif
        return plain;
    }();
    return plain_kernel_forced().load(std::memory_order_relaxed) ? plain : chosen;
}

std::uint8_t paeth_byte(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = p > a ? p - a : a - p;
    const int pb = p > b ? p - b : b - p;
    const int pc = p > c ? p - c : c - p;
    if (pa <= pb && pa <= pc) return std::uint8_t(a);
    return std::uint8_t(pb <= pc ? b : c);
}

// Filter `type` of byte i, for the bytes the vectors leave.
std::uint8_t filtered_byte(int type, const std::uint8_t* cur, const std::uint8_t* up, std::size_t i,
                           std::size_t bpp) {
    const int x = cur[i];
    const int left = i >= bpp ? cur[i - bpp] : 0;
    const int above = up ? up[i] : 0;
    const int corner = up && i >= bpp ? up[i - bpp] : 0;
    switch (type) {
        case 1:
            return std::uint8_t(x - left);
        case 2:
            return std::uint8_t(x - above);
        case 3:
            return std::uint8_t(x - ((left + above) >> 1));
        case 4:
            return std::uint8_t(x - paeth_byte(left, above, corner));
        default:
            return std::uint8_t(x);
    }
}

std::uint32_t scalar_magnitude(std::uint8_t x) { return x < 128 ? x : 256u - x; }

// The vectors cover bytes [head, vector_end) with head the first pixel's
// bytes (which have no left neighbour); the rest is done byte by byte.
std::size_t vector_end(std::size_t n, std::size_t bpp, std::size_t width) {
    if (n < bpp + width) return std::min(n, bpp);
    return bpp + (n - bpp) / width * width;
}

}  // namespace

void force_plain_filter_kernel(bool plain) {
    plain_kernel_forced().store(plain, std::memory_order_relaxed);
}

void filter_row_vector(int type, std::span<const std::uint8_t> row,
                       std::span<const std::uint8_t> previous, std::size_t pixel_bytes,
                       std::uint8_t* out) {
    const std::size_t n = row.size();
    const std::uint8_t* cur = row.data();
    const std::uint8_t* up = previous.empty() ? nullptr : previous.data();
    if (type == 0) {
        std::memcpy(out, cur, n);
        return;
    }
    const std::size_t head = std::min(n, pixel_bytes);
    const Kernel& k = kernel();
    const std::size_t end = vector_end(n, pixel_bytes, k.width);
    for (std::size_t i = 0; i < head; ++i) out[i] = filtered_byte(type, cur, up, i, pixel_bytes);
    k.filter(type, cur, up, head, end, pixel_bytes, out);
    for (std::size_t i = end; i < n; ++i) out[i] = filtered_byte(type, cur, up, i, pixel_bytes);
}

std::uint32_t sub_filter_rgb_vector(const std::uint8_t* rgba, std::uint32_t width,
                                    std::uint8_t* out, std::uint8_t& any, std::uint8_t& alpha) {
    const Kernel& k = kernel();
    return k.sub_rgb ? k.sub_rgb(rgba, width, out, any, alpha) : 1;
}

int choose_row_filter(std::span<const std::uint8_t> row, std::span<const std::uint8_t> previous,
                      std::size_t pixel_bytes) {
    const std::size_t n = row.size();
    const std::uint8_t* cur = row.data();
    const std::uint8_t* up = previous.empty() ? nullptr : previous.data();
    std::array<std::uint64_t, 5> cost{};
    const std::size_t head = std::min(n, pixel_bytes);
    const Kernel& k = kernel();
    const std::size_t end = vector_end(n, pixel_bytes, k.width);
    auto add_bytes = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i)
            for (int f = 0; f < 5; ++f)
                cost[f] += scalar_magnitude(filtered_byte(f, cur, up, i, pixel_bytes));
    };
    add_bytes(0, head);
    k.costs(cur, up, head, end, pixel_bytes, cost.data());
    add_bytes(end, n);
    // The first of equal costs, as a scan from None to Paeth finds it.
    return int(std::min_element(cost.begin(), cost.end()) - cost.begin());
}

}  // namespace quillex::image::detail
